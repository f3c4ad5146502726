#pragma once
// A value together with the lock that guards it: the value is reached only
// through a lock() that holds the lock for as long as the returned handle
// lives.

#include <atomic>
#include <cstddef>
#include <mutex>
#include <utility>

namespace tolvane {

template <typename T>
class Locked {
public:
    Locked(std::mutex& mutex, T& value) : lock_(mutex), value_(&value) {}
    T& operator*() const { return *value_; }
    T* operator->() const { return value_; }
    T& get() const { return *value_; }

private:
    std::unique_lock<std::mutex> lock_;
    T* value_;
};

template <typename T>
class Guarded {
public:
    template <typename... Args>
    explicit Guarded(Args&&... args) : value_(std::forward<Args>(args)...) {}

    Locked<T> lock() {
        ++waiting_;
        Locked<T> locked(mutex_, value_);
        --waiting_;
        return locked;
    }

    // How many callers wait for the lock now.
    std::size_t waiting() const { return waiting_.load(); }

    // Runs `fn` with the value under the lock and returns its result.
    template <typename F>
    decltype(auto) with(F&& fn) {
        std::lock_guard guard(mutex_);
        return std::forward<F>(fn)(value_);
    }

private:
    std::mutex mutex_;
    std::atomic<std::size_t> waiting_{0};
    T value_;
};

}  // namespace tolvane
