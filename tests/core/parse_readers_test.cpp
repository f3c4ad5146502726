// The readers the dispatch holds (Audition, Logic and GarageBand, Cubase,
// Bitwig) and the dispatch itself.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fmt/format.h>

#include "base/error.h"
#include "core/parse/file_bytes.h"
#include "core/parse/project_reader.h"
#include "core/parse/readers.h"
#include "platform/file_io.h"
#include "tests/fixtures/failure_text.h"
#include "tests/fixtures/session_files.h"
#include "tests/fixtures/temp_dir.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using testing::failure_text;
using testing::PlistBuilder;
using testing::utf16le;

// GoogleTest builds a new fixture object for each test, so every test starts with its own folder
// and sees no files of another.
class SessionReaders : public ::testing::Test {
protected:
    testing::TempDir dir{"readers"};
    // Gives the full path as text, the form in which MediaRef and the error messages hold it.
    std::string at(const std::string& relative) const { return (dir / relative).string(); }
};

TEST_F(SessionReaders, Audition) {
    dir.write_file("Audio/a.wav", "x");
    // Four file entries, one for each outcome: found by its relative path, missing with an
    // absolute path, missing with only a relative one, and empty. The components stand inside and
    // outside an effects element, and the attribute names differ in case.
    const std::string xml =
        "<?xml version=\"1.0\"?>\n<sesx><session SAMPLERATE=\"48000\" >"
        "<tracks><audioTrack id=\"1\"/><audioTrack id=\"2\"><name>x</name></audioTrack><videoTrack/></tracks>"
        "<files>"
        "<file relativePath=\"..\\Audio\\a.wav\" absolutePath=\"C:\\gone\\a.wav\"/>"
        "<file relativePath=\"missing.wav\" absolutePath=\"C:\\abs\\b.wav\"/>"
        "<file relativePath=\"only-relative.wav\" absolutePath=\"\"/>"
        "<file absolutePath=\"\"/>"
        "</files>"
        "<effectsRack><fx><audioComponent name=\"Reverb\"/><audioComponent name=\"\"/>"
        "<vstComponent name=\" Spaced \"/></fx></effectsRack>"
        "<audioComponent name=\"NoRack\"/><Component name=\"Short\"/>"
        "<MyEffects><xComponent name=\"Inner\"/></MyEffects>"
        "</session></sesx>";
    // The session lies beside the Audio folder, so the first entry is found only if its
    // backslashes are read as separators and ".." is taken from this folder.
    const fs::path folder = dir.make_dir("Sessions");
    const ParsedSession s = read_audition_session(xml, folder);
    EXPECT_EQ(s.sample_rate, 48000u);
    // Only audioTrack elements count; the video track does not.
    EXPECT_EQ(s.track_count, 2u);
    // Three entries remain of four, as the one without any path gives nothing. A file that is not
    // found is listed by its absolute path if it has one, else by its place in the session folder.
    // The list is ordered by path, and ".." stays in it unresolved.
    EXPECT_EQ(s.media, (std::vector<MediaRef>{{(folder / "../Audio/a.wav").string(), true},
                                              {(folder / "only-relative.wav").string(), false},
                                              {"C:\\abs\\b.wav", false}}));
    // Names are sorted, not in document order, and keep their spaces, so " Spaced " comes first.
    // The empty name is dropped, as are components outside an effects element; "Inner" shows that
    // the element's name need only contain the word.
    EXPECT_EQ(s.plugins, (std::vector<std::string>{" Spaced ", "Inner", "Reverb"}));
    EXPECT_TRUE(s.markers.empty());
    EXPECT_EQ(s.tempo, std::nullopt);

    // Each session element sets the rate again; text that is no number leaves it absent.
    EXPECT_EQ(
        read_audition_session("<a><session sampleRate=\"44100\"/><session sampleRate=\"x\"/></a>", folder).sample_rate,
        std::nullopt);
    // A session without tracks has a count of zero, not an absent one.
    EXPECT_EQ(read_audition_session("<session/>", folder).track_count, 0u);
    // "<sesx><session>" is 15 characters long, so the end tag that does not fit begins at column
    // 16.
    EXPECT_EQ(failure_text([&] { read_audition_session("<sesx><session></sesx>", folder); }),
              "reading Audition session XML: the end tag </sesx> does not close <session> (line 1, column 16)");
}

TEST_F(SessionReaders, LogicMetadataInBothPlistForms) {
    // Both forms hold the same values and must give the same session.
    for (const bool binary : {false, true}) {
        // A new folder for each form keeps the second round from finding the files of the first.
        testing::TempDir bundle_dir("logic");
        const fs::path bundle = bundle_dir / "Song.logicx";
        bundle_dir.write_file("Song.logicx/Media/Audio Files/take.wav", "x");
        bundle_dir.write_file("Song.logicx/Media/loop.aif", "x");
        bundle_dir.write_file("Audio Files/outside.wav", "x");
        bundle_dir.write_file("Song.logicx/Alternatives/000/ProjectData", "\0/Users/me/never.wav\0");
        // The lists cover each place a name is looked up: under Media, in the Audio Files folder
        // beside the bundle, and as an absolute path. The last entry is text where a list is
        // expected and must add nothing.
        PlistBuilder plist;
        plist.real("SampleRate", 44100.7)
            .real("BeatsPerMinute", 97.5)
            .integer("NumberOfTracks", 12)
            .strings("AudioFiles", {"Audio Files/take.wav", "loop.aif", "outside.wav"})
            .strings("UltrabeatFiles", {"kit/nowhere.wav", "/abs/x.wav"})
            .text("SamplerInstrumentsFiles", "not a list");
        bundle_dir.write_file("Song.logicx/Alternatives/000/MetaData.plist", binary ? plist.binary() : plist.xml());
        const ParsedSession s = read_logic_bundle(bundle);
        // The fraction is cut off, not rounded: 44100.7 gives 44100.
        EXPECT_EQ(s.sample_rate, 44100u) << binary;
        EXPECT_EQ(s.tempo, 97.5);
        EXPECT_EQ(s.track_count, 12u);
        const std::string b = bundle.string();
        // "outside.wav" is found beside the bundle although the metadata gives only its name. A
        // relative name found nowhere is listed under Media as missing, with its subfolder kept,
        // and an absolute path stays as it is.
        EXPECT_EQ(s.media, (std::vector<MediaRef>{{"/abs/x.wav", false},
                                                  {(bundle_dir / "Audio Files/outside.wav").string(), true},
                                                  {b + "/Media/Audio Files/take.wav", true},
                                                  {b + "/Media/kit/nowhere.wav", false},
                                                  {b + "/Media/loop.aif", true}}))
            << binary;
    }
}

TEST_F(SessionReaders, LogicNumbersAndFallbacks) {
    // An empty rate or tempo means that the session must leave the value absent, which differs
    // from zero.
    struct Case {
        std::string name;
        std::function<void(PlistBuilder&)> fill;
        std::optional<std::uint32_t> rate;
        std::optional<double> tempo;
    };
    // Rates outside the 32-bit range are held to its ends: -48000 gives 0 and 1e12 gives
    // 4294967295. The tempo is not limited, so -5 stays -5, and an integer is taken as well as a
    // real. Digits stored as text are no number and leave both absent.
    const std::vector<Case> cases = {
        {"negative", [](PlistBuilder& p) { p.integer("SampleRate", -48000).integer("BeatsPerMinute", 120); }, 0u,
         120.0},
        {"huge", [](PlistBuilder& p) { p.real("SampleRate", 1e12).real("BeatsPerMinute", -5); }, 4294967295u, -5.0},
        {"text", [](PlistBuilder& p) { p.text("SampleRate", "48000").text("BeatsPerMinute", "120"); }, {}, {}},
    };
    for (const auto& c : cases) {
        testing::TempDir bundle_dir("logic-numbers");
        PlistBuilder plist;
        c.fill(plist);
        // The .band bundle has the same inner layout and goes through the same reader.
        bundle_dir.write_file("B.band/Alternatives/000/MetaData.plist", plist.binary());
        const ParsedSession s = read_logic_bundle(bundle_dir / "B.band");
        EXPECT_EQ(s.sample_rate, c.rate) << c.name;
        EXPECT_EQ(s.tempo, c.tempo) << c.name;
    }
    // No metadata and no project data: only the time unit.
    EXPECT_EQ(read_logic_bundle(dir / "Empty.logicx"), ParsedSession::fresh(kSecondsUnit));
    // Unreadable metadata: the project data's paths are used.
    dir.write_file("P.logicx/Alternatives/000/MetaData.plist", "not a plist");
    // The length 19 counts both zero bytes around the 17 characters; without it the literal would
    // end at its first byte. It also puts the UTF-16 path at an odd offset, so the extraction's
    // second pass has to find it.
    dir.write_file("P.logicx/Alternatives/000/ProjectData",
                   std::string("\0Audio Files/a.wav\0", 19) + utf16le("/Users/me/b.aiff") + std::string(4, '\0'));
    const ParsedSession p = read_logic_bundle(dir / "P.logicx");
    // The relative path exists nowhere, so it is listed under Media as missing, as a name from the
    // metadata would be.
    EXPECT_EQ(p.media,
              (std::vector<MediaRef>{{"/Users/me/b.aiff", false}, {at("P.logicx/Media/Audio Files/a.wav"), false}}));
}

TEST_F(SessionReaders, LogicMediaNameHoldingANul) {
    PlistBuilder plist;
    plist.strings("AudioFiles", {"/x/aQb.wav"});
    std::string bytes = plist.binary();
    // One byte is overwritten in place, at the "a" where the match begins. The length stays the
    // same, so the offsets inside the binary plist still hold.
    bytes[bytes.find("aQb")] = '\0';
    dir.write_file("N.logicx/Alternatives/000/MetaData.plist", bytes);
    const ParsedSession s = read_logic_bundle(dir / "N.logicx");
    ASSERT_EQ(s.media.size(), 1u);
    // Only the part before the zero byte is pinned, along with the entry being kept and marked as
    // missing.
    EXPECT_TRUE(s.media[0].path.starts_with("/x/")) << s.media[0].path;
    EXPECT_FALSE(s.media[0].exists);
}

// Folder paths are found only where they begin with a drive or a home-like
// prefix; a relative "D:/…" in the test's own working folder stands in for
// a drive.
class ScopedCurrentDir {
public:
    // The old folder is saved before the change, as the initializer runs ahead of the body. The
    // working folder belongs to the whole process, so a test that left it changed would affect the
    // relative paths of later ones.
    explicit ScopedCurrentDir(const fs::path& dir) : previous_(fs::current_path()) { fs::current_path(dir); }
    ~ScopedCurrentDir() { fs::current_path(previous_); }

private:
    fs::path previous_;
};

TEST_F(SessionReaders, CubaseSearchesFoldersNamedInTheFile) {
    // A local of the test body is destroyed before the fixture's members, so the process leaves
    // the temporary folder before the object that owns it goes away.
    const ScopedCurrentDir cd(dir.path());
    const std::string z(1, '\0');
    dir.write_file("D:/Samples/Kit/snare.wav", "x");
    dir.write_file("proj/Audio/kick.wav", "x");
    // The same name lies in two folders, so the result shows which one is searched first.
    dir.write_file("proj/Edits/kick.wav", "x");
    dir.write_file("proj/Edits/edit.wav", "x");
    const std::string kit = "D:/Samples/Kit";
    // The kit folder is named four times: twice plainly, once in UTF-16 and once with a trailing
    // slash and spaces. The folder under /home does not exist.
    const std::string bytes = z + kit + z + "/home/nobody/none" + z + kit + z + utf16le(kit) + z + z + kit + "/  " + z +
                              "C:/file.wav" + z + "kick.wav" + z + "Audio\\edit.wav" + z + "snare.wav" + z +
                              "other/lost.wav" + z + "C:\\Win\\abs.wav" + z;
    const fs::path cpr = dir.write_file("proj/Song.cpr", bytes);
    const fs::path proj = dir / "proj";
    // The project's own folders come before those named in the file. The four spellings of the kit
    // folder make one entry, and folders that do not exist are left out.
    EXPECT_EQ(cubase_search_folders(cpr, bytes),
              (std::vector<fs::path>{proj / "Audio", proj / "Edits", proj, fs::path(kit)}));
    const ParsedSession s = read_project_file(cpr, DawKind::Cubase);
    // "kick.wav" comes from Audio, the first folder searched, and "edit.wav" from Edits although
    // the file names Audio. "lost.wav" is found nowhere and is placed in Audio as missing, while
    // drive paths are kept as written.
    EXPECT_EQ(s.media, (std::vector<MediaRef>{{at("proj/Audio/kick.wav"), true},
                                              {at("proj/Audio/lost.wav"), false},
                                              {at("proj/Edits/edit.wav"), true},
                                              {"C:/file.wav", false},
                                              {"C:\\Win\\abs.wav", false},
                                              {kit + "/snare.wav", true}}));
    // The missing ones are "lost.wav" and the two paths that begin with "C:".
    EXPECT_EQ(s.missing_media, 3u);
    EXPECT_EQ(failure_text([&] { read_project_file(dir / "proj/gone.npr", DawKind::Cubase); }),
              "opening " + at("proj/gone.npr") + ": No such file or directory (os error 2)");
}

TEST_F(SessionReaders, BitwigLooksInItsOwnFolders) {
    const std::string z(1, '\0');
    // The same name is in recordings and in audio; recordings must win.
    dir.write_file("b/recordings/vox.wav", "x");
    dir.write_file("b/audio/vox.wav", "x");
    dir.write_file("b/pad.flac", "x");
    const fs::path project =
        dir.write_file("b/Song.bwproject", z + "vox.wav" + z + "pad.flac" + z + "gone.wav" + z + "/Users/me/x.wav" + z);
    // Unlike Cubase, a relative name found nowhere is dropped: "gone.wav" gives no entry. An
    // absolute path is still listed, marked as missing.
    const ParsedSession s = read_project_file(project, DawKind::Bitwig);
    EXPECT_EQ(s.media, (std::vector<MediaRef>{
                           {"/Users/me/x.wav", false}, {at("b/pad.flac"), true}, {at("b/recordings/vox.wav"), true}}));
}

TEST_F(SessionReaders, DispatchByKind) {
    // REAPER: invalid UTF-8 is read with U+FFFD.
    const fs::path rpp = dir.write_file("s/a.rpp", "MARKER 1 1 \"A\xff\" 0\nTEMPO 99\n");
    // The byte 0xFF can never occur in UTF-8. It becomes U+FFFD in the marker's name, and the line
    // and those after it are still read.
    const ParsedSession r = read_project_file(rpp, DawKind::Reaper);
    EXPECT_EQ(r.markers, (std::vector<Marker>{{"A\xef\xbf\xbd", 1, {}}}));
    EXPECT_EQ(r.tempo, 99.0);

    const fs::path sesx = dir.write_file("s/a.sesx", "<session sampleRate=\"96000\"/>");
    EXPECT_EQ(read_project_file(sesx, DawKind::Audition).sample_rate, 96000u);

    struct Failing {
        fs::path path;
        DawKind kind;
        std::string text;
    };
    // The whole message is pinned, with its first word: a REAPER file fails while "reading", the
    // other missing files while "opening". Pro Tools is refused for its kind, though its file does
    // not exist either, so no reader is tried. The numbers are the system's error codes, 2 for a
    // missing file and 21 for a folder.
    const std::vector<Failing> failing = {
        {dir / "x.ptx", DawKind::ProTools, "No project reader for Pro Tools yet"},
        {dir / "gone.rpp", DawKind::Reaper, "reading " + at("gone.rpp") + ": No such file or directory (os error 2)"},
        {dir / "s", DawKind::Reaper, "reading " + at("s") + ": Is a directory (os error 21)"},
        {dir / "gone.sesx", DawKind::Audition,
         "opening " + at("gone.sesx") + ": No such file or directory (os error 2)"},
        {dir / "gone.song", DawKind::StudioPro,
         "opening " + at("gone.song") + ": No such file or directory (os error 2)"},
        {dir / "gone.drp", DawKind::Resolve, "opening " + at("gone.drp") + ": No such file or directory (os error 2)"},
    };
    for (const auto& f : failing) EXPECT_EQ(failure_text([&] { read_project_file(f.path, f.kind); }), f.text);
    // A Logic bundle that is missing its parts is no failure.
    EXPECT_EQ(read_project_file(dir / "gone.logicx", DawKind::Logic), ParsedSession::fresh(kSecondsUnit));
}

TEST_F(SessionReaders, SessionFilesAreReadUpToACap) {
    const fs::path ten = dir.write_file("ten.rpp", "0123456789");
    // The cap is inclusive: ten bytes pass with a cap of 10, and the eleventh makes the read below
    // fail.
    EXPECT_EQ(read_file_bytes(ten, 10).bytes(), "0123456789");
    EXPECT_EQ(failure_text([&] { read_file_bytes(dir.write_file("eleven.rpp", "0123456789A"), 10); }),
              "The file is larger than 10 bytes, more than Tolvane reads from a session file.");
    // An empty file is no error here; it gives empty bytes.
    EXPECT_EQ(read_file_bytes(dir.write_file("empty.rpp", "")).bytes(), "");
    // The read's share of the budget lasts as long as its bytes.
    const std::size_t before = file_read_budget().in_use();
    {
        // Held in its own block so that its destructor runs before the last check.
        const FileBytes held = read_file_bytes(ten);
        // The ten-byte file takes 11 from the budget, one more than its size.
        EXPECT_EQ(file_read_budget().in_use(), before + 11);
    }
    // Compared with the value from before, not with zero, so the test does not rely on the budget
    // being unused.
    EXPECT_EQ(file_read_budget().in_use(), before);
}

// A pipe or a device named like a session would hold the reader (and the
// command, and the thread it runs on) in open() or read() forever, or feed
// it without end. Each reader refuses one before it opens it, whichever
// library reads the kind.
TEST_F(SessionReaders, PipesAndDevicesAreRefusedBeforeTheyAreOpened) {
    struct Case {
        std::string name;
        DawKind kind;
    };
    // Logic is not listed because its sessions are folders, and Pro Tools has no reader that could
    // open anything.
    const std::vector<Case> cases = {
        {"a.rpp", DawKind::Reaper},     {"a.als", DawKind::Ableton},      {"a.aup3", DawKind::Audacity},
        {"a.cpr", DawKind::Cubase},     {"a.bwproject", DawKind::Bitwig}, {"a.drp", DawKind::Resolve},
        {"a.song", DawKind::StudioPro}, {"a.flp", DawKind::FlStudio},     {"a.sesx", DawKind::Audition},
        {"a.ardour", DawKind::Ardour},
    };
    const std::string refusal = std::string(platform::kNotRegularFileText);
    for (const auto& c : cases) {
        const fs::path fifo = dir / ("fifo-" + c.name);
        // Nothing ever writes to this pipe, so a reader that opened it in the usual way would wait
        // for good: a broken check shows as a test that hangs. ASSERT is used because without the
        // pipe the message below would be about a missing file.
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        EXPECT_EQ(failure_text([&] { read_project_file(fifo, c.kind); }),
                  fmt::format("reading {}: {}", fifo.string(), refusal))
            << c.name;
        // A link to a device that never ends (or never begins).
        for (const char* device : {"/dev/zero", "/dev/null"}) {
            // Only the last part of the device's path is used, giving names such as "zero-a.rpp".
            // Joining the full "/dev/zero" to the folder would replace the folder, as it is an
            // absolute path.
            const fs::path link = dir / (fs::path(device).filename().string() + "-" + c.name);
            fs::create_symlink(device, link);
            // The check must follow the link and judge its target, while the message names the
            // link, the path the caller gave.
            EXPECT_EQ(failure_text([&] { read_project_file(link, c.kind); }),
                      fmt::format("reading {}: {}", link.string(), refusal))
                << c.name << " " << device;
        }
    }
    // The helpers every other reader of input files goes through.
    const fs::path fifo = dir / "plain.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The helpers give the bare refusal; the "reading" prefix with the path is seen only through
    // read_project_file.
    EXPECT_EQ(failure_text([&] { read_file_bytes(fifo); }), refusal);
    EXPECT_EQ(failure_text([&] { read_utf8_text("/dev/zero"); }), refusal);
    EXPECT_EQ(failure_text([&] { platform::ReadFile::open(fifo); }), refusal);
    // A pipe is present but not regular, so it must be refused and not reported as an absent file.
    EXPECT_EQ(failure_text([&] { platform::read_file_if_present(fifo, 1024); }), refusal);
}

}  // namespace
}  // namespace tolvane
