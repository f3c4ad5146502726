// The inbox listing over real folders: what is listed, what is hidden once
// dealt with, and how the items are filled and ordered.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "base/clock.h"
#include "base/json.h"
#include "core/index/database.h"
#include "core/index/projects.h"
#include "core/inbox/inbox_listing.h"
#include "platform/file_times.h"
#include "tests/fixtures/file_stamps.h"
#include "tests/fixtures/library_builder.h"
#include "tests/fixtures/temp_dir.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Runs list_inbox_items over a temporary Downloads folder and checks which files appear, in what
// order and with what details. The fixture ties everything to one instant: arrive dates a file's
// last write back from `now`, dealt_with stores an ignored row at a chosen second, and the listing
// is given the same `now`. Whether a file shows then depends on how its times compare with the
// row's. The text of the sample rate warning is also tested by itself.
constexpr std::int64_t kListingDay = 86400;

class InboxListing : public ::testing::Test {
protected:
    InboxListing() {
        // Only Night Drive is given a sample rate here, so its files can draw a warning while
        // Harbor's cannot.
        ProjectMeta night = testing::sample_project_meta("night-id", "Night Drive");
        night.sample_rate = 48000;
        projects.emplace_back(dir.make_dir("lib/Night Drive").string(), night);
        projects.emplace_back(dir.make_dir("lib/Harbor").string(), testing::sample_project_meta("harbor-id", "Harbor"));
    }

    // A file in the Downloads folder last written `age` seconds ago.
    fs::path arrive(const std::string& relative, std::int64_t age, const std::string& content = "x") {
        const fs::path file = dir.write_file(fs::path("Downloads") / relative, content);
        // Backdates the last write only. The test on files dealt with counts on the creation time
        // staying at about the present.
        testing::set_modified_secs(file, now - age);
        return file;
    }
    // The inbox row written at Unix second `at`.
    void dealt_with(const fs::path& file, std::int64_t at) {
        // upsert_inbox_item is passed no time, so the row's time has to come from the overridden
        // clock, which lasts until this method returns.
        ScopedClockOverride clock{SystemTime(std::chrono::seconds(at))};
        upsert_inbox_item(db, file.string(), kInboxIgnored, std::nullopt, std::nullopt);
    }
    std::vector<InboxItem> list() { return list_inbox_items(db, {downloads}, projects, now); }
    // A set loses order and repeated names, so this suits tests of what is listed; order has to be
    // checked on list().
    std::set<std::string> names() {
        std::set<std::string> out;
        for (const auto& item : list()) out.insert(item.name);
        return out;
    }

    TempDir dir{"inbox-list"};
    fs::path downloads = dir.make_dir("Downloads");
    Database db = open_index_db(dir / "index.sqlite");
    IndexedProjects projects;
    // Read once per test, so a file's age is exact for the listing however long the test takes.
    const std::int64_t now = unix_seconds();
};

TEST_F(InboxListing, ListsRecentFilesOfKnownKindsTwoLevelsDeep) {
    // The age limit falls between 44 and 46 days, and the depth limit between Client/stems.zip and
    // Client/deep/three.wav. The dotted .wav rows are new and of a known kind, so only the leading
    // dot, on the file or its folder, can keep them out.
    struct Case {
        const char* relative;
        std::int64_t age;
        bool listed;
    } cases[] = {
        {"Mix_FINAL.WAV", kListingDay, true},
        {"recent.wav", 44 * kListingDay, true},
        {"old.wav", 46 * kListingDay, false},
        {"notes.pdf", 0, true},
        {"Client/stems.zip", kListingDay, true},
        {"Client/deep/three.wav", kListingDay, false},
        {"song.wav.crdownload", 0, false},
        {"Mix.PART", 0, false},
        {"session.rpp", 0, false},
        {".DS_Store", 0, false},
        {".hidden.wav", 0, false},
        {".cache/ref.wav", 0, false},
    };
    std::set<std::string> expected;
    for (const auto& c : cases) {
        const fs::path file = arrive(c.relative, c.age);
        if (c.listed) expected.insert(file.filename().string());
    }
    // None of these is added to expected. linked.wav would qualify by name and age, so only being
    // a symlink keeps it out, and inside.wav must not be reached through the linked folder.
    fs::create_symlink(dir.write_file("elsewhere/linked.wav", "x"), downloads / "linked.wav");
    fs::create_directory_symlink(dir.make_dir("elsewhere/folder"), downloads / "Linked folder");
    dir.write_file("elsewhere/folder/inside.wav", "x");

    EXPECT_EQ(names(), expected);
}

TEST_F(InboxListing, AFileDealtWithStaysHiddenUntilWrittenOrCreatedAgain) {
    const fs::path ignored = arrive("ignored.wav", 2 * kListingDay);
    dealt_with(ignored, now + 60);  // at least as new as its creation just now
    const fs::path rewritten = arrive("rewritten.wav", 2 * kListingDay);
    dealt_with(rewritten, now + 60);
    // The write at now + 120 is newer than the row at now + 60, so this file returns; ignored.wav
    // was last written two days ago and stays hidden.
    testing::set_modified_secs(rewritten, now + 120);
    EXPECT_EQ(names(), (std::set<std::string>{"rewritten.wav"}));

    // Written long ago but created after the row: listed again where the
    // file system records creation times, else the last write decides.
    const fs::path downloaded_again = arrive("again.wav", 10 * kListingDay);
    dealt_with(downloaded_again, now - 3600);
    // Asks about this very file, so the expectation fits the file system the test happens to run
    // on.
    const bool has_creation_time = platform::file_created_secs(downloaded_again).has_value();
    EXPECT_EQ(names().count("again.wav"), has_creation_time ? 1u : 0u);
}

TEST_F(InboxListing, ItemsCarryHeaderSuggestionAndSampleRateWarningSuggestedFirst) {
    arrive("night drive ref.wav", 3 * kListingDay, testing::pcm_wav_bytes(44100, 2, 16, 44100));
    arrive("harbor.wav", kListingDay, testing::pcm_wav_bytes(48000, 1, 24, 4800));
    arrive("random.wav", 0, testing::pcm_wav_bytes(48000, 2, 16, 10));
    arrive("broken.wav", 2 * kListingDay, "not a wave file");
    arrive("night drive brief.pdf", 4 * kListingDay);

    const auto items = list();
    std::vector<std::string> order;
    for (const auto& item : items) order.push_back(item.name);
    // Files with a suggestion come first, and each group runs from newest to oldest: 1, 3 and 4
    // days, then 0 and 2. By date alone random.wav would lead.
    EXPECT_EQ(order, (std::vector<std::string>{"harbor.wav", "night drive ref.wav", "night drive brief.pdf",
                                               "random.wav", "broken.wav"}));

    const InboxItem& night = items[1];
    EXPECT_EQ(night.path, (downloads / "night drive ref.wav").string());
    EXPECT_EQ(night.kind, "audio");
    // A 44-byte header plus 44100 frames of 2 channels at 2 bytes each: 44 + 176400 = 176444
    // bytes. At 44100 frames a second that lasts the 1.0 second checked below.
    EXPECT_EQ(night.size, 44u + 44100u * 4u);
    EXPECT_EQ(night.modified, now - 3 * kListingDay);
    ASSERT_TRUE(night.audio);
    EXPECT_EQ(night.audio->sample_rate, 44100u);
    EXPECT_DOUBLE_EQ(night.audio->duration, 1.0);
    ASSERT_TRUE(night.suggestion);
    EXPECT_EQ(night.suggestion->project_id, "night-id");
    EXPECT_EQ(night.warning, "44.1 kHz file; the project is 48 kHz");

    EXPECT_EQ(items[0].warning, std::nullopt);  // Harbor has no sample rate
    EXPECT_EQ(items[2].audio, std::nullopt);    // only audio files are read
    EXPECT_EQ(items[2].kind, "doc");
    EXPECT_EQ(items[2].warning, std::nullopt);
    // A header that cannot be read costs the file its audio details, not its place in the list.
    EXPECT_EQ(items[4].audio, std::nullopt);  // unreadable header
    EXPECT_EQ(items[4].suggestion, std::nullopt);

    std::vector<std::string> keys;
    const Json json = items[1];
    // The expected keys are not in alphabetical order, so this also relies on Json keeping the
    // order in which they were added.
    for (auto it = json.begin(); it != json.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys,
              (std::vector<std::string>{"path", "name", "size", "modified", "kind", "audio", "suggestion", "warning"}));
}

TEST_F(InboxListing, MissingFoldersAndAnEmptyListGiveNothing) {
    arrive("here.wav", 0);
    EXPECT_TRUE(list_inbox_items(db, {dir / "missing"}, projects, now).empty());
    EXPECT_TRUE(list_inbox_items(db, {}, projects, now).empty());
    // The missing folder comes first here, so this shows that it is passed over and the folders
    // after it are still read.
    EXPECT_EQ(list_inbox_items(db, {dir / "missing", downloads}, projects, now).size(), 1u);
}

TEST(InboxSampleRateWarning, RatesInKilohertzInTheirShortestForm) {
    EXPECT_EQ(sample_rate_warning(44100, 48000), "44.1 kHz file; the project is 48 kHz");
    // Rates are shown in thousands without trailing zeros: 22050 becomes 22.05 and 88200 becomes
    // 88.2.
    EXPECT_EQ(sample_rate_warning(22050, 88200), "22.05 kHz file; the project is 88.2 kHz");
    EXPECT_EQ(sample_rate_warning(48000, 48000), std::nullopt);
    // A project without a rate gives nothing to compare with, so there is no warning.
    EXPECT_EQ(sample_rate_warning(96000, std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace tolvane
