#include "json/json_value.h"

#include "json/json_storage.h"

namespace zelvor::json {

using detail::Node;

JsonValue::Kind JsonValue::kind() const {
    if (doc_ == nullptr) return Kind::Null;
    const Node n = doc_->nodes[index_];
    switch (n.tag()) {
        case detail::literal_tag: return n.literal() == 0 ? Kind::Null : Kind::Boolean;
        case detail::text_tag: return n.is_string() ? Kind::String : Kind::Number;
        case detail::array_tag: return Kind::Array;
        case detail::object_tag: return Kind::Object;
    }
    return Kind::Null;
}

std::optional<bool> JsonValue::if_boolean() const {
    if (kind() != Kind::Boolean) return std::nullopt;
    return doc_->nodes[index_].literal() == 2;
}

std::optional<std::string_view> JsonValue::if_number() const {
    if (kind() != Kind::Number) return std::nullopt;
    return doc_->text(doc_->nodes[index_]);
}

std::optional<std::string_view> JsonValue::if_string() const {
    if (kind() != Kind::String) return std::nullopt;
    return doc_->text(doc_->nodes[index_]);
}

std::optional<JsonArray> JsonValue::if_array() const {
    if (kind() != Kind::Array) return std::nullopt;
    const Node n = doc_->nodes[index_];
    return JsonArray(doc_, index_, n.end(), n.extra());
}

std::optional<JsonObject> JsonValue::if_object() const {
    if (kind() != Kind::Object) return std::nullopt;
    const Node n = doc_->nodes[index_];
    if (n.end() == index_ + 1) return JsonObject(doc_, 0, 0);
    return JsonObject(doc_, std::size_t{n.extra()} + 1, doc_->order[n.extra()]);
}

std::optional<JsonValue> JsonValue::find(std::string_view key) const {
    auto members = if_object();
    if (!members) return std::nullopt;
    return members->find(key);
}

JsonArray::iterator& JsonArray::iterator::operator++() {
    index_ = doc_->next_sibling(index_);
    return *this;
}

JsonMember JsonObject::iterator::operator*() const {
    const std::uint32_t entry = doc_->order[position_];
    const std::uint32_t key = entry & ~detail::repeated_key_flag;
    return {doc_->text(doc_->nodes[key]), JsonValue(doc_, key + 1), (entry & detail::repeated_key_flag) != 0};
}

std::optional<JsonMember> JsonObject::member(std::string_view key) const {
    // The members are in key order: a binary search.
    std::size_t low = 0;
    std::size_t high = size_;
    while (low < high) {
        const std::size_t mid = low + (high - low) / 2;
        const JsonMember m = *iterator(doc_, first_ + mid);
        const int order = m.key.compare(key);
        if (order == 0) return m;
        if (order < 0) low = mid + 1;
        else high = mid;
    }
    return std::nullopt;
}

std::optional<JsonValue> JsonObject::find(std::string_view key) const {
    auto m = member(key);
    if (!m) return std::nullopt;
    return m->value;
}

JsonDocument::JsonDocument() = default;
JsonDocument::JsonDocument(std::unique_ptr<detail::Storage> storage) : storage_(std::move(storage)) {}
JsonDocument::JsonDocument(JsonDocument&&) noexcept = default;
JsonDocument& JsonDocument::operator=(JsonDocument&&) noexcept = default;
JsonDocument::~JsonDocument() = default;

JsonValue JsonDocument::root() const {
    if (!storage_) return JsonValue();
    return JsonValue(storage_.get(), 0);
}

}  // namespace zelvor::json
