/*
 * Defines the owning side of a document: the deleter that frees its storage and the handle to its
 * root.
 */
#include "json/json_value.h"

#include <string.h>

#include "json/json_storage.h"

namespace zelvor::json {

// Shared empty-container storage is never freed. A secret document's arena is wiped before the
// storage is deleted.
void detail::StorageDeleter::operator()(Storage* storage) const {
    if (storage->shared) return;
    // explicit_bzero: a clear the compiler keeps.
    if (storage->secret) explicit_bzero(storage->arena.data(), storage->arena.size());
    delete storage;
}

JsonDocument::JsonDocument() = default;
JsonDocument::JsonDocument(std::unique_ptr<detail::Storage, detail::StorageDeleter> storage) : storage_(std::move(storage)) {}
JsonDocument::JsonDocument(JsonDocument&&) noexcept = default;
JsonDocument& JsonDocument::operator=(JsonDocument&&) noexcept = default;
JsonDocument::~JsonDocument() = default;

// A document without storage yields a null handle; otherwise the root is node 0.
JsonValue JsonDocument::root() const {
    if (!storage_) return JsonValue();
    return JsonValue(storage_.get(), 0);
}

}  // namespace zelvor::json
