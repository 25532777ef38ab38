#include "json/json_builder.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "error/error.h"
#include "json/json_storage.h"
#include "json/number_text.h"

namespace zelvor::json {

using detail::Node;

JsonBuilder::JsonBuilder() : JsonBuilder(std::string_view()) {}

// Default-initialised: the inline room for the first nodes is not cleared first.
JsonBuilder::JsonBuilder(std::string_view source) : doc_(new detail::Storage) {
    doc_->source = source;
}

JsonBuilder::~JsonBuilder() = default;

void JsonBuilder::too_many_values() { throw std::length_error("JSON document with too many values"); }

// A text of a megabyte or more, or beyond the reach of a node's offset, is found through a table.
Node JsonBuilder::long_text_node(bool is_string, bool in_arena, std::size_t offset, std::size_t size) {
    doc_->long_texts.push_back({offset, size});
    return Node::text(is_string, in_arena, doc_->long_texts.size() - 1, detail::long_text);
}

void JsonBuilder::null() { add(Node::literal(0)); }
void JsonBuilder::boolean(bool v) { add(Node::literal(v ? 2 : 1)); }

void JsonBuilder::floating(double v) {
    if (std::isfinite(v)) number(float_text(v));
    else null();
}

void JsonBuilder::copy_text(Text kind, std::string_view text) {
    std::string& a = arena();
    const std::size_t offset = a.size();
    a.append(text);
    add_text(kind, true, offset, text.size());
}

void JsonBuilder::number(std::string_view text) { copy_text(Text::Number, text); }
void JsonBuilder::string(std::string_view text) { copy_text(Text::String, text); }
void JsonBuilder::key(std::string_view text) { copy_text(Text::Key, text); }

std::string& JsonBuilder::arena() {
    // Decoded escapes and rewritten numbers take no more room than the text they come from, except
    // for one byte: the "+" added to an exponent that ends the text.
    std::string& a = doc_->arena;
    const std::size_t room = std::max<std::size_t>(doc_->source.size() + 1, 256);
    if (a.empty() && a.capacity() < room) a.reserve(room);
    return a;
}

void JsonBuilder::arena_text(Text kind, std::size_t offset) {
    add_text(kind, true, offset, doc_->arena.size() - offset);
}

void JsonBuilder::open(bool is_object) {
    const auto index = static_cast<std::uint32_t>(doc_->nodes.size());
    add(Node::container(is_object ? detail::object_tag : detail::array_tag, 0, 0));
    const Open o{index, 0, keys_.size(), is_object};
    if (depth_ < shallow_levels) shallow_[depth_] = o;
    else deep_.push_back(o);
    ++depth_;
}

JsonBuilder::Open JsonBuilder::close() {
    const Open o = top();
    if (depth_ > shallow_levels) deep_.pop_back();
    --depth_;
    return o;
}

void JsonBuilder::begin_array() { open(false); }

void JsonBuilder::end_array() {
    const Open o = close();
    doc_->nodes[o.node] = Node::container(detail::array_tag, doc_->nodes.size(), o.items);
}

void JsonBuilder::begin_object() { open(true); }

void JsonBuilder::end_object() {
    const Open o = close();
    std::uint64_t members = 0;
    if (keys_.size() > o.first_key) {
        members = doc_->order.size();
        sort_keys(o.first_key);
        keys_.resize(o.first_key);
    }
    doc_->nodes[o.node] = Node::container(detail::object_tag, doc_->nodes.size(), members);
}

void JsonBuilder::sort_keys(std::size_t first) {
    const detail::Storage& doc = *doc_;
    auto key_of = [&doc](std::uint32_t k) { return doc.text(doc.nodes[k]); };
    const auto begin = keys_.begin() + static_cast<std::ptrdiff_t>(first);
    const auto end = keys_.end();
    // Objects usually arrive sorted; otherwise equal keys end up next to each other, in input order.
    if (std::adjacent_find(begin, end, [&](std::uint32_t a, std::uint32_t b) { return key_of(a) >= key_of(b); }) !=
        end) {
        std::sort(begin, end, [&](std::uint32_t a, std::uint32_t b) {
            const int order = key_of(a).compare(key_of(b));
            return order != 0 ? order < 0 : a < b;
        });
    }
    auto& order = doc_->order;
    const std::size_t count_at = order.size();
    order.push_back(0);
    std::uint32_t count = 0;
    for (auto it = begin; it != end;) {
        const std::string_view key = key_of(*it);
        auto last = it;
        while (last + 1 != end && key_of(last[1]) == key) ++last;
        order.push_back(*last | (last != it ? detail::repeated_key_flag : 0));
        ++count;
        it = last + 1;
    }
    order[count_at] = count;
}

JsonDocument JsonBuilder::finish() {
    if (depth_ != 0 || doc_->nodes.size() == 0) ZELVOR_INTERNAL_FAILURE("JSON document finished before its value");
    return JsonDocument(std::move(doc_));
}

}  // namespace zelvor::json
