#include <type_traits>
#include <unordered_map>

#include "memory/memory_diff.h"

namespace zelvor::memory {
namespace {

// Keys in order of first occurrence, each mapped to its last entry.
template <class E>
class EntryIndex {
public:
    explicit EntryIndex(std::span<E> entries) {
        position_.reserve(entries.size());
        for (E& e : entries) {
            auto [it, inserted] = position_.try_emplace(e.key, order_.size());
            if (inserted) order_.push_back(&e);
            else order_[it->second] = &e;
        }
    }
    E* find(std::string_view key) const {
        auto it = position_.find(key);
        return it == position_.end() ? nullptr : order_[it->second];
    }
    const std::vector<E*>& entries() const { return order_; }

private:
    std::unordered_map<std::string_view, std::size_t> position_;
    std::vector<E*> order_;
};

// Copies the entries' texts that the diff reports, or takes them when the entries are not const.
// Keys are always copied: the indexes read them to the end.
template <class E>
EntryDiff diff_entries_of(std::span<E> before, std::span<E> after) {
    constexpr bool take = !std::is_const_v<E>;
    auto text = [](auto& s) -> std::string {
        if constexpr (take) return std::move(s);
        else return s;
    };
    auto entry = [&](E& e) { return MemoryEntry{e.key, text(e.value), e.source ? text(*e.source) : std::optional<std::string>(), e.timestamp}; };
    EntryIndex<E> old_index(before);
    EntryIndex<E> new_index(after);
    EntryDiff d;
    for (E* e : new_index.entries()) {
        E* old = old_index.find(e->key);
        if (old == nullptr) d.added.push_back(entry(*e));
        else if (old->value != e->value) d.modified.push_back(ModifiedEntry{e->key, text(old->value), text(e->value)});
    }
    for (E* e : old_index.entries())
        if (new_index.find(e->key) == nullptr) d.removed.push_back(entry(*e));
    return d;
}

}  // namespace

EntryDiff diff_entries(std::span<const MemoryEntry> before, std::span<const MemoryEntry> after) {
    return diff_entries_of(before, after);
}

EntryDiff take_entry_diff(std::span<MemoryEntry> before, std::span<MemoryEntry> after) {
    return diff_entries_of(before, after);
}

}  // namespace zelvor::memory
