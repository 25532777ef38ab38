#pragma once
#include <string>
#include <string_view>

namespace zelvor::unicode {

// Unicode normalisation form NFKC of valid UTF-8 text.
std::string nfkc(std::string_view s);

// Whether NFKC leaves cp alone wherever it stands and nothing before it can interact with it:
// NFKC(a + b) == a + NFKC(b) when b starts with such a character and a consists of them.
bool is_nfkc_stable_starter(char32_t cp);

// Default full lower-case conversion (unconditional SpecialCasing mappings and Final_Sigma).
std::string to_lowercase(std::string_view s);

}  // namespace zelvor::unicode
