#pragma once
// A value built on first use and shared by every thread afterwards: the compiled-in tables and the
// score expression.
#include <atomic>
#include <mutex>
#include <utility>

namespace zelvor {

template <class T>
class LazyTable {
public:
    constexpr LazyTable() = default;
    LazyTable(const LazyTable&) = delete;
    LazyTable& operator=(const LazyTable&) = delete;

    // The value, made by `build` on the first call; concurrent first callers wait for that one
    // build. A build that throws publishes nothing, so the next call builds again. A built value
    // is never changed and never freed (threads may still read it while the process exits).
    template <class Build>
    const T& get(Build&& build) {
        if (const T* value = ready_.load(std::memory_order_acquire)) return *value;
        std::lock_guard lock(mutex_);
        if (const T* value = ready_.load(std::memory_order_relaxed)) return *value;
        const T* built = new T(std::forward<Build>(build)());
        ready_.store(built, std::memory_order_release);
        return *built;
    }

private:
    std::atomic<const T*> ready_{nullptr};
    std::mutex mutex_;
};

}  // namespace zelvor
