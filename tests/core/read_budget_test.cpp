// The one budget of bytes read into memory: reads side by side wait for each
// other instead of adding up, and a wait that lasts too long is refused.
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "base/error.h"
#include "core/parse/read_budget.h"
#include "tests/fixtures/failure_text.h"

namespace tolvane {
namespace {

using namespace std::chrono_literals;
using testing::failure_text;

TEST(ReadBudget, ReadsSideBySideShareTheBudgetAndWaitForEachOther) {
    ReadBudget budget(100, 10s);
    ReadBudget::Share first = budget.reserve(60);
    ReadBudget::Share second = budget.reserve(40);
    EXPECT_EQ(budget.in_use(), 100u);

    // A third waits until one of them gives its bytes back.
    auto third = std::async(std::launch::async, [&] { return budget.reserve(50); });
    EXPECT_EQ(third.wait_for(0ms), std::future_status::timeout);
    first.release();
    const ReadBudget::Share got = third.get();
    EXPECT_EQ(got.bytes(), 50u);
    EXPECT_EQ(budget.in_use(), 90u);

    // Moving a share moves the bytes it holds, never counts them twice.
    ReadBudget::Share moved = std::move(second);
    EXPECT_EQ(budget.in_use(), 90u);
    moved = ReadBudget::Share();
    EXPECT_EQ(budget.in_use(), 50u);
}

TEST(ReadBudget, MoreThanTheWholeOrAWaitTooLongIsRefused) {
    ReadBudget budget(std::size_t{3} << 20, 20ms);
    EXPECT_EQ(failure_text([&] { budget.reserve((std::size_t{3} << 20) + 1); }),
              "The file is larger than 3145728 bytes, more than Tolvane reads at once.");
    const ReadBudget::Share held = budget.reserve(std::size_t{2} << 20);
    EXPECT_EQ(failure_text([&] { budget.reserve(std::size_t{2} << 20); }),
              "Tolvane is reading 2 MiB of other files; try again when they are done.");
    EXPECT_EQ(budget.in_use(), std::size_t{2} << 20);
}

}  // namespace
}  // namespace tolvane
