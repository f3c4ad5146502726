#pragma once
// A cap on the index's size for tests: every index connection opened while
// a ScopedIndexSizeLimit lives can grow the file to at most so many bytes
// (whole pages of the file's own size), and a write past that fails as on a
// full disk ("database or disk is full"), without a small file system of
// the test's own.

#include <cstdint>
#include <functional>

namespace tolvane {

class ScopedIndexSizeLimit {
public:
    explicit ScopedIndexSizeLimit(std::uint64_t bytes);
    ~ScopedIndexSizeLimit();
    ScopedIndexSizeLimit(const ScopedIndexSizeLimit&) = delete;
    ScopedIndexSizeLimit& operator=(const ScopedIndexSizeLimit&) = delete;

private:
    std::function<std::uint64_t()> previous_;
};

// The cap in force, in bytes; none without one.
std::function<std::uint64_t()> index_size_limit();

}  // namespace tolvane
