#pragma once
// Writing numbers as the text a JsonValue holds, and reading values back from such text.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zelvor::json {

// Plain decimal: an optional "-" and digits without leading zeros.
std::string integer_text(__int128 v);
std::string integer_text(unsigned __int128 v);

// The shortest digits that read back to the same double (v must be finite). A magnitude from 1e-5
// up to but excluding 1e16 is written without exponent and with at least one fraction digit
// ("1.0", "0.00001", "123.5"); any other as its digits with the point after the first (none for one
// digit), "e" and the exponent without "+" or leading zeros ("1e16", "1.5e-7"). Zero is "0.0" or
// "-0.0".
std::string float_text(double v);

// The value of an integer text, an optional "+" or "-" followed by decimal digits, when it lies
// in the signed 64-bit range; nullopt for any other text.
std::optional<std::int64_t> integer_text_value(std::string_view text);

// The double nearest to a number text: infinite when the magnitude is beyond the largest double,
// zero (with the text's sign) when it is below the smallest.
double nearest_double(std::string_view text);

}  // namespace zelvor::json
