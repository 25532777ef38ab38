#pragma once
// Builds a JsonDocument value by value, depth first: a container is opened, its items added (in an
// object, a key before each value) and the container closed. The JSON text reader and the Python
// bridge both build through it.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_storage.h"
#include "json/json_value.h"

namespace zelvor::json {

// The most values that a document holds, object keys and containers included.
inline constexpr std::size_t max_values = detail::max_nodes;

class JsonBuilder {
public:
    // Values whose texts are all copied into the document.
    JsonBuilder();
    // Values whose texts may also be slices of `source`, which must outlive the document. The
    // document of a secret source wipes the texts it copied when it is freed (and so does the
    // builder, should it fail). `limit` lowers the most values the document may hold.
    explicit JsonBuilder(std::string_view source, bool secret_source = false, std::size_t limit = max_values);
    ~JsonBuilder();
    JsonBuilder(const JsonBuilder&) = delete;
    JsonBuilder& operator=(const JsonBuilder&) = delete;

    // Each adding call throws std::length_error when the document already holds max_values values
    // (or the builder's own maximum).
    void null();
    void boolean(bool v);
    // `text` must be a number text of a form JsonValue describes; it is not checked.
    void number(std::string_view text);
    // A float_text() number, or null for a NaN or an infinity.
    void floating(double v);
    void string(std::string_view text);
    // As string(), without a copy: the caller keeps `text` alive and unchanged while the document lives.
    void outside_string(std::string_view text);
    // The key of the member whose value comes next (in an object only).
    void key(std::string_view text);

    enum class Text : std::uint8_t { Number, String, Key };
    // As number(), string() or key(), with the text at [offset, offset + size) of the source.
    void source_text(Text kind, std::size_t offset, std::size_t size) { add_text(kind, false, offset, size); }
    // The document's own text store: what is appended to it from `offset` on becomes a value by
    // arena_text(). Built from a source, it starts with room for as much text as the source holds.
    std::string& arena();
    void arena_text(Text kind, std::size_t offset);

    void begin_array();
    void end_array();
    void begin_object();
    // Sorts the members by key once; of a repeated key the last value stays and is flagged.
    void end_object();

    // The document of the one value added (all containers closed).
    JsonDocument finish();

private:
    struct Open {
        std::uint32_t node;
        std::uint32_t items;      // an array's
        std::size_t first_key;    // an object's first entry in keys_
        bool is_object;
    };

    // The innermost open container; the first few levels need no allocation.
    Open& top() { return depth_ <= shallow_levels ? shallow_[depth_ - 1] : deep_[depth_ - 1 - shallow_levels]; }

    // Inline: the reader adds every value through them.
    void add(detail::Node n) {
        if (!doc_) [[unlikely]] start_document();
        if (depth_ != 0 && !top().is_object) ++top().items;
        doc_->nodes.push_back(n);  // throws std::length_error beyond the limit
    }
    [[gnu::always_inline]] void add_text(Text kind, bool in_arena, std::size_t offset, std::size_t size) {
        if (!doc_) [[unlikely]] start_document();
        const bool is_string = kind != Text::Number;
        const detail::Node n = size < detail::long_text && offset < detail::text_offset_limit
                                   ? detail::Node::text(is_string, in_arena, offset, size)
                                   : long_text_node(is_string, in_arena, offset, size);
        if (kind == Text::Key) {
            if (key_count_ == key_capacity_) grow_keys();
            keys_[key_count_++] = static_cast<std::uint32_t>(doc_->nodes.size());
        }
        add(n);
    }
    void start_document();
    void grow_keys();
    void open(bool is_object);
    // The innermost open container, closed; nothing for an empty root, whose document is shared.
    std::optional<Open> close();
    void copy_text(Text kind, std::string_view text);
    detail::Node long_text_node(bool is_string, bool in_arena, std::size_t offset, std::size_t size);
    void sort_keys(std::size_t first);

    static constexpr std::size_t shallow_levels = 8;

    static constexpr std::size_t inline_keys = 16;
    static constexpr std::size_t small_object = 16;

    // Made with the first value, so that a lone empty container needs none (finish() then
    // returns a shared document); until then, a root container opened is held in shallow_[0] alone.
    std::unique_ptr<detail::Storage, detail::StorageDeleter> doc_;
    std::string_view source_;
    bool secret_source_ = false;
    std::size_t max_values_ = max_values;
    Open shallow_[shallow_levels];
    std::vector<Open> deep_;
    std::size_t depth_ = 0;
    bool closed_empty_root_ = false;
    // The key nodes of the open objects' members, in input order; the first few on the builder.
    std::uint32_t* keys_ = key_room_;
    std::size_t key_count_ = 0;
    std::size_t key_capacity_ = inline_keys;
    std::unique_ptr<std::uint32_t[]> keys_owned_;
    std::uint32_t key_room_[inline_keys];
};

}  // namespace zelvor::json
