// The one-time folder information migration, run without its delay.
#include <gtest/gtest.h>

#include "app/startup/delayed_jobs.h"
#include "core/index/projects.h"
#include "core/index/settings.h"
#include "tests/app/app_fixture.h"

namespace tolvane {
namespace {

// Checks the folder information migration through the one setting it leaves behind. Each test
// prepares an index, runs the migration directly and reads the marker back; a missing marker would
// come back as nullopt, which equals none of the expected strings.
std::optional<std::string> marker(AppState& state) {
    return state.db.with([](Database& db) { return get_setting(db, kSettingFolderMetaV1); });
}

TEST(MigrateFolderMeta, AnEmptyIndexStillStoresTheMarker) {
    testing::AppFixture fx;
    migrate_folder_meta(fx.app());
    EXPECT_EQ(marker(fx.state()), "1");
}

TEST(MigrateFolderMeta, AnyStoredMarkerMeansDone) {
    testing::AppFixture fx;
    // If the migration ran in spite of this value, the marker would read "1" afterwards, as in the
    // other tests.
    fx.state().db.with([](Database& db) { put_setting(db, kSettingFolderMetaV1, ""); });
    migrate_folder_meta(fx.app());
    EXPECT_EQ(marker(fx.state()), "");
}

TEST(MigrateFolderMeta, AMissingProjectFolderDoesNotStopIt) {
    testing::AppFixture fx;
    ProjectMeta meta;
    meta.id = "5f0c8a52-8d3b-4b8e-9a57-0c1f7e2d9b11";
    meta.name = "Gone";
    fx.state().db.with([&](Database& db) { upsert_project(db, (fx.home() / "gone").string(), meta, 1); });
    migrate_folder_meta(fx.app());
    EXPECT_EQ(marker(fx.state()), "1");
}

}  // namespace
}  // namespace tolvane
