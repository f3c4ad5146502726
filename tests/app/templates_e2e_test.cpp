// New projects and DAW templates as the front end meets them: the real
// executable's browser host, files on disk, the index and the events; the
// open session comes from the real live status, fed by a fake REAPER.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <map>
#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "core/events.h"
#include "tests/app/event_stream.h"
#include "tests/app/ipc_expect.h"
#include "tests/app/test_host.h"
#include "tests/fixtures/library_builder.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/fixtures/test_helpers.h"
#include "tests/support/daw_process.h"
#include "tests/support/fake_reaper.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using events::kIndexChanged;
using events::kLiveChanged;
using testing::EventStream;
using testing::TempDir;

// The year a project folder gets when its plain name is taken; tm_year counts from 1900, so a
// value of 126 gives "2026".
std::string local_year() {
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    return std::to_string(local.tm_year + 1900);
}

// Googletest builds a new fixture object for each test, so every test starts with a home folder of
// its own. The library under it is just a path here; a test that needs the folder creates it
// before adding it to the host.
class TemplatesE2e : public ::testing::Test {
protected:
    // Input that create_project accepts as it stands; the refusal checks break one field of it at
    // a time. The blank unit between the two real ones is there on purpose: the created project
    // must come out with two units, not three.
    Json create_input(const std::string& template_id, const std::string& name = "Blue") const {
        return {{"root", library.string()}, {"templateId", template_id},        {"name", name},
                {"client", "Ada"},          {"units", {"Intro", " ", "Outro"}}, {"daw", "reaper"}};
    }
    // The text a command is refused with, for calls that must fail; ok() on the host is its
    // counterpart for calls that must succeed.
    static std::string refusal(const testing::TestHost& host, const std::string& command, const Json& args) {
        return testing::ipc_refused(host.at(), command, args);
    }

    TempDir home{"templates-e2e"};
    // Declared after home because its initializer reads home, and members are initialized in the
    // order they are declared.
    fs::path library = home / "Library";
};

TEST_F(TemplatesE2e, CreateProjectWithEachBuiltInTemplate) {
    fs::create_directories(library);
    const testing::TestHost host(home.path());
    EventStream events(host.at());
    ASSERT_TRUE(events.connected());
    ASSERT_TRUE(host.add_library(events, library)) << host.errors();

    const Json templates = host.ok("list_templates");
    // Fatal on a mismatch, since the loop below looks each id up in first_unit with at(), which
    // throws for an id the map lacks.
    ASSERT_EQ(templates.size(), 8u);
    // The folder of the first unit under each template. The number before the name depends on the
    // template: a film score counts cues as 1M01, a podcast episodes as E01, an audiobook chapters
    // as Ch01.
    const std::map<std::string, std::string> first_unit = {
        {"music-album", "01 Intro"}, {"music-single", "01 Intro"},    {"film-score", "1M01 Intro"},
        {"tv-ad", "01 Intro"},       {"podcast-season", "E01 Intro"}, {"game-audio", "01 Intro"},
        {"audiobook", "Ch01 Intro"}, {"sound-design", "01 Intro"},
    };
    for (const auto& tmpl : templates) {
        const std::string id = tmpl["id"];
        // Marks where the event stream stands before the call, so an index change from an earlier
        // round of this loop cannot satisfy the wait further down.
        const std::size_t before = events.size();
        // The template id doubles as the project name, which keeps the eight projects in separate
        // folders under Ada and leaves the name "Blue" free for the checks after the loop.
        const Json created = host.ok("create_project", {{"input", create_input(id, id)}});
        const fs::path project = library / "Ada" / id;
        EXPECT_EQ(created["path"], project.string()) << id;
        for (const auto& folder : tmpl["folders"]) EXPECT_TRUE(fs::is_directory(project / folder.get<std::string>()));
        const fs::path unit = project / "Sessions" / first_unit.at(id);
        EXPECT_TRUE(fs::is_regular_file(unit / "Intro_v001.rpp")) << unit;
        const Json meta = parse_json_strict(TempDir::read_file(project / ".tolvane" / "project.json"));
        EXPECT_EQ(meta["id"], created["id"]);
        EXPECT_EQ(meta["template"], id);
        // Three units were sent; the blank one is dropped.
        EXPECT_EQ(meta["units"].size(), 2u);
        // A new unit starts at the first stage its template lists.
        EXPECT_EQ(meta["units"][0]["stage"], tmpl["stages"][0]);
        EXPECT_TRUE(events.wait_for(kIndexChanged, before)) << id;
        // Asked after the index change has come, because the page has to show the session file
        // that was just written.
        const Json page = host.ok("get_project", {{"id", created["id"]}});
        EXPECT_EQ(page.dump().find("Intro_v001.rpp") != std::string::npos, true) << id << ": " << page.dump();
    }

    // The same name again, twice.
    EXPECT_EQ(host.ok("create_project", {{"input", create_input("music-album")}})["path"],
              (library / "Ada" / "Blue").string());
    // A taken name first gets the year, and a counter starting at 2 when that is taken as well:
    // "Blue", then "Blue (2026)", then "Blue (2026) (2)" for a run in 2026.
    EXPECT_EQ(host.ok("create_project", {{"input", create_input("music-album")}})["path"],
              (library / "Ada" / fmt::format("Blue ({})", local_year())).string());
    EXPECT_EQ(host.ok("create_project", {{"input", create_input("music-album")}})["path"],
              (library / "Ada" / fmt::format("Blue ({}) (2)", local_year())).string());

    // Refusals, before anything is made.
    Json input = create_input("music-album", " ");
    EXPECT_EQ(refusal(host, "create_project", {{"input", input}}), "Give the project a name");
    input["name"] = "Red";
    input["client"] = "\t";
    EXPECT_EQ(refusal(host, "create_project", {{"input", input}}), "Choose or type a client or artist");
    // The client is still a tab at this point, so this answer also shows that the template is
    // looked up before the client is checked.
    input["templateId"] = "nope";
    EXPECT_EQ(refusal(host, "create_project", {{"input", input}}), "Unknown template nope");
    input = create_input("music-album", "Red");
    // A relative root is refused even though a folder of that name exists in the test's home.
    input["root"] = "Library";
    EXPECT_TRUE(refusal(host, "create_project", {{"input", input}}).starts_with("Library is not a full path."));
    // With the field gone the call fails while its arguments are being read, and the message names
    // the command and the field instead of using the wording of the checks above.
    input.erase("root");
    EXPECT_TRUE(refusal(host, "create_project", {{"input", input}})
                    .starts_with("invalid args `input` for command `create_project`: missing field `root`"));
    input = create_input("music-album", "Red");
    // The sample rate may be left out, as the inputs above do, but a negative one is refused while
    // the arguments are read.
    input["sampleRate"] = -1;
    EXPECT_TRUE(refusal(host, "create_project", {{"input", input}}).starts_with("invalid args `input`"));
    EXPECT_FALSE(fs::exists(library / "Ada" / "Red"));
}

// The steps build on one another, so their order matters: the imported song is the first REAPER
// template and becomes the default, Band takes that place through daw_template_set_default, and
// deleting Band hands it back to the song.
TEST_F(TemplatesE2e, TheTenDawTemplateCommands) {
    const fs::path resources = home / "config" / "REAPER";
    fs::create_directories(resources);
    const fs::path song = home.write_file("Work/Song_v003.rpp", "<REAPER_PROJECT 0.1 \"7.0\" 1\n>\n");
    const fs::path pt = home.write_file("Work/Film/Film.ptx", "pt");
    const testing::TestHost host(home.path());
    EventStream events(host.at());
    ASSERT_TRUE(events.connected());
    const fs::path store = home / "app.tolvane.desktop" / "daw-templates";

    EXPECT_EQ(host.ok("daw_templates_list"), Json::array());
    const Json imported = host.ok("daw_template_import", {{"path", song.string()}, {"name", nullptr}});
    // The answer's text must begin with the id, which together with the key list below fixes the
    // order of the fields and not just their presence.
    EXPECT_EQ(json_compact(imported).find(R"({"id":")"), 0u);
    EXPECT_EQ(testing::keys_of(imported), (std::vector<std::string>{"id", "daw", "name", "file", "isDefault", "reaper",
                                                                    "source", "createdAt", "path"}));
    // With a null name the template is named after its file, without the version and extension:
    // Song_v003.rpp gives "Song". The stored copy keeps the full file name.
    EXPECT_EQ(imported["name"], "Song");
    EXPECT_EQ(imported["isDefault"], true);
    EXPECT_EQ(imported["source"], song.string());
    const std::string imported_id = imported["id"];
    EXPECT_EQ(imported["path"], (store / "reaper" / imported_id / "Song_v003.rpp").string());
    EXPECT_EQ(TempDir::read_file(imported["path"].get<std::string>()), TempDir::read_file(song));

    // This command answers with the new template's name alone, and that name comes from the DAW,
    // not from Film.ptx.
    EXPECT_EQ(host.ok("make_daw_template", {{"path", pt.string()}}), "Pro Tools starting session");

    const Json presets = host.ok("reaper_presets");
    ASSERT_EQ(presets.size(), 4u);
    // Each preset is a pair: its name at 0 and, at 1, the spec that the create and update commands
    // take back unchanged.
    EXPECT_EQ(presets[0][0], "Band tracking");
    EXPECT_EQ(
        json_compact(presets[1][1]),
        R"({"sampleRate":48000,"tempo":120.0,"beatsPerBar":4,"tracks":[{"name":"Stems","color":"#8a8f98","child":false},)"
        R"({"name":"Print","color":"#ff5a36","child":false},{"name":"Reference","color":"#5bc0eb","child":false}]})");
    const Json band = host.ok("daw_template_create_reaper", {{"name", "Band"}, {"spec", presets[0][1]}});
    EXPECT_EQ(band["reaper"], presets[0][1]);
    // The imported song already is the default for REAPER, so a later template does not displace
    // it.
    EXPECT_EQ(band["isDefault"], false);
    EXPECT_NE(TempDir::read_file(band["path"].get<std::string>()).find("NAME \"Lead Vox\""), std::string::npos);
    EXPECT_TRUE(refusal(host, "daw_template_create_reaper", {{"name", "X"}, {"spec", {{"tempo", 120}}}})
                    .starts_with("invalid args `spec` for command `daw_template_create_reaper`: missing field"));

    const Json updated =
        host.ok("daw_template_update_reaper", {{"id", band["id"]}, {"name", "Band 2"}, {"spec", presets[2][1]}});
    EXPECT_EQ(updated["name"], "Band 2");
    // Read through the path given at creation, so the update has to rewrite the same file. "Host"
    // stands without quotes, while "Lead Vox" above, which holds a space, has them.
    EXPECT_NE(TempDir::read_file(band["path"].get<std::string>()).find("NAME Host"), std::string::npos);
    // The refused update must not apply its name either; the list further down still shows the
    // template as "Song".
    EXPECT_EQ(
        refusal(host, "daw_template_update_reaper", {{"id", imported_id}, {"name", "x"}, {"spec", presets[2][1]}}),
        "This template came from a file. Open it in REAPER to change it.");
    // The spaces around the name are trimmed, as the list below shows with "reaper:Alpha".
    EXPECT_EQ(host.ok("daw_template_rename", {{"id", band["id"]}, {"name", " Alpha "}}), nullptr);
    EXPECT_EQ(host.ok("daw_template_set_default", {{"id", band["id"]}}), nullptr);
    EXPECT_EQ(refusal(host, "daw_template_set_default", {{"id", "0123"}}), "Template not found");
    const Json copy = host.ok("daw_template_duplicate", {{"id", imported_id}});
    EXPECT_EQ(copy["name"], "Song copy");
    // A copy keeps the source of the original, the user's own file, and does not point at the
    // stored template it was copied from.
    EXPECT_EQ(copy["source"], song.string());

    Json listed = host.ok("daw_templates_list");
    std::vector<std::string> order;
    for (const auto& t : listed) order.push_back(t["daw"].get<std::string>() + ":" + t["name"].get<std::string>());
    // Not the order of creation: the Pro Tools template comes first although the song was imported
    // before it, and Alpha stands before Song although it was made later.
    EXPECT_EQ(order, (std::vector<std::string>{"pro-tools:Pro Tools starting session", "reaper:Alpha", "reaper:Song",
                                               "reaper:Song copy"}));

    // Deleting the default goes to the desktop's Trash, and Song takes over.
    EXPECT_EQ(host.ok("daw_template_delete", {{"id", band["id"]}}), nullptr);
    const std::string band_id = band["id"];
    EXPECT_FALSE(fs::exists(store / "reaper" / band_id));
    // The whole template folder moves, keeping its id as its name; the record under info has the
    // same name plus .trashinfo, which is how the desktop's Trash pairs the two.
    EXPECT_TRUE(fs::is_regular_file(home / "Trash" / "files" / band_id / "template.json"));
    const std::string info = TempDir::read_file(home / "Trash" / "info" / (band_id + ".trashinfo"));
    EXPECT_NE(info.find("[Trash Info]"), std::string::npos) << info;
    EXPECT_NE(info.find("Path="), std::string::npos) << info;
    listed = host.ok("daw_templates_list");
    // Index 0 is still the Pro Tools template, so with Alpha gone the song has moved up to 1.
    EXPECT_EQ(listed[1]["name"], "Song");
    EXPECT_EQ(listed[1]["isDefault"], true);

    // The session open in REAPER, as the live status reports it.
    EXPECT_EQ(refusal(host, "daw_template_from_open", {{"name", nullptr}}),
              "Open a saved session in REAPER or Pro Tools first.");
    const Json installed = host.ok("install_reaper_bridge");
    // Taken before the program and the fake start, so that the live change they cause counts as
    // new.
    const std::size_t before = events.size();
    testing::DawProcess reaper_program(testing::process_table(home.path()), "reaper");
    testing::FakeReaperScene scene;
    scene.project = testing::FakeReaperProject{};
    scene.project->name = "Song_v003.rpp";
    scene.project->file = song.string();
    // The fake is given the startup path the install command returned, so the bridge has to be
    // installed before this. Its scene names the song as the open project, which is the path the
    // wait below looks for.
    testing::FakeReaper reaper(home / "reaper-work", installed["startupPath"].get<std::string>(), scene);
    // An event may come while REAPER is not yet connected. The null test has to stay first,
    // because looking up a key in a null value throws.
    ASSERT_TRUE(events.wait_for_data(
        kLiveChanged, before,
        [&](const Json& s) { return !s["reaper"].is_null() && s["reaper"]["project"]["path"] == song.string(); }))
        << host.errors() << reaper.errors();
    const Json from_open = host.ok("daw_template_from_open", {{"name", "From REAPER"}});
    EXPECT_EQ(from_open["name"], "From REAPER");
    EXPECT_EQ(from_open["source"], song.string());
    // The name comes from the argument, but the stored file is still called what the open session
    // is called.
    EXPECT_EQ(from_open["file"], "Song_v003.rpp");
    EXPECT_TRUE(fs::is_regular_file(from_open["path"].get<std::string>()));
    ASSERT_TRUE(reaper.quit());
}

TEST_F(TemplatesE2e, NewSessionsInAProjectAndItsUnits) {
    fs::create_directories(library);
    const testing::TestHost host(home.path());
    EventStream events(host.at());
    ASSERT_TRUE(events.connected());
    ASSERT_TRUE(host.add_library(events, library)) << host.errors();
    const Json created = host.ok("create_project", {{"input", create_input("music-single")}});
    const std::string id = created["id"];
    const fs::path sessions = library / "Ada" / "Blue" / "Sessions";
    ASSERT_TRUE(fs::is_regular_file(sessions / "01 Intro" / "Intro_v001.rpp"));

    // A unit that has a session already gets the next version beside it.
    const std::size_t before = events.size();
    // Intro_v001.rpp is there from the project's creation, so the next free version is 2. Both the
    // file and its folder come back, and with "open" false nothing is started.
    const Json next = host.ok(
        "new_session",
        {{"projectId", id}, {"unitFolder", "01 Intro"}, {"daw", "reaper"}, {"template", nullptr}, {"open", false}});
    const fs::path made = sessions / "01 Intro" / "Intro_v002.rpp";
    EXPECT_EQ(next["path"], made.string());
    EXPECT_EQ(next["folder"], (sessions / "01 Intro").string());
    EXPECT_EQ(next["opened"], false);
    EXPECT_EQ(next["message"], "New REAPER session");
    ASSERT_TRUE(fs::is_regular_file(made));
    EXPECT_TRUE(TempDir::read_file(made).starts_with("<REAPER_PROJECT"));
    EXPECT_TRUE(events.wait_for(kIndexChanged, before));
    // Once the index has changed, the project page must list the new version too.
    const Json sessions_listed = host.ok("get_project", {{"id", id}});
    EXPECT_NE(sessions_listed.dump().find("Intro_v002.rpp"), std::string::npos) << sessions_listed.dump();

    // No unit: the project's own sessions folder, named after the project.
    const Json own =
        host.ok("new_session",
                {{"projectId", id}, {"unitFolder", ""}, {"daw", "reaper"}, {"template", nullptr}, {"open", false}});
    EXPECT_EQ(own["path"], (sessions / "Blue_v001.rpp").string());
    EXPECT_TRUE(fs::is_regular_file(sessions / "Blue_v001.rpp"));

    // A DAW whose files Tolvane cannot write and that is never asked to make
    // one (whichever programs other tests run), with no template.
    const Json none = host.ok(
        "new_session",
        {{"projectId", id}, {"unitFolder", "01 Intro"}, {"daw", "ardour"}, {"template", nullptr}, {"open", false}});
    // This is an answer and not a refusal: the call succeeds with a null path, "how" tells the
    // front end to ask for a template, and the folder the session would go into is still given.
    EXPECT_EQ(none["path"], nullptr);
    EXPECT_EQ(none["how"], "needs-template");
    EXPECT_EQ(none["message"],
              "Tolvane can't write Ardour / Mixbus files itself. Choose an empty session of yours to "
              "start from; Tolvane copies it for every new track from then on.");
    EXPECT_EQ(none["folder"], (sessions / "01 Intro").string());

    // Audacity runs, but without its scripting pipe it cannot be asked.
    const std::size_t before_audacity = events.size();
    testing::DawProcess audacity(testing::process_table(home.path()), "audacity");
    // The session is asked for after the live status lists Audacity as running, since the refusal
    // below is about a program that runs but cannot be scripted.
    ASSERT_TRUE(events.wait_for_data(kLiveChanged, before_audacity, [](const Json& s) {
        return std::find(s["running"].begin(), s["running"].end(), "audacity") != s["running"].end();
    })) << host.errors();
    // A null unitFolder is accepted like the empty string used above; what is refused is the DAW,
    // not the arguments.
    EXPECT_EQ(
        refusal(
            host, "new_session",
            {{"projectId", id}, {"unitFolder", nullptr}, {"daw", "audacity"}, {"template", nullptr}, {"open", false}}),
        "Turn on mod-script-pipe in Audacity \u203a Preferences \u203a Modules so Tolvane can create projects");

    struct Refused {
        Json args;
        std::string text;
    };
    // Each row has one wrong argument and is otherwise valid, so its message can be traced to that
    // argument: the project, the unit folder or the DAW.
    const Refused refused[] = {
        {{{"projectId", "nope"}, {"unitFolder", ""}, {"daw", "reaper"}, {"template", nullptr}, {"open", false}},
         "Project not found"},
        {{{"projectId", id}, {"unitFolder", "09 Gone"}, {"daw", "reaper"}, {"template", nullptr}, {"open", false}},
         "Track not found"},
        {{{"projectId", id}, {"unitFolder", ""}, {"daw", "cubase9"}, {"template", nullptr}, {"open", false}},
         "Unknown DAW"},
    };
    for (const auto& row : refused) EXPECT_EQ(refusal(host, "new_session", row.args), row.text) << row.args.dump();
}

}  // namespace
}  // namespace tolvane
