#pragma once
#include <string>
#include <string_view>

namespace zelvor::normalize {

// NFKC, then invisible characters dropped, look-alikes and fullwidth forms mapped, by the
// compiled-in normalize_data.json table (built on first use).
std::string normalize_for_matching(std::string_view s);

// False when normalize_for_matching(s) is s itself, found by one scan that copies nothing.
bool needs_normalization(std::string_view s);

// Whether normalize_for_matching changes s at all (byte for byte).
bool contains_evasion_characters(std::string_view s);

}  // namespace zelvor::normalize
