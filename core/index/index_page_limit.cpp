/*
 * Holds the page cap in one shared static seam: a scope swaps in its own function and its
 * destructor restores the one before, so nested scopes must end in reverse order.
 */
#include "core/index/index_page_limit.h"

#include <utility>

#include "base/test_seam.h"

namespace tolvane {

namespace {

TestSeam<std::uint32_t()>& page_limit_seam() {
    static TestSeam<std::uint32_t()> seam;
    return seam;
}

}  // namespace

std::function<std::uint32_t()> index_page_limit() { return page_limit_seam().current(); }

ScopedIndexPageLimit::ScopedIndexPageLimit(std::uint32_t pages)
    : previous_(page_limit_seam().replace([pages] { return pages; })) {}

ScopedIndexPageLimit::~ScopedIndexPageLimit() { page_limit_seam().replace(std::move(previous_)); }

}  // namespace tolvane
