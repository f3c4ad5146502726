#pragma once
// A cap on the index's size for tests: every index connection opened while
// a ScopedIndexPageLimit lives can grow the file to at most so many pages,
// and a write past that fails as on a full disk ("database or disk is
// full"), without a small file system of the test's own.

#include <cstdint>
#include <functional>

namespace tolvane {

class ScopedIndexPageLimit {
public:
    explicit ScopedIndexPageLimit(std::uint32_t pages);
    ~ScopedIndexPageLimit();
    ScopedIndexPageLimit(const ScopedIndexPageLimit&) = delete;
    ScopedIndexPageLimit& operator=(const ScopedIndexPageLimit&) = delete;

private:
    std::function<std::uint32_t()> previous_;
};

// The cap in force; none without one.
std::function<std::uint32_t()> index_page_limit();

}  // namespace tolvane
