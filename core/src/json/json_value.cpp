#include "json/json_value.h"

#include "json/json_storage.h"

namespace zelvor::json {

void detail::StorageDeleter::operator()(Storage* storage) const {
    if (!storage->shared) delete storage;
}

JsonDocument::JsonDocument() = default;
JsonDocument::JsonDocument(std::unique_ptr<detail::Storage, detail::StorageDeleter> storage) : storage_(std::move(storage)) {}
JsonDocument::JsonDocument(JsonDocument&&) noexcept = default;
JsonDocument& JsonDocument::operator=(JsonDocument&&) noexcept = default;
JsonDocument::~JsonDocument() = default;

JsonValue JsonDocument::root() const {
    if (!storage_) return JsonValue();
    return JsonValue(storage_.get(), 0);
}

}  // namespace zelvor::json
