#include <unordered_map>

#include "memory/memory_diff.h"

namespace zelvor::memory {
namespace {

// Keys in order of first occurrence, each mapped to its last entry.
class EntryIndex {
public:
    explicit EntryIndex(std::span<const MemoryEntry> entries) {
        position_.reserve(entries.size());
        for (const MemoryEntry& e : entries) {
            auto [it, inserted] = position_.try_emplace(e.key, order_.size());
            if (inserted) order_.push_back(&e);
            else order_[it->second] = &e;
        }
    }
    const MemoryEntry* find(std::string_view key) const {
        auto it = position_.find(key);
        return it == position_.end() ? nullptr : order_[it->second];
    }
    const std::vector<const MemoryEntry*>& entries() const { return order_; }

private:
    std::unordered_map<std::string_view, std::size_t> position_;
    std::vector<const MemoryEntry*> order_;
};

}  // namespace

EntryDiff diff_entries(std::span<const MemoryEntry> before, std::span<const MemoryEntry> after) {
    EntryIndex old_index(before);
    EntryIndex new_index(after);
    EntryDiff d;
    for (const MemoryEntry* e : new_index.entries()) {
        const MemoryEntry* old = old_index.find(e->key);
        if (old == nullptr) d.added.push_back(*e);
        else if (old->value != e->value) d.modified.push_back(ModifiedEntry{e->key, old->value, e->value});
    }
    for (const MemoryEntry* e : old_index.entries())
        if (new_index.find(e->key) == nullptr) d.removed.push_back(*e);
    return d;
}

}  // namespace zelvor::memory
