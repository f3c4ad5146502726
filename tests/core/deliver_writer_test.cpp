// Making a delivery: the pairs of bounces and items, progress and cancel,
// one decoding per run of pairs, and the run around the writer (folder,
// revision, register row, and what a failure leaves).
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/json.h"
#include "core/deliver/builtin_specs.h"
#include "core/deliver/delivery_run.h"
#include "core/deliver/pcm_files.h"
#include "core/deliver/write_via_partial.h"
#include "core/index/projects.h"
#include "platform/trash.h"
#include "tests/fixtures/audio_signals.h"
#include "tests/fixtures/failure_text.h"
#include "tests/fixtures/library_builder.h"
#include "tests/fixtures/system_lame.h"
#include "tests/fixtures/temp_dir.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using testing::failure_text;
using testing::TempDir;

// Sets 16 bits whatever the format is, so an MP3 item made here has to have its bits cleared by
// the test that wants it.
Item item(std::string label, AppliesTo applies_to, FileFormat format = FileFormat::wav) {
    Item i;
    i.label = std::move(label);
    i.applies_to = applies_to;
    i.format = format;
    i.bits = 16;
    return i;
}

// The number is fixed at "01", which the {n} of the naming pattern puts at the start of each file
// name. Mixes leave the stem empty.
Source source(const fs::path& path, SourceKind kind, std::string title,
              std::optional<std::string> stem = std::nullopt) {
    return Source{path.string(), kind, std::move(title), "01", std::move(stem)};
}

// Sorted, because a directory is listed in no fixed order. A folder that can't be opened gives an
// empty list instead of an exception, so an empty result alone doesn't prove that the folder
// exists.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Holds what a call to write_delivery needs: the job, the cancel flag and a sink that records each
// report. The job starts without items and sources; each test fills in what it is about.
class WriterTest : public ::testing::Test {
protected:
    TempDir dir{"writer"};
    DeliveryJob job;
    std::atomic<bool> cancel{false};
    std::vector<DeliverProgress> progress;
    // A test that puts its own sink here stops the recording, unless that sink adds to progress
    // itself.
    ProgressSink sink = [this](const DeliverProgress& p) { progress.push_back(p); };

    void SetUp() override {
        job.project_name = "Night Drive";
        job.client = "Nova";
        job.spec = make_builtin_spec("test", "Test", "", {}, false);
        // The folder is set outright with a fixed date, so the writer tests don't depend on how a
        // run names its folder. Only the date on the sheet follows the clock.
        job.folder = dir / "Deliverables" / "2026-03-14 Test r1";
        job.revision = 1;
    }

    // A one-second stereo tone at 48 kHz as a 16-bit WAV.
    fs::path bounce(const std::string& name, double frequency = 440.0) {
        const auto s = testing::sine(frequency, 0.25, 48000, 1.0, 2);
        const fs::path path = dir / "Bounces" / name;
        // Calling this again with the same name puts the bounce back, which the test on decoding
        // relies on after it has removed the file.
        write_via_partial(path, wav_file_bytes(s.samples, 2, 48000, 16));
        return path;
    }
};

// The sources form the outer loop and the items the inner one. Of the nine combinations six apply:
// the mix takes M and A, and each stem takes S and A. The paths don't exist, since pairing reads
// only the job and opens no bounce.
TEST_F(WriterTest, PairsFollowSourcesThenItemsThatApply) {
    job.spec.items = {item("M", AppliesTo::mix), item("S", AppliesTo::stems), item("A", AppliesTo::all)};
    job.sources = {source("/mix", SourceKind::mix, "Mix"), source("/s1", SourceKind::stem, "S1"),
                   source("/s2", SourceKind::stem, "S2")};
    std::vector<std::string> pairs;
    for (const auto& [s, i] : delivery_pairs(job)) pairs.push_back(s->path + " " + i->label);
    EXPECT_EQ(pairs, (std::vector<std::string>{"/mix M", "/mix A", "/s1 S", "/s1 A", "/s2 S", "/s2 A"}));
}

TEST_F(WriterTest, FilesSheetsArchiveAndProgress) {
    // The stem item is listed first, yet the mix file comes out first, because the order of the
    // sources decides before the order of the items.
    job.spec.items = {item("Stem", AppliesTo::stems), item("Mix", AppliesTo::mix)};
    job.spec.zip = true;
    job.sources = {source(bounce("Song.wav"), SourceKind::mix, "Song"),
                   source(bounce("Song Bass.wav", 110.0), SourceKind::stem, "Song", "Bass")};
    const DeliveryOutput out = write_delivery(job, cancel, sink, testing::system_lame());

    EXPECT_EQ(out.folder, job.folder.string());
    ASSERT_EQ(out.files.size(), 2u);
    // The mix follows "{n} {title} ({item})" and the stem "{n} {title} - {stem} ({item})", with
    // the extension taken from the format.
    EXPECT_EQ(out.files[0].name, "01 Song (Mix).wav");
    EXPECT_EQ(out.files[1].name, "01 Song - Bass (Stem).wav");
    EXPECT_EQ(out.sheet, (job.folder / "Delivery sheet.txt").string());
    // The archive lies beside the delivery folder, not in it, and is named after the project, the
    // spec and the revision. That is why the listing of the folder below doesn't show it.
    EXPECT_EQ(out.zip, (dir / "Deliverables" / "Night Drive - Test r1.zip").string());
    EXPECT_EQ(out.problems, 0u);
    EXPECT_EQ(names_in(job.folder), (std::vector<std::string>{"01 Song (Mix).wav", "01 Song - Bass (Stem).wav",
                                                              "Delivery sheet.csv", "Delivery sheet.txt"}));
    const std::string sheet = TempDir::read_file(job.folder / "Delivery sheet.txt");
    EXPECT_EQ(sheet.substr(0, sheet.find('\n')), "Night Drive for Nova");
    // The sheet gives the day of writing, although the folder of this job carries a fixed date in
    // its name.
    EXPECT_NE(sheet.find("Test \u00b7 revision 1 \u00b7 " + today_local_date() + "\n"), std::string::npos);

    // A report comes before each file, with the number of files already done, and one more before
    // the sheet, where done equals total. So two files give three reports, and making the archive
    // adds none.
    EXPECT_EQ(progress,
              (std::vector<DeliverProgress>{
                  {0, 2, "Song \u00b7 Mix"}, {1, 2, "Song \u00b7 Stem"}, {2, 2, "Writing the delivery sheet"}}));
    EXPECT_EQ(Json(progress[0]).dump(), R"({"done":0,"total":2,"current":"Song · Mix"})");
}

TEST_F(WriterTest, ACancelStopsBeforeTheNextFile) {
    job.spec.items = {item("WAV", AppliesTo::mix)};
    for (int i = 1; i <= 5; ++i) {
        job.sources.push_back(
            source(bounce(fmt::format("Song {}.wav", i)), SourceKind::mix, fmt::format("Song {}", i)));
    }
    // Asked while the second file is on its way.
    sink = [&](const DeliverProgress& p) {
        progress.push_back(p);
        // The report with done at 1 announces the second file. The flag is set inside that call,
        // but that file is still finished, and the stop comes before the third is announced.
        if (p.done == 1) cancel = true;
    };
    EXPECT_EQ(failure_text([&] { write_delivery(job, cancel, sink, testing::system_lame()); }), "Stopped");
    // The writer leaves what it had finished when it stops, and writes no sheets. The list of
    // reports ends at two for the same reason: the third file was not begun.
    EXPECT_EQ(names_in(job.folder), (std::vector<std::string>{"01 Song 1 (WAV).wav", "01 Song 2 (WAV).wav"}));
    EXPECT_EQ(progress.size(), 2u);
}

// The held bounce serves a run of pairs from the same path: with the file
// gone after its first use, the next pair still renders when it follows
// directly, and fails when another bounce came between.
TEST_F(WriterTest, ABounceIsDecodedOncePerRunOfPairs) {
    job.spec.items = {item("WAV", AppliesTo::mix)};
    const fs::path song = bounce("Song.wav");
    const fs::path other = bounce("Other.wav");
    sink = [&](const DeliverProgress& p) {
        // With done at 1 the first file has been made and the second not yet, so the bounce
        // vanishes exactly between two uses.
        if (p.done == 1) fs::remove(song);
    };
    // Two sources with one path form a single run of pairs, so the second is rendered from the
    // samples still held in memory.
    job.sources = {source(song, SourceKind::mix, "Song"), source(song, SourceKind::mix, "Song")};
    const DeliveryOutput out = write_delivery(job, cancel, sink, testing::system_lame());
    // Both sources lead to the same file name, so the second gets a number before its extension
    // instead of replacing the first.
    EXPECT_EQ(out.files[1].name, "01 Song (WAV) 2.wav");

    // The first half removed this file, and the second half needs it for its first pair.
    bounce("Song.wav");
    job.folder = dir / "Deliverables" / "second";
    // The bounce in the middle takes the place of the held one. The third pair has to open the
    // first path again, and by then that file is gone.
    job.sources = {source(song, SourceKind::mix, "Song"), source(other, SourceKind::mix, "Other"),
                   source(song, SourceKind::mix, "Song")};
    sink = [&](const DeliverProgress& p) {
        if (p.done == 1) fs::remove(song);
    };
    EXPECT_EQ(failure_text([&] { write_delivery(job, cancel, sink, testing::system_lame()); }),
              "opening " + song.string() + ": No such file or directory (os error 2)");
}

TEST_F(WriterTest, FailuresNameTheirCause) {
    // An item for stems with only a mix to work on gives no pairs at all, which is refused rather
    // than delivered as an empty folder.
    job.spec.items = {item("Stem", AppliesTo::stems)};
    job.sources = {source(bounce("Song.wav"), SourceKind::mix, "Song")};
    EXPECT_EQ(failure_text([&] { write_delivery(job, cancel, sink, testing::system_lame()); }),
              "This spec has nothing to make from the chosen bounces (it may want stems or mixes only)");
    // The folder is there even after the refusal, so clearing it away is left to the caller, as
    // the run does further down. No report was sent, since there was no file to announce.
    EXPECT_TRUE(fs::is_directory(job.folder));
    EXPECT_TRUE(progress.empty());

    job.spec.items = {item("WAV", AppliesTo::mix)};
    // The name ends in .wav but the content is text, so the refusal has to come from decoding and
    // not from the extension. The words in brackets are FFmpeg's own for invalid data.
    const fs::path text = dir.write_file("Bounces/notes.wav", "words, not audio");
    job.sources = {source(text, SourceKind::mix, "Notes")};
    EXPECT_EQ(failure_text([&] { write_delivery(job, cancel, sink, testing::system_lame()); }),
              text.string() + " isn't an audio file Tolvane can read (Invalid data found when processing input)");

    job.spec.items = {item("MP3", AppliesTo::mix, FileFormat::mp3)};
    // Cleared because the helper sets 16 bits. The bounce is a good stereo file, so the three
    // channels asked for are what is left to fail.
    job.spec.items[0].bits.reset();
    job.spec.items[0].channels = 3;
    job.sources = {source(bounce("Song.wav"), SourceKind::mix, "Song")};
    EXPECT_EQ(failure_text([&] { write_delivery(job, cancel, sink, testing::system_lame()); }),
              "MP3 is mono or stereo only");
}

// The run around the writer, on an index with one project.
class RunTest : public WriterTest {
protected:
    Database db = open_index_db(dir / "index.sqlite");
    fs::path project_folder = dir / "Night Drive";
    std::vector<fs::path> trashed;
    // Stands in for the system's trash, so that no test puts anything there. It notes each path
    // and then deletes it, so that the folder is gone afterwards as it would be with a real one.
    // The callback writes to trashed, which is declared before it and therefore outlives it.
    platform::ScopedTrashOverride trash{[this](const fs::path& p) {
        trashed.push_back(p);
        fs::remove_all(p);
    }};

    void SetUp() override {
        // The fixture's job is filled in too, but the run tests don't use it: run_delivery works
        // from a plan instead. What they share with the writer tests is the bounces, the cancel
        // flag and the sink.
        WriterTest::SetUp();
        ProjectMeta meta = testing::sample_project_meta("p1", "Night Drive", "Sessions");
        meta.client = "Nova";
        fs::create_directories(project_folder);
        // Ties the id "p1" to the folder on disk. The tests then expect the deliveries below that
        // folder, in a "Deliverables" folder which isn't there yet.
        upsert_project(db, project_folder.string(), meta, 1);
    }

    Spec spec(std::string name, std::vector<Item> items) {
        Spec s = make_builtin_spec("s", std::move(name), "", std::move(items), false);
        return s;
    }

    // Plans and runs in one step, so a refusal from either one reaches the test as the same kind
    // of failure.
    Delivery run(const Spec& s, std::vector<Source> sources) {
        return run_delivery(db, plan_delivery(db, "p1", s, std::move(sources)), cancel, sink, testing::system_lame());
    }
};

TEST_F(RunTest, FoldersRevisionsAndTheRow) {
    // The slash can't stand in a folder name and turns into a dash there, while the register keeps
    // the name of the spec as it was given.
    const Spec stream = spec("Stream/Web", {item("WAV", AppliesTo::mix)});
    const Source song = source(bounce("Song.wav"), SourceKind::mix, "Song");
    const std::string date = today_local_date();
    const fs::path deliverables = project_folder / "Deliverables";

    const Delivery first = run(stream, {song});
    EXPECT_EQ(first.folder, (deliverables / (date + " Stream-Web r1")).string());
    EXPECT_EQ(first.spec, "Stream/Web");
    EXPECT_EQ(first.revision, 1u);
    EXPECT_EQ(first.status, "ready");
    EXPECT_EQ(first.status_at, first.created_at);
    EXPECT_EQ(first.note, "");
    EXPECT_EQ(first.zip, std::nullopt);
    EXPECT_EQ(first.id.size(), 36u);
    EXPECT_EQ(first.problems, 0u);
    // The row read back equals the returned delivery in full, so what the caller holds and what
    // the register says can't drift apart unnoticed.
    EXPECT_EQ(list_deliveries(db, std::nullopt), std::vector<Delivery>{first});

    // The next revision of the same spec name, on the same day, with its
    // folder name already taken by a file and by a folder.
    dir.write_file(deliverables / (date + " Stream-Web r2"), "someone's file");
    // With "r2" held by a file and "r2 (2)" by a folder, the run has to go on to "(3)". Even an
    // empty folder counts as taken and gets nothing written into it.
    fs::create_directories(deliverables / (date + " Stream-Web r2 (2)"));
    const Delivery second = run(stream, {song});
    // The revision stays 2: the number in brackets only finds a free folder name and isn't counted
    // as a revision.
    EXPECT_EQ(second.revision, 2u);
    EXPECT_EQ(second.folder, (deliverables / (date + " Stream-Web r2 (3)")).string());
    EXPECT_EQ(names_in(deliverables / (date + " Stream-Web r2 (2)")), std::vector<std::string>{});

    // Another spec name starts again at 1.
    EXPECT_EQ(run(spec("Other", {item("WAV", AppliesTo::mix)}), {song}).revision, 1u);
    EXPECT_EQ(list_deliveries(db, std::nullopt).size(), 3u);
}

// A run killed half-way leaves its folder behind with no register row: from
// the moment the folder is claimed until the row is written it says that it
// is unfinished, so it is never taken for a delivery.
TEST_F(RunTest, TheFolderSaysItIsUnfinishedUntilTheDeliveryIsRecorded) {
    // One bounce and two items make two files, hence three reports: one before each file and one
    // before the sheet.
    const Spec s = spec("Stream", {item("WAV", AppliesTo::mix), item("WAV 2", AppliesTo::mix)});
    std::vector<bool> marked;
    sink = [&](const DeliverProgress&) {
        for (const auto& entry : fs::recursive_directory_iterator(project_folder / "Deliverables")) {
            if (entry.path().filename() == kUnfinishedDeliveryMarker) {
                // Each report adds one entry. It is true only if the marker was found while the
                // register was still empty, so a row written too early fails as surely as a
                // missing marker.
                marked.push_back(list_deliveries(db, std::nullopt).empty());
                return;
            }
        }
        marked.push_back(false);
    };
    const Delivery d = run(s, {source(bounce("Song.wav"), SourceKind::mix, "Song")});
    EXPECT_EQ(marked, std::vector<bool>(3, true));
    EXPECT_FALSE(fs::exists(fs::path(d.folder) / kUnfinishedDeliveryMarker));
    EXPECT_EQ(names_in(d.folder).size(), d.files.size() + 2);  // the files and both sheets
}

TEST_F(RunTest, AFailedRunLeavesNothingOfItsOwn) {
    const fs::path text = dir.write_file("Bounces/notes.wav", "words, not audio");
    const Spec stems = spec("Stems", {item("WAV", AppliesTo::mix)});
    const std::string error = failure_text([&] {
        // The good bounce comes first, so the run fails with one file already finished, and that
        // file has to go as well.
        run(stems, {source(bounce("Song.wav"), SourceKind::mix, "Song"), source(text, SourceKind::mix, "Notes")});
    });
    EXPECT_NE(error.find("isn't an audio file Tolvane can read"), std::string::npos) << error;
    // The delivery folder goes to the trash as a whole, in one call, not file by file.
    ASSERT_EQ(trashed.size(), 1u);
    EXPECT_EQ(trashed[0].parent_path(), project_folder / "Deliverables");
    // The run had made this folder itself, so it goes too once it is empty. It didn't pass through
    // the trash, which saw one path only.
    EXPECT_FALSE(fs::exists(project_folder / "Deliverables"));
    EXPECT_TRUE(list_deliveries(db, std::nullopt).empty());

    // An existing deliverables folder stays, with what else it holds.
    dir.write_file(project_folder / "Deliverables" / "earlier.txt", "x");
    failure_text([&] { run(stems, {source(text, SourceKind::mix, "Notes")}); });
    EXPECT_EQ(names_in(project_folder / "Deliverables"), std::vector<std::string>{"earlier.txt"});

    // The trash refusing: the folder is deleted instead.
    platform::ScopedTrashOverride refusing([](const fs::path&) { throw Error("no trash here"); });
    failure_text([&] { run(stems, {source(text, SourceKind::mix, "Notes")}); });
    EXPECT_EQ(names_in(project_folder / "Deliverables"), std::vector<std::string>{"earlier.txt"});
}

TEST_F(RunTest, RefusalsBeforeAnythingIsMade) {
    const Spec s = spec("Stems", {item("WAV", AppliesTo::mix)});
    // An empty list of bounces is refused before any folder is made, so there is nothing to clear
    // away afterwards.
    EXPECT_EQ(failure_text([&] { run(s, {}); }), "Choose at least one bounce to deliver");
    EXPECT_FALSE(fs::exists(project_folder / "Deliverables"));
    // The list of bounces is empty here as well, yet the message is about the project, the more
    // basic of the two mistakes.
    EXPECT_EQ(failure_text([&] { plan_delivery(db, "nobody", s, {}); }), "Project not found");
    EXPECT_TRUE(trashed.empty());
}

// The folder is named when the run starts and the files when the writer
// starts: a midnight between them shows in the names, not in the folder.
TEST_F(RunTest, MidnightBetweenNamingTheFolderAndWriting) {
    const SystemTime day1 = std::chrono::sys_days{std::chrono::year{2026} / 3 / 14} + std::chrono::hours{12};
    const SystemTime day2 = day1 + std::chrono::hours{24};
    int calls = 0;
    // The first reading of the clock gives day 1 and each later one day 2. This works only as long
    // as naming the folder is the first thing in a run that asks for the time; an earlier reading
    // would use up day 1 and move the folder to day 2.
    ScopedClockOverride clock([&] { return calls++ == 0 ? day1 : day2; });
    Spec s = spec("Mix", {item("WAV", AppliesTo::mix)});
    // The date goes into the file name through the pattern, so that the writer's own reading of
    // the clock becomes visible.
    s.naming = "{date} {title}";
    const Delivery d = run(s, {source(bounce("Song.wav"), SourceKind::mix, "Song")});
    EXPECT_EQ(fs::path(d.folder).filename(), local_date(day1) + " Mix r1");
    EXPECT_EQ(d.files[0].name, local_date(day2) + " Song.wav");
    EXPECT_NE(TempDir::read_file(fs::path(d.folder) / "Delivery sheet.txt").find(local_date(day2)), std::string::npos);
}

}  // namespace
}  // namespace tolvane
