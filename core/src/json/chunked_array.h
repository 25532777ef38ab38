#pragma once
// An array of plain values that grows without moving what it holds once it is large: the first
// chunk doubles up to chunk_size items, and from then on whole chunks are added. A large document
// therefore never holds an old and a new copy of its nodes at once, and at most one chunk is
// partly used.
#include <cstddef>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

namespace zelvor::json::detail {

template <class T>
class ChunkedArray {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    static constexpr std::size_t chunk_bits = 16;
    static constexpr std::size_t chunk_size = std::size_t{1} << chunk_bits;

    std::size_t size() const { return size_; }
    T& operator[](std::size_t i) { return chunks_[i >> chunk_bits][i & (chunk_size - 1)]; }
    const T& operator[](std::size_t i) const { return chunks_[i >> chunk_bits][i & (chunk_size - 1)]; }

    void push_back(T value) {
        if (size_ == capacity_) grow();
        (*this)[size_++] = value;
    }

private:
    void grow() {
        if (capacity_ >= chunk_size) {
            chunks_.push_back(std::make_unique_for_overwrite<T[]>(chunk_size));
            capacity_ += chunk_size;
            return;
        }
        const std::size_t next = capacity_ == 0 ? 16 : capacity_ * 2;
        auto first = std::make_unique_for_overwrite<T[]>(next);
        if (size_ != 0) std::memcpy(first.get(), chunks_[0].get(), size_ * sizeof(T));
        if (chunks_.empty()) chunks_.push_back(std::move(first));
        else chunks_[0] = std::move(first);
        capacity_ = next;
    }

    std::vector<std::unique_ptr<T[]>> chunks_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

}  // namespace zelvor::json::detail
