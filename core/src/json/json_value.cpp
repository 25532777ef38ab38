#include "json/json_value.h"

#include "json/json_storage.h"

namespace zelvor::json {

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
