// The Ableton Live set reader: gzip with its cap, tracks, names, plug-ins,
// file references, locators and tempo.
#include <gtest/gtest.h>

#include <fstream>

#include "core/parse/project_reader.h"
#include "core/parse/readers.h"
#include "tests/fixtures/binary_sessions.h"
#include "tests/fixtures/failure_text.h"
#include "tests/fixtures/temp_dir.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using testing::failure_text;
using testing::gzip;

// Fixture that gives a test its own temporary folder, which is also the folder that relative media
// paths in a set resolve against. Sets are written as gzipped XML, so a test goes through
// decompression as well as parsing.
class LiveSets : public ::testing::Test {
protected:
    testing::TempDir dir{"live"};

    // Calls that leave the name out all write Set.als, so read the result before the next such
    // call. A test that needs two sets side by side, or one in a subfolder, passes its own name.
    fs::path set(const std::string& xml, const std::string& name = "Set.als") {
        return dir.write_file(name, gzip(xml));
    }
    // Calls the Ableton reader directly, without the choice by DawKind that read_project_file
    // makes. Exceptions from the reader pass through to the caller, which the failure tests rely
    // on.
    ParsedSession read(const std::string& xml) { return read_ableton_session(set(xml)); }
};

TEST_F(LiveSets, TracksNamesPluginsMediaAndLocators) {
    // One sample has to be on disk before the set is read, because the reader looks each reference
    // up and stores the result as the flag in MediaRef.
    dir.write_file("Samples/Track 1 clip 1.wav", "x");
    const ParsedSession s =
        read_project_file(set(testing::live_set_xml({.tracks = 3, .clips = 2, .locators = 2})), DawKind::Ableton);
    EXPECT_EQ(s.time_unit, "beats");
    EXPECT_EQ(s.tempo, 124.0);
    // A Live set gives no sample rate, and that is reported as absent rather than as 0.
    EXPECT_EQ(s.sample_rate, std::nullopt);
    EXPECT_EQ(s.track_count, 4u);  // the return track counts
    // Three names beside a count of four: the return track is counted but its name is left out.
    EXPECT_EQ(s.track_names, (std::vector<std::string>{"Track 1", "Track 2", "Track 3"}));
    EXPECT_EQ(s.plugins, (std::vector<std::string>{"Synth 0", "Synth 1", "Synth 2"}));
    // Three tracks with two clips each give 6 references. The assertion stops the test here if the
    // list is shorter, before media[0] is used.
    ASSERT_EQ(s.media.size(), 6u);
    EXPECT_EQ(s.media[0], (MediaRef{(dir / "Samples/Track 1 clip 1.wav").string(), true}));
    // Six references less the one sample written above.
    EXPECT_EQ(s.missing_media, 5u);
    // Positions are in beats, matching time_unit, and the empty third field means the marker has
    // no end.
    EXPECT_EQ(s.markers, (std::vector<Marker>{{"Part 1", 0, {}}, {"Part 2", 16, {}}}));
}

// The check is a function so that a case can assert just the fields it is about and leave the rest
// of the session alone.
struct AbletonCase {
    std::string name;
    std::string xml;
    std::function<void(const ParsedSession&)> check;
};

TEST_F(LiveSets, EdgeCases) {
    // The lambda for file references captures this by value, since the expected relative paths
    // start with the temporary folder.
    const std::string d = dir.path().string();
    // In the tempo case, 0.7 is under Volume and so is ignored, "fast" and "nan" are not usable
    // numbers, and 98.5 is taken before 140 is reached. A bad value therefore moves the search on
    // to the next Tempo instead of ending it.
    const std::vector<AbletonCase> cases = {
        {"a track nested deeper is not counted",
         "<LiveSet><Tracks><GroupTrack><Name><EffectiveName Value=\"Group\"/></Name>"
         "<Inner><AudioTrack><Name><EffectiveName Value=\"Deep\"/></Name></AudioTrack></Inner></GroupTrack>"
         "<ReturnTrack><Name><EffectiveName Value=\"Ret\"/></Name></ReturnTrack></Tracks></LiveSet>",
         [](const ParsedSession& s) {
             // GroupTrack and ReturnTrack sit directly under Tracks and make 2. The AudioTrack
             // inside Inner adds neither to the count nor to the names.
             EXPECT_EQ(s.track_count, 2u);
             EXPECT_EQ(s.track_names, (std::vector<std::string>{"Group"}));
         }},
        {"an EffectiveName without a Value adds nothing; an empty one is kept",
         "<Tracks><MidiTrack><Name><EffectiveName/></Name></MidiTrack>"
         "<AudioTrack><Name><EffectiveName Value=\"\"/></Name></AudioTrack></Tracks>",
         [](const ParsedSession& s) { EXPECT_EQ(s.track_names, (std::vector<std::string>{""})); }},
        {"file references",
         "<x><FileRef><Path Value=\"/abs/a.wav\"/><RelativePath Value=\"rel/a.wav\"/></FileRef>"
         "<FileRef><Path Value=\"\"/><RelativePath Value=\"rel/b.wav\"/></FileRef>"
         "<FileRef><Path Value=\"\"/></FileRef><FileRef/>"
         "<Path Value=\"/outside/c.wav\"/>"
         "<FileRef><RelativePath Value=\"first.wav\"/><RelativePath Value=\"\"/></FileRef>"
         "<FileRef><Path Value=\"C:\\Samples\\d.wav\"/></FileRef></x>",
         [d](const ParsedSession& s) {
             // With neither file on disk, Path wins over RelativePath, which gives /abs/a.wav. An
             // empty Path falls back to the relative one, joined to the set's folder. The last
             // RelativePath in a FileRef replaces the earlier one, so first.wav followed by an
             // empty value yields nothing. A Path outside a FileRef is ignored, and a Windows path
             // is kept as written.
             EXPECT_EQ(s.media, (std::vector<MediaRef>{
                                    {"/abs/a.wav", false}, {d + "/rel/b.wav", false}, {"C:\\Samples\\d.wav", false}}));
         }},
        {"locators",
         "<Locators><Locator><Time Value=\"8\"/></Locator>"
         "<Locator><Name Value=\"No time\"/></Locator>"
         "<Locator><Time Value=\"x\"/><Name Value=\"Bad time\"/></Locator>"
         "<Locator><Time Value=\"inf\"/><Name Value=\"Endless\"/></Locator>"
         "<Locator><Name Value=\"Late\"/><Time Value=\"-4.5\"/></Locator>"
         "<Locator><Sub><Time Value=\"99\"/></Sub></Locator></Locators>",
         [](const ParsedSession& s) {
             // A locator needs a finite Time of its own: a missing one, "x", "inf" and the 99
             // nested in Sub all drop it. A missing name becomes an empty one, and negative times
             // are kept. The result stays in document order, so 8 comes before -4.5.
             EXPECT_EQ(s.markers, (std::vector<Marker>{{"", 8, {}}, {"Late", -4.5, {}}}));
         }},
        {"only the first Manual under Tempo with a number",
         "<x><Volume><Manual Value=\"0.7\"/></Volume><Tempo><Manual Value=\"fast\"/></Tempo>"
         "<Tempo><Manual Value=\"nan\"/></Tempo><Tempo><Manual Value=\"98.5\"/></Tempo>"
         "<Tempo><Manual Value=\"140\"/></Tempo></x>",
         [](const ParsedSession& s) { EXPECT_EQ(s.tempo, 98.5); }},
        {"plug-in names",
         "<x><PlugName Value=\" Serum \"/><PlugName Value=\"  \"/><AuPluginInfo><Name "
         "Value=\"AUReverb\"/></AuPluginInfo>"
         "<Vst3PluginInfo><Name Value=\"Serum\"/></Vst3PluginInfo><VstPluginInfo><Name Value=\"Not "
         "this\"/></VstPluginInfo>"
         "<PlugName Value=\"Serum\"/></x>",
         [](const ParsedSession& s) {
             // Names are trimmed, blank ones dropped and repeats merged, so the three spellings of
             // Serum give one entry. The Name under VstPluginInfo is not used. The list comes back
             // sorted, which puts AUReverb first.
             EXPECT_EQ(s.plugins, (std::vector<std::string>{"AUReverb", "Serum"}));
         }},
        {"no Tracks element", "<LiveSet/>",
         [](const ParsedSession& s) {
             // Without a Tracks element the count is 0, not an absent value.
             EXPECT_EQ(s.track_count, 0u);
             EXPECT_TRUE(s.track_names.empty());
         }},
    };
    for (const auto& c : cases) {
        // The expectations run inside the lambdas, so without this trace a failure would not say
        // which case it came from.
        SCOPED_TRACE(c.name);
        c.check(read(c.xml));
    }
}

// A Live 8 to 10 file reference: the folders from the set's own folder as
// a list (an empty Dir climbs one), the file's name, then the parts the
// reader passes over.
std::string old_file_ref(const std::vector<std::string>& dirs, const std::string& name, const std::string& type = "1",
                         const std::string& has_relative = "true") {
    // The defaults describe a reference relative to the set. Passing type "3", or "false" for
    // has_relative, makes one that this reader leaves out of the media list.
    std::string xml = "<FileRef><HasRelativePath Value=\"" + has_relative + "\"/><RelativePathType Value=\"" + type +
                      "\"/><RelativePath>";
    for (const auto& dir : dirs) xml += "<RelativePathElement Dir=\"" + dir + "\"/>";
    // The search hint carries RelativePathElement entries of its own. They are there to show that
    // folders outside RelativePath do not leak into the path being built.
    xml += "</RelativePath><Name Value=\"" + name +
           "\"/><Type Value=\"1\"/><Data>00A1B2</Data><RefersToFolder Value=\"false\"/><SearchHint><PathHint>"
           "<RelativePathElement Dir=\"Users\"/><RelativePathElement Dir=\"elsewhere\"/></PathHint>"
           "<FileSize Value=\"10\"/></SearchHint></FileRef>";
    return xml;
}

TEST_F(LiveSets, OlderFileReferencesAndCollectedSets) {
    // This file lies outside the set's folder, so it is found only if the empty Dir really climbs
    // from Sets to its parent.
    const fs::path kick = dir.write_file("Samples/Recorded/kick.wav", "x");
    const fs::path snare = dir.write_file("Sets/snare.wav", "x");
    const fs::path imported = dir.write_file("Sets/Samples/Imported/pad.wav", "x");
    const fs::path both = dir.write_file("both.wav", "x");
    // Seven references lead to five media entries. For kick.wav the path starts in Sets, climbs
    // one folder and goes down through Samples/Recorded. library.wav and not-relative.wav give no
    // entry at all, whereas missing.wav gives one that is flagged as not found.
    const std::string xml = "<LiveSet>" + old_file_ref({"", "Samples", "Recorded"}, "kick.wav") +
                            old_file_ref({}, "snare.wav") + old_file_ref({"Gone"}, "missing.wav") +
                            old_file_ref({"Lib"}, "library.wav", "3") +
                            old_file_ref({}, "not-relative.wav", "1", "false") +
                            // Live 11 and 12: the absolute path of the machine that collected the set.
                            "<FileRef><RelativePathType Value=\"3\"/><RelativePath Value=\"Samples/Imported/pad.wav\"/>"
                            "<Path Value=\"/Users/someone/Music/Set Project/Samples/Imported/pad.wav\"/></FileRef>"
                            "<FileRef><RelativePath Value=\"Samples/Imported/pad.wav\"/><Path Value=\"" +
                            both.string() + "\"/></FileRef></LiveSet>";
    // The set goes into a subfolder, so resolving against the temporary folder instead of Sets
    // would give wrong paths.
    const ParsedSession s = read_ableton_session(set(xml, "Sets/Song.als"));
    // An absolute path that exists wins, as both.wav shows even though its relative path exists
    // too. If it does not exist but the relative one does, the relative one is used, as for
    // pad.wav. Entries are sorted by path in byte order, so "Samples" and "Sets" come before
    // "both".
    EXPECT_EQ(s.media, (std::vector<MediaRef>{{kick.string(), true},
                                              {(dir / "Sets/Gone/missing.wav").string(), false},
                                              {imported.string(), true},
                                              {snare.string(), true},
                                              {both.string(), true}}));
}

TEST_F(LiveSets, Live8TempoIsTheEnvelopesFirstEvent) {
    // The first event has a large negative time and still supplies the tempo, 95.3. The later
    // event at 16 must not replace it.
    const std::string envelope =
        "<Tempo><LomId Value=\"0\"/><ArrangerAutomation><Events><FloatEvent Time=\"-63072000\" Value=\"95.3\"/>"
        "<FloatEvent Time=\"16\" Value=\"140\"/></Events></ArrangerAutomation></Tempo>";
    EXPECT_EQ(read("<LiveSet><MasterTrack><DeviceChain><Mixer>" + envelope +
                   "</Mixer></DeviceChain></MasterTrack>"
                   "</LiveSet>")
                  .tempo,
              95.3);
    // A Manual value beats the envelope even when it comes later in the document, so the envelope
    // can be used only once the whole set has been searched.
    EXPECT_EQ(read("<LiveSet>" + envelope + "<Tempo><Manual Value=\"120\"/></Tempo></LiveSet>").tempo, 120.0);
    // Events under Volume have the same shape but do not count as tempo.
    EXPECT_EQ(read("<LiveSet><Volume><ArrangerAutomation><Events><FloatEvent Time=\"0\" Value=\"0.5\"/></Events>"
                   "</ArrangerAutomation></Volume></LiveSet>")
                  .tempo,
              std::nullopt);
}

TEST_F(LiveSets, Failures) {
    const std::string at = (dir / "Set.als").string();
    const fs::path plain = dir.write_file("plain.als", "<LiveSet/>");
    // Uncompressed XML is refused at the gzip header and never reaches the XML parser.
    EXPECT_EQ(failure_text([&] { read_ableton_session(plain); }), "decompressing .als: incorrect header check");
    const std::string whole = gzip(std::string(1000, ' ') + "<LiveSet/>");
    // Half the file still has an intact gzip header, so the error is about the missing end and not
    // about the header.
    const fs::path cut = dir.write_file("cut.als", whole.substr(0, whole.size() / 2));
    EXPECT_EQ(failure_text([&] { read_ableton_session(cut); }), "decompressing .als: the compressed data ends early");
    const fs::path empty = dir.write_file("empty.als", "");
    // A file of no bytes is reported in the same way as one that was cut short.
    EXPECT_EQ(failure_text([&] { read_ableton_session(empty); }), "decompressing .als: the compressed data ends early");
    EXPECT_EQ(failure_text([&] { read_ableton_session(dir / "gone.als"); }),
              "opening " + (dir / "gone.als").string() + ": No such file or directory (os error 2)");
    // Decompression succeeds here and the XML parser fails. <LiveSet> takes 9 characters and
    // <Tracks> 8, so the wrong end tag starts at column 18.
    EXPECT_EQ(failure_text([&] { read("<LiveSet><Tracks></LiveSet>"); }),
              "reading Live Set XML: the end tag </LiveSet> does not close <Tracks> (line 1, column 18)");
    // A flipped byte in the compressed data is caught by the checksum or the decoder.
    std::string flipped = gzip(std::string(5000, 'a'));
    // A gzip member ends with a 4-byte CRC and a 4-byte length, so the sixth byte from the end
    // belongs to the CRC. XOR with a nonzero value is certain to change it.
    flipped[flipped.size() - 6] ^= 0x55;
    EXPECT_TRUE(failure_text([&] {
                    read_ableton_session(dir.write_file("flip.als", flipped));
                }).starts_with("decompressing .als: "));
}

TEST_F(LiveSets, OnlyTheFirstMemberIsReadAndTrailingBytesIgnored) {
    // Gzip allows several members in one file, and many tools would join them. Here the second
    // member's tempo of 200 must not be seen, and bytes that are no gzip at all must not cause an
    // error.
    const std::string first = gzip("<LiveSet><Tempo><Manual Value=\"100\"/></Tempo></LiveSet>");
    const std::string second = gzip("<LiveSet><Tempo><Manual Value=\"200\"/></Tempo></LiveSet>");
    EXPECT_EQ(read_ableton_session(dir.write_file("two.als", first + second)).tempo, 100.0);
    EXPECT_EQ(read_ableton_session(dir.write_file("junk.als", first + "trailing junk")).tempo, 100.0);
}

TEST_F(LiveSets, SizeCapIsExact) {
    // A small cap stands in for the 256 MiB one: exactly the cap is read, one byte more is refused.
    const std::string body = "<LiveSet/>";
    // The body is 10 characters, so 90 spaces bring it to exactly 100. White space after the root
    // element is still valid XML.
    const std::string at_cap = body + std::string(90, ' ');
    EXPECT_EQ(read_ableton_session(set(at_cap, "at.als"), 100).track_count, 0u);
    // One more space makes 101 bytes. The limit counts uncompressed bytes, so the size of the file
    // on disk plays no part.
    EXPECT_EQ(failure_text([&] { read_ableton_session(set(at_cap + " ", "over.als"), 100); }),
              "Live Set is larger than 100 bytes uncompressed");
}

// The real cap: 268,435,456 bytes read, one more refused. Slow: it writes
// and decompresses 256 MiB twice.
TEST_F(LiveSets, SlowTheRealCapOf256MiB) {
    const std::size_t cap = kMaxLiveSetBytes;
    // The reads below pass no cap and use the default, so the constant is pinned to 256 × 1024 ×
    // 1024 first.
    ASSERT_EQ(cap, std::size_t{268435456});
    std::string xml = "<LiveSet><Tempo><Manual Value=\"90\"/></Tempo></LiveSet>";
    // Padding with newlines after the root reaches the cap without changing what the XML says.
    xml.resize(cap, '\n');
    const fs::path at = set(xml, "at.als");
    EXPECT_EQ(read_ableton_session(at).tempo, 90.0);
    xml.push_back('\n');
    const fs::path over = set(xml, "over.als");
    // Gives back the 256 MiB string before the reader needs memory of its own. clear() alone would
    // keep the allocation.
    xml.clear();
    xml.shrink_to_fit();
    EXPECT_EQ(failure_text([&] { read_ableton_session(over); }),
              "Live Set is larger than 268435456 bytes uncompressed");
}

}  // namespace
}  // namespace tolvane
