#pragma once
#include <string>
#include <string_view>

namespace zelvor::unicode {

// Unicode normalisation form NFKC of valid UTF-8 text.
std::string nfkc(std::string_view s);

// Default full lower-case conversion (unconditional SpecialCasing mappings and Final_Sigma).
std::string to_lowercase(std::string_view s);

}  // namespace zelvor::unicode
