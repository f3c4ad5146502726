// The DAWproject files written from the conversion model: the exact XML,
// the archive as Python's zipfile sees it, and what may be embedded.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "base/error.h"

#include "core/convert/dawproject_writer.h"
#include "tests/fixtures/conversion_fixtures.h"
#include "tests/fixtures/temp_dir.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

ConvTrack audio_track(std::string name, std::string path, double position = 0, double length = 2) {
    ConvTrack track;
    track.name = std::move(name);
    track.clips.push_back(ConvClip{"", AudioContent{std::move(path), 0}, position, length, 0, 0, false});
    return track;
}

// The lines of a document holding `fragment`, trimmed.
std::vector<std::string> lines_with(const std::string& text, std::string_view fragment) {
    std::vector<std::string> found;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        std::string line = text.substr(start, end - start);
        if (line.find(fragment) != std::string::npos) found.push_back(line.substr(line.find_first_not_of(' ')));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return found;
}

TEST(DawprojectWriter, GoldenProjectWithOneAudioTrack) {
    ConvProject project;
    project.name = "Song";
    project.tracks = {audio_track("Audio 1", "/nowhere/kick.wav", 1, 2)};
    const DawprojectDocument document = build_dawproject(project, false);
    EXPECT_EQ(document.project_xml,
              "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
              "<Project version=\"1.0\">\n"
              "  <Application name=\"Tolvane\" version=\"0.1.0\"/>\n"
              "  <Transport>\n"
              "    <Tempo unit=\"bpm\" value=\"120\" min=\"20\" max=\"999\" id=\"id1\" name=\"Tempo\"/>\n"
              "    <TimeSignature numerator=\"4\" denominator=\"4\" id=\"id2\"/>\n"
              "  </Transport>\n"
              "  <Structure>\n"
              "    <Track contentType=\"audio\" loaded=\"true\" id=\"id5\" name=\"Audio 1\">\n"
              "      <Channel audioChannels=\"2\" destination=\"id4\" role=\"regular\" solo=\"false\" id=\"id6\">\n"
              "        <Mute value=\"false\" id=\"id7\" name=\"Mute\"/>\n"
              "        <Pan unit=\"normalized\" value=\"0.5\" min=\"0\" max=\"1\" id=\"id8\" name=\"Pan\"/>\n"
              "        <Volume unit=\"linear\" value=\"1\" min=\"0\" max=\"2\" id=\"id9\" name=\"Volume\"/>\n"
              "      </Channel>\n"
              "    </Track>\n"
              "    <Track contentType=\"audio notes\" loaded=\"true\" id=\"id3\" name=\"Master\">\n"
              "      <Channel audioChannels=\"2\" role=\"master\" solo=\"false\" id=\"id4\">\n"
              "        <Mute value=\"false\" id=\"id10\" name=\"Mute\"/>\n"
              "        <Pan unit=\"normalized\" value=\"0.5\" min=\"0\" max=\"1\" id=\"id11\" name=\"Pan\"/>\n"
              "        <Volume unit=\"linear\" value=\"1\" min=\"0\" max=\"2\" id=\"id12\" name=\"Volume\"/>\n"
              "      </Channel>\n"
              "    </Track>\n"
              "  </Structure>\n"
              "  <Arrangement id=\"id13\">\n"
              "    <Lanes timeUnit=\"seconds\" id=\"id14\">\n"
              "      <Lanes track=\"id5\" id=\"id15\">\n"
              "        <Clips id=\"id16\">\n"
              "          <Clip time=\"1\" duration=\"2\" fadeTimeUnit=\"seconds\" fadeInTime=\"0\" fadeOutTime=\"0\" "
              "enable=\"true\" contentTimeUnit=\"seconds\" playStart=\"0\" playStop=\"2\">\n"
              "            <Audio channels=\"2\" sampleRate=\"48000\" duration=\"2\" id=\"id17\">\n"
              "              <File path=\"/nowhere/kick.wav\" external=\"true\"/>\n"
              "            </Audio>\n"
              "          </Clip>\n"
              "        </Clips>\n"
              "      </Lanes>\n"
              "    </Lanes>\n"
              "  </Arrangement>\n"
              "</Project>\n");
    EXPECT_EQ(document.metadata_xml,
              "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
              "<MetaData>\n  <Title>Song</Title>\n  <Comment>Converted with Tolvane</Comment>\n</MetaData>\n");
    EXPECT_TRUE(document.embedded.empty());
    EXPECT_TRUE(document.warnings.empty());
}

TEST(DawprojectWriter, EmptyProjectNumbersTheMasterAndArrangement) {
    const DawprojectDocument document = build_dawproject(ConvProject{}, true);
    EXPECT_EQ(lines_with(document.project_xml, "id=\""),
              (std::vector<std::string>{
                  "<Tempo unit=\"bpm\" value=\"120\" min=\"20\" max=\"999\" id=\"id1\" name=\"Tempo\"/>",
                  "<TimeSignature numerator=\"4\" denominator=\"4\" id=\"id2\"/>",
                  "<Track contentType=\"audio notes\" loaded=\"true\" id=\"id3\" name=\"Master\">",
                  "<Channel audioChannels=\"2\" role=\"master\" solo=\"false\" id=\"id4\">",
                  "<Mute value=\"false\" id=\"id5\" name=\"Mute\"/>",
                  "<Pan unit=\"normalized\" value=\"0.5\" min=\"0\" max=\"1\" id=\"id6\" name=\"Pan\"/>",
                  "<Volume unit=\"linear\" value=\"1\" min=\"0\" max=\"2\" id=\"id7\" name=\"Volume\"/>",
                  "<Arrangement id=\"id8\">",
                  "<Lanes timeUnit=\"seconds\" id=\"id9\">",
              }));
    EXPECT_TRUE(lines_with(document.project_xml, "Markers").empty());
}

TEST(DawprojectWriter, FoldersNestAndSendToTheirParent) {
    ConvProject project;
    ConvTrack folder;
    folder.name = "Bus";
    folder.children = {audio_track("A", "/a.wav"), audio_track("A", "/b.wav")};
    project.tracks = {folder};
    const std::string xml = build_dawproject(project, false).project_xml;
    EXPECT_EQ(lines_with(xml, "<Track "),
              (std::vector<std::string>{
                  "<Track contentType=\"tracks\" loaded=\"true\" id=\"id5\" name=\"Bus\">",
                  "<Track contentType=\"audio\" loaded=\"true\" id=\"id10\" name=\"A\">",
                  "<Track contentType=\"audio\" loaded=\"true\" id=\"id15\" name=\"A\">",
                  "<Track contentType=\"audio notes\" loaded=\"true\" id=\"id3\" name=\"Master\">",
              }));
    EXPECT_EQ(lines_with(xml, "<Channel "),
              (std::vector<std::string>{
                  "<Channel audioChannels=\"2\" destination=\"id4\" role=\"submix\" solo=\"false\" id=\"id6\">",
                  "<Channel audioChannels=\"2\" destination=\"id6\" role=\"regular\" solo=\"false\" id=\"id11\">",
                  "<Channel audioChannels=\"2\" destination=\"id6\" role=\"regular\" solo=\"false\" id=\"id16\">",
                  "<Channel audioChannels=\"2\" role=\"master\" solo=\"false\" id=\"id4\">",
              }));
    // Two members of one name still get their own lanes; the folder none.
    EXPECT_EQ(lines_with(xml, "<Lanes track"),
              (std::vector<std::string>{"<Lanes track=\"id10\" id=\"id25\">", "<Lanes track=\"id15\" id=\"id28\">"}));
}

TEST(DawprojectWriter, ChannelValuesAreMappedAndClamped) {
    const std::tuple<double, double, const char*, const char*> cases[] = {
        {-1, 1, "0", "1"},
        {0, 0.5, "0.5", "0.5"},
        {1, 2.5, "1", "2"},
        {3, -1, "1", "0"},
    };
    for (const auto& [pan, volume, pan_text, volume_text] : cases) {
        ConvProject project;
        ConvTrack track;
        track.pan = pan;
        track.volume = volume;
        track.mute = true;
        track.solo = true;
        track.color = "#A1b2C3";
        project.tracks = {track};
        const std::string xml = build_dawproject(project, false).project_xml;
        EXPECT_EQ(lines_with(xml, "name=\"Pan\"").at(0),
                  fmt::format("<Pan unit=\"normalized\" value=\"{}\" min=\"0\" max=\"1\" id=\"id8\" name=\"Pan\"/>",
                              pan_text));
        EXPECT_EQ(lines_with(xml, "name=\"Volume\"").at(0),
                  fmt::format("<Volume unit=\"linear\" value=\"{}\" min=\"0\" max=\"2\" id=\"id9\" name=\"Volume\"/>",
                              volume_text));
        EXPECT_EQ(lines_with(xml, "<Mute").at(0), "<Mute value=\"true\" id=\"id7\" name=\"Mute\"/>");
        EXPECT_EQ(lines_with(xml, "<Track contentType=\"audio\"").at(0),
                  "<Track contentType=\"audio\" loaded=\"true\" id=\"id5\" name=\"\" color=\"#A1b2C3\">");
        EXPECT_NE(xml.find("role=\"regular\" solo=\"true\""), std::string::npos);
    }
}

TEST(DawprojectWriter, MidiClipsMarkersAndClipAttributes) {
    ConvProject project;
    project.name = "Rock & Roll";
    project.tempo = 120;
    project.markers = {{"Verse", 4, std::nullopt}, {"Solo", 8, 12.0}};
    ConvTrack keys;
    keys.name = "Keys";
    keys.clips.push_back(ConvClip{"riff", MidiContent{{{0.5, 1, 0.75, 64, 2}}}, 1, 2, 0.25, 0.5, true});
    keys.clips.push_back(ConvClip{"", MidiContent{}, 4, 2, 0, 0, false});
    project.tracks = {keys};
    const DawprojectDocument document = build_dawproject(project, false);
    const std::string& xml = document.project_xml;
    EXPECT_EQ(lines_with(xml, "<Track contentType").at(0),
              "<Track contentType=\"notes\" loaded=\"true\" id=\"id5\" name=\"Keys\">");
    EXPECT_EQ(lines_with(xml, "<Clip "),
              (std::vector<std::string>{
                  "<Clip time=\"1\" duration=\"2\" fadeTimeUnit=\"seconds\" fadeInTime=\"0.25\" fadeOutTime=\"0.5\" "
                  "enable=\"false\" name=\"riff\" contentTimeUnit=\"beats\" playStart=\"0\" playStop=\"4\">",
                  "<Clip time=\"4\" duration=\"2\" fadeTimeUnit=\"seconds\" fadeInTime=\"0\" fadeOutTime=\"0\" "
                  "enable=\"true\" contentTimeUnit=\"beats\" playStart=\"0\" playStop=\"4\">",
              }));
    EXPECT_EQ(lines_with(xml, "<Note "), std::vector<std::string>{"<Note time=\"0.5\" duration=\"1\" channel=\"2\" "
                                                                  "key=\"64\" vel=\"0.75\" rel=\"0.75\"/>"});
    EXPECT_EQ(lines_with(xml, "<Notes ").size(), 2u);
    EXPECT_EQ(lines_with(xml, "<Marker"),
              (std::vector<std::string>{"<Markers timeUnit=\"seconds\" id=\"id19\">",
                                        "<Marker time=\"4\" name=\"Verse\"/>", "<Marker time=\"8\" name=\"Solo\"/>"}));
    EXPECT_NE(document.metadata_xml.find("<Title>Rock &amp; Roll</Title>"), std::string::npos);

    // A tempo below 1 counts as 1: a 2 s clip lasts 1/30 of a beat.
    project.tempo = 0.5;
    EXPECT_NE(build_dawproject(project, false).project_xml.find("playStop=\"0.033333333\""), std::string::npos);
}

TEST(DawprojectWriter, ADeepFolderChainIsWrittenWithoutRecursionInLinearSpace) {
    constexpr std::size_t kDepth = 20000;
    ConvProject project;
    project.tracks.emplace_back();
    ConvTrack* at = &project.tracks.back();
    for (std::size_t i = 0; i < kDepth; ++i) {
        at->children.emplace_back();
        at = &at->children.back();
    }
    at->clips.push_back(ConvClip{"", MidiContent{}, 0, 1, 0, 0, false});
    const std::string xml = build_dawproject(project, false).project_xml;
    EXPECT_LT(xml.size(), kDepth * 2000);  // about 7 lines of at most 128 spaces and ~60 bytes each
    EXPECT_EQ(lines_with(xml, "<Lanes track").size(), 1u);
    EXPECT_EQ(lines_with(xml, "</Track>").size(), kDepth + 2);
}

class DawprojectArchive : public ::testing::Test {
protected:
    TempDir dir{"dawproject-writer"};

    fs::path audio(const std::string& relative, std::uint32_t rate = 44100, std::uint16_t channels = 1) {
        return dir.write_file(relative, testing::wav_bytes(rate, channels, rate / 10));
    }
};

TEST_F(DawprojectArchive, WithoutEmbeddingHoldsTwoDeflatedEntriesDated1980) {
    ConvProject project;
    project.tracks = {audio_track("A", audio("media/a.wav").string())};
    const fs::path file = dir / "Song.dawproject";
    EXPECT_TRUE(write_dawproject(project, file, false).empty());
    EXPECT_EQ(testing::zip_listing(file),
              (std::vector<std::string>{
                  fmt::format("project.xml|8|1980-01-01 00:00:00|2048|{}",
                              build_dawproject(project, false).project_xml.size()),
                  fmt::format("metadata.xml|8|1980-01-01 00:00:00|2048|{}", write_dawproject_metadata("").size()),
              }));
    const std::string xml = testing::zip_entry_text(file, "project.xml");
    EXPECT_EQ(xml, build_dawproject(project, false).project_xml);
    const auto [valid, complaints] = testing::xmllint_check(xml);
    EXPECT_TRUE(valid) << complaints;
    EXPECT_TRUE(testing::xmllint_check(testing::zip_entry_text(file, "metadata.xml")).first);
}

TEST_F(DawprojectArchive, EmbedsEachAudioFileOnceUnderAFreeName) {
    const fs::path kick1 = audio("one/Kick.wav");
    const fs::path kick2 = audio("two/Kick.wav", 48000, 2);
    const fs::path kick3 = audio("three/Kick.wav");
    ConvProject project;
    project.tracks = {audio_track("A", kick1.string()), audio_track("B", kick2.string()),
                      audio_track("C", (dir / "one" / "." / "Kick.wav").string()), audio_track("D", kick3.string())};
    project.tracks[0].clips.push_back(project.tracks[0].clips[0]);
    const fs::path file = dir / "Song.dawproject";
    EXPECT_TRUE(write_dawproject(project, file, true).empty());

    const auto listing = testing::zip_listing(file);
    ASSERT_EQ(listing.size(), 5u);
    EXPECT_EQ(listing[2], fmt::format("audio/Kick (2).wav|0|1980-01-01 00:00:00|2048|{}", fs::file_size(kick2)));
    EXPECT_EQ(listing[3], fmt::format("audio/Kick (3).wav|0|1980-01-01 00:00:00|2048|{}", fs::file_size(kick3)));
    EXPECT_EQ(listing[4], fmt::format("audio/Kick.wav|0|1980-01-01 00:00:00|2048|{}", fs::file_size(kick1)));
    EXPECT_EQ(testing::zip_entry_text(file, "audio/Kick (2).wav"), testing::wav_bytes(48000, 2, 4800));
    const std::string xml = testing::zip_entry_text(file, "project.xml");
    EXPECT_EQ(lines_with(xml, "<File "),
              (std::vector<std::string>{"<File path=\"audio/Kick.wav\"/>", "<File path=\"audio/Kick.wav\"/>",
                                        "<File path=\"audio/Kick (2).wav\"/>", "<File path=\"audio/Kick.wav\"/>",
                                        "<File path=\"audio/Kick (3).wav\"/>"}));
}

TEST_F(DawprojectArchive, AudioElementsDescribeTheFileFromItsHeader) {
    ConvProject project;
    project.sample_rate = 96000;
    project.tracks = {audio_track("A", audio("a.wav", 44100, 1).string(), 0, 3),
                      audio_track("B", (dir / "unreadable.wav").string(), 0, 3)};
    project.tracks[1].clips[0].content = AudioContent{(dir / "unreadable.wav").string(), 0.5};
    EXPECT_EQ(lines_with(build_dawproject(project, false).project_xml, "<Audio "),
              (std::vector<std::string>{"<Audio channels=\"1\" sampleRate=\"44100\" duration=\"0.1\" id=\"id22\">",
                                        "<Audio channels=\"2\" sampleRate=\"96000\" duration=\"3.5\" id=\"id25\">"}));
}

TEST_F(DawprojectArchive, EntryNamesWithoutAFileNameOrExtension) {
    ConvProject project;
    const fs::path plain = dir.write_file("take", testing::wav_bytes(44100, 1, 10));
    project.tracks = {audio_track("A", plain.string()), audio_track("B", audio("x/take").string())};
    const DawprojectDocument document = build_dawproject(project, true);
    ASSERT_EQ(document.embedded.size(), 2u);
    EXPECT_EQ(document.embedded[0].name, "audio/take");
    EXPECT_EQ(document.embedded[1].name, "audio/take (2)");
}

TEST_F(DawprojectArchive, OnlyAudioIsEmbeddedAndEveryOtherFileIsNamedInAWarning) {
    const fs::path secret = dir.write_file("home/.ssh/id_rsa", "-----BEGIN OPENSSH PRIVATE KEY-----\n");
    const fs::path disguised = dir.write_file("home/notes.wav", "not a wave file at all");
    const fs::path renamed = dir.write_file("home/key.mp3", "-----BEGIN OPENSSH PRIVATE KEY-----\n");
    const fs::path flac = dir.write_file("home/real.flac", std::string("fLaC\0\0\0\x22", 8) + std::string(34, '\0'));
    const fs::path folder = dir.make_dir("home/folder.wav");
    const fs::path missing = dir / "home/missing.wav";
    ConvProject project;
    for (const fs::path& path : {secret, disguised, renamed, flac, folder, missing, secret}) {
        project.tracks.push_back(audio_track("T", path.string()));
    }
    const fs::path file = dir / "Song.dawproject";
    const auto warnings = write_dawproject(project, file, true);
    EXPECT_EQ(warnings, (std::vector<std::string>{
                            secret.string() + " isn't an audio file, so it was left out of the archive.",
                            disguised.string() + " isn't an audio file, so it was left out of the archive.",
                            renamed.string() + " isn't an audio file, so it was left out of the archive.",
                            folder.string() + " isn't an audio file, so it was left out of the archive.",
                            missing.string() + " couldn't be opened, so it was left out of the archive.",
                        }));
    const auto listing = testing::zip_listing(file);
    ASSERT_EQ(listing.size(), 3u);
    EXPECT_EQ(listing[2].substr(0, listing[2].find('|')), "audio/real.flac");
    const std::string xml = testing::zip_entry_text(file, "project.xml");
    EXPECT_EQ(lines_with(xml, "external=\"true\"").size(), 6u);
    EXPECT_EQ(xml.find("id_rsa\"/>"), std::string::npos);
}

TEST_F(DawprojectArchive, NeverReplacesAFileAndLeavesNothingWhenItCannotWrite) {
    const fs::path taken = dir.write_file("Song.dawproject", "mine");
    EXPECT_THROW(write_dawproject(ConvProject{}, taken, false), Error);
    EXPECT_EQ(TempDir::read_file(taken), "mine");
    EXPECT_THROW(write_dawproject(ConvProject{}, dir / "no such folder" / "x.dawproject", false), Error);
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path())) ++entries;
    EXPECT_EQ(entries, 1u) << "no temporary file may stay behind";
}

TEST_F(DawprojectArchive, UntrustedNamesStayWellFormed) {
    ConvProject project;
    project.name = "a\x01<b>&\"";
    ConvTrack track = audio_track("x\"/><Evil a=\"\x02", "/p/\x0b<q>.wav");
    track.clips[0].name = "]]> <!-- &amp;";
    project.tracks = {track};
    project.markers = {{"m\x1f\xEF\xBF\xBF", 1, std::nullopt}};
    const DawprojectDocument document = build_dawproject(project, false);
    for (const std::string* xml : {&document.project_xml, &document.metadata_xml}) {
        const auto [valid, complaints] = testing::xmllint_check(*xml);
        EXPECT_TRUE(valid) << complaints << *xml;
    }
    EXPECT_EQ(lines_with(document.project_xml, "<Evil").size(), 0u);
}

}  // namespace
}  // namespace tolvane
