// The probe pass over the linked DAWs with the real Ableton and Ardour
// probes (Live's status written as the script writes it, Ardour a fake OSC
// server), and the small rules the probes share.
#include "core/connect/probe_pass.h"

#include <gtest/gtest.h>

#include "core/connect/ableton_probe.h"
#include "core/connect/ardour_probe.h"
#include "core/connect/connection_settings.h"
#include "core/connect/installed_daws.h"
#include "core/index/settings.h"
#include "tests/fixtures/probe_results.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/fixtures/test_helpers.h"
#include "tests/support/fake_ardour.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::osc_end_route_list;

// Each test gets its own database, data folder and fake Ardour server, with both probes registered
// in one `ConnectionsState`. Links live in that state, so successive calls of `pass` within a test
// see what earlier ones opened.
class ProbePass : public ::testing::Test {
protected:
    ProbePass() {
        // Added out of order on purpose: the pass keeps the fixed order.
        state.add_probe(std::make_unique<ArdourProbe>(ArdourTimings{2'000ms, 4'000ms}));
        state.add_probe(std::make_unique<AbletonProbe>());
        // The probe takes its port from the settings, so the fake server's own port has to be
        // stored before the first pass.
        put_setting(db, kSettingArdourOscPort, std::to_string(ardour.port()));
        // This answer lets the probe report Ardour as connected; its 44100 comes back as the
        // entry's sample rate.
        ardour.answer_strip_list_with({osc_end_route_list({std::int32_t{44100}})});
    }
    // `at` is the pass's clock. Tests move it by hand and don't have to sleep between passes.
    ProbeResults pass(std::vector<std::string> running, SteadyTime at = SteadyTime{}) {
        return state.probe_connections(
            ProbeContext{db, dir / "data", HomeEnv{dir / "home", {}, {}}, std::move(running), {}, at});
    }
    std::vector<std::string> daws(const ProbeResults& results) {
        std::vector<std::string> keys;
        for (const auto& entry : results.connected) keys.push_back(entry.daw);
        return keys;
    }
    // The path must agree with what `ableton_bridge_dir` makes of the data folder that `pass`
    // hands over, or the Ableton probe finds no status.
    void fresh_live_status() { dir.write_file("data/bridge/ableton/status.json", R"({"bridge":"1","time":1})"); }

    // The order of these members matters. The database is opened inside `dir`, and destruction
    // runs in reverse, so the state with its links goes before the server, the database and the
    // folder.
    testing::TempDir dir{"probe-pass"};
    Database db = open_index_db(dir / "index.sqlite");
    testing::FakeArdour ardour;
    ConnectionsState state;
};

TEST_F(ProbePass, EntriesInProbeOrderAndMessagesByKey) {
    fresh_live_status();
    const ProbeResults both = pass({"ardour", "ableton", "reaper"});
    // Ardour was both registered and listed first, yet comes second. "reaper" has no probe here
    // and yields no entry.
    EXPECT_EQ(daws(both), (std::vector<std::string>{"ableton", "ardour"}));
    EXPECT_EQ(both.connected[1].sample_rate, 44100u);

    fs::remove(dir / "data" / "bridge" / "ableton" / "status.json");
    // With no answer from the server and no status file, both DAWs are running but can't be
    // reached, which gives each a message. A second state is built so that the Ardour probe can
    // have 50 ms as its first timing instead of 2,000.
    ardour.answer_strip_list_with({});
    ConnectionsState quiet;
    quiet.add_probe(std::make_unique<ArdourProbe>(ArdourTimings{50ms, 4'000ms}));
    quiet.add_probe(std::make_unique<AbletonProbe>());
    const ProbeResults errors = quiet.probe_connections(
        ProbeContext{db, dir / "data", HomeEnv{dir / "home", {}, {}}, {"ableton", "ardour"}, {}, {}});
    std::vector<std::string> keys;
    for (const auto& [key, text] : errors.connect_errors) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"ableton", "ardour"}));
}

TEST_F(ProbePass, AConnectionTurnedOffGetsNothingAndItsLinkCloses) {
    fresh_live_status();
    pass({"ardour"});
    ASSERT_EQ(ardour.count_received("/strip/list"), 1u);
    put_setting(db, "connect.ardour", "false");
    put_setting(db, "connect.ableton", "false");
    // Both DAWs run and Live's status file is there, yet the result equals an empty one: a
    // connection turned off yields neither an entry nor an error.
    EXPECT_EQ(testing::results_json(pass({"ardour", "ableton"}, SteadyTime{} + 10s)), testing::results_json({}));
    // Sending needs an open link, so the error shows that the pass closed the one opened before.
    EXPECT_EQ(testing::error_of([&] { state.with_probe<ArdourProbe>([](ArdourProbe& p) { p.send("/save_state"); }); }),
              "Ardour isn't connected over OSC");

    // Back on, the link opens anew at once.
    put_setting(db, "connect.ardour", "true");
    EXPECT_EQ(daws(pass({"ardour"}, SteadyTime{} + 11s)), (std::vector<std::string>{"ardour"}));
    // The count going from 1 to 2 shows that the pass with the connection off asked for nothing,
    // and that the new link asked for the strip list itself.
    EXPECT_EQ(ardour.count_received("/strip/list"), 2u);
}

TEST_F(ProbePass, WithNothingRunningOnlyLivesStatusCountsAndLinksClose) {
    fresh_live_status();
    pass({"ardour"});
    // Live's status file is enough for an entry without a running process. Ardour has to be among
    // the running ones, and its link closes once it isn't.
    const ProbeResults only_live = pass({}, SteadyTime{} + 1s);
    EXPECT_EQ(daws(only_live), (std::vector<std::string>{"ableton"}));
    EXPECT_THROW(state.with_probe<ArdourProbe>([](ArdourProbe& p) { p.send("/save_state"); }), Error);
    // The Ardour link is closed by now, so this also covers closing when there is none left.
    state.close_links();
}

TEST(ConnectionSettings, EnabledUnlessExactlyFalse) {
    testing::TempDir dir{"connection-enabled"};
    Database db = open_index_db(dir / "index.sqlite");
    EXPECT_TRUE(connection_enabled(db, "ardour")) << "missing row";
    // The stored text is compared whole, without trimming or folding case, so "False" and "false "
    // both leave the connection on.
    const std::pair<const char*, bool> cases[] = {{"false", false}, {"False", true}, {"0", true},
                                                  {"no", true},     {"", true},      {"false ", true}};
    for (const auto& [value, enabled] : cases) {
        put_setting(db, "connect.ardour", value);
        EXPECT_EQ(connection_enabled(db, "ardour"), enabled) << value;
    }
    EXPECT_TRUE(connection_enabled(db, "resolve")) << "each DAW its own key";
}

TEST(ConnectionSettings, OscPortIsAnUnsigned16BitDecimal) {
    // Text that doesn't parse falls back to 3819: a space, a minus, a lone plus, trailing letters,
    // or a value over 65535. A leading plus is accepted, and "0" is a valid number that comes back
    // as 0, not as the default.
    const std::pair<const char*, std::uint16_t> cases[] = {
        {"+3820", 3820}, {"3820", 3820},  {" 3820", 3819}, {"-1", 3819}, {"+", 3819},
        {"", 3819},      {"70000", 3819}, {"38a", 3819},   {"0", 0},     {"65535", 65535},
    };
    for (const auto& [text, port] : cases) EXPECT_EQ(parse_osc_port(text), port) << text;
    testing::TempDir dir{"osc-port"};
    Database db = open_index_db(dir / "index.sqlite");
    EXPECT_EQ(ardour_osc_port(db), 3819);
    put_setting(db, kSettingArdourOscPort, "9000");
    EXPECT_EQ(ardour_osc_port(db), 9000);
}

TEST(ConnectionSettings, TheUserLibraryFromTheSettingOrTheUsualPlaces) {
    testing::TempDir dir{"user-library"};
    Database db = open_index_db(dir / "index.sqlite");
    const fs::path home = dir / "home";
    const fs::path documents = home / "Documents" / "Ableton" / "User Library";
    // The Documents folder is both the first choice and the answer when neither folder exists. The
    // Music folder wins only while it exists and the Documents one doesn't, as the next steps
    // show.
    EXPECT_EQ(ableton_user_library(db, home), documents) << "nothing exists";
    const fs::path music = dir.make_dir("home/Music/Ableton/User Library");
    EXPECT_EQ(ableton_user_library(db, home), music);
    dir.make_dir("home/Documents/Ableton/User Library");
    EXPECT_EQ(ableton_user_library(db, home), documents);
    put_setting(db, kSettingAbletonUserLibrary, "   ");
    EXPECT_EQ(ableton_user_library(db, home), documents) << "blank counts as unset";
    // A setting with any text in it wins over the folders found, and its trailing space is part of
    // the path. Trimming serves only to tell whether it is blank.
    put_setting(db, kSettingAbletonUserLibrary, "/mnt/Live Library ");
    EXPECT_EQ(ableton_user_library(db, home), fs::path("/mnt/Live Library ")) << "kept as stored";
    EXPECT_EQ(ableton_bridge_dir("/data"), fs::path("/data/bridge/ableton"));
}

TEST(ConnectionNames, StemsPathCharactersAndProjectNames) {
    // Only the last extension goes, and a leading dot doesn't start one. A path ending in a slash
    // has no file name, hence the empty text. The byte 0xff isn't UTF-8 and becomes U+FFFD.
    EXPECT_EQ(file_stem_text("/a/Night Drive.ardour"), "Night Drive");
    EXPECT_EQ(file_stem_text("/a/song.v2.als"), "song.v2");
    EXPECT_EQ(file_stem_text("/a/.hidden"), ".hidden");
    EXPECT_EQ(file_stem_text("/a/"), "");
    EXPECT_EQ(file_stem_text(fs::path("/a/b\xff.als")), "b\xef\xbf\xbd");
    // Each character that is unsafe in file names becomes one dash, so the length stays the same.
    // Spaces, tabs and dots are kept.
    EXPECT_EQ(replace_path_chars("Mix: A/B?"), "Mix- A-B-");
    EXPECT_EQ(replace_path_chars("a\\b*c\"d<e>f|g \t."), "a-b-c-d-e-f-g \t.");

    std::vector<std::pair<std::string, ProjectMeta>> projects(3);
    projects[0] = {"/p/one", ProjectMeta{}};
    projects[0].second.name = "Dawn";
    projects[1] = {"/p/two", ProjectMeta{}};
    projects[1].second.name = "Low Tide";
    projects[2] = {"/p/three", ProjectMeta{}};
    projects[2].second.name = "LÖW TIDE";
    // The wanted name is trimmed and compared without regard to ASCII case. "Löw Tide" doesn't
    // find "LÖW TIDE" because ö and Ö stay different, unlike in the Live Set names, where Ü is
    // lowered.
    EXPECT_EQ(find_project_by_name(projects, "  lOW tide ")->first, "/p/two");
    EXPECT_EQ(find_project_by_name(projects, "Löw Tide"), std::nullopt);
}

TEST(InstalledDaws, ByNamesInTheRootsAndTheirFirstFortyEntries) {
    testing::TempDir dir{"installed-daws"};
    const fs::path roots[] = {dir.make_dir("opt"), dir.make_dir("bin")};
    dir.make_dir("opt/Mixbus10");
    dir.make_dir("opt/Vendor/Studio One 6");
    dir.make_dir("opt/Logic Pro.app/Bitwig Studio");  // an .app is not looked into
    dir.write_file("bin/audacity", "");
    // The keys come in the detector's own order, not that of the roots or folders. Mixbus counts
    // as "ardour" and Studio One as "studio-pro". Studio One is found one folder down, a plain
    // file is enough for Audacity, and a missing root is passed over.
    EXPECT_EQ(detect_installed_daws({roots[0], roots[1], dir / "missing"}),
              (std::vector<std::string>{"audacity", "ardour", "studio-pro", "logic"}));
    dir.make_dir("opt/Vendor/REAPER");
    EXPECT_EQ(detect_installed_daws({roots[0]}).front(), "reaper");
}

}  // namespace
}  // namespace tolvane
