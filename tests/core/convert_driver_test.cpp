// One conversion from a source file to a new file beside it: formats,
// output names, counts, and what a failure leaves behind.
#include <gtest/gtest.h>

#include <csignal>

#include <sys/resource.h>

#include <fmt/format.h>

#include "base/error.h"

#include "base/json.h"
#include "core/convert/conversion.h"
#include "core/convert/pending_output.h"
#include "tests/fixtures/conversion_fixtures.h"
#include "tests/fixtures/temp_dir.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Lists everything below the folder, hidden files included, as paths relative to it. Directory
// iteration has no defined order, so the names are sorted before tests compare them with a fixed
// list. A leftover temporary file would show up as an extra name.
std::vector<std::string> folder_listing(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        names.push_back(fs::relative(entry.path(), folder).string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Turns a thrown Error into its text so tests can compare messages as strings. Other exception
// types pass through and fail the test. A body that doesn't throw gives "(no error)", which
// matches no expected message.
std::string conversion_error_text(const std::function<void()>& body) {
    try {
        body();
    } catch (const Error& error) {
        return error.text();
    }
    return "(no error)";
}

// The expected counts below come from this text: three tracks (Bus, Gtr, Bass), one WAVE item and
// one MIDI item, both on Gtr. The VST in Bass's FXCHAIN is what brings up the plug-in warning.
// Changing the text means changing those expectations.
constexpr std::string_view kSong =
    "<REAPER_PROJECT 0.1 \"7.0\" 1\n  TEMPO 100 4 4\n"
    "  <TRACK\n    NAME Bus\n    ISBUS 1 1\n  >\n"
    "  <TRACK\n    NAME Gtr\n    <ITEM\n      LENGTH 1\n      <SOURCE WAVE\n        FILE gtr.wav\n      >\n    >\n"
    "    <ITEM\n      <SOURCE MIDI\n        HASDATA 1 960 QN\n      >\n    >\n  >\n"
    "  <TRACK\n    NAME Bass\n    ISBUS 2 -1\n    <FXCHAIN\n      <VST x\n      >\n    >\n  >\n>\n";

TEST(ConvertDriver, FormatsByExtension) {
    EXPECT_EQ(source_format_of("Mix.RPP"), ProjectFormat::Reaper);
    EXPECT_EQ(source_format_of("/a/b.DawProject"), ProjectFormat::Dawproject);
    EXPECT_EQ(source_format_of("set.als"), ProjectFormat::Ableton);
    // By std::filesystem rules ".rpp" is a bare name without an extension, and "folder.rpp/" ends
    // in an empty file name.
    for (const char* path : {"Mix.rpp.bak", "noext", ".rpp", "a.wav", "folder.rpp/"}) {
        EXPECT_EQ(source_format_of(path), std::nullopt) << path;
    }
    // The raw strings use the delimiter j where the label ends in a bracket followed by a quote,
    // since that pair would close a plain raw string early.
    EXPECT_EQ(Json(convert_targets("Song.rpp")).dump(),
              R"j([{"format":"dawproject","label":"DAWproject (Cubase, Nuendo, Studio Pro, Bitwig)"}])j");
    EXPECT_EQ(Json(convert_targets("Song.als")).dump(),
              R"([{"format":"reaper","label":"REAPER"},)"
              R"j({"format":"dawproject","label":"DAWproject (Cubase, Nuendo, Studio Pro, Bitwig)"}])j");
    EXPECT_EQ(Json(convert_targets("Song.dawproject")).dump(), R"([{"format":"reaper","label":"REAPER"}])");
    EXPECT_EQ(Json(convert_targets("kick.wav")).dump(), "[]");
    EXPECT_EQ(conversion_error_text([] { format_from_json_name("logic"); }),
              "unknown variant `logic`, expected one of `reaper`, `dawproject`, `ableton`");
}

TEST(ConvertDriver, RefusesUnsupportedPairsAndUnknownSources) {
    TempDir dir("convert");
    const fs::path song = dir.write_file("Song.rpp", kSong);
    EXPECT_EQ(conversion_error_text([&] { run_conversion(song, ProjectFormat::Reaper, true); }),
              "REAPER can't be converted to REAPER yet");
    EXPECT_EQ(conversion_error_text([&] { run_conversion(song, ProjectFormat::Ableton, true); }),
              "REAPER can't be converted to Ableton Live yet");
    // The content is a valid project, so the refusal can only come from the file name.
    EXPECT_EQ(conversion_error_text(
                  [&] { run_conversion(dir.write_file("Mix.rpp.bak", kSong), ProjectFormat::Dawproject, true); }),
              "Unknown source format");
    // Only the two files the test wrote itself may be here; a refused conversion creates nothing.
    EXPECT_EQ(folder_listing(dir.path()), (std::vector<std::string>{"Mix.rpp.bak", "Song.rpp"}));
}

TEST(ConvertDriver, WritesBesideTheSourceUnderAFreeNameAndCounts) {
    TempDir dir("convert");
    const fs::path song = dir.write_file("Song.rpp", kSong);
    dir.write_file("Song (converted).dawproject", "taken");
    // A folder takes a name just as a file does, so with "(converted)" and "(converted 2)" both in
    // use the output must be "(converted 3)".
    dir.make_dir("Song (converted 2).dawproject");
    const ConversionSummary summary = run_conversion(song, ProjectFormat::Dawproject, false);
    EXPECT_EQ(summary.output, (dir / "Song (converted 3).dawproject").string());
    EXPECT_EQ(summary.tracks, 3u);
    EXPECT_EQ(summary.audio_clips, 1u);
    EXPECT_EQ(summary.midi_clips, 1u);
    EXPECT_EQ(summary.markers, 0u);
    EXPECT_EQ(summary.warnings, std::vector<std::string>{"Plug-ins and their settings aren't carried over."});
    // Doubled braces are fmt's way to write literal ones. The path goes through Json so that it is
    // escaped just as it is inside the summary.
    EXPECT_EQ(Json(summary).dump(), fmt::format(R"({{"output":{},"tracks":3,"audioClips":1,"midiClips":1,"markers":0,)"
                                                R"("warnings":["Plug-ins and their settings aren't carried over."]}})",
                                                Json(summary.output).dump()));
    // The project is named after the source file.
    EXPECT_NE(testing::zip_entry_text(summary.output, "metadata.xml").find("<Title>Song</Title>"), std::string::npos);
    // Both earlier entries are still there and no temporary file is left. "(converted 2)" sorts
    // before "(converted)" because a space comes before a closing bracket.
    EXPECT_EQ(folder_listing(dir.path()),
              (std::vector<std::string>{"Song (converted 2).dawproject", "Song (converted 3).dawproject",
                                        "Song (converted).dawproject", "Song.rpp"}));
}

TEST(ConvertDriver, DawprojectBackToReaper) {
    TempDir dir("convert");
    const fs::path song = dir.write_file("Song.rpp", kSong);
    const ConversionSummary there = run_conversion(song, ProjectFormat::Dawproject, true);
    const ConversionSummary back = run_conversion(there.output, ProjectFormat::Reaper, true);
    // The source is now "Song (converted).dawproject", so the suffix is added to a name that
    // already has it.
    EXPECT_EQ(back.output, (dir / "Song (converted) (converted).rpp").string());
    EXPECT_EQ(back.tracks, 3u);
    EXPECT_EQ(back.audio_clips, 1u);
    EXPECT_EQ(back.midi_clips, 1u);
    const std::string text = TempDir::read_file(back.output);
    // Searching backwards from position 0 can only match at the very start, so a result of 0 means
    // "starts with".
    EXPECT_EQ(text.rfind("<REAPER_PROJECT 0.1 \"7.0\" ", 0), 0u);
    // The song named gtr.wav by a relative path; after the round trip it is absolute, in the
    // source's folder. The test never creates that file, so converting doesn't depend on the audio
    // being there.
    EXPECT_NE(text.find("FILE " + (dir / "gtr.wav").string()), std::string::npos);
}

TEST(ConvertDriver, AFailedConversionLeavesNothingBehind) {
    TempDir dir("convert");
    // The bytes FF and FE can't occur in UTF-8, so the file fails while being read as text.
    const fs::path bad_text = dir.write_file("Bad.rpp", "<REAPER_PROJECT\n  NAME \xff\xfe\n>\n");
    EXPECT_EQ(conversion_error_text([&] { run_conversion(bad_text, ProjectFormat::Dawproject, true); }),
              fmt::format("reading {}: stream did not contain valid UTF-8", bad_text.string()));
    // Starts with the zip signature but has no archive behind it, so looking at the first bytes
    // alone wouldn't catch it.
    const fs::path not_zip = dir.write_file("Broken.dawproject", "PK\x03\x04 not really");
    EXPECT_EQ(conversion_error_text([&] {
                  run_conversion(not_zip, ProjectFormat::Reaper, true);
              }).rfind("not a DAWproject file (zip): ", 0),
              0u);
    const fs::path missing = dir / "Gone.als";
    EXPECT_EQ(conversion_error_text([&] { run_conversion(missing, ProjectFormat::Reaper, true); }).rfind("opening ", 0),
              0u);
    EXPECT_EQ(folder_listing(dir.path()), (std::vector<std::string>{"Bad.rpp", "Broken.dawproject"}));
}

// Holds this process's file size limit low while it lives, so writes past
// it fail with "File too large" as on a full disk.
class FileSizeLimit {
public:
    // The old limit and handler are saved before either changes. By default SIGXFSZ ends the
    // process; once it is ignored, a write past the limit returns an error instead.
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit low = saved_;
        // Only the soft limit is lowered. An unprivileged process can't raise a hard limit again,
        // so lowering that would make the restore fail.
        low.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &low);
    }
    // The limit goes back up before the old handler returns, so no write can meet the low limit
    // with the signal active.
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }
    // A copy would restore the limit when destroyed, while the original is still meant to hold it
    // low.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
    void (*previous_)(int) = SIG_DFL;
};

// Failures name the file the user asked for, never the hidden one the
// output is written to first.
TEST(ConvertDriver, FailuresNameTheOutputNotTheTemporaryFile) {
    TempDir dir("convert");
    const fs::path song = dir.write_file("Song.rpp", kSong);
    // Made before the limit applies, because it serves as the source of the second conversion.
    const fs::path archive = run_conversion(song, ProjectFormat::Dawproject, false).output;
    const std::vector<std::string> before = folder_listing(dir.path());
    const std::pair<fs::path, ProjectFormat> conversions[] = {{song, ProjectFormat::Dawproject},
                                                              {archive, ProjectFormat::Reaper}};
    for (const auto& [source, target] : conversions) {
        // Both cases expect the same candidate number, although the folder already holds one
        // output made from song and none made from archive.
        const fs::path output = converted_output_candidate(source, target, 1);
        std::string text;
        {
            // The inner scope lifts the limit before the checks run, so test output isn't cut
            // short as well. The limit covers writing only, so sources still read normally.
            const FileSizeLimit limit(64);
            text = conversion_error_text([&] { run_conversion(source, target, false); });
        }
        EXPECT_EQ(text.rfind(fmt::format("writing {}: ", output.string()), 0), 0u) << text;
        EXPECT_EQ(text.find(".tolvane-convert"), std::string::npos) << text;
        EXPECT_EQ(folder_listing(dir.path()), before);
    }
    // A regular file stands where the folder should be, so creating anything below it gives
    // ENOTDIR, which is 20 on Linux.
    const fs::path not_a_folder = dir / "Song.rpp";
    EXPECT_EQ(
        conversion_error_text([&] { PendingOutput output(not_a_folder, not_a_folder / "Song (converted).rpp"); }),
        fmt::format("creating {}: Not a directory (os error 20)", (not_a_folder / "Song (converted).rpp").string()));
}

}  // namespace
}  // namespace tolvane
