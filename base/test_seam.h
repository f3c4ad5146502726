#pragma once
// A process-wide replacement of one operation, for tests only: the clock,
// the trash and the desktop's open and reveal are the seams. Production
// code calls `current()` and falls back to the real operation when it is
// empty; a test's scoped override `replace`s it and puts back what it found.
// Everything else is wired explicitly (interfaces and callbacks passed in).

#include <functional>
#include <mutex>
#include <utility>

namespace tolvane {

template <typename Signature>
class TestSeam {
public:
    using Function = std::function<Signature>;

    // The replacement in force; empty when there is none.
    Function current() const {
        std::lock_guard lock(mutex_);
        return replacement_;
    }

    // Installs `replacement` (empty removes it) and returns the one before.
    Function replace(Function replacement) {
        std::lock_guard lock(mutex_);
        return std::exchange(replacement_, std::move(replacement));
    }

private:
    mutable std::mutex mutex_;
    Function replacement_;
};

}  // namespace tolvane
