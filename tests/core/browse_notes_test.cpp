/*
 * Exercises project notes in both directions: adding, moving or exporting notes writes a JSON side
 * file inside the project folder, and an import or a root walk brings that file back into an
 * index. The fixture gives each test its own index and a temporary library holding the project
 * "Night". Notes are mostly added with pinned times, because the expected order and the createdAt
 * text depend on them. Several tests overwrite the side file by hand and then check what reading,
 * importing or the next export makes of it.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <iomanip>
#include <sstream>
#include <thread>

#include "base/clock.h"
#include "base/json.h"
#include "core/browse/notes.h"
#include "core/journal/journal_rows.h"
#include "core/scan/root_walk.h"
#include "tests/core/browse_test_support.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;

using testing::browse_meta;
using testing::BrowseIndex;
using testing::TempDir;

class Notes : public ::testing::Test {
protected:
    // The members are built before this body runs, so the library folder already exists when the
    // project and its record are written into it.
    Notes() {
        project = library.make_dir("Night");
        library.write_file("Night/.tolvane/project.json", project_meta_pretty(browse_meta("p1", "Night")));
    }

    // Pins the clock so each note gets a known, increasing time.
    Note add_at(const std::string& time, const fs::path& session, const std::string& body,
                std::optional<std::string> tag = std::nullopt) {
        // The override lasts until add_note has returned, so only this note gets the pinned time.
        // The lambda captures by reference, which holds because it does not outlive the call.
        ScopedClockOverride clock([&] {
            std::tm tm{};
            std::istringstream in(time);
            in >> std::get_time(&tm, "%Y-%m-%dT%H:%M:%S");
            // timegm reads the fields as UTC. A local-time conversion would shift the stored text
            // on machines in other zones and break the "+00:00" expectations below.
            return std::chrono::system_clock::from_time_t(timegm(&tm));
        });
        return add_note(index.db, session.string(), body, tag);
    }

    std::string side_file() { return TempDir::read_file(notes_file_path(project)); }

    BrowseIndex index;
    TempDir library{"library"};
    fs::path project;
};

TEST_F(Notes, BlankBodyIsRefusedAndBodyIsTrimmed) {
    try {
        // The body mixes ASCII whitespace with a no-break space, so trimming has to handle both
        // before the body counts as empty.
        add_note(index.db, (project / "a.rpp").string(), " \n\t\u00a0 ", std::nullopt);
        FAIL() << "a blank note was stored";
    } catch (const Error& e) {
        EXPECT_EQ(e.text(), "The note is empty");
    }
    // The refusal must also leave no row behind, not just throw.
    EXPECT_TRUE(session_notes(index.db, {(project / "a.rpp").string()}).empty());

    // An empty tag is passed on purpose: it comes back as an empty string and is not turned into
    // "no tag".
    Note note = add_note(index.db, (project / "a.rpp").string(), "  punch in at bar 9 \n", std::string());
    EXPECT_EQ(note.body, "punch in at bar 9");
    EXPECT_EQ(note.tag, std::string());
    EXPECT_GT(note.id, 0);
    // The first six characters are compared so that id stays the first key of the written note.
    EXPECT_EQ(json_compact(Json(note)).substr(0, 6), "{\"id\":");
}

TEST_F(Notes, AddingExportsTheSideFileInItsFormat) {
    // The later note is added first, so the expected text shows that entries are ordered by
    // creation time and not by insertion. Sessions are written relative to the project with
    // forward slashes, and a note without a tag gets no tag key at all.
    add_at("2026-03-02T10:00:00", project / "Sessions" / "01 Intro" / "Intro.rpp", "louder", "mix");
    add_at("2026-03-01T09:00:00", project / "Top.rpp", "first");
    EXPECT_EQ(side_file(), R"([
  {
    "session": "Top.rpp",
    "body": "first",
    "createdAt": "2026-03-01T09:00:00+00:00"
  },
  {
    "session": "Sessions/01 Intro/Intro.rpp",
    "body": "louder",
    "tag": "mix",
    "createdAt": "2026-03-02T10:00:00+00:00"
  }
])");
}

TEST_F(Notes, OutsideAndSiblingNotesTouchNoSideFile) {
    library.write_file("Night Two/.keep", "");
    // Neither session lies in the project: one is in its parent folder, the other in a
    // neighbouring folder. Adding them must not create the project's side file.
    add_at("2026-03-01T09:00:00", library / "Loose.rpp", "loose");
    add_at("2026-03-01T09:00:01", library / "Night Two" / "x.rpp", "sibling");
    EXPECT_FALSE(fs::exists(notes_file_path(project)));
    // The sibling shares the project's name as a prefix: not exported.
    add_at("2026-03-01T09:00:02", project / "in.rpp", "inside");
    // The index holds three notes by now, but only the one inside the project reaches the file.
    EXPECT_EQ(read_notes_file(project).size(), 1u);
    EXPECT_EQ(read_notes_file(project)[0].session, "in.rpp");
}

TEST_F(Notes, ExportLeavesAnUpToDateFileAlone) {
    add_at("2026-03-01T09:00:00", project / "a.rpp", "one");
    const auto before = fs::last_write_time(notes_file_path(project));
    const std::string content = side_file();
    // Gives a rewrite time to get a later modification stamp. Without the pause, a needless write
    // could land on the same stamp and go unnoticed.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    export_notes(index.db, project);
    export_notes(index.db, project.string() + "/");  // a trailing separator selects the same notes
    EXPECT_EQ(fs::last_write_time(notes_file_path(project)), before);
    EXPECT_EQ(side_file(), content);

    // A folder without notes gets no side file, not even one with an empty list.
    TempDir other("other");
    export_notes(index.db, other.path());
    EXPECT_FALSE(fs::exists(notes_file_path(other.path())));
}

TEST_F(Notes, NotesComeBackFromTheSideFileOnce) {
    add_at("2026-03-01T09:00:00", project / "a.rpp", "one", "mix");
    add_at("2026-03-01T09:00:01", project / "Sub" / "b.rpp", "two");

    // This index has never seen the notes, so everything it returns below came from the side file.
    // The second import finds both entries present and adds none.
    BrowseIndex fresh("fresh");
    EXPECT_EQ(import_project_notes(fresh.db, project), 2u);
    EXPECT_EQ(import_project_notes(fresh.db, project), 0u);
    auto notes = session_notes(fresh.db, {(project / "a.rpp").string(), (project / "Sub" / "b.rpp").string()});
    ASSERT_EQ(notes.size(), 2u);
    // Session notes come back newest first: "two" was written one second after "one".
    EXPECT_EQ(notes[0].body, "two");
    EXPECT_EQ(notes[1].body, "one");
    EXPECT_EQ(notes[1].tag, "mix");
    EXPECT_EQ(notes[1].created_at, "2026-03-01T09:00:00+00:00");
}

TEST_F(Notes, SideFileReadLeniently) {
    // A missing tag and a null tag both read as no tag, and the unknown key "extra" does not spoil
    // its entry.
    library.write_file("Night/.tolvane/notes.json", R"([
  {"session": "a.rpp", "body": "no tag", "createdAt": "2026-01-01T00:00:00+00:00", "extra": 1},
  {"session": "b.rpp", "body": "null tag", "tag": null, "createdAt": "2026-01-01T00:00:01+00:00"}
])");
    auto entries = read_notes_file(project);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].tag, std::nullopt);
    EXPECT_EQ(import_project_notes(index.db, project), 2u);

    // Rewritten by the next export without the tag key.
    add_at("2026-03-01T09:00:00", project / "c.rpp", "three");
    EXPECT_EQ(side_file().find("\"tag\""), std::string::npos);
    EXPECT_EQ(side_file().find("extra"), std::string::npos);

    // Covers text that does not parse, a top level that is not an array, an entry without
    // createdAt, a body of the wrong type and an entry that is not an object. Each reads as no
    // entries instead of throwing.
    for (const char* damaged : {"not json", "{}", R"([{"session": "a.rpp", "body": "x"}])",
                                R"([{"session": "a.rpp", "body": 3, "createdAt": "t"}])", "[1]"}) {
        library.write_file("Night/.tolvane/notes.json", damaged);
        EXPECT_TRUE(read_notes_file(project).empty()) << damaged;
    }
    // A damaged file is replaced by the index's notes on the next export.
    export_notes(index.db, project);
    // Three notes: the two imported from the first file and the one added for c.rpp. Damage to the
    // file does not reach the index.
    EXPECT_EQ(read_notes_file(project).size(), 3u);
}

TEST_F(Notes, AnEntryDifferingOnlyByTagIsNotInsertedAgain) {
    // The stored note and the entry agree on session, body and time. Only the tag differs, and
    // that does not make the entry a new note.
    add_at("2026-03-01T09:00:00", project / "a.rpp", "one", "mix");
    library.write_file(
        "Night/.tolvane/notes.json",
        R"([{"session": "a.rpp", "body": "one", "tag": "other", "createdAt": "2026-03-01T09:00:00+00:00"}])");
    EXPECT_EQ(import_project_notes(index.db, project), 0u);
}

TEST_F(Notes, EntriesLeavingTheProjectAreSkipped) {
    // The first four are refused: a leading climb, a climb that leaves the project only after
    // entering Sub, a drive letter, and a climb spelled with backslashes. The rooted one is taken
    // as relative and its doubled slash collapses, giving etc/ok.rpp under the project.
    library.write_file("Night/.tolvane/notes.json", R"([
  {"session": "../Other/x.rpp", "body": "climbs", "createdAt": "2026-01-01T00:00:00+00:00"},
  {"session": "Sub/../../y.rpp", "body": "climbs later", "createdAt": "2026-01-01T00:00:01+00:00"},
  {"session": "C:/Windows/z.rpp", "body": "drive", "createdAt": "2026-01-01T00:00:02+00:00"},
  {"session": "..\\..\\w.rpp", "body": "windows climb", "createdAt": "2026-01-01T00:00:03+00:00"},
  {"session": "/etc//ok.rpp", "body": "rooted text stays inside", "createdAt": "2026-01-01T00:00:04+00:00"},
  {"session": "Sub/fine.rpp", "body": "fine", "createdAt": "2026-01-01T00:00:05+00:00"}
])");
    EXPECT_EQ(import_project_notes(index.db, project), 2u);
    // Reads the table directly so that the full stored paths are compared, in the order of the
    // entries' times.
    auto stmt = index.db.prepare("SELECT session_path FROM notes ORDER BY created_at");
    std::vector<std::string> paths;
    while (stmt.step()) paths.push_back(stmt.column_text(0));
    EXPECT_EQ(paths, (std::vector<std::string>{(project / "etc" / "ok.rpp").string(),
                                               (project / "Sub" / "fine.rpp").string()}));
}

}  // namespace
}  // namespace tolvane

namespace tolvane {
namespace {

// The journal and the root walk reach the side file directly: nothing has
// to be installed first for either direction to work.
TEST_F(Notes, MovedNotesAndAFreshWalkKeepTheSideFileAndTheIndexInStep) {
    add_at("2026-03-01T09:00:00", project / "a.rpp", "one");
    // The note ends up listed under both the old and the new session, so this move leaves the
    // original in place and adds one at the destination.
    move_notes(index.db, {MoveOp{(project / "a.rpp").string(), (project / "Sub" / "b.rpp").string()}},
               NoteDirection::forward);
    std::vector<std::string> sessions;
    for (const auto& entry : read_notes_file(project)) sessions.push_back(entry.session);
    EXPECT_EQ(sessions, (std::vector<std::string>{"a.rpp", "Sub/b.rpp"}));

    BrowseIndex fresh("fresh");
    // No import is called here. The walk over the library alone has to find the project's side
    // file and load both notes into the empty index.
    index_root(fresh.db, library.path(), 1, walk_always_continues);
    const auto notes = session_notes(fresh.db, {(project / "a.rpp").string(), (project / "Sub" / "b.rpp").string()});
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].body, "one");
    EXPECT_EQ(notes[1].body, "one");
}

}  // namespace
}  // namespace tolvane
