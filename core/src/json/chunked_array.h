#pragma once
// An array of plain values that grows without moving what it holds once it is large: the first
// `Inline` items live in the array itself (a small document needs no allocation for them), the
// first chunk then doubles up to chunk_size items, and from then on whole chunks are added. A
// large document therefore never holds an old and a new copy of its nodes at once, and at most
// one chunk is partly used.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <vector>

namespace zelvor::json::detail {

template <class T, std::size_t Inline>
class ChunkedArray {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    static constexpr std::size_t chunk_bits = 16;
    static constexpr std::size_t chunk_size = std::size_t{1} << chunk_bits;

    ChunkedArray() = default;
    ChunkedArray(const ChunkedArray&) = delete;  // first_ may point into the array itself
    ChunkedArray& operator=(const ChunkedArray&) = delete;

    std::size_t size() const { return size_; }
    T& operator[](std::size_t i) { return i < chunk_size ? first_[i] : rest_[(i >> chunk_bits) - 1][i & (chunk_size - 1)]; }
    const T& operator[](std::size_t i) const {
        return i < chunk_size ? first_[i] : rest_[(i >> chunk_bits) - 1][i & (chunk_size - 1)];
    }

    void push_back(T value) {
        if (size_ == room_) grow();
        (*this)[size_++] = value;
    }

    // From now on, holds at most `max_items` (at least the items it holds): a push_back beyond
    // throws std::length_error. The test rides on the test for a full array, so it costs nothing.
    void limit(std::size_t max_items) {
        limit_ = max_items > size_ ? max_items : size_;
        room_ = capacity_ < limit_ ? capacity_ : limit_;
    }

private:
    // Out of line, so that push_back stays small enough to inline into the readers' loops.
    [[gnu::noinline]] void grow() {
        if (size_ == limit_) throw std::length_error("too many items");
        enlarge();
        room_ = capacity_ < limit_ ? capacity_ : limit_;
    }
    void enlarge() {
        if (capacity_ >= chunk_size) {
            rest_.push_back(std::make_unique_for_overwrite<T[]>(chunk_size));
            capacity_ += chunk_size;
            return;
        }
        auto first = std::make_unique_for_overwrite<T[]>(capacity_ * 2);
        std::memcpy(first.get(), first_, size_ * sizeof(T));
        first_owned_ = std::move(first);
        first_ = first_owned_.get();
        capacity_ *= 2;
    }

    T inline_[Inline];
    T* first_ = inline_;
    std::unique_ptr<T[]> first_owned_;
    std::vector<std::unique_ptr<T[]>> rest_;
    std::size_t size_ = 0;
    std::size_t capacity_ = Inline;
    std::size_t limit_ = SIZE_MAX;
    std::size_t room_ = Inline;  // the lesser of capacity_ and limit_
};

}  // namespace zelvor::json::detail
