/*
 * Works as a stack of one shared slot: each scope saves the function it displaces and puts it back
 * when it ends, so the innermost byte cap wins and overlapping scopes must nest.
 */
#include "core/index/index_size_limit.h"

#include <utility>

#include "base/test_seam.h"

namespace tolvane {

namespace {

TestSeam<std::uint64_t()>& size_limit_seam() {
    static TestSeam<std::uint64_t()> seam;
    return seam;
}

}  // namespace

std::function<std::uint64_t()> index_size_limit() { return size_limit_seam().current(); }

ScopedIndexSizeLimit::ScopedIndexSizeLimit(std::uint64_t bytes)
    : previous_(size_limit_seam().replace([bytes] { return bytes; })) {}

ScopedIndexSizeLimit::~ScopedIndexSizeLimit() { size_limit_seam().replace(std::move(previous_)); }

}  // namespace tolvane
