#include "core/index/roots.h"

#include <gtest/gtest.h>

#include "base/error.h"
#include "tests/fixtures/temp_dir.h"

using namespace tolvane;
using tolvane::testing::TempDir;

namespace {

class RootsTable : public ::testing::Test {
protected:
    TempDir dir_{"roots"};
    Database db_ = open_index_db(dir_ / "index.sqlite");
};

}  // namespace

TEST_F(RootsTable, IndexRootsComeFirstThenEachKindByPath) {
    upsert_root(db_, "/music/b", "library");
    upsert_root(db_, "/z", "index");
    upsert_root(db_, "/music/a", "library");
    upsert_root(db_, "/c", "index");
    upsert_root(db_, "/C", "index");
    std::vector<std::string> order;
    for (const auto& root : load_roots(db_)) order.push_back(root.kind + " " + root.path);
    const std::vector<std::string> expected = {"index /C", "index /c", "index /z", "library /music/a",
                                               "library /music/b"};
    EXPECT_EQ(order, expected);
}

TEST_F(RootsTable, AddingAKnownPathKeepsItsIdAndChangesTheKind) {
    Root first = upsert_root(db_, "/music", "library");
    upsert_root(db_, "/other", "index");
    Root again = upsert_root(db_, "/music", "index");
    EXPECT_EQ(again.id, first.id);
    EXPECT_EQ(again.kind, "index");
    auto roots = load_roots(db_);
    ASSERT_EQ(roots.size(), 2u);
    EXPECT_EQ(roots[0], (Root{first.id, "/music", "index"}));
}

TEST_F(RootsTable, PathsAreStoredUnchanged) {
    Root plain = upsert_root(db_, "/music", "library");
    Root slash = upsert_root(db_, "/music/", "library");
    EXPECT_NE(plain.id, slash.id);
    EXPECT_EQ(load_roots(db_).size(), 2u);
}

TEST_F(RootsTable, UnknownKindStoresNothing) {
    EXPECT_THROW(upsert_root(db_, "/music", "archive"), Error);
    upsert_root(db_, "/kept", "index");
    EXPECT_THROW(upsert_root(db_, "/kept", "Library"), Error);
    auto roots = load_roots(db_);
    ASSERT_EQ(roots.size(), 1u);
    EXPECT_EQ(roots[0].kind, "index");
}

TEST_F(RootsTable, JsonForm) {
    EXPECT_EQ(json_compact(Json(Root{7, "/m/\"x\"", "index"})), R"({"id":7,"path":"/m/\"x\"","kind":"index"})");
}
