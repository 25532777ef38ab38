#pragma once
// Compact JSON: no white space, object members in the order the tree holds them.
#include <string>
#include <string_view>

#include "json/json_value.h"

namespace zelvor::json {

// A string in double quotes. Escaped are only the double quote, the backslash, and U+0000..U+001F
// (\b \t \n \f \r, the rest as \u00xx in lower-case hex); everything else, "/" and U+007F
// included, is written as its UTF-8 bytes.
void append_json_string(std::string& out, std::string_view s);

// Recursive: trees come from read_json (at most 127 deep) or from the Python bridge, which bounds
// the depth it builds.
void append_compact(std::string& out, const JsonValue& value);
std::string to_compact(const JsonValue& value);

}  // namespace zelvor::json
