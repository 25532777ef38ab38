#include "json/json_builder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "error/error.h"
#include "json/json_storage.h"
#include "json/number_text.h"

namespace zelvor::json {

using detail::Node;

JsonBuilder::JsonBuilder() : JsonBuilder(std::string_view()) {}

JsonBuilder::JsonBuilder(std::string_view source, bool secret_source, std::size_t limit)
    : source_(source), secret_source_(secret_source), max_values_(std::min(limit, max_values)) {}

JsonBuilder::~JsonBuilder() = default;

detail::Storage* detail::empty_container(bool is_object) {
    auto make = [](Tag tag) {
        auto* storage = new Storage;  // never freed: documents of any thread refer to it
        storage->nodes.push_back(Node::container(tag, 1, 0));
        storage->shared = true;
        return storage;
    };
    static Storage* const object = make(object_tag);
    static Storage* const array = make(array_tag);
    return is_object ? object : array;
}

// Default-initialised: the inline room for the first nodes is not cleared first. A root container
// opened before any value is added now, ahead of it.
void JsonBuilder::start_document() {
    doc_.reset(new detail::Storage);
    doc_->source = source_;
    doc_->nodes.limit(max_values_);
    doc_->secret = secret_source_;
    if (depth_ != 0)
        doc_->nodes.push_back(Node::container(shallow_[0].is_object ? detail::object_tag : detail::array_tag, 0, 0));
}

void JsonBuilder::grow_keys() {
    auto keys = std::make_unique_for_overwrite<std::uint32_t[]>(key_capacity_ * 2);
    std::memcpy(keys.get(), keys_, key_count_ * sizeof(std::uint32_t));
    keys_owned_ = std::move(keys);
    keys_ = keys_owned_.get();
    key_capacity_ *= 2;
}

// A text of a megabyte or more, or beyond the reach of a node's offset, is found through a table.
Node JsonBuilder::long_text_node(bool is_string, bool in_arena, std::size_t offset, std::size_t size) {
    doc_->long_texts.push_back({offset, size});
    return Node::text(is_string, in_arena, doc_->long_texts.size() - 1, detail::long_text);
}

void JsonBuilder::outside_string(std::string_view text) {
    if (!doc_) start_document();
    doc_->long_texts.push_back({0, text.size(), text.data() != nullptr ? text.data() : ""});
    add(Node::text(true, false, doc_->long_texts.size() - 1, detail::long_text));
}

void JsonBuilder::null() { add(Node::literal(0)); }
void JsonBuilder::boolean(bool v) { add(Node::literal(v ? 2 : 1)); }

void JsonBuilder::floating(double v) {
    if (std::isfinite(v)) number(float_text(v));
    else null();
}

void JsonBuilder::copy_text(Text kind, std::string_view text) {
    std::string& a = doc_ && !doc_->arena.empty() ? doc_->arena : arena();
    const std::size_t offset = a.size();
    a.append(text);
    add_text(kind, true, offset, text.size());
}

void JsonBuilder::number(std::string_view text) { copy_text(Text::Number, text); }
void JsonBuilder::string(std::string_view text) { copy_text(Text::String, text); }
void JsonBuilder::key(std::string_view text) { copy_text(Text::Key, text); }

std::string& JsonBuilder::arena() {
    if (!doc_) start_document();
    // Decoded escapes and rewritten numbers take no more room than the text they come from, except
    // for one byte: the "+" added to an exponent that ends the text. Without a source, room for
    // the texts of a small document at once (an allocation of this size costs no more than less).
    std::string& a = doc_->arena;
    const std::size_t room = std::max<std::size_t>(doc_->source.size() + 1, 1000);
    if (a.empty() && a.capacity() < room) a.reserve(room);
    return a;
}

void JsonBuilder::arena_text(Text kind, std::size_t offset) {
    add_text(kind, true, offset, doc_->arena.size() - offset);
}

void JsonBuilder::open(bool is_object) {
    if (!doc_) {
        if (depth_ == 0) {  // the root: added with the first value inside it, if one comes
            shallow_[0] = Open{0, 0, 0, is_object};
            depth_ = 1;
            return;
        }
        start_document();
    }
    const auto index = static_cast<std::uint32_t>(doc_->nodes.size());
    add(Node::container(is_object ? detail::object_tag : detail::array_tag, 0, 0));
    const Open o{index, 0, key_count_, is_object};
    if (depth_ < shallow_levels) shallow_[depth_] = o;
    else deep_.push_back(o);
    ++depth_;
}

std::optional<JsonBuilder::Open> JsonBuilder::close() {
    const Open o = top();
    if (depth_ > shallow_levels) deep_.pop_back();
    --depth_;
    if (!doc_) {  // an empty root, its document shared
        closed_empty_root_ = true;
        return std::nullopt;
    }
    return o;
}

void JsonBuilder::begin_array() { open(false); }

void JsonBuilder::end_array() {
    const auto o = close();
    if (!o) return;
    doc_->nodes[o->node] = Node::container(detail::array_tag, doc_->nodes.size(), o->items);
}

void JsonBuilder::begin_object() { open(true); }

void JsonBuilder::end_object() {
    const auto o = close();
    if (!o) return;
    std::uint64_t members = 0;
    if (key_count_ > o->first_key) {
        members = doc_->order.size();
        sort_keys(o->first_key);
        key_count_ = o->first_key;
    }
    doc_->nodes[o->node] = Node::container(detail::object_tag, doc_->nodes.size(), members);
}

void JsonBuilder::sort_keys(std::size_t first) {
    const detail::Storage& doc = *doc_;
    auto key_of = [&doc](std::uint32_t k) { return doc.text(doc.nodes[k]); };
    std::uint32_t* const begin = keys_ + first;
    const std::size_t count = key_count_ - first;
    // The member list: the sorted keys, equal ones next to each other in input order, of which
    // the last stays.
    auto list = [&order = doc_->order](std::size_t n, auto key_at, auto node_at) {
        const std::size_t count_at = order.size();
        order.push_back(0);
        std::uint32_t members = 0;
        for (std::size_t i = 0; i < n;) {
            std::size_t last = i;
            while (last + 1 != n && key_at(last + 1) == key_at(i)) ++last;
            order.push_back(node_at(last) | (last != i ? detail::repeated_key_flag : 0));
            ++members;
            i = last + 1;
        }
        order[count_at] = members;
    };
    if (count <= small_object) {
        // A few members, usually in order already: each key looked up once and sorted by insertion.
        struct Entry {
            const char* data;
            std::size_t size;
            std::uint32_t node;
            std::string_view key() const { return {data, size}; }
        };
        Entry entries[small_object];
        for (std::size_t i = 0; i < count; ++i) {
            const std::string_view key = key_of(begin[i]);
            std::size_t hole = i;
            for (; hole != 0 && key < entries[hole - 1].key(); --hole) entries[hole] = entries[hole - 1];
            entries[hole] = {key.data(), key.size(), begin[i]};
        }
        list(count, [&](std::size_t i) { return entries[i].key(); }, [&](std::size_t i) { return entries[i].node; });
        return;
    }
    std::uint32_t* const end = begin + count;
    // Objects usually arrive sorted.
    if (std::adjacent_find(begin, end, [&](std::uint32_t a, std::uint32_t b) { return key_of(a) >= key_of(b); }) !=
        end) {
        std::sort(begin, end, [&](std::uint32_t a, std::uint32_t b) {
            const int order = key_of(a).compare(key_of(b));
            return order != 0 ? order < 0 : a < b;
        });
    }
    list(count, [&](std::size_t i) { return key_of(begin[i]); }, [&](std::size_t i) { return begin[i]; });
}

JsonDocument JsonBuilder::finish() {
    if (depth_ == 0 && !doc_ && closed_empty_root_)
        return JsonDocument({detail::empty_container(shallow_[0].is_object), {}});
    if (depth_ != 0 || !doc_ || doc_->nodes.size() == 0) ZELVOR_INTERNAL_FAILURE("JSON document finished before its value");
    return JsonDocument(std::move(doc_));
}

}  // namespace zelvor::json
