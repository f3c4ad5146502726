// Audacity as the front end meets it: the real executable's browser host
// finds a fake Audacity's scripting pipes in the test's folder that stands
// in for /tmp while a program named audacity runs; the live context shows
// the project Audacity's configuration names, a new version Audacity saves
// is indexed with its note, and Audacity makes a project's new session.
// Where the machine allows user and mount namespaces, the program also
// finds the pipes in /tmp itself, with the test's folder mounted there.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "core/events.h"
#include "tests/app/event_stream.h"
#include "tests/app/test_host.h"
#include "tests/fixtures/library_builder.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/support/build_paths.h"
#include "tests/support/daw_process.h"
#include "tests/support/fake_audacity.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using events::kLiveChanged;
using testing::connected_entry;
using testing::EventStream;

class AudacityE2e : public ::testing::Test {
protected:
    testing::TempDir home{"audacity-e2e"};
    fs::path fake_tmp = home / "tmp";
    std::unique_ptr<testing::TestHost> host;

    // Mounts the fake's folder on /tmp. When the test's own folder lies in
    // /tmp, it is mounted back in its place from the real /tmp, kept
    // visible at /mnt meanwhile.
    std::string setup() {
        // /tmp becomes the fake's folder; what the host needs of the real
        // /tmp (the test's home, and the program when the checkout lies
        // there) is put back on top of it.
        std::set<fs::path> kept_tops;
        for (const fs::path& kept : {home.path(), testing::tolvane_exe()}) {
            const fs::path relative = kept.lexically_relative("/tmp");
            if (!relative.empty() && *relative.begin() != "..") kept_tops.insert(*relative.begin());
        }
        std::string script;
        if (!kept_tops.empty()) script += "mount --bind /tmp /mnt\n";
        script += "mount --bind '" + fake_tmp.string() + "' /tmp\n";
        for (const fs::path& top : kept_tops) {
            fs::create_directories(fake_tmp / top);
            script += "mount --bind '" + (fs::path("/mnt") / top).string() + "' '" + (fs::path("/tmp") / top).string() +
                      "'\n";
        }
        return script;
    }

    // The host that looks for the pipes in the fake's folder.
    void start() { host = std::make_unique<testing::TestHost>(home.path()); }

    // The host where /tmp is the fake's folder; false where this machine
    // forbids the namespaces that takes.
    bool start_in_namespaces() {
        host = testing::TestHost::in_namespaces(home.path(), setup());
        return host != nullptr;
    }
};

TEST_F(AudacityE2e, TheLiveContextShowsTheProjectAudacityHasOpen) {
    const fs::path project = home.write_file("Library/Podcast/Episode 12.aup3", "");
    home.write_file("user/.config/audacity/audacity.cfg", "[RecentFiles]\nfile1=" + project.string() + "\n");
    testing::FakeAudacity audacity(fake_tmp, [](const std::string&) {
        return testing::FakeAudacity::tracks({"wave", "label", "wave"});
    });
    start();
    EventStream events(host->at());
    ASSERT_TRUE(events.connected());
    const std::size_t before = events.size();

    testing::DawProcess audacity_program(testing::process_table(home.path()), "audacity");
    const auto linked = events.wait_for_data(kLiveChanged, before, [](const Json& state) {
        const Json entry = connected_entry(state, "audacity");
        return entry.is_object() && entry["detail"] == "over mod-script-pipe";
    });
    if (!linked) {
        for (const auto& e : events.since(before)) ADD_FAILURE() << e.name << ": " << e.data.dump();
    }
    ASSERT_TRUE(linked) << host->errors();
    const Json context = host->ok("live_context");
    const Json entry = connected_entry(context, "audacity");
    ASSERT_TRUE(entry.is_object()) << context;
    EXPECT_EQ(entry["name"], "Episode 12");
    EXPECT_EQ(entry["path"], project.string());
    EXPECT_EQ(entry["tracks"], 2);
    EXPECT_EQ(entry["actions"], Json::array({"save", "add_marker", "insert_media", "save_version"}));
    EXPECT_EQ(context["active"]["daw"], "audacity") << context["active"];
    EXPECT_EQ(context["active"]["path"], project.string());
    EXPECT_GE(audacity.command_count("GetInfo: Type=Tracks Format=JSON"), 1u);

    // Audacity quits: the entry goes.
    audacity_program.stop();
    EXPECT_TRUE(events.wait_for_data(kLiveChanged, linked->second,
                                     [](const Json& state) { return connected_entry(state, "audacity").is_null(); }));
}

TEST_F(AudacityE2e, NewVersionsAndNewSessionsSavedByAudacityAreIndexed) {
    testing::LibraryBuilder lib(home / "Library");
    const std::string podcast_id = "5d0c7a1e-2b3f-4c5d-8e9f-0a1b2c3d4e5f";
    lib.project("Podcast", testing::sample_project_meta(podcast_id, "Podcast"));
    const fs::path episode = lib.file("Podcast/Sessions/Episode.aup3");
    const std::string singles_id = "6e1d8b2f-3c4a-4d5e-9f0a-1b2c3d4e5f60";
    const fs::path singles = lib.project("12\" Singles", testing::sample_project_meta(singles_id, "Singles"));
    home.write_file("user/.config/audacity/audacity.cfg", "[RecentFiles]\nfile1=" + episode.string() + "\n");
    // Audacity writes the project where it is told to save it.
    testing::FakeAudacity audacity(fake_tmp, [](const std::string& command) {
        const std::string save = "SaveProject2: Filename=\"";
        if (command.starts_with(save)) {
            std::ofstream(command.substr(save.size(), command.find('"', save.size()) - save.size())) << "aup3";
        }
        return testing::FakeAudacity::tracks({"wave"});
    });
    start();
    EventStream events(host->at());
    ASSERT_TRUE(events.connected());
    ASSERT_TRUE(host->add_library(events, lib.root())) << host->errors();

    const std::size_t before = events.size();
    testing::DawProcess audacity_program(testing::process_table(home.path()), "audacity");
    ASSERT_TRUE(events.wait_for_data(kLiveChanged, before, [&](const Json& state) {
        const Json entry = connected_entry(state, "audacity");
        return entry.is_object() && entry["path"] == episode.string();
    })) << host->errors();

    const Json saved = host->ok("live_action", {{"action", "save_version"}, {"args", {{"note", " intro trimmed\n"}}}});
    const fs::path version = episode.parent_path() / "Episode_v001.aup3";
    EXPECT_EQ(saved, (Json{{"ok", true}, {"message", "Saved v001"}, {"path", version.string()}}));
    EXPECT_EQ(audacity.command_count("SaveProject2: Filename=\"" + version.string() + "\" AddToHistory=1"), 1u);
    EXPECT_TRUE(host->indexed(version));
    EXPECT_EQ(host->notes_of(version), std::vector<std::string>{"intro trimmed"});

    // A new session in the project: Audacity starts it and saves it there.
    const fs::path made = episode.parent_path() / "Podcast_v001.aup3";
    EXPECT_EQ(host->ok("new_session", {{"projectId", podcast_id},
                                       {"unitFolder", nullptr},
                                       {"daw", "audacity"},
                                       {"template", nullptr},
                                       {"open", false}}),
              (Json{{"path", made.string()},
                    {"how", "audacity"},
                    {"message", "Created in Audacity"},
                    {"folder", episode.parent_path().string()},
                    {"opened", true}}));
    const auto commands = audacity.commands();
    ASSERT_GE(commands.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(commands.end() - 2, commands.end()),
              (std::vector<std::string>{"New:", "SaveProject2: Filename=\"" + made.string() + "\" AddToHistory=1"}));
    EXPECT_TRUE(host->indexed(made));

    // A folder whose path Audacity would take for another: refused before
    // Audacity is asked for anything.
    const fs::path unsafe = singles / "Sessions" / "Singles_v001.aup3";
    EXPECT_EQ(testing::ipc_refused(host->at(), "new_session",
                                   {{"projectId", singles_id},
                                    {"unitFolder", nullptr},
                                    {"daw", "audacity"},
                                    {"template", nullptr},
                                    {"open", false}}),
              "Audacity can't take a path with a double quote (\") in it: " + unsafe.string() +
                  ". Rename it first, then try again.");
    EXPECT_EQ(audacity.command_count("New:"), 1u);
}

TEST_F(AudacityE2e, ThePipesAreFoundInTmpWhereAudacityMakesThem) {
    const fs::path project = home.write_file("Library/Podcast/Episode 12.aup3", "");
    home.write_file("user/.config/audacity/audacity.cfg", "[RecentFiles]\nfile1=" + project.string() + "\n");
    // The program runs as root in its namespace: Audacity's pipes carry uid 0.
    testing::FakeAudacity audacity(
        fake_tmp, [](const std::string&) { return testing::FakeAudacity::tracks({"wave"}); }, 0);
    if (!start_in_namespaces()) GTEST_SKIP() << "this machine does not allow user and mount namespaces";
    EventStream events(host->at());
    ASSERT_TRUE(events.connected());
    const std::size_t before = events.size();
    testing::DawProcess audacity_program(testing::process_table(home.path()), "audacity");
    const auto linked = events.wait_for_data(kLiveChanged, before, [](const Json& state) {
        const Json entry = connected_entry(state, "audacity");
        return entry.is_object() && entry["detail"] == "over mod-script-pipe";
    });
    ASSERT_TRUE(linked) << host->errors();
    EXPECT_EQ(connected_entry(linked->first, "audacity")["path"], project.string());
    EXPECT_GE(audacity.command_count("GetInfo: Type=Tracks Format=JSON"), 1u);
}

}  // namespace
}  // namespace tolvane
