/*
 * Counts the bytes in use under a mutex: reserving blocks until enough are free, and the returned
 * share gives them back once, however often it is moved or released. A share points at its budget,
 * which must outlive it.
 */
#include "core/parse/read_budget.h"

#include <utility>

#include <fmt/format.h>

#include "base/error.h"

namespace tolvane {

namespace {

// Rounds up, so 1 byte reads as 1 MiB.
std::size_t mebibytes(std::size_t bytes) { return (bytes + (std::size_t{1} << 20) - 1) >> 20; }

}  // namespace

ReadBudget::Share::Share(Share&& other) noexcept
    : budget_(std::exchange(other.budget_, nullptr)), bytes_(std::exchange(other.bytes_, 0)) {}

ReadBudget::Share& ReadBudget::Share::operator=(Share&& other) noexcept {
    if (this != &other) {
        release();
        budget_ = std::exchange(other.budget_, nullptr);
        bytes_ = std::exchange(other.bytes_, 0);
    }
    return *this;
}

void ReadBudget::Share::release() noexcept {
    if (budget_) budget_->give_back(bytes_);
    budget_ = nullptr;
    bytes_ = 0;
}

std::size_t ReadBudget::in_use() const {
    const std::lock_guard lock(mutex_);
    return in_use_;
}

ReadBudget::Share ReadBudget::reserve(std::size_t bytes) {
    if (bytes > total_) {
        throw Error(fmt::format("The file is larger than {} bytes, more than Tolvane reads at once.", total_));
    }
    std::unique_lock lock(mutex_);
    // The subtraction cannot wrap, as in_use_ never exceeds total_, whereas adding bytes to
    // in_use_ might overflow.
    if (!freed_.wait_for(lock, wait_, [&] { return total_ - in_use_ >= bytes; })) {
        throw Error(
            fmt::format("Tolvane is reading {} MiB of other files; try again when they are done.", mebibytes(in_use_)));
    }
    in_use_ += bytes;
    return Share(this, bytes);
}

void ReadBudget::give_back(std::size_t bytes) noexcept {
    {
        const std::lock_guard lock(mutex_);
        in_use_ -= bytes;
    }
    // Wakes every waiter, since they want different amounts and one woken alone might still not
    // fit.
    freed_.notify_all();
}

ReadBudget& file_read_budget() {
    static ReadBudget budget(kFileReadBudgetBytes, kFileReadBudgetWait);
    return budget;
}

}  // namespace tolvane
