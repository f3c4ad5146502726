// Renders by a DAW for delivery: the render's name, unique in its folder,
// the Pro Tools mix source setting, the REAPER request and its reply.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/deliver/daw_render.h"
#include "tests/fixtures/temp_dir.h"

namespace tolvane {
namespace {

using testing::TempDir;

TEST(DawRender, SessionBaseNames) {
    struct Case {
        const char* path;
        const char* base;
    } cases[] = {
        {"/p/Song_v003.rpp", "Song"},
        {"/p/Song.rpp", "Song"},
        {"/p/My Song - V12.ptx", "My Song"},
        {"/p/Song.rpp-bak.rpp", "Song.rpp-bak"},
        {"/p/Folder/", "Folder"},
        {"", ""},
    };
    // Only the last extension goes, so "Song.rpp-bak.rpp" keeps "Song.rpp-bak". A version at the
    // end goes with its separator, "_v003" as well as " - V12", and a trailing slash still gives
    // the folder's name.
    for (const auto& c : cases) EXPECT_EQ(session_base_name(c.path), c.base) << c.path;
}

TEST(DawRender, NamesTakenInTheFolder) {
    // All in lower case, while the candidates are not, so the candidate's case has to be folded
    // for a match.
    const std::vector<std::string> names = {"song mix 2025-03-01.wav", "song - bass.wav", "readme", "notes.txt"};
    struct Case {
        bool stems;
        const char* candidate;
        bool taken;
    } cases[] = {
        {false, "Song mix 2025-03-01", true},
        {false, "SONG MIX 2025-03-01", true},
        {false, "Song mix 2025-03-01 2", false},
        {false, "readme", false},
        {false, "notes", true},
        {true, "Song", true},
        {true, "song - bass", false},
        {true, "Bass", false},
    };
    // A mix is taken when a file has its name before the extension; "readme" has no extension and
    // doesn't count. Stems are taken when a file starts with the candidate and " - ": "song -
    // bass.wav" blocks "Song" but not "song - bass".
    for (const auto& c : cases) {
        EXPECT_EQ(render_name_taken(names, c.stems, c.candidate), c.taken) << c.candidate << (c.stems ? " stems" : "");
    }
}

TEST(DawRender, UniqueNamesCountFromTwo) {
    TempDir dir("render-names");
    // A folder that doesn't exist yet holds no names, so the wanted name comes back unchanged.
    EXPECT_EQ(unique_render_name(dir / "missing", "Song mix 2025-03-01", false), "Song mix 2025-03-01");
    dir.write_file("song mix 2025-03-01.wav", "");
    EXPECT_EQ(unique_render_name(dir.path(), "Song mix 2025-03-01", false), "Song mix 2025-03-01 2");
    // Another extension still takes the name, so counting goes on to 3.
    dir.write_file("Song mix 2025-03-01 2.aif", "");
    EXPECT_EQ(unique_render_name(dir.path(), "Song mix 2025-03-01", false), "Song mix 2025-03-01 3");
    dir.write_file("Stems/Song - Bass.wav", "");
    // No file is called "Song", but "Song - Bass.wav" belongs to a stem set of that name, so the
    // new set becomes "Song 2".
    EXPECT_EQ(unique_render_name(dir / "Stems", "Song", true), "Song 2");
    EXPECT_EQ(mix_render_name("Song", "2025-03-01"), "Song mix 2025-03-01");
}

TEST(DawRender, MixSourceSetting) {
    // No setting stays no setting, unlike the empty string below, which gives an output with an
    // empty name.
    EXPECT_EQ(mix_source_setting(std::nullopt), std::nullopt);
    struct Case {
        const char* setting;
        ptsl::MixSourceKind kind;
        const char* name;
    } cases[] = {
        {"bus:Mix Bus", ptsl::MixSourceKind::bus, "Mix Bus"},
        {"output:Out 1-2", ptsl::MixSourceKind::output, "Out 1-2"},
        {"Main", ptsl::MixSourceKind::output, "Main"},
        {"bus:output:X", ptsl::MixSourceKind::bus, "X"},
        {"bus:bus:output:output:Y", ptsl::MixSourceKind::bus, "Y"},
        {"", ptsl::MixSourceKind::output, ""},
    };
    // A setting that starts with "bus:" is a bus whatever follows, and repeated prefixes are all
    // stripped: "bus:output:X" gives bus "X". Without a prefix the whole text names an output.
    for (const auto& c : cases) {
        EXPECT_EQ(mix_source_setting(std::string(c.setting)), (ptsl::MixSource{c.kind, c.name})) << c.setting;
    }
}

TEST(DawRender, ReaperRequestAndReply) {
    // The arguments are an ordered list of text pairs, so their order is checked too; the next
    // check relies on "stems" being at index 4.
    EXPECT_EQ(reaper_render_args("/p/Bounces/Stems", "Song", true),
              (ReaperRenderArgs{
                  {"dir", "/p/Bounces/Stems"}, {"name", "Song"}, {"bits", "24"}, {"rate", "0"}, {"stems", "yes"}}));
    EXPECT_EQ(reaper_render_args("/p/Bounces", "Song mix", false)[4].second, "no");
    EXPECT_TRUE(rendered_file_lines(std::nullopt).empty());
    EXPECT_TRUE(rendered_file_lines(std::string()).empty());
    // Carriage returns are dropped and the final newline adds no empty entry, while a blank line
    // between two paths is kept, as the next check shows.
    EXPECT_EQ(rendered_file_lines(std::string("/a.wav\r\n/b.wav\n")), (std::vector<std::string>{"/a.wav", "/b.wav"}));
    EXPECT_EQ(rendered_file_lines(std::string("/a.wav\n\n/b.wav")), (std::vector<std::string>{"/a.wav", "", "/b.wav"}));
}

}  // namespace
}  // namespace tolvane
