#pragma once
// Code points and their UTF-8 form.
#include <cstddef>
#include <string>
#include <string_view>

namespace zelvor::unicode {

// Reads the code point at s[i] and advances i. The text must be valid UTF-8 (every text that
// reaches the core from Python is).
char32_t next_code_point(std::string_view s, std::size_t& i);
void append_utf8(std::string& out, char32_t cp);
// The UTF-8 length of a code point, and its bytes written at `out` (returns the end).
std::size_t utf8_length(char32_t cp);
char* write_utf8(char* out, char32_t cp);

}  // namespace zelvor::unicode
