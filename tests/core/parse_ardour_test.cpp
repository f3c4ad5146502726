// The Ardour session reader: rate, tempo, tracks, plug-ins, locations with
// their three time forms, and sources under the interchange folder.
#include <gtest/gtest.h>

#include "core/parse/project_reader.h"
#include "core/parse/readers.h"
#include "tests/fixtures/failure_text.h"
#include "tests/fixtures/temp_dir.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using testing::failure_text;

// Takes the XML as text, so most tests need no file. The default folder does not exist, which is
// fine as long as a test does not depend on finding sources.
ParsedSession read(const std::string& xml, const fs::path& folder = "/nonexistent/Song") {
    return read_ardour_session(xml, folder);
}

// Puts the tempo map ahead of the locations under one root, so a case can vary the rate, the tempo
// and the markers separately.
std::string with_locations(const std::string& session_attributes, const std::string& tempo_map,
                           const std::string& locations) {
    return "<Session " + session_attributes + ">" + tempo_map + "<Locations>" + locations + "</Locations></Session>";
}

TEST(ArdourSessions, SampleRateOfTheRootOnly) {
    EXPECT_EQ(read("<Session sample-rate=\"44100\"/>").sample_rate, 44100u);
    // A rate of 0 is passed on as it stands. The conversion of locations has to deal with it
    // separately.
    EXPECT_EQ(read("<Session sample-rate=\"0\"/>").sample_rate, 0u);
    EXPECT_EQ(read("<Session sample-rate=\"+48000\"/>").sample_rate, 48000u);
    // The rate is read as a whole number: a leading plus is accepted, an exponent is not.
    EXPECT_EQ(read("<Session sample-rate=\"4e4\"/>").sample_rate, std::nullopt);
    EXPECT_EQ(read("<Session SAMPLE-RATE=\"44100\"/>").sample_rate, std::nullopt);
    // Session has to be the root element itself. Attribute names are matched with their case.
    EXPECT_EQ(read("<Root><Session sample-rate=\"44100\"/></Root>").sample_rate, std::nullopt);
}

TEST(ArdourSessions, FirstTempoInsideTheTempoMap) {
    EXPECT_EQ(read("<Session><TempoMap><Tempos><Tempo npm=\"128\"/></Tempos></TempoMap></Session>").tempo, 128.0);
    EXPECT_EQ(read("<Session><TempoMap><Tempo beats-per-minute=\"90\"/></TempoMap></Session>").tempo, 90.0);
    // A Tempo outside a TempoMap is not used.
    EXPECT_EQ(read("<Session><Tempo npm=\"100\"/></Session>").tempo, std::nullopt);
    // The first Tempo has an unusable npm, and its beats-per-minute of 70 is not tried in its
    // place. "inf" is passed over too, so 110 is the first usable value and 120 comes too late.
    EXPECT_EQ(read("<Session><TempoMap><Tempo npm=\"x\" beats-per-minute=\"70\"/><Tempo npm=\"inf\"/>"
                   "<Tempo npm=\"110\"/><Tempo npm=\"120\"/></TempoMap></Session>")
                  .tempo,
              110.0);
}

TEST(ArdourSessions, TracksAndPlugins) {
    const ParsedSession s = read(
        "<Session><Routes>"
        "<Route name=\"Kick\"><PresentationInfo flags=\"AudioTrack,OrderSet\"/>"
        "<Processor type=\"vst3\" name=\"Pro-Q\"/><Processor type=\"lv2\" name=\"\"/>"
        "<Processor type=\"main-outs\" name=\"Out\"/><Processor type=\"VST3\" name=\"Case\"/>"
        "<Inner><Processor type=\"luaproc\" name=\"a-Delay\"/></Inner></Route>"
        "<Route><PresentationInfo flags=\"MidiTrack\"/></Route>"
        "<Route><PresentationInfo flags=\"AudioBus\"/></Route>"
        "<Route><PresentationInfo flags=\"MasterOut\"/></Route>"
        "<Route><Wrapper><PresentationInfo flags=\"AudioTrack\"/></Wrapper></Route>"
        "</Routes><Processor type=\"vst3\" name=\"Outside\"/></Session>");
    // The two are the routes flagged AudioTrack and MidiTrack. Buses and the master do not count,
    // nor does a route whose PresentationInfo is nested inside another element.
    EXPECT_EQ(s.track_count, 2u);
    // A processor may be nested at any depth in its route, as a-Delay is, but one outside the
    // routes is ignored. Types are matched with their case, so "VST3" is not taken, and an empty
    // name is dropped. Sorting ignores case; byte order would put Pro-Q first.
    EXPECT_EQ(s.plugins, (std::vector<std::string>{"a-Delay", "Pro-Q"}));
    // Routes have names here, but this reader leaves the list of names empty.
    EXPECT_TRUE(s.track_names.empty());
}

// Sessions before Ardour 5 have no presentation flags: tracks are the
// routes with a diskstream or playlist, the master and monitor buses not;
// Ardour 2 names its plug-ins on the inserts' redirect.
TEST(ArdourSessions, OlderSessionsCountTracksAndListInserts) {
    // Audio 1 and Audio 2 count because of their diskstream-id. The control route has one as well,
    // but its ControlOut flag rules it out. The port insert is not a plug-in, so its name must not
    // be listed.
    const ParsedSession ardour2 = read(
        "<Session version=\"2.0.0\"><DiskStreams><AudioDiskstream id=\"11\" playlist=\"Audio 1.1\"/></DiskStreams>"
        "<Routes>"
        "<Route flags=\"MasterOut\" default-type=\"audio\" name=\"master\"><IO name=\"master\"/></Route>"
        "<Route default-type=\"audio\" name=\"Audio 1\" diskstream-id=\"11\"><IO name=\"Audio 1\"/>"
        "<Insert type=\"ladspa\" unique-id=\"1913\" count=\"1\"><Redirect active=\"yes\" placement=\"PreFader\">"
        "<IO name=\"SC4 Compressor\"/></Redirect><ladspa><Port number=\"0\" value=\"1\"/></ladspa></Insert>"
        "<Insert type=\"port\"><Redirect><IO name=\"Port insert\"/></Redirect></Insert></Route>"
        "<Route default-type=\"audio\" name=\"Audio 2\" diskstream-id=\"12\"/>"
        "<Route flags=\"ControlOut\" name=\"control\" diskstream-id=\"13\"/>"
        "<Route default-type=\"audio\" name=\"Bus 1\"><IO name=\"Bus 1\"/></Route>"
        "</Routes></Session>");
    EXPECT_EQ(ardour2.track_count, 2u);
    EXPECT_EQ(ardour2.plugins, (std::vector<std::string>{"SC4 Compressor"}));

    // Any one sign of a track is enough: a playlist attribute, a Diskstream child, or both, which
    // still count once. The monitor route is excluded despite its Diskstream, and Bus 2 despite
    // its playlist, since its presentation flags say AudioBus.
    const ParsedSession ardour3 = read(
        "<Session version=\"3001\"><Routes>"
        "<Route name=\"Audio 1\" audio-playlist=\"Audio 1\"><Diskstream name=\"Audio 1\"/></Route>"
        "<Route name=\"MIDI 1\"><Diskstream name=\"MIDI 1\"/></Route>"
        "<Route name=\"MIDI 2\" midi-playlist=\"MIDI 2\"/>"
        "<Route name=\"monitor\" flags=\"MonitorOut\"><Diskstream name=\"x\"/></Route>"
        "<Route name=\"Bus\"/>"
        // Presentation flags decide wherever they are.
        "<Route name=\"Bus 2\" audio-playlist=\"stale\"><PresentationInfo flags=\"AudioBus\"/></Route>"
        "</Routes></Session>");
    EXPECT_EQ(ardour3.track_count, 3u);
}

TEST(ArdourSessions, LocationsInSeconds) {
    // Markers hold a name, a start in seconds and an optional end.
    struct Case {
        std::string name;
        std::string xml;
        std::vector<Marker> markers;
    };
    // Plain numbers are samples, "b" values are ticks of 1920 to a beat, and "a" values are
    // superclock ticks. With the defaults of 48000 Hz and 120 beats a minute, b3840 is 2 beats or
    // 1 second, and 96000 samples are 2 seconds. In the case of ranges and marks, an end that
    // equals the start or can't be read is left out. Session ranges, loops and skips are dropped
    // whatever other flags they carry, and markers at the same time keep their document order.
    const std::vector<Case> cases = {
        {"beats and samples with the defaults",
         with_locations("", "",
                        "<Location name=\"b\" start=\"b3840\" flags=\"IsMark\"/>"
                        "<Location name=\"s\" start=\"96000\" flags=\"IsMark\"/>"),
         {{"b", 1, {}}, {"s", 2, {}}}},
        {"superclock ticks",
         with_locations("", "<TempoMap superclocks-per-second=\"282240000\"/>",
                        "<Location name=\"a\" start=\"a564480000\" flags=\"IsMark\"/>"),
         {{"a", 2, {}}}},
        {"a faster superclock",
         with_locations("", "<TempoMap superclocks-per-second=\"1000\"/>",
                        "<Location name=\"a\" start=\"a500\" flags=\"IsMark\"/>"),
         {{"a", 0.5, {}}}},
        {"ranges and marks at 48 kHz",
         with_locations("sample-rate=\"48000\"", "",
                        "<Location name=\"m\" start=\"48000\" end=\"48000\" flags=\"IsMark\"/>"
                        "<Location name=\"r\" start=\"48000\" end=\"96000\" flags=\"IsRangeMarker\"/>"
                        "<Location name=\"x\" start=\"48000\" end=\"abc\" flags=\"IsRangeMarker\"/>"
                        "<Location name=\"sec\" start=\"0\" end=\"24000\" flags=\"IsSection\"/>"
                        "<Location name=\"session\" start=\"0\" end=\"1\" flags=\"IsSessionRange,IsMark\"/>"
                        "<Location name=\"loop\" start=\"0\" flags=\"IsAutoLoop\"/>"
                        "<Location name=\"skip\" start=\"0\" flags=\"IsSkipping\"/>"
                        "<Location name=\"bad\" start=\"abc\" flags=\"IsMark\"/>"
                        "<Location name=\"empty\" start=\"\"/>"
                        "<Location start=\"144000\"/>"),
         {{"sec", 0, 0.5}, {"m", 1, {}}, {"r", 1, 2}, {"x", 1, {}}, {"", 3, {}}}},
        {"the tempo of the session converts beats",
         with_locations("", "<TempoMap><Tempo npm=\"60\"/></TempoMap>", "<Location name=\"b\" start=\"b1920\"/>"),
         {{"b", 1, {}}}},
        {"a rate of 0 is reported but not used",
         with_locations("sample-rate=\"0\"", "<TempoMap superclocks-per-second=\"0\"><Tempo npm=\"0\"/></TempoMap>",
                        "<Location name=\"s\" start=\"48000\"/><Location name=\"a\" start=\"a282240000\"/>"
                        "<Location name=\"b\" start=\"b3840\"/>"),
         {{"s", 1, {}}, {"a", 1, {}}, {"b", 1, {}}}},
        {"negative zero sorts first",
         with_locations("", "", "<Location name=\"pos\" start=\"0\"/><Location name=\"neg\" start=\"-0\"/>"),
         {{"neg", 0, {}}, {"pos", 0, {}}}},
        {"a Location outside Locations is ignored", "<Session><Location name=\"x\" start=\"0\"/></Session>", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(read(c.xml).markers, c.markers) << c.name;
    // Picks the case with a rate of 0 by its position in the list, so a case added above it
    // changes what is read here. The markers of that case use the defaults, while the session
    // still reports the zeros it found.
    const ParsedSession zero = read(cases[5].xml);
    EXPECT_EQ(zero.sample_rate, 0u);
    EXPECT_EQ(zero.tempo, 0.0);
}

TEST(ArdourSessions, SourcesUnderInterchange) {
    testing::TempDir dir("ardour");
    const fs::path folder = dir.make_dir("My Song");
    // A second folder under interchange, named differently from the session. The expected paths
    // below must not point into it.
    dir.make_dir("My Song/interchange/Old Name/audiofiles");
    dir.write_file("My Song/interchange/My Song/audiofiles/kick.wav", "x");
    dir.write_file("My Song/interchange/My Song/midifiles/notes.mid", "x");
    // The type chooses the subfolder: midi goes to midifiles, anything without a type to
    // audiofiles. Sources with a playlist attribute or without a name give nothing, and neither
    // does the one outside Sources. Absolute paths, Windows ones included, are not joined to the
    // interchange folder.
    const std::string xml =
        "<Session sample-rate=\"48000\"><Sources>"
        "<Source name=\"kick.wav\" type=\"audio\"/>"
        "<Source name=\"snare.wav\"/>"
        "<Source name=\"notes.mid\" type=\"midi\"/>"
        "<Source name=\"lost.mid\" type=\"midi\"/>"
        "<Source name=\"Playlist\" playlist=\"x\"/>"
        "<Source type=\"audio\"/>"
        "<Source name=\"/abs/take.wav\"/>"
        "<Source name=\"C:\\Audio\\win.wav\"/>"
        "</Sources><Source name=\"outside.wav\"/></Session>";
    const fs::path session = dir.write_file("My Song/My Song.ardour", xml);
    // Goes through the general entry point, so the session folder is worked out from the file's
    // path instead of being passed in.
    const ParsedSession s = read_project_file(session, DawKind::Ardour);
    const std::string i = folder.string() + "/interchange/";
    EXPECT_EQ(s.media, (std::vector<MediaRef>{{"/abs/take.wav", false},
                                              {i + "My Song/audiofiles/kick.wav", true},
                                              {i + "My Song/audiofiles/snare.wav", false},
                                              {i + "My Song/midifiles/lost.mid", false},
                                              {i + "My Song/midifiles/notes.mid", true},
                                              {"C:\\Audio\\win.wav", false}}));
    // Six references, of which kick.wav and notes.mid exist.
    EXPECT_EQ(s.missing_media, 4u);
    // A folder without an interchange folder: everything missing, by the folder's own name.
    const ParsedSession bare = read("<Session><Sources><Source name=\"a.wav\"/></Sources></Session>", dir / "Other");
    EXPECT_EQ(bare.media,
              (std::vector<MediaRef>{{(dir / "Other/interchange/Other/audiofiles/a.wav").string(), false}}));
}

TEST(ArdourSessions, MalformedXmlFails) {
    // The two start tags take 9 and 8 characters, which puts the wrong end tag at column 18.
    EXPECT_EQ(failure_text([] { read("<Session><Routes></Session>"); }),
              "reading Ardour session XML: the end tag </Session> does not close <Routes> (line 1, column 18)");
    // The text stops inside a tag. Just the prefix is compared, as the rest is the parser's own
    // wording.
    EXPECT_TRUE(
        failure_text([] { read("<Session sample-rate=\"48000\""); }).starts_with("reading Ardour session XML: "));
    testing::TempDir dir("ardour-missing");
    // Opening the file is the job of read_project_file. The Ardour reader itself gets text, so
    // this error can't come from it.
    EXPECT_EQ(failure_text([&] { read_project_file(dir / "gone.ardour", DawKind::Ardour); }),
              "opening " + (dir / "gone.ardour").string() + ": No such file or directory (os error 2)");
}

}  // namespace
}  // namespace tolvane
