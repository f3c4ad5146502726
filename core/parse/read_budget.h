#pragma once
// One budget for the bytes of files read whole into memory: every read takes
// its file's size from it before reading and gives it back when the bytes
// go, so reads side by side cannot together take more than the budget.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace tolvane {

class ReadBudget {
public:
    // A part of the budget, given back when it goes.
    class Share {
    public:
        Share() = default;
        ~Share() { release(); }
        Share(Share&& other) noexcept;
        Share& operator=(Share&& other) noexcept;
        Share(const Share&) = delete;
        Share& operator=(const Share&) = delete;

        std::size_t bytes() const { return bytes_; }
        void release() noexcept;

    private:
        friend class ReadBudget;
        Share(ReadBudget* budget, std::size_t bytes) : budget_(budget), bytes_(bytes) {}
        ReadBudget* budget_ = nullptr;
        std::size_t bytes_ = 0;
    };

    // `wait` bounds how long a read waits for others to give bytes back.
    ReadBudget(std::size_t total_bytes, std::chrono::milliseconds wait) : total_(total_bytes), wait_(wait) {}
    ReadBudget(const ReadBudget&) = delete;
    ReadBudget& operator=(const ReadBudget&) = delete;

    std::size_t total() const { return total_; }
    std::size_t in_use() const;

    // Takes `bytes`, waiting while other reads hold too much. Throws Error
    // when more than the whole budget is asked for, or the bytes are not
    // free within the wait.
    Share reserve(std::size_t bytes);

private:
    void give_back(std::size_t bytes) noexcept;

    const std::size_t total_;
    const std::chrono::milliseconds wait_;
    mutable std::mutex mutex_;
    std::condition_variable freed_;
    std::size_t in_use_ = 0;
};

// As much as a session file may hold; every file read into memory whole
// shares this one budget.
inline constexpr std::size_t kFileReadBudgetBytes = std::size_t{1} << 30;
inline constexpr std::chrono::seconds kFileReadBudgetWait{60};
ReadBudget& file_read_budget();

}  // namespace tolvane
