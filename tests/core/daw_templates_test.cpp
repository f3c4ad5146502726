// The DAW template store as it reads and writes template.json files on
// disk, and the operations that make, change and remove templates.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include <fmt/format.h>

#include "base/error.h"
#include "base/json.h"
#include "core/templates/daw_template_ops.h"
#include "core/templates/daw_templates.h"
#include "platform/trash.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/fixtures/test_helpers.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using testing::error_of;
using testing::TempDir;

// Ids are 32 lower-case hex digits and double as folder names under the DAW's key.
constexpr std::string_view kIdA = "0123456789abcdef0123456789abcdef";
constexpr std::string_view kIdB = "fedcba9876543210fedcba9876543210";

// Gives each test its own empty store below a temporary directory. Tests place hand-written
// records with put() and record(), or let the store's operations write them, then check what a
// fresh read from disk returns.
class DawTemplateStore : public ::testing::Test {
protected:
    // A template.json in <daw>/<id> and, unless told otherwise, its file.
    fs::path put(std::string_view daw, std::string_view id, const std::string& json,
                 const std::string& file = "s.rpp") {
        const fs::path folder = store / std::string(daw) / std::string(id);
        tmp.write_file(folder / "template.json", json);
        // An empty file name skips the session file. That is how a test builds a record whose
        // session is missing, or one whose session is a folder it makes itself.
        if (!file.empty()) tmp.write_file(folder / file, "session");
        return folder;
    }
    // A compact record without the optional reaper and source keys. Its layout differs from the
    // pretty form the store writes, so a byte comparison shows whether the store has rewritten it.
    // Values go in unescaped, so they must not need JSON escapes.
    static std::string record(std::string_view daw, std::string_view id, std::string_view name, bool is_default = false,
                              std::string_view file = "s.rpp") {
        // Doubled braces are how fmt writes a literal brace, and a bool prints as true or false,
        // which is already valid JSON.
        return fmt::format(
            R"({{"id":"{}","daw":"{}","name":"{}","file":"{}","isDefault":{},"createdAt":"2026-01-01T00:00:00+00:00"}})",
            id, daw, name, file, is_default);
    }
    // One short string per listed template, with a star for the default, for example
    // "reaper:Zed*". It reads the store again on every call, so it shows what is on disk and in
    // which order.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& t : load_daw_templates(store)) out.push_back(t.daw + ":" + t.name + (t.is_default ? "*" : ""));
        return out;
    }

    // Must stay above store, whose initializer uses it: members are initialized in the order they
    // are declared.
    TempDir tmp{"daw-templates"};
    fs::path store = tmp / "daw-templates";
};

TEST_F(DawTemplateStore, ReadingRulesOfTemplateJson) {
    struct Case {
        const char* what;
        std::string json;
        bool listed;
    };
    // Holds the fields that the cases share, without the outer braces, so a case can add its own
    // fields and close the object or leave text after it.
    const std::string base = R"("id":"0123456789abcdef0123456789abcdef","daw":"reaper","file":"s.rpp")";
    // Unknown keys and trailing white space are accepted. A missing required key, a repeated key,
    // a wrong type or bad UTF-8 drops the record from the list without an exception.
    const std::vector<Case> cases = {
        {"defaults", "{" + base + R"(,"name":"A","createdAt":"t"})", true},
        {"extra key", "{" + base + R"(,"name":"A","createdAt":"t","notes":"x"})", true},
        {"white space after",
         "{" + base +
             R"(,"name":"A","createdAt":"t"}  )"
             "\n",
         true},
        {"no createdAt", "{" + base + R"(,"name":"A"})", false},
        {"name twice", "{" + base + R"(,"name":"A","name":"B","createdAt":"t"})", false},
        {"isDefault as text", "{" + base + R"(,"name":"A","createdAt":"t","isDefault":"yes"})", false},
        {"reaper as text", "{" + base + R"(,"name":"A","createdAt":"t","reaper":"x"})", false},
        {"negative rate",
         "{" + base + R"(,"name":"A","createdAt":"t","reaper":{"sampleRate":-1,"tempo":1,"tracks":[]}})", false},
        {"fractional rate",
         "{" + base + R"(,"name":"A","createdAt":"t","reaper":{"sampleRate":1.5,"tempo":1,"tracks":[]}})", false},
        {"trailing text", "{" + base + R"(,"name":"A","createdAt":"t"} x)", false},
        {"not UTF-8", "{" + base + ",\"name\":\"\xff\",\"createdAt\":\"t\"}", false},
    };
    for (const auto& c : cases) {
        // The cases share one id, so the record and session file of the case before must go first.
        fs::remove_all(store);
        put("reaper", kIdA, c.json);
        EXPECT_EQ(load_daw_templates(store).size(), c.listed ? 1u : 0u) << c.what;
    }
    fs::remove_all(store);
    // Leaves out isDefault, source, beatsPerBar and the track's color and child, so the checks
    // below show what they default to: false, none, 4, an empty string and false.
    put("reaper", kIdA,
        "{" + base +
            R"(,"name":"A","createdAt":"t","reaper":{"sampleRate":44100,"tempo":92.5,"tracks":[{"name":"Kick"}]}})");
    const auto listed = load_daw_templates(store);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_FALSE(listed[0].is_default);
    EXPECT_EQ(listed[0].source, std::nullopt);
    ASSERT_TRUE(listed[0].reaper);
    EXPECT_EQ(listed[0].reaper->beats_per_bar, 4u);
    EXPECT_EQ(listed[0].reaper->tracks, (std::vector<TrackSpec>{{"Kick", "", false}}));
    // The record holds no path. It is put together from the store, the DAW key, the id and the
    // file name.
    EXPECT_EQ(listed[0].path, (store / "reaper" / kIdA / "s.rpp").string());
}

// No template.json can make a command act outside its own folder.
TEST_F(DawTemplateStore, RecordsThatPointElsewhereAreNotListed) {
    struct Case {
        const char* what;
        std::string daw;  // folder and record
        std::string id;   // record (the folder is kIdA)
        std::string file;
    };
    // The backslash row is unescaped twice: C++ turns the four backslashes into two, and JSON
    // turns those into one.
    const std::vector<Case> cases = {
        {"unknown DAW", "..", std::string(kIdA), "s.rpp"},
        {"DAW key in other case", "Reaper", std::string(kIdA), "s.rpp"},
        {"id of the store", ".", std::string(kIdA), "s.rpp"},
        {"upper-case id", "reaper", "0123456789ABCDEF0123456789ABCDEF", "s.rpp"},
        {"short id", "reaper", "0123", "s.rpp"},
        {"id stepping up", "reaper", "..", "s.rpp"},
        {"file stepping up", "reaper", std::string(kIdA), ".."},
        {"file is the folder", "reaper", std::string(kIdA), "."},
        {"file with a separator", "reaper", std::string(kIdA), "x/s.rpp"},
        {"file with a backslash", "reaper", std::string(kIdA), "..\\\\s.rpp"},
        {"absolute file", "reaper", std::string(kIdA), "/etc/passwd"},
        {"empty file", "reaper", std::string(kIdA), ""},
        {"id of another folder", "reaper", std::string(kIdB), "s.rpp"},
    };
    for (const auto& c : cases) {
        fs::remove_all(store);
        const std::string json =
            fmt::format(R"({{"id":"{}","daw":"{}","name":"N","file":"{}","createdAt":"t"}})", c.id, c.daw, c.file);
        // The record sits in reaper/kIdA whatever DAW and id it claims, so a row can disagree with
        // its own folder.
        tmp.write_file(store / "reaper" / kIdA / "template.json", json);
        tmp.write_file(store / "reaper" / kIdA / "s.rpp", "x");
        // With x/s.rpp present as well, the row with a separator names a file that exists. It is
        // turned down for its form, not for a missing session.
        tmp.write_file(store / "reaper" / kIdA / "x" / "s.rpp", "x");
        EXPECT_TRUE(load_daw_templates(store).empty()) << c.what;
        // Deleting follows the same rules as listing. Even the rows whose id is the valid kIdA are
        // not found, and the folder stays.
        EXPECT_EQ(error_of([&] { delete_daw_template(store, c.id); }), "Template not found") << c.what;
        EXPECT_TRUE(fs::exists(store / "reaper" / kIdA / "template.json")) << c.what;
    }
}

TEST_F(DawTemplateStore, ListingOrderDefaultsAndMissingFiles) {
    // A store folder that does not exist yet reads as an empty list, not as an error.
    EXPECT_TRUE(load_daw_templates(tmp / "absent").empty());
    // The ids run against the names, beta before Alpha, so a listing in folder order would fail
    // the check below.
    put("reaper", "00000000000000000000000000000001", record("reaper", "00000000000000000000000000000001", "beta"));
    put("reaper", "00000000000000000000000000000002", record("reaper", "00000000000000000000000000000002", "Alpha"));
    put("reaper", "00000000000000000000000000000003",
        record("reaper", "00000000000000000000000000000003", "Zed", true));
    put("ableton", "00000000000000000000000000000004",
        record("ableton", "00000000000000000000000000000004", "Set", false, "Set.als"), "Set.als");
    put("garageband", "00000000000000000000000000000005",
        record("garageband", "00000000000000000000000000000005", "Song", false, "Song.band"), "");
    // A GarageBand session is a folder, so a directory under the recorded name counts as the
    // session being there.
    tmp.make_dir(store / "garageband" / "00000000000000000000000000000005" / "Song.band");
    // Its session file is gone: not listed, not found.
    put("reaper", "00000000000000000000000000000006", record("reaper", "00000000000000000000000000000006", "Gone"), "");
    // A loose file among the DAW folders must not upset the listing.
    tmp.write_file(store / "stray.txt", "x");

    // Grouped by DAW key. Within a DAW the default comes first, so Zed leads although its name
    // sorts last, and the rest follow by name.
    EXPECT_EQ(names(), (std::vector<std::string>{"ableton:Set", "garageband:Song", "reaper:Zed*", "reaper:Alpha",
                                                 "reaper:beta"}));
    EXPECT_EQ(error_of([&] { find_daw_template(store, "00000000000000000000000000000006"); }), "Template not found");
    EXPECT_EQ(default_daw_template(store, "reaper")->name, "Zed");
    // No ableton template is flagged as default, yet the one that is listed is returned.
    EXPECT_EQ(default_daw_template(store, "ableton")->name, "Set");
    // Keys match by exact case. A known DAW without templates gives the same empty answer as an
    // unknown key.
    EXPECT_EQ(default_daw_template(store, "Reaper"), std::nullopt);
    EXPECT_EQ(default_daw_template(store, "cubase"), std::nullopt);
}

TEST_F(DawTemplateStore, WriterIsPrettyAndReadsBackTheSameRecord) {
    DawTemplate tmpl;
    tmpl.id = std::string(kIdA);
    tmpl.daw = "reaper";
    tmpl.name = "Band";
    tmpl.file = "Band.rpp";
    tmpl.is_default = true;
    tmpl.reaper = ReaperSpec{48000, 120, 3, {{"Kick", "#d4645a", false}, {"Snare", "", true}}};
    tmpl.created_at = "2026-03-01T09:15:42+00:00";
    // Lies outside the store on purpose: it shows that the writer puts down the path it is given,
    // and that the reader takes no notice of it.
    tmpl.path = "/somewhere/Band.rpp";
    write_daw_template(store, tmpl);
    const std::string text = TempDir::read_file(store / "reaper" / kIdA / "template.json");
    // Key order, indentation and the missing final line break are all part of the check. The tempo
    // is a floating-point value, so 120 prints as 120.0, and an unset source is written as null,
    // not left out.
    EXPECT_EQ(text, R"({
  "id": "0123456789abcdef0123456789abcdef",
  "daw": "reaper",
  "name": "Band",
  "file": "Band.rpp",
  "isDefault": true,
  "reaper": {
    "sampleRate": 48000,
    "tempo": 120.0,
    "beatsPerBar": 3,
    "tracks": [
      {
        "name": "Kick",
        "color": "#d4645a",
        "child": false
      },
      {
        "name": "Snare",
        "color": "",
        "child": true
      }
    ]
  },
  "source": null,
  "createdAt": "2026-03-01T09:15:42+00:00",
  "path": "/somewhere/Band.rpp"
})");
    // Parsing sees the text alone and knows no store folder, so it cannot work out a path.
    DawTemplate back = parse_daw_template(text);
    EXPECT_EQ(back.path, "") << "path is never read back";
    // Copied over so that the comparison covers all the other fields.
    back.path = tmpl.path;
    EXPECT_EQ(back, tmpl);

    // An empty list stays on one line and is not spread over two.
    tmpl.reaper->tracks.clear();
    EXPECT_NE(json_pretty(Json(tmpl)).find("\"tracks\": []"), std::string::npos);
    // The id becomes a folder name, so the writer refuses a malformed one by throwing.
    tmpl.id = "not-an-id";
    EXPECT_THROW(write_daw_template(store, tmpl), Error);
}

TEST_F(DawTemplateStore, SetDefaultWritesOnlyTheRecordsThatChange) {
    const std::string a(kIdA), b(kIdB);
    put("reaper", a, record("reaper", a, "A", true));
    put("reaper", b, record("reaper", b, "B"));
    // Shares its id with the first REAPER record but is already the default of its own DAW.
    // Neither call below has a reason to write it.
    const std::string untouched = record("ableton", a, "Live", true, "L.als");
    put("ableton", a, untouched, "L.als");

    set_default_daw_template(store, a);  // already the default: nothing written
    // Compared as raw bytes: a rewrite with the same values would still change the layout and fail
    // here.
    EXPECT_EQ(TempDir::read_file(store / "reaper" / a / "template.json"), record("reaper", a, "A", true));
    EXPECT_EQ(TempDir::read_file(store / "reaper" / b / "template.json"), record("reaper", b, "B"));

    // Two records change, B gaining the flag and A losing it. The ableton default stands, because
    // defaults are kept per DAW.
    set_default_daw_template(store, b);
    EXPECT_EQ(names(), (std::vector<std::string>{"ableton:Live*", "reaper:B*", "reaper:A"}));
    EXPECT_EQ(TempDir::read_file(store / "ableton" / a / "template.json"), untouched);
    EXPECT_EQ(error_of([&] { set_default_daw_template(store, "ffffffffffffffffffffffffffffffff"); }),
              "Template not found");
}

TEST_F(DawTemplateStore, ImportNamesCopiesAndPicksTheFirstDefault) {
    // The version suffix is dropped from the template's name but not from the copied file, so
    // Song_v003.rpp gives the name "Song".
    const fs::path song = tmp.write_file("in/Song_v003.rpp", "<REAPER_PROJECT\n>\n");
    const DawTemplate first = import_daw_template(store, song, "");
    EXPECT_EQ(first.name, "Song");
    EXPECT_EQ(first.file, "Song_v003.rpp");
    EXPECT_EQ(first.daw, "reaper");
    EXPECT_EQ(first.source, song.string());
    EXPECT_TRUE(first.is_default);
    EXPECT_EQ(first.id.size(), 32u);
    EXPECT_EQ(first.path, (store / "reaper" / first.id / "Song_v003.rpp").string());
    EXPECT_EQ(TempDir::read_file(first.path), "<REAPER_PROJECT\n>\n");

    // A given name is trimmed and wins over the file name. The same session may be imported twice,
    // and the second copy leaves the existing default alone.
    const DawTemplate second = import_daw_template(store, song, "  Drums \t");
    EXPECT_EQ(second.name, "Drums");
    EXPECT_FALSE(second.is_default);

    // A bundle with everything in it, and a link inside it that points up.
    tmp.write_file("in/Demo.logicx/Alternatives/000/ProjectData", "data");
    // The link leads back to the bundle's own root. A copy that followed it would go round without
    // end, so the link has to arrive as a link.
    fs::create_directory_symlink("..", tmp / "in/Demo.logicx/Alternatives/up");
    const DawTemplate bundle = import_daw_template(store, tmp / "in/Demo.logicx", "");
    EXPECT_EQ(bundle.name, "Demo");
    EXPECT_EQ(bundle.daw, "logic");
    EXPECT_EQ(TempDir::read_file(store / "logic" / bundle.id / "Demo.logicx/Alternatives/000/ProjectData"), "data");
    EXPECT_TRUE(fs::is_symlink(store / "logic" / bundle.id / "Demo.logicx/Alternatives/up"));
    tmp.make_dir("in/Tune.band");
    EXPECT_EQ(import_daw_template(store, tmp / "in/Tune.band", "").daw, "garageband");

    const fs::path text = tmp.write_file("in/notes.txt", "x");
    // Both calls turn down an unknown file type, each with its own message.
    EXPECT_EQ(error_of([&] { import_daw_template(store, text, ""); }), "That isn't a session file Tolvane recognises");
    EXPECT_EQ(error_of([&] { make_daw_template(store, text); }), "Not a session file");
    // Searching backwards from position 0 tests for a prefix, so the system's own wording after
    // the path is left open.
    EXPECT_EQ(error_of([&] {
                  import_daw_template(store, tmp / "in/Gone.rpp", "");
              }).rfind("copying " + (tmp / "in/Gone.rpp").string() + ": ", 0),
              0u);
}

TEST_F(DawTemplateStore, MakeDawTemplateBecomesTheOnlyDefault) {
    const fs::path a = tmp.write_file("in/A.ptx", "a");
    const fs::path b = tmp.write_file("in/B.ptx", "b");
    // The first template of a DAW becomes its default, so the next call has one to take over from.
    import_daw_template(store, a, "First");
    // Returns the new template's name, built from the DAW's display name and not from B.ptx. As
    // the default it is listed ahead of "First".
    EXPECT_EQ(make_daw_template(store, b), "Pro Tools starting session");
    EXPECT_EQ(names(), (std::vector<std::string>{"pro-tools:Pro Tools starting session*", "pro-tools:First"}));
    EXPECT_EQ(make_daw_template(store, tmp.write_file("in/S.ardour", "s")), "Ardour / Mixbus starting session");
}

TEST_F(DawTemplateStore, GeneratedTemplatesCanBeRenamedUpdatedAndDuplicated) {
    const ReaperSpec spec{48000, 120, 4, {{"Kick", "", false}}};
    // A name of blanks alone is empty after trimming and is refused when a template is created.
    EXPECT_EQ(error_of([&] { create_reaper_template(store, " \t", spec); }), "Give the template a name");
    // The name keeps its characters, while the file name swaps the slash and the colon for
    // hyphens: "A/B: Mix" gives "A-B- Mix.rpp".
    const DawTemplate made = create_reaper_template(store, "A/B: Mix", spec);
    EXPECT_EQ(made.name, "A/B: Mix");
    EXPECT_EQ(made.file, "A-B- Mix.rpp");
    EXPECT_EQ(made.reaper, spec);
    EXPECT_EQ(made.source, std::nullopt);
    EXPECT_NE(TempDir::read_file(made.path).find("NAME Kick"), std::string::npos);

    // Renaming is looser than creating: blanks are trimmed and the empty name is stored.
    rename_daw_template(store, made.id, "  ");
    EXPECT_EQ(find_daw_template(store, made.id).name, "");
    const ReaperSpec changed{44100, 90, 3, {{"Snare", "", false}}};
    // The session is written anew under its old file name. The new name shows in the record alone,
    // and the default flag carries over.
    const DawTemplate updated = update_reaper_template(store, made.id, " Beat ", changed);
    EXPECT_EQ(updated.name, "Beat");
    EXPECT_EQ(updated.file, "A-B- Mix.rpp");
    EXPECT_TRUE(updated.is_default);
    const std::string text = TempDir::read_file(updated.path);
    EXPECT_NE(text.find("  TEMPO 90 3 4\n  SAMPLERATE 44100 1 0\n"), std::string::npos) << text;
    // The old track is gone, so the tracks are replaced and not added to.
    EXPECT_EQ(text.find("Kick"), std::string::npos);
    EXPECT_EQ(find_daw_template(store, made.id).reaper, changed);

    // A duplicate gets a fresh id and " copy" after the name. It does not take the default flag,
    // though the template it was made from holds it.
    const DawTemplate copy = duplicate_daw_template(store, made.id);
    EXPECT_EQ(copy.name, "Beat copy");
    EXPECT_EQ(copy.reaper, changed);
    EXPECT_FALSE(copy.is_default);
    EXPECT_NE(copy.id, made.id);

    // Templates from files are changed in their DAW, and keep their source
    // when duplicated.
    const fs::path kit = tmp.write_file("in/Kit.rpp", "kit");
    const DawTemplate imported = import_daw_template(store, kit, "Kit");
    // Kept as raw bytes to show that the refused update writes nothing, not even the new name.
    const std::string before = TempDir::read_file(store / "reaper" / imported.id / "template.json");
    EXPECT_EQ(error_of([&] { update_reaper_template(store, imported.id, "X", changed); }),
              "This template came from a file. Open it in REAPER to change it.");
    EXPECT_EQ(TempDir::read_file(store / "reaper" / imported.id / "template.json"), before);
    const DawTemplate kit_copy = duplicate_daw_template(store, imported.id);
    EXPECT_EQ(kit_copy.name, "Kit copy");
    // The source still names the file first imported, not the template that was duplicated.
    EXPECT_EQ(kit_copy.source, kit.string());
    // Looked up again to show that the source also reached the disk.
    EXPECT_EQ(find_daw_template(store, kit_copy.id).source, kit.string());
    EXPECT_EQ(TempDir::read_file(kit_copy.path), "kit");
    EXPECT_FALSE(kit_copy.is_default);
}

TEST_F(DawTemplateStore, DeleteGoesToTheTrashAndPassesTheDefaultOn) {
    std::vector<fs::path> trashed;
    // Moves the folder aside inside the temporary directory, so the test stays out of the real
    // Trash while the folder still leaves the store. The list is declared first because the
    // handler refers to it.
    platform::ScopedTrashOverride trash([&](const fs::path& path) {
        trashed.push_back(path);
        fs::rename(path, tmp / fmt::format("trashed-{}", trashed.size()));
    });
    const ReaperSpec spec{48000, 120, 4, {}};
    const DawTemplate zed = create_reaper_template(store, "Zed", spec);
    create_reaper_template(store, "beta", spec);
    create_reaper_template(store, "Alpha", spec);
    ASSERT_TRUE(zed.is_default);
    // The flag passes to Alpha, the first of the rest in listing order, although beta was created
    // earlier.
    delete_daw_template(store, zed.id);
    EXPECT_EQ(trashed, (std::vector<fs::path>{store / "reaper" / zed.id}));
    EXPECT_EQ(names(), (std::vector<std::string>{"reaper:Alpha*", "reaper:beta"}));

    // The list is read once, before the first delete. Each delete may move the default flag, and
    // the last one leaves no template to take it.
    for (const auto& t : load_daw_templates(store)) delete_daw_template(store, t.id);
    EXPECT_TRUE(names().empty());
    EXPECT_EQ(error_of([&] { delete_daw_template(store, zed.id); }), "Template not found");
}

TEST_F(DawTemplateStore, ATrashThatRefusesLeavesTheTemplateInPlace) {
    const DawTemplate kept = create_reaper_template(store, "Kept", ReaperSpec{48000, 120, 4, {}});
    platform::ScopedTrashOverride refuse(
        [](const fs::path&) { throw Error("Trashing on system internal mounts is not supported"); });
    // The reason given by the Trash is quoted in brackets inside the store's own message.
    EXPECT_EQ(error_of([&] { delete_daw_template(store, kept.id); }),
              "The template couldn't be moved to the Trash, so it was left where it is (Trashing on system internal "
              "mounts is not supported).");
    // Compares the whole record, so a refused delete must leave the default flag in place too.
    EXPECT_EQ(find_daw_template(store, kept.id), kept);
}

}  // namespace
}  // namespace tolvane
