// Reading DAWproject archives into the conversion model, from archives the
// tests build: nested lanes, warps, container clips, embedded and external
// audio.
#include <gtest/gtest.h>

#include <limits>

#include <fmt/format.h>

#include "base/error.h"

#include "core/convert/dawproject_reader.h"
#include "tests/fixtures/conversion_fixtures.h"
#include "tests/fixtures/temp_dir.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::ZipFixtureEntry;

class DawprojectReader : public ::testing::Test {
protected:
    TempDir dir{"dawproject-reader"};

    fs::path archive(const std::string& project_xml, std::vector<ZipFixtureEntry> more = {}) {
        std::vector<ZipFixtureEntry> entries{{"project.xml", project_xml, true}};
        for (auto& entry : more) entries.push_back(std::move(entry));
        const fs::path file = dir / fmt::format("p{}.dawproject", ++made_);
        testing::write_zip_fixture(file, entries);
        return file;
    }

    ConvProject read(const std::string& project_xml, std::vector<ZipFixtureEntry> more = {}) {
        return read_dawproject(archive(project_xml, std::move(more)), dir / "Media");
    }

    // A project whose only track (id "t1") holds `clips` in one Clips
    // element of a lanes tree with unit `unit`.
    ConvProject read_clips(const std::string& clips, const std::string& unit = "seconds",
                           std::vector<ZipFixtureEntry> more = {}) {
        return read(fmt::format("<Project><Transport><Tempo value=\"120\"/></Transport>"
                                "<Structure><Track id=\"t1\" name=\"T\"/></Structure>"
                                "<Arrangement><Lanes timeUnit=\"{}\"><Lanes track=\"t1\"><Clips>{}</Clips></Lanes>"
                                "</Lanes></Arrangement></Project>",
                                unit, clips),
                    std::move(more));
    }

    std::string error_of(const fs::path& file) {
        try {
            read_dawproject(file, dir / "Media");
        } catch (const Error& error) {
            return error.text();
        }
        return "(no error)";
    }

    int made_ = 0;
};

const std::vector<ConvClip>& clips_of(const ConvProject& project) {
    static const std::vector<ConvClip> none;
    if (project.tracks.empty()) return none;
    return project.tracks[0].clips;
}

TEST_F(DawprojectReader, FileErrors) {
    EXPECT_EQ(error_of(dir / "missing.dawproject").rfind("opening ", 0), 0u);
    EXPECT_EQ(error_of(dir.write_file("plain.dawproject", "not a zip")).rfind("not a DAWproject file (zip): ", 0), 0u);
    const fs::path no_project = dir / "empty.dawproject";
    testing::write_zip_fixture(no_project, {{"metadata.xml", "<MetaData/>", true}});
    EXPECT_EQ(error_of(no_project), "project.xml is missing");
    EXPECT_EQ(error_of(archive("<Project><Open></Project>")).rfind("reading XML: ", 0), 0u);
    EXPECT_EQ(error_of(archive("<!-- nothing -->")), "empty XML document");
}

TEST_F(DawprojectReader, TransportNameAndDefaults) {
    struct Case {
        std::string transport;
        double tempo;
        std::uint32_t num, den;
    };
    const Case cases[] = {
        {"<Tempo value=\"93.5\"/><TimeSignature numerator=\"7\"/>", 93.5, 7, 4},
        {"<Tempo value=\"fast\"/><TimeSignature numerator=\"x\" denominator=\"8\"/>", 120, 4, 8},
        {"", 120, 4, 4},
    };
    for (const auto& c : cases) {
        const ConvProject project = read(fmt::format("<Project><Transport>{}</Transport></Project>", c.transport));
        EXPECT_EQ(project.tempo, c.tempo) << c.transport;
        EXPECT_EQ(project.time_sig_num, c.num) << c.transport;
        EXPECT_EQ(project.time_sig_den, c.den) << c.transport;
        EXPECT_EQ(project.sample_rate, 48000u);
    }
    const std::pair<std::string, std::string> metadata[] = {
        {"<MetaData><Title>Song &amp; Dance</Title></MetaData>", "Song & Dance"},
        {"<MetaData><Title></Title></MetaData>", ""},
        {"<MetaData><Title>x", ""},
        {"<MetaData/>", ""},
    };
    for (const auto& [xml, name] : metadata) {
        EXPECT_EQ(read("<Project/>", {{"metadata.xml", xml, true}}).name, name) << xml;
    }
}

TEST_F(DawprojectReader, TracksChannelsAndStructure) {
    const ConvProject project = read(
        "<Project><Structure>"
        "<Track id=\"g\" name=\"Group\" color=\"#FF8800CC\"><Channel role=\"submix\" solo=\"true\">"
        "<Volume value=\"0.5\" unit=\"decibel\"/><Pan value=\"0\"/><Mute value=\"true\"/></Channel>"
        "<Track id=\"a\" name=\"A\" color=\"#abc\"><Channel><Pan value=\"1\"/></Channel></Track>"
        "<Track id=\"u\" color=\"#\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\"/>"
        "</Track>"
        "<Track id=\"m\" name=\"Master\"><Channel role=\"master\"/><Track id=\"x\" name=\"Hidden\"/></Track>"
        "<Track><Channel><Pan value=\"0.5\"/><Volume value=\"loud\"/></Channel></Track>"
        "<Devices><Eq/></Devices>"
        "</Structure><Scenes><Scene/></Scenes></Project>");
    ASSERT_EQ(project.tracks.size(), 2u);
    const ConvTrack& group = project.tracks[0];
    EXPECT_EQ(group.name, "Group");
    EXPECT_EQ(group.color, "#FF8800");
    EXPECT_EQ(group.volume, 0.5);
    EXPECT_EQ(group.pan, -1);
    EXPECT_TRUE(group.mute);
    EXPECT_TRUE(group.solo);
    ASSERT_EQ(group.children.size(), 2u);
    EXPECT_EQ(group.children[0].color, "#abc");
    EXPECT_EQ(group.children[1].color, "#\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9");  // characters, not bytes
    EXPECT_EQ(group.children[0].pan, 1);
    EXPECT_EQ(project.tracks[1].name, "");
    EXPECT_EQ(project.tracks[1].pan, 0);
    EXPECT_EQ(project.tracks[1].volume, 1);
    EXPECT_EQ(project.tracks[1].color, std::nullopt);
    EXPECT_EQ(project.warnings, (std::vector<std::string>{"Plug-ins and their settings aren't carried over.",
                                                          "Clip launcher scenes aren't carried over."}));
}

TEST_F(DawprojectReader, ClipTimesFollowTheirUnits) {
    // 120 bpm: a beat lasts 0.5 s.
    const ConvProject beats = read_clips(
        "<Clip time=\"8\" duration=\"4\" fadeInTime=\"1\" fadeOutTime=\"2\" playStart=\"2\" enable=\"false\" "
        "name=\"c\"><Audio><File path=\"/x.wav\" external=\"true\"/></Audio></Clip>",
        "beats");
    ASSERT_EQ(clips_of(beats).size(), 1u);
    const ConvClip& clip = clips_of(beats)[0];
    EXPECT_EQ(clip.position, 4);
    EXPECT_EQ(clip.length, 2);
    EXPECT_EQ(clip.fade_in, 0.5);
    EXPECT_EQ(clip.fade_out, 1);
    EXPECT_TRUE(clip.mute);
    EXPECT_EQ(clip.name, "c");
    EXPECT_EQ(clip.content, ClipContent(AudioContent{"/x.wav", 1}));

    // The Clips element's own unit wins for its clips.
    const ConvProject seconds = read(
        "<Project><Structure><Track id=\"t\"/></Structure><Arrangement><Lanes><Lanes track=\"t\">"
        "<Clips timeUnit=\"seconds\"><Clip time=\"8\" duration=\"4\" contentTimeUnit=\"beats\" playStart=\"-2\">"
        "<Audio><File path=\"/x.wav\" external=\"true\"/></Audio></Clip></Clips></Lanes></Lanes></Arrangement>"
        "</Project>");
    ASSERT_EQ(clips_of(seconds).size(), 1u);
    EXPECT_EQ(clips_of(seconds)[0].position, 8);
    EXPECT_EQ(clips_of(seconds)[0].length, 4);
    EXPECT_EQ(clips_of(seconds)[0].content, ClipContent(AudioContent{"/x.wav", -1}));
}

TEST_F(DawprojectReader, LanesFileClipsByTrackReference) {
    const ConvProject project = read(
        "<Project><Structure><Track id=\"a\" name=\"A\"/><Track id=\"b\" name=\"B\"/><Track id=\"a\" name=\"A2\"/>"
        "</Structure><Arrangement><Lanes timeUnit=\"seconds\">"
        "<Lanes track=\"a\"><Lanes><Clips><Clip time=\"1\"><Audio><File path=\"/1.wav\" external=\"true\"/></Audio>"
        "</Clip></Clips></Lanes><Points/></Lanes>"
        "<Clips track=\"b\"><Clip time=\"2\"><Audio><File path=\"/2.wav\" external=\"true\"/></Audio></Clip></Clips>"
        "<Lanes track=\"zzz\"><Clips><Clip><Audio><File path=\"/lost.wav\" external=\"true\"/></Audio></Clip></Clips>"
        "</Lanes>"
        "<Clips><Clip><Audio><File path=\"/unfiled.wav\" external=\"true\"/></Audio></Clip></Clips>"
        "<Lanes track=\"a\"><Clips><Clip time=\"3\"><Audio><File path=\"/3.wav\" external=\"true\"/></Audio></Clip>"
        "<Clip time=\"4\"/></Clips></Lanes>"
        "</Lanes><TempoAutomation/></Arrangement></Project>");
    ASSERT_EQ(project.tracks.size(), 3u);
    ASSERT_EQ(project.tracks[0].clips.size(), 2u);
    EXPECT_EQ(project.tracks[0].clips[0].position, 1);
    EXPECT_EQ(project.tracks[0].clips[1].position, 3);
    ASSERT_EQ(project.tracks[1].clips.size(), 1u);
    EXPECT_EQ(project.tracks[1].clips[0].position, 2);
    EXPECT_TRUE(project.tracks[2].clips.empty());  // the id's clips went to the first track
    EXPECT_EQ(project.warnings, (std::vector<std::string>{"Automation isn't carried over.",
                                                          "Tempo changes were flattened to the starting tempo."}));
}

// Alias clips repeat another clip and are counted in a warning; clips in
// lanes no track claims are read, so their warnings and embedded audio
// stay, and then dropped.
TEST_F(DawprojectReader, AliasClipsAndUnclaimedLanes) {
    const std::string wav = testing::wav_bytes(44100, 1, 100);
    const ConvProject project = read(
        "<Project><Structure><Track id=\"t\" name=\"T\"/></Structure><Arrangement><Lanes timeUnit=\"seconds\">"
        "<Lanes track=\"t\"><Clips><Clip id=\"c1\" time=\"0\"><Audio><File path=\"/1.wav\" external=\"true\"/></Audio>"
        "</Clip><Clip time=\"4\" reference=\"c1\"/><Clip time=\"8\" reference=\"c1\"/><Clip "
        "time=\"9\"/></Clips></Lanes>"
        "<Clips><Clip time=\"2\"><Warps><Audio><File path=\"audio/unclaimed.wav\"/></Audio></Warps></Clip>"
        "<Clip time=\"3\" reference=\"c1\"/></Clips>"
        "</Lanes></Arrangement></Project>",
        {{"audio/unclaimed.wav", wav, true}});
    ASSERT_EQ(project.tracks.size(), 1u);
    ASSERT_EQ(project.tracks[0].clips.size(), 1u);
    EXPECT_EQ(TempDir::read_file(dir / "Media" / "unclaimed.wav"), wav);
    EXPECT_EQ(project.warnings, (std::vector<std::string>{"Warped audio plays unwarped from the clip's start.",
                                                          "3 clips repeat another clip's content, which isn't "
                                                          "carried over."}));
}

TEST_F(DawprojectReader, WarpsContainersAndNotes) {
    const ConvProject project = read_clips(
        // Warps: content time plus the play start past the warp's time.
        "<Clip time=\"0\" duration=\"1\" playStart=\"3\"><Warps contentTimeUnit=\"beats\"><Audio>"
        "<File path=\"/w.wav\" external=\"true\"/></Audio><Warp time=\"1\" contentTime=\"4\"/></Warps></Clip>"
        // An unresolvable warped file gives no clip but still the warning.
        "<Clip><Warps><Audio><File path=\"missing-entry.wav\"/></Audio></Warps></Clip>"
        // A container at 10 s with play start 2 s holding a clip at 1 s.
        "<Clip time=\"10\" playStart=\"2\"><Clips><Clip time=\"1\"><Audio><File path=\"/c.wav\" external=\"true\"/>"
        "</Audio></Clip></Clips></Clip>"
        // Audio wins over Notes.
        "<Clip time=\"20\"><Notes/><Audio><File path=\"/both.wav\" external=\"true\"/></Audio></Clip>"
        // Notes in seconds: converted to beats; one before the play start dropped.
        "<Clip time=\"30\" duration=\"2\" contentTimeUnit=\"seconds\" playStart=\"0.5\"><Notes>"
        "<Note time=\"1\" duration=\"0.5\" key=\"64\" vel=\"0.5\" channel=\"3\"/><Note time=\"0\"/>"
        "<Note time=\"0.5\"/><Note time=\"2\" key=\"300\"/><Note time=\"2\" key=\"130\"/></Notes></Clip>");
    const auto& clips = clips_of(project);
    ASSERT_EQ(clips.size(), 4u);
    EXPECT_EQ(clips[0].content, ClipContent(AudioContent{"/w.wav", 4}));
    EXPECT_EQ(clips[1].position, 9);
    EXPECT_EQ(clips[1].content, ClipContent(AudioContent{"/c.wav", 0}));
    EXPECT_EQ(std::get<AudioContent>(clips[2].content).path, "/both.wav");
    EXPECT_EQ(std::get<MidiContent>(clips[3].content).notes,
              (std::vector<ConvNote>{{1, 1, 0.5, 64, 3}, {0, 0.5, 0.8, 60, 0}, {3, 0.5, 0.8, 60, 0}}));
    EXPECT_EQ(project.warnings, (std::vector<std::string>{"Warped audio plays unwarped from the clip's start.",
                                                          "Notes above MIDI key 127 were skipped."}));
}

TEST_F(DawprojectReader, MarkersInBeatsOrSeconds) {
    const ConvProject beats = read(
        "<Project><Transport><Tempo value=\"60\"/></Transport><Arrangement><Markers>"
        "<Marker time=\"2\" name=\"Verse\"/><Marker/></Markers></Arrangement></Project>");
    EXPECT_EQ(beats.markers, (std::vector<ConvMarker>{{"Verse", 2, std::nullopt}, {"", 0, std::nullopt}}));
    const ConvProject seconds = read(
        "<Project><Arrangement><Markers timeUnit=\"seconds\"><Marker time=\"2\" name=\"A\"/></Markers>"
        "</Arrangement></Project>");
    EXPECT_EQ(seconds.markers, (std::vector<ConvMarker>{{"A", 2, std::nullopt}}));
}

TEST_F(DawprojectReader, EmbeddedAudioIsExtractedOnceUnderAFreeName) {
    dir.write_file("Media/kick.wav", "already here");
    const std::string wav = testing::wav_bytes(44100, 1, 100);
    const ConvProject project = read_clips(
        "<Clip time=\"0\"><Audio><File path=\"audio/kick.wav\"/></Audio></Clip>"
        "<Clip time=\"1\"><Audio><File path=\"audio/kick.wav\"/></Audio></Clip>"
        "<Clip time=\"2\"><Audio><File path=\"relative/snare.wav\" external=\"true\"/></Audio></Clip>"
        "<Clip time=\"3\"><Audio><File path=\"audio/absent.wav\"/></Audio></Clip>",
        "seconds", {{"audio/kick.wav", wav, false}});
    const auto& clips = clips_of(project);
    ASSERT_EQ(clips.size(), 3u);
    const std::string extracted = (dir / "Media" / "kick (2).wav").string();
    EXPECT_EQ(std::get<AudioContent>(clips[0].content).path, extracted);
    EXPECT_EQ(std::get<AudioContent>(clips[1].content).path, extracted);
    EXPECT_EQ(std::get<AudioContent>(clips[2].content).path, (dir / "relative/snare.wav").string());
    EXPECT_EQ(TempDir::read_file(extracted), wav);
    EXPECT_EQ(TempDir::read_file(dir / "Media" / "kick.wav"), "already here");
}

TEST_F(DawprojectReader, EntryNamesCannotLeadOutOfTheMediaFolder) {
    const ConvProject project = read_clips(
        "<Clip time=\"0\"><Audio><File path=\"../../escape.wav\"/></Audio></Clip>"
        "<Clip time=\"1\"><Audio><File path=\"..\\..\\win.wav\"/></Audio></Clip>"
        "<Clip time=\"2\"><Audio><File path=\"audio/..\"/></Audio></Clip>"
        "<Clip time=\"3\"><Audio><File path=\"\"/></Audio></Clip>"
        "<Clip time=\"4\"><Audio><File path=\"/abs/olute.wav\"/></Audio></Clip>",
        "seconds",
        {{"../../escape.wav", "a", true},
         {"..\\..\\win.wav", "b", true},
         {"audio/..", "c", true},
         {"", "d", true},
         {"/abs/olute.wav", "e", true}});
    const auto& clips = clips_of(project);
    ASSERT_EQ(clips.size(), 3u);
    EXPECT_EQ(std::get<AudioContent>(clips[0].content).path, (dir / "Media/escape.wav").string());
    EXPECT_EQ(std::get<AudioContent>(clips[1].content).path, (dir / "Media/win.wav").string());
    EXPECT_EQ(std::get<AudioContent>(clips[2].content).path, (dir / "Media/olute.wav").string());
    for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
        EXPECT_TRUE(entry.path().filename() != "escape.wav" || entry.path().parent_path() == dir / "Media")
            << entry.path();
    }
    EXPECT_FALSE(fs::exists(dir.path().parent_path().parent_path() / "escape.wav"));
}

TEST_F(DawprojectReader, ADamagedEmbeddedFileIsDroppedNotLeftHalfWritten) {
    const std::string content(4096, 'A');
    const fs::path file = archive(
        "<Project><Structure><Track id=\"t\"/></Structure><Arrangement><Lanes timeUnit=\"seconds\">"
        "<Lanes track=\"t\"><Clips><Clip><Audio><File path=\"audio/bad.wav\"/></Audio></Clip></Clips></Lanes>"
        "</Lanes></Arrangement></Project>",
        {{"audio/bad.wav", content, false}});
    std::string bytes = TempDir::read_file(file);
    bytes[bytes.find(content) + 100] = 'B';  // the stored data no longer matches its checksum
    dir.write_file(file.filename(), bytes);
    const ConvProject project = read_dawproject(file, dir / "Media");
    EXPECT_TRUE(clips_of(project).empty());
    EXPECT_FALSE(fs::exists(dir / "Media" / "bad.wav"));
}

TEST_F(DawprojectReader, ReadsAreBounded) {
    const std::string clips =
        "<Project><Structure><Track id=\"t\"/></Structure><Arrangement><Lanes timeUnit=\"seconds\"><Lanes "
        "track=\"t\"><Clips><Clip><Audio><File path=\"a.wav\"/></Audio></Clip><Clip><Audio><File path=\"b.wav\"/>"
        "</Audio></Clip></Clips></Lanes></Lanes></Arrangement></Project>";
    const fs::path file =
        archive(clips, {{"a.wav", std::string(600, 'a'), true}, {"b.wav", std::string(600, 'b'), true}});
    try {
        read_dawproject(file, dir / "Media", DawprojectLimits{std::size_t{1} << 20, 1000});
        ADD_FAILURE() << "extracting past the limit must fail";
    } catch (const Error& error) {
        EXPECT_EQ(error.text(), "The DAWproject file holds more than 1000 bytes of audio, more than Tolvane extracts");
    }
    EXPECT_TRUE(fs::exists(dir / "Media" / "a.wav"));
    EXPECT_FALSE(fs::exists(dir / "Media" / "b.wav")) << "the file that passed the limit is removed";
    EXPECT_EQ(clips_of(read_dawproject(file, dir / "Elsewhere", DawprojectLimits{std::size_t{1} << 20, 1200})).size(),
              2u);
    try {
        read_dawproject(file, dir / "Media", DawprojectLimits{100, 1 << 20});
        ADD_FAILURE() << "a project.xml past the limit must fail";
    } catch (const Error& error) {
        EXPECT_EQ(error.text(), "project.xml is larger than 100 bytes, more than Tolvane reads");
    }
}

// Entries that expand a hundredfold are no audio and would fill the disk:
// they are left out with a counted warning, and no entry is extracted
// onto a disk without room for it and the reserve kept free.
TEST_F(DawprojectReader, ExtractionKeepsTheDiskFromFilling) {
    const std::string wav = testing::wav_bytes(44100, 1, 100);
    const std::string clips =
        "<Clip time=\"0\"><Audio><File path=\"audio/zeros1.wav\"/></Audio></Clip>"
        "<Clip time=\"1\"><Audio><File path=\"audio/zeros1.wav\"/></Audio></Clip>"
        "<Clip time=\"2\"><Audio><File path=\"audio/zeros2.wav\"/></Audio></Clip>"
        "<Clip time=\"3\"><Audio><File path=\"audio/kick.wav\"/></Audio></Clip>";
    const std::string zeros(std::size_t{17} << 20, '\0');
    const ConvProject project = read_clips(
        clips, "seconds",
        {{"audio/zeros1.wav", zeros, true}, {"audio/zeros2.wav", zeros, true}, {"audio/kick.wav", wav, true}});
    ASSERT_EQ(clips_of(project).size(), 1u);
    EXPECT_EQ(std::get<AudioContent>(clips_of(project)[0].content).path, (dir / "Media" / "kick.wav").string());
    EXPECT_FALSE(fs::exists(dir / "Media" / "zeros1.wav"));
    EXPECT_FALSE(fs::exists(dir / "Media" / "zeros2.wav"));
    EXPECT_EQ(project.warnings,
              (std::vector<std::string>{"2 embedded files expanded far beyond their stored size, which audio doesn't, "
                                        "and were left out."}));

    DawprojectLimits no_room;
    no_room.free_space_kept = std::numeric_limits<std::uint64_t>::max() / 2;
    try {
        read_dawproject(archive("<Project><Structure><Track id=\"t1\"/></Structure><Arrangement><Lanes "
                                "timeUnit=\"seconds\" track=\"t1\"><Clips>" +
                                    clips + "</Clips></Lanes></Arrangement></Project>",
                                {{"audio/kick.wav", wav, true}}),
                        dir / "Full", no_room);
        ADD_FAILURE() << "a disk without room must refuse the extraction";
    } catch (const Error& error) {
        EXPECT_EQ(error.text().rfind(fmt::format("There isn't enough free space in {} to extract audio/kick.wav (",
                                                 (dir / "Full").string()),
                                     0),
                  0u)
            << error.text();
    }
    EXPECT_FALSE(fs::exists(dir / "Full" / "kick.wav"));
}

TEST_F(DawprojectReader, DeeplyNestedTracksAndLanesAreReadWithoutRecursion) {
    constexpr int kDepth = 4000;
    std::string tracks;
    std::string lanes;
    for (int i = 0; i < kDepth; ++i) {
        tracks += fmt::format("<Track id=\"t{}\">", i);
        lanes += "<Lanes>";
    }
    for (int i = 0; i < kDepth; ++i) {
        tracks += "</Track>";
        lanes += "</Lanes>";
    }
    const ConvProject project =
        read(fmt::format("<Project><Structure>{}</Structure><Arrangement>{}</Arrangement></Project>", tracks, lanes));
    EXPECT_EQ(count_converted_items(project.tracks).tracks, static_cast<std::uint32_t>(kDepth));
}

}  // namespace
}  // namespace tolvane
