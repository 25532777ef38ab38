#pragma once
// How a JsonDocument holds its values: one 8-byte node per value (object keys included) in one
// array, in document order, so that a container is followed by its items and an object's items
// are key, value, key, value...; texts live in the text the document was read from or in the
// document's own arena.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "json/chunked_array.h"
#include "json/json_value.h"

namespace zelvor::json::detail {

// A node's two low bits are its tag; the rest, by tag:
// - literal: bits 2-3: 0 null, 1 false, 2 true;
// - text: bit 2 set for a string (else a number), bit 3 set when the text is in the arena (else in
//   the source), bits 4-23 its size and bits 24-63 its offset; a size field of long_text means
//   that bits 24-63 index the document's long texts instead;
// - array and object: bits 2-32 the index after the container's last descendant; bits 33-63 an
//   array's item count, or where an object's member list starts in the order array (the member
//   count, then each member's key node, the repeated-key flag in its top bit, in key order; only
//   a non-empty object has one).
enum Tag : std::uint64_t { literal_tag = 0, text_tag = 1, array_tag = 2, object_tag = 3 };

inline constexpr std::uint64_t text_size_bits = 20;
inline constexpr std::uint64_t long_text = (std::uint64_t{1} << text_size_bits) - 1;
inline constexpr std::uint64_t text_offset_limit = std::uint64_t{1} << 40;
// Node indexes, item counts and member list positions take 31 bits.
inline constexpr std::uint64_t max_nodes = (std::uint64_t{1} << 31) - 1;
inline constexpr std::uint32_t repeated_key_flag = std::uint32_t{1} << 31;

struct Node {
    std::uint64_t bits;

    Tag tag() const { return static_cast<Tag>(bits & 3); }
    std::uint64_t literal() const { return (bits >> 2) & 3; }
    bool is_string() const { return (bits >> 2) & 1; }
    bool in_arena() const { return (bits >> 3) & 1; }
    std::uint64_t text_size() const { return (bits >> 4) & long_text; }
    std::uint64_t text_offset() const { return bits >> 24; }
    std::uint32_t end() const { return static_cast<std::uint32_t>((bits >> 2) & max_nodes); }
    std::uint32_t extra() const { return static_cast<std::uint32_t>(bits >> 33); }
    bool is_container() const { return tag() >= array_tag; }

    static Node literal(std::uint64_t which) { return {literal_tag | which << 2}; }
    static Node text(bool is_string, bool in_arena, std::uint64_t offset, std::uint64_t size) {
        return {text_tag | std::uint64_t{is_string} << 2 | std::uint64_t{in_arena} << 3 | size << 4 | offset << 24};
    }
    static Node container(Tag tag, std::uint64_t end, std::uint64_t extra) { return {tag | end << 2 | extra << 33}; }
};
static_assert(sizeof(Node) == 8);

struct LongText {
    std::uint64_t offset;
    std::uint64_t size;
    const char* outside = nullptr;  // set for a text kept by the document's maker (`offset` unused)
};

struct Storage {
    std::string_view source;
    std::string arena;
    ChunkedArray<Node, 32> nodes;
    ChunkedArray<std::uint32_t, 16> order;
    std::vector<LongText> long_texts;
    bool shared = false;  // a document of an empty container that many documents refer to
    bool secret = false;  // read from a secret text: the arena is wiped when the document is freed

    std::string_view text(Node n) const {
        std::uint64_t offset = n.text_offset();
        std::uint64_t size = n.text_size();
        if (size == long_text) {
            const LongText& t = long_texts[offset];
            if (t.outside != nullptr) return {t.outside, t.size};
            offset = t.offset;
            size = t.size;
        }
        return {(n.in_arena() ? arena.data() : source.data()) + offset, size};
    }
    // The node after `index` and all its descendants.
    std::uint32_t next_sibling(std::uint32_t index) const {
        const Node n = nodes[index];
        return n.is_container() ? n.end() : index + 1;
    }
};

// The shared, never freed storage of `[]` or `{}`.
Storage* empty_container(bool is_object);

// For the code of this folder that walks the nodes itself.
struct Access {
    static const Storage* document(JsonValue v) { return v.doc_; }
    static std::uint32_t index(JsonValue v) { return v.index_; }
};

}  // namespace zelvor::json::detail

// The accessors of json_value.h.
namespace zelvor::json {

inline JsonValue::Kind JsonValue::kind() const {
    if (doc_ == nullptr) return Kind::Null;
    const detail::Node n = doc_->nodes[index_];
    switch (n.tag()) {
        case detail::literal_tag: return n.literal() == 0 ? Kind::Null : Kind::Boolean;
        case detail::text_tag: return n.is_string() ? Kind::String : Kind::Number;
        case detail::array_tag: return Kind::Array;
        case detail::object_tag: return Kind::Object;
    }
    return Kind::Null;
}

inline std::optional<bool> JsonValue::if_boolean() const {
    if (kind() != Kind::Boolean) return std::nullopt;
    return doc_->nodes[index_].literal() == 2;
}

inline std::optional<std::string_view> JsonValue::if_number() const {
    if (kind() != Kind::Number) return std::nullopt;
    return doc_->text(doc_->nodes[index_]);
}

inline std::optional<std::string_view> JsonValue::if_string() const {
    if (kind() != Kind::String) return std::nullopt;
    return doc_->text(doc_->nodes[index_]);
}

inline std::optional<JsonArray> JsonValue::if_array() const {
    if (kind() != Kind::Array) return std::nullopt;
    const detail::Node n = doc_->nodes[index_];
    return JsonArray(doc_, index_, n.end(), n.extra());
}

inline std::optional<JsonObject> JsonValue::if_object() const {
    if (kind() != Kind::Object) return std::nullopt;
    const detail::Node n = doc_->nodes[index_];
    if (n.end() == index_ + 1) return JsonObject(doc_, 0, 0);
    return JsonObject(doc_, std::size_t{n.extra()} + 1, doc_->order[n.extra()]);
}

inline std::optional<JsonValue> JsonValue::find(std::string_view key) const {
    auto members = if_object();
    if (!members) return std::nullopt;
    return members->find(key);
}

inline JsonArray::iterator& JsonArray::iterator::operator++() {
    index_ = doc_->next_sibling(index_);
    return *this;
}

inline JsonMember JsonObject::iterator::operator*() const {
    const std::uint32_t entry = doc_->order[position_];
    const std::uint32_t key = entry & ~detail::repeated_key_flag;
    return {doc_->text(doc_->nodes[key]), JsonValue(doc_, key + 1), (entry & detail::repeated_key_flag) != 0};
}

inline std::optional<JsonMember> JsonObject::member(std::string_view key) const {
    // The members are in key order: a binary search.
    std::size_t low = 0;
    std::size_t high = size_;
    while (low < high) {
        const std::size_t mid = low + (high - low) / 2;
        const std::uint32_t entry = doc_->order[first_ + mid] & ~detail::repeated_key_flag;
        const int order = doc_->text(doc_->nodes[entry]).compare(key);
        if (order == 0) return *iterator(doc_, first_ + mid);
        if (order < 0) low = mid + 1;
        else high = mid;
    }
    return std::nullopt;
}

inline std::optional<JsonValue> JsonObject::find(std::string_view key) const {
    auto m = member(key);
    if (!m) return std::nullopt;
    return m->value;
}

}  // namespace zelvor::json
