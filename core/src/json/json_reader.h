#pragma once
#include <concepts>
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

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
// return) may surround it. The document refers to `text`, which must outlive it.
// - Strings: escapes are decoded; a raw U+0000..U+001F, an unknown escape or a \u escape that
//   leaves a lone surrogate fails.
// - Objects: members kept in byte order of their keys; the last of repeated keys wins, and its
//   member is flagged as repeated.
// - Numbers keep the text as written, with no range limit, except that an exponent is written as
//   "e" and an explicit sign ("1E2" gives "1e+2") and an integer without fraction or exponent that
//   fits a 64-bit integer is written in plain decimal ("-0" gives "0").
// - Nesting deeper than max_nesting_depth fails.
// The reader keeps its own stack, so no input can exhaust the native one.
// The document of a Secret text wipes what it copied out of the text (decoded strings, rewritten
// numbers) when it is freed.
enum class Source { Plain, Secret };
std::expected<JsonDocument, ReadError> read_json(std::string_view text, Source source = Source::Plain);
// Refused: the document would refer to a text that is about to be destroyed.
template <class Text>
    requires std::same_as<Text, std::string>
std::expected<JsonDocument, ReadError> read_json(Text&& text) = delete;

}  // namespace zelvor::json
