// The REAPER bridge's status file: what decodes, what counts as fresh, and
// what the reader makes of a file on disk.
#include "core/connect/bridge/bridge_status.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/json.h"
#include "tests/fixtures/temp_dir.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A complete project object, spliced into larger texts below. It fills the optional tempo,
// sampleRate and cursor as well as the required keys.
const std::string kStatusProject =
    R"({"name":"Low Tide","path":"/m/Low Tide.rpp","dirty":true,"playState":5,"playing":true,"recording":true,)"
    R"("tempo":120.5,"sampleRate":48000,"tracks":12,"cursor":1234.57})";

TEST(BridgeStatusDecoding, WhatMakesAStatus) {
    struct Case {
        const char* what;
        std::string text;
        bool decodes;
    };
    // The smallest status is a text bridge and a whole-number time; the refused texts each break
    // one rule. A fault inside project refuses the whole status and doesn't merely drop the
    // project. The track count 4294967296 is 2 to the power 32, one more than an unsigned 32-bit
    // number holds.
    const Case cases[] = {
        {"only bridge and time", R"({"bridge":"1","time":5})", true},
        {"a project and stopped", R"({"bridge":"1","time":5,"project":)" + kStatusProject + R"(,"stopped":false})",
         true},
        {"unknown keys", R"({"bridge":"1","time":5,"other":[1,2]})", true},
        {"white space around", " \n{\"bridge\":\"1\",\"time\":5}\n\t", true},
        {"no time", R"({"bridge":"1"})", false},
        {"time as text", R"({"bridge":"1","time":"5"})", false},
        {"time as a fraction", R"({"bridge":"1","time":5.5})", false},
        {"bridge as a number", R"({"bridge":1,"time":5})", false},
        {"a key twice", R"({"bridge":"1","time":5,"time":6})", false},
        {"text after it", R"({"bridge":"1","time":5}{})", false},
        {"project without tracks",
         R"({"bridge":"1","time":5,"project":{"name":"a","path":"","dirty":false,"playState":0,"playing":false,"recording":false}})",
         false},
        {"negative play state",
         R"({"bridge":"1","time":5,"project":{"name":"a","path":"","dirty":false,"playState":-1,"playing":false,"recording":false,"tracks":0}})",
         false},
        {"tracks beyond 32 bits",
         R"({"bridge":"1","time":5,"project":{"name":"a","path":"","dirty":false,"playState":0,"playing":false,"recording":false,"tracks":4294967296}})",
         false},
        {"stopped as text", R"({"bridge":"1","time":5,"stopped":"yes"})", false},
        {"not an object", R"([])", false},
    };
    for (const auto& c : cases) EXPECT_EQ(decode_bridge_status(c.text).has_value(), c.decodes) << c.what;
}

TEST(BridgeStatusDecoding, FieldsAsWritten) {
    // A missing stopped reads as false, so a script needs to write it only when it ends.
    const auto bare = decode_bridge_status(R"({"bridge":"1","time":5})");
    ASSERT_TRUE(bare);
    EXPECT_FALSE(bare->project);
    EXPECT_FALSE(bare->stopped);

    const auto full = decode_bridge_status(R"({"bridge":"1","time":1700000000,"project":)" + kStatusProject + "}");
    ASSERT_TRUE(full && full->project);
    // The flags are taken as written, not computed from the bits.
    EXPECT_EQ(full->project->play_state, 5u);
    EXPECT_TRUE(full->project->playing);
    EXPECT_TRUE(full->project->recording);
    EXPECT_EQ(full->project->tempo, 120.5);
    EXPECT_EQ(full->project->cursor, 1234.57);
    // Writing back is not byte for byte: the sample rate is held as a floating-point number, so
    // 48000 returns as 48000.0, and stopped appears although the text left it out.
    EXPECT_EQ(json_compact(Json(*full)),
              R"({"bridge":"1","time":1700000000,"project":{"name":"Low Tide","path":"/m/Low Tide.rpp","dirty":true,)"
              R"("playState":5,"playing":true,"recording":true,"tempo":120.5,"sampleRate":48000.0,"tracks":12,)"
              R"("cursor":1234.57},"stopped":false})");

    // A null tempo and the missing sampleRate and cursor come out the same, as empty optionals,
    // unlike tracks, which a project must have.
    const auto sparse = decode_bridge_status(
        R"({"bridge":"1","time":5,"project":{"name":"a","path":"","dirty":false,"playState":0,"playing":false,"recording":false,"tracks":0,"tempo":null}})");
    ASSERT_TRUE(sparse && sparse->project);
    EXPECT_FALSE(sparse->project->tempo || sparse->project->sample_rate || sparse->project->cursor);
}

TEST(BridgeStatusFreshness, ByTheFilesTimeAlone) {
    // A fixed moment, 438000 hours after the clock's epoch, keeps the ages below exact and
    // independent of the real time.
    const SystemTime now = SystemTime{} + std::chrono::hours(24 * 365 * 50);
    // The time inside says 0, some fifty years before now, and the status is still accepted when
    // the file is new.
    const std::string fresh_text = R"({"bridge":"1","time":0})";
    struct Case {
        const char* what;
        SystemTime modified;
        std::optional<std::string> text;
        bool accepted;
    };
    // The limit of 3 s includes its end: 3 s passes and 3.1 s fails. A file may lie a little in
    // the future, as 2 s does, but not an hour. Being fresh isn't enough: the text must also be
    // there, decode, and not say stopped.
    const Case cases[] = {
        {"written 2.9 s ago", now - 2900ms, fresh_text, true},
        {"exactly 3 s ago", now - 3s, fresh_text, true},
        {"3.1 s ago", now - 3100ms, fresh_text, false},
        {"3.5 s ago", now - 3500ms, fresh_text, false},
        {"2 s in the future", now + 2s, fresh_text, true},
        {"an hour in the future (the clock was set back)", now + 1h, fresh_text, false},
        {"fresh but unreadable", now, std::nullopt, false},
        {"fresh but stopped", now, R"({"bridge":"1","time":0,"project":)" + kStatusProject + R"(,"stopped":true})",
         false},
        {"fresh but broken", now, "{", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(accept_bridge_status(StatusFileReading{c.modified, c.text}, now).has_value(), c.accepted) << c.what;
    }
    // No reading at all, which is what a missing file gives, is no status either.
    EXPECT_FALSE(accept_bridge_status(std::nullopt, now));
}

TEST(BridgeStatusFile, ReadFromTheBridgeFolder) {
    testing::TempDir dir("bridge-status");
    // The system clock may tick in finer units than SystemTime, so the value is cast to its
    // duration.
    const SystemTime now = std::chrono::time_point_cast<SystemTime::duration>(std::chrono::system_clock::now());
    EXPECT_FALSE(read_bridge_status_file(dir.path(), now)) << "no file";

    const fs::path file = dir.write_file("status.json", R"({"bridge":"1","time":5})");
    // The file was written after now was taken, so its time can lie slightly ahead of now. The
    // allowance for the near future covers that.
    const auto reading = read_bridge_status_file(dir.path(), now);
    ASSERT_TRUE(reading);
    EXPECT_TRUE(reading->text);
    EXPECT_TRUE(accept_bridge_status(reading, now));

    // Its own time plays no part: only the file's.
    fs::last_write_time(file, fs::file_time_type::clock::now() - 4s);
    const auto stale = read_bridge_status_file(dir.path(), now);
    // A stale file still gives a reading, with its time but no text; only a missing file gives
    // none.
    ASSERT_TRUE(stale);
    EXPECT_FALSE(stale->text) << "a stale file is not read";
    EXPECT_FALSE(accept_bridge_status(stale, now));
}

// A status is a few kilobytes; one past the bound (however well formed) is
// invalid and refused from its size, so a bridge that writes a huge file
// twice a second costs a look at its size and no more.
TEST(BridgeStatusFile, AFileLargerThanTheBoundIsNotRead) {
    testing::TempDir dir("bridge-status-size");
    const SystemTime now = std::chrono::time_point_cast<SystemTime::duration>(std::chrono::system_clock::now());
    // Head and tail are 11 bytes each, so a padding of the wanted size less 22 makes a valid
    // status of exactly that many bytes.
    const std::string head = R"({"bridge":")";
    const std::string tail = R"(","time":5})";
    struct Case {
        const char* what;
        std::size_t size;
        bool read;
    };
    // The bound itself is still read; one byte more is not. Since every text is well formed, only
    // the size can decide.
    const std::vector<Case> cases = {
        {"at the bound", kMaxBridgeFileBytes, true},
        {"one past", kMaxBridgeFileBytes + 1, false},
        {"64 MB", std::size_t{64} << 20, false},
    };
    for (const auto& c : cases) {
        // Each round replaces the same file, while now stays as taken before the first one.
        dir.write_file("status.json", head + std::string(c.size - head.size() - tail.size(), 'p') + tail);
        const auto reading = read_bridge_status_file(dir.path(), now);
        // An oversized file still gives a reading, but one without text, just like a stale file,
        // and so it is refused as a status.
        ASSERT_TRUE(reading) << c.what;
        EXPECT_EQ(reading->text.has_value(), c.read) << c.what;
        EXPECT_EQ(accept_bridge_status(reading, now).has_value(), c.read) << c.what;
    }
}

}  // namespace
}  // namespace tolvane
