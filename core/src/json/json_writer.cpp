/*
 * Writes a JSON value tree as compact text with no white space, walking the document's nodes
 * directly. write_node handles one node and recurses into containers, writing object members in
 * their stored key order. append_compact wraps it for a handle, and to_compact collects the text
 * into a std::string. PieceOut buffers output, passes filled pieces to a callback, and wipes each
 * buffer it drops and the last one at destruction. The templates are instantiated at the end for
 * the output types they serve.
 */
#include "json/json_writer.h"

#include <string.h>

#include <algorithm>
#include <bit>

#include "json/json_storage.h"
#include "text/text.h"

namespace zelvor::json {

PieceOut::PieceOut(std::function<void(std::string_view)> take)
    : take_(std::move(take)), buffer_(std::make_unique_for_overwrite<char[]>(first_capacity)) {}

// explicit_bzero: a clear the compiler keeps.
PieceOut::~PieceOut() { explicit_bzero(buffer_.get(), std::max(used_most_, used_)); }

// At the largest capacity it flushes instead of growing. Otherwise it at least doubles, capped at
// most_capacity: with capacity 64, 60 bytes used and 100 more, bit_ceil(160) = 256 beats 128.
void PieceOut::make_room(std::size_t more) {
    if (capacity_ == most_capacity) return flush();
    const std::size_t grown = std::min(most_capacity, std::max(2 * capacity_, std::bit_ceil(used_ + more)));
    auto bigger = std::make_unique_for_overwrite<char[]>(grown);
    std::memcpy(bigger.get(), buffer_.get(), used_);
    // The old buffer is wiped up to the most bytes it ever held, the larger of used_most_ and
    // used_.
    explicit_bzero(buffer_.get(), std::max(used_most_, used_));
    buffer_ = std::move(bigger);
    capacity_ = grown;
}

// If a piece does not fit even after growing, what is held is flushed first. A piece at least as
// large as the capacity then goes to the callback directly, without being copied.
void PieceOut::append_beyond(std::string_view s) {
    make_room(s.size());
    if (s.size() <= capacity_ - used_) {
        std::memcpy(buffer_.get() + used_, s.data(), s.size());
        used_ += s.size();
        return;
    }
    flush();
    if (s.size() >= capacity_) return take_(s);
    std::memcpy(buffer_.get(), s.data(), s.size());
    used_ = s.size();
}

void PieceOut::flush() {
    if (used_ == 0) return;
    take_(std::string_view(buffer_.get(), used_));
    used_most_ = std::max(used_most_, used_);
    used_ = 0;
}

template <class Out>
void append_json_string_content(Out& out, std::string_view s) {
    std::size_t run = 0;  // start of the bytes not yet written
    for (std::size_t i = 0; i < s.size(); ++i) {
        auto b = static_cast<unsigned char>(s[i]);
        // Bytes from 0x20 up other than the quote and backslash, UTF-8 included, are written
        // together as one run.
        if (b >= 0x20 && b != '"' && b != '\\') continue;
        out.append(s.substr(run, i - run));
        run = i + 1;
        switch (b) {
            case '"': out.append("\\\""); break;
            case '\\': out.append("\\\\"); break;
            case '\b': out.append("\\b"); break;
            case '\t': out.append("\\t"); break;
            case '\n': out.append("\\n"); break;
            case '\f': out.append("\\f"); break;
            case '\r': out.append("\\r"); break;
            default:
                out.append("\\u00");
                out.push_back(text::kHexDigits[b >> 4]);
                out.push_back(text::kHexDigits[b & 0xF]);
        }
    }
    out.append(s.substr(run));
}

template <class Out>
void append_json_string(Out& out, std::string_view s) {
    out.push_back('"');
    append_json_string_content(out, s);
    out.push_back('"');
}

// Everything appended through this output is escaped as JSON string content.
void StringContentOut::append(std::string_view s) { append_json_string_content(out, s); }

namespace {

// Walks the nodes directly: this is the hot loop of the canonical action text.
template <class Out>
void write_node(Out& out, const detail::Storage& doc, std::uint32_t index) {
    const detail::Node n = doc.nodes[index];
    switch (n.tag()) {
        case detail::literal_tag:
            out.append(n.literal() == 0 ? "null" : n.literal() == 2 ? "true" : "false");
            return;
        case detail::text_tag:
            if (n.is_string()) append_json_string(out, doc.text(n));
            else out.append(doc.text(n));
            return;
        case detail::array_tag:
            out.push_back('[');
            // next_sibling skips each item's descendants, so the loop visits only direct items.
            for (std::uint32_t item = index + 1; item < n.end(); item = doc.next_sibling(item)) {
                if (item != index + 1) out.push_back(',');
                write_node(out, doc, item);
            }
            out.push_back(']');
            return;
        case detail::object_tag: {
            out.push_back('{');
            // An empty object has no member list; it shows as its end being the very next node.
            const std::size_t count = n.end() == index + 1 ? 0 : doc.order[n.extra()];
            for (std::size_t k = 0; k < count; ++k) {
                if (k != 0) out.push_back(',');
                // The member list holds key nodes in key order, with the repeated flag in the top
                // bit masked off here; each value node directly follows its key.
                const std::uint32_t key = doc.order[n.extra() + 1 + k] & ~detail::repeated_key_flag;
                append_json_string(out, doc.text(doc.nodes[key]));
                out.push_back(':');
                write_node(out, doc, key + 1);
            }
            out.push_back('}');
            return;
        }
    }
}

}  // namespace

template <class Out>
void append_compact(Out& out, JsonValue value) {
    const detail::Storage* doc = detail::Access::document(value);
    // A handle of no document is written as null.
    if (doc == nullptr) out.append("null");
    else write_node(out, *doc, detail::Access::index(value));
}

std::string to_compact(JsonValue value) {
    std::string out;
    append_compact(out, value);
    return out;
}

template void append_json_string(std::string&, std::string_view);
template void append_json_string(SizeOut&, std::string_view);
template void append_json_string(PieceOut&, std::string_view);
template void append_compact(std::string&, JsonValue);
template void append_compact(SizeOut&, JsonValue);
template void append_compact(PieceOut&, JsonValue);
template void append_compact(StringContentOut&, JsonValue);

}  // namespace zelvor::json
