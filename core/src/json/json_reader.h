#pragma once
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_value.h"

namespace zelvor::json {

// Arrays and objects nest at most this deep, the outermost counted.
inline constexpr std::size_t max_nesting_depth = 127;

struct ReadError {
    std::string message;
    std::size_t line = 1;    // 1-based
    std::size_t column = 1;  // 1-based, in bytes
    // "{message} at line {line} column {column}"
    std::string describe() const;
};

// Reads one JSON value from UTF-8 text; only JSON white space (space, tab, line feed, carriage
// return) may surround it.
// - Strings: escapes are decoded; a raw U+0000..U+001F, an unknown escape or a \u escape that
//   leaves a lone surrogate fails.
// - Objects: members kept in byte order of their keys; the last of repeated keys wins.
// - Numbers keep the text as written, with no range limit, except that an exponent is written as
//   "e" and an explicit sign ("1E2" gives "1e+2") and an integer without fraction or exponent that
//   fits a 64-bit integer is written in plain decimal ("-0" gives "0").
// - Nesting deeper than max_nesting_depth fails.
// The reader keeps its own stack, so no input can exhaust the native one.
std::expected<JsonValue, ReadError> read_json(std::string_view text);

// As above, and lists in `repeated` every member whose key appears more than once in its object
// (the member holds the last value), as pointers into the returned value.
std::expected<JsonValue, ReadError> read_json(std::string_view text, std::vector<const JsonValue*>& repeated);

}  // namespace zelvor::json
