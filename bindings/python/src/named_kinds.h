#pragma once
// The enumerations a caller names by text: the encryption domain and the judge's verdict.
#include "arg_kinds.h"
#include "crypto_ecies/ecies.h"
#include "judge_verdicts.h"

namespace zelvor::py {

template <>
struct Names<crypto_ecies::EciesDomain> {
    static constexpr const char* what = "ECIES domain";
    static constexpr const char* expected = "'toolcall' | 'verdict' | 'note' | 'policy' | 'raw'";
    static auto parse(std::string_view name) { return crypto_ecies::domain_from_name(name); }
};

template <>
struct Names<judge_verdicts::Verdict> {
    static constexpr const char* what = "verdict";
    static constexpr const char* expected = "'red' | 'yellow' | 'green'";
    static auto parse(std::string_view name) { return judge_verdicts::verdict_from_name(name); }
};

}  // namespace zelvor::py
