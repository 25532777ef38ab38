#pragma once
// The JSON data tree that structured inputs are read into: a JsonDocument owns the values, and a
// JsonValue is a small handle to one of them, valid while its document lives. A document holds
// one 8-byte node per value; numbers and strings are slices of the text they were read from
// where the text allows, and each object's members are listed once in key order.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

namespace zelvor::json {

namespace detail {
struct Storage;
struct Access;
// Frees a document's storage, unless it is one of the shared ones of an empty container.
struct StorageDeleter {
    void operator()(Storage* storage) const;
};
}

class JsonArray;
class JsonObject;

// A number is held as its decimal text, never as a double, in one of these forms:
// - an integer: an optional "-" and decimal digits without leading zeros ("0", "-12",
//   "1267650600228229401496703205376"); integer_text() in number_text.h writes it;
// - a floating value from Python: the shortest text that reads back to the same double, as
//   float_text() in number_text.h writes it ("1.0", "0.00001", "1e16", "1.5e-7", "-0.0");
// - a number read from JSON text: the text as written, with the two rewrites of read_json().
class JsonValue {
public:
    enum class Kind : std::uint8_t { Null, Boolean, Number, String, Array, Object };

    JsonValue() = default;  // null, of no document

    Kind kind() const;
    bool is_null() const { return kind() == Kind::Null; }

    // Each accessor has no value when the value is of another kind.
    std::optional<bool> if_boolean() const;
    std::optional<std::string_view> if_number() const;  // the number's text
    std::optional<std::string_view> if_string() const;
    std::optional<JsonArray> if_array() const;
    std::optional<JsonObject> if_object() const;

    // The member `key` of an object; no value when this is not an object or has no such key.
    std::optional<JsonValue> find(std::string_view key) const;

private:
    friend class JsonArray;
    friend class JsonObject;
    friend class JsonDocument;
    friend struct detail::Access;
    JsonValue(const detail::Storage* doc, std::uint32_t index) : doc_(doc), index_(index) {}

    const detail::Storage* doc_ = nullptr;
    std::uint32_t index_ = 0;
};

class JsonArray {
public:
    class iterator {
    public:
        using value_type = JsonValue;
        using difference_type = std::ptrdiff_t;
        JsonValue operator*() const { return JsonValue(doc_, index_); }
        iterator& operator++();
        bool operator==(const iterator& other) const { return index_ == other.index_; }

    private:
        friend class JsonArray;
        iterator(const detail::Storage* doc, std::uint32_t index) : doc_(doc), index_(index) {}
        const detail::Storage* doc_ = nullptr;
        std::uint32_t index_ = 0;
    };

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    iterator begin() const { return {doc_, index_ + 1}; }
    iterator end() const { return {doc_, end_}; }

private:
    friend class JsonValue;
    JsonArray(const detail::Storage* doc, std::uint32_t index, std::uint32_t end, std::uint32_t size)
        : doc_(doc), index_(index), end_(end), size_(size) {}

    const detail::Storage* doc_;
    std::uint32_t index_;
    std::uint32_t end_;
    std::uint32_t size_;
};

struct JsonMember {
    std::string_view key;
    JsonValue value;
    bool repeated;  // the key appeared more than once in its object; `value` is the last one's
};

// Members in ascending byte order of their keys' UTF-8 text, each key once (the last value given
// for a key wins).
class JsonObject {
public:
    class iterator {
    public:
        using value_type = JsonMember;
        using difference_type = std::ptrdiff_t;
        JsonMember operator*() const;
        iterator& operator++() {
            ++position_;
            return *this;
        }
        bool operator==(const iterator& other) const { return position_ == other.position_; }

    private:
        friend class JsonObject;
        iterator(const detail::Storage* doc, std::size_t position) : doc_(doc), position_(position) {}
        const detail::Storage* doc_ = nullptr;
        std::size_t position_ = 0;
    };

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    iterator begin() const { return {doc_, first_}; }
    iterator end() const { return {doc_, first_ + size_}; }

    std::optional<JsonMember> member(std::string_view key) const;
    std::optional<JsonValue> find(std::string_view key) const;

private:
    friend class JsonValue;
    JsonObject(const detail::Storage* doc, std::size_t first, std::size_t size)
        : doc_(doc), first_(first), size_(size) {}

    const detail::Storage* doc_;
    std::size_t first_;  // the position of the first member in the order array
    std::size_t size_;
};

// Owns the values of one JSON value tree (JsonBuilder makes one). Moving a document keeps the
// handles into it valid.
class JsonDocument {
public:
    JsonDocument();  // the document of a single null
    JsonDocument(JsonDocument&&) noexcept;
    JsonDocument& operator=(JsonDocument&&) noexcept;
    ~JsonDocument();

    JsonValue root() const;

private:
    friend class JsonBuilder;
    explicit JsonDocument(std::unique_ptr<detail::Storage, detail::StorageDeleter> storage);

    std::unique_ptr<detail::Storage, detail::StorageDeleter> storage_;
};

}  // namespace zelvor::json

// The definitions of the accessors above, inline: row and event readers call them for every field.
#include "json/json_storage.h"  // IWYU pragma: export
