#pragma once
// Secret redaction with the compiled-in pattern table (redaction_patterns.json).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/secret_text.h"
#include "error/error.h"
#include "regex/regex.h"

namespace zelvor::redaction {

struct SecretMatch {
    std::string kind;
    std::uint64_t length = 0;  // UTF-16 code units of the hidden text
    bool operator==(const SecretMatch&) const = default;
};

struct RedactResult {
    std::string redacted;
    std::vector<SecretMatch> found;  // in the order the redactions were made
};

struct RawPattern {
    std::string kind;
    std::string pattern;
    std::string flags;
    bool group_only = false;
};

struct CompiledPattern {
    std::string kind;
    regex::Regex regex;
    bool group_only = false;
};

// Compiles the rows in order; the first failure stops with Error::redaction_pattern.
Result<std::vector<CompiledPattern>> build_patterns(const std::vector<RawPattern>& rows);

// The shipped table, compiled on first use. A broken table is an internal failure.
const std::vector<CompiledPattern>& patterns();

// Every pattern in table order makes one pass over the text as the earlier ones left it; a search
// that ends in an engine error ends its pass, keeping the redactions made before it. `s` must be
// valid UTF-8.
RedactResult redact_secrets(crypto::SecretText s);
// The same, working in `text` itself rather than in a copy of it.
RedactResult redact_secrets_of(std::string text);

// Whether any pattern matches `s` itself; a search that ends in an engine error counts as no match.
bool contains_secret(crypto::SecretText s);

}  // namespace zelvor::redaction
