#pragma once
// The enumerations that cross the module's boundary as text: the encryption domain and the judge's
// verdict that a caller names, and the verdict and the anomaly kind and severity that results name.
#include <string_view>

#include "crypto_ecies/ecies.h"
#include "enum_names.h"
#include "judge_verdicts.h"
#include "memory/anomaly.h"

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
    static std::string_view name(judge_verdicts::Verdict v) { return judge_verdicts::verdict_name(v); }
};

template <>
struct Names<memory::AnomalyType> {
    static std::string_view name(memory::AnomalyType t) { return memory::to_text(t); }
};

template <>
struct Names<memory::AnomalySeverity> {
    static std::string_view name(memory::AnomalySeverity s) { return memory::to_text(s); }
};

}  // namespace zelvor::py
