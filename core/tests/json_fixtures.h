#pragma once
// JSON values for tests. Each is kept, with the text it was read from, until the test run ends, so
// that a test can hold a JsonValue without its document.
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <utility>

#include "json/json_builder.h"
#include "json/json_value.h"

namespace zelvor::json::fixtures {

JsonValue keep(JsonDocument document);

// Read from JSON text; a text that is no JSON fails the test.
JsonValue js(std::string_view text);

// Built as the Python bridge builds them: a number's text is taken as given.
JsonValue number(std::string_view text);
JsonValue integer(std::int64_t v);
JsonValue floating(double v);
JsonValue string(std::string_view text);
JsonValue boolean(bool v);
JsonValue null();
JsonValue array(std::initializer_list<JsonValue> items = {});
JsonValue object(std::initializer_list<std::pair<std::string_view, JsonValue>> members = {});

// `object` with the member `key` replaced by `value`, or removed when there is none.
JsonValue replaced(JsonValue object, std::string_view key, std::optional<JsonValue> value);

// Adds a copy of `value` to a document being built.
void add(JsonBuilder& out, JsonValue value);

}  // namespace zelvor::json::fixtures
