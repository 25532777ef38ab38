/*
 * Makes JsonValue handles for tests, either from JSON text or from builder calls. Each document
 * they point into, and each text read, is kept in a function-local static deque until the program
 * ends. js reads text, and the scalar and container makers drive a JsonBuilder through built.
 * replaced, array and object copy existing values into a new document through add, which walks a
 * value by kind. A std::deque does not move its elements on emplace_back, so a handle returned
 * earlier stays usable after any later fixture is made.
 */
#include "json_fixtures.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "json/json_reader.h"
#include "json/number_text.h"

namespace zelvor::json::fixtures {

namespace {

// Runs the given calls on a fresh builder, then finishes it and passes the document to keep, so
// the returned root outlives the builder.
template <class Build>
JsonValue built(Build build) {
    JsonBuilder out;
    build(out);
    return keep(out.finish());
}

}  // namespace

JsonValue keep(JsonDocument document) {
    // Function-local static, so documents live until exit; emplace_back on a deque leaves the
    // earlier elements where they are.
    static std::deque<JsonDocument> documents;
    return documents.emplace_back(std::move(document)).root();
}

JsonValue js(std::string_view text) {
    // The text is kept as well as the document, since a read document may refer to slices of its
    // input.
    static std::deque<std::string> texts;
    auto document = read_json(texts.emplace_back(text));
    if (!document) {
        ADD_FAILURE() << "bad fixture: " << text << ": " << document.error().describe();
        // A bad fixture records a non-fatal failure and returns a default JsonValue, a null, so
        // the test carries on.
        return {};
    }
    return keep(std::move(*document));
}

JsonValue number(std::string_view text) {
    return built([&](JsonBuilder& out) { out.number(text); });
}
// Widens to __int128 to reach the integer_text overload, then builds the digits as number text: -5
// gives the number -5.
JsonValue integer(std::int64_t v) { return number(integer_text(static_cast<__int128>(v))); }
JsonValue floating(double v) {
    return built([&](JsonBuilder& out) { out.floating(v); });
}
JsonValue string(std::string_view text) {
    return built([&](JsonBuilder& out) { out.string(text); });
}
JsonValue boolean(bool v) {
    return built([&](JsonBuilder& out) { out.boolean(v); });
}
JsonValue null() { return JsonValue(); }

JsonValue array(std::initializer_list<JsonValue> items) {
    return built([&](JsonBuilder& out) {
        out.begin_array();
        for (JsonValue item : items) add(out, item);
        out.end_array();
    });
}

JsonValue object(std::initializer_list<std::pair<std::string_view, JsonValue>> members) {
    return built([&](JsonBuilder& out) {
        out.begin_object();
        for (const auto& [key, value] : members) {
            out.key(key);
            add(out, value);
        }
        out.end_object();
    });
}

// The argument must be an object. Every member but key is copied, and the new value, if any, is
// added last. The builder orders members by key, so the new member's place follows the sort, not
// this call order.
JsonValue replaced(JsonValue object, std::string_view key, std::optional<JsonValue> value) {
    return built([&](JsonBuilder& out) {
        out.begin_object();
        const JsonObject members = *object.if_object();
        for (const JsonMember& member : members) {
            if (member.key == key) continue;
            out.key(member.key);
            add(out, member.value);
        }
        if (value) {
            out.key(key);
            add(out, *value);
        }
        out.end_object();
    });
}

// Copies recursively. Scalars go straight to the builder, while containers open, copy each item or
// key and value in stored order, and close, so the nesting matches the source.
void add(JsonBuilder& out, JsonValue value) {
    switch (value.kind()) {
        case JsonValue::Kind::Null: out.null(); return;
        case JsonValue::Kind::Boolean: out.boolean(*value.if_boolean()); return;
        case JsonValue::Kind::Number: out.number(*value.if_number()); return;
        case JsonValue::Kind::String: out.string(*value.if_string()); return;
        case JsonValue::Kind::Array: {
            const JsonArray items = *value.if_array();
            out.begin_array();
            for (JsonValue item : items) add(out, item);
            out.end_array();
            return;
        }
        case JsonValue::Kind::Object: {
            const JsonObject members = *value.if_object();
            out.begin_object();
            for (const JsonMember& member : members) {
                out.key(member.key);
                add(out, member.value);
            }
            out.end_object();
            return;
        }
    }
}

}  // namespace zelvor::json::fixtures
