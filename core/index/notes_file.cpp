/*
 * Copies a project's notes between the index's notes table and a JSON file in the project folder.
 * The table holds full session paths and the file relative ones, so relative_session cuts the
 * folder off on export and entry_session_path puts it back on import, and both refuse a path that
 * leaves the folder. Both directions start from read_notes_file and add what the other side lacks;
 * neither removes a note it has read, so one deleted on a single side can come back from the
 * other.
 */
#include "core/index/notes_file.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>

#include "base/diagnostics.h"
#include "base/error.h"
#include "base/json.h"
#include "base/text.h"
#include "core/files/atomic_write.h"
#include "core/files/paths.h"
#include "platform/path_rules.h"

namespace tolvane {

namespace fs = std::filesystem;

using platform::PathComponent;
using platform::PathRules;

namespace {

std::optional<NoteEntry> read_entry(const Json& item) {
    if (!item.is_object()) return std::nullopt;
    // Yields a pointer into `item` instead of a copy; a missing key and a value of another type
    // both give null.
    auto text = [&](const char* key) -> const Json* {
        auto it = item.find(key);
        return it != item.end() && it->is_string() ? &*it : nullptr;
    };
    const Json* session = text("session");
    const Json* body = text("body");
    const Json* created = text("createdAt");
    if (!session || !body || !created) return std::nullopt;
    NoteEntry entry{session->get<std::string>(), body->get<std::string>(), std::nullopt, created->get<std::string>()};
    // A missing tag and a null one both mean no tag, but a tag of another type refuses the entry.
    if (auto tag = item.find("tag"); tag != item.end() && !tag->is_null()) {
        if (!tag->is_string()) return std::nullopt;
        entry.tag = tag->get<std::string>();
    }
    return entry;
}

}  // namespace

// The tag only when there is one.
void to_json(Json& out, const NoteEntry& entry) {
    // The three required keys must stay those read_entry looks up, or an exported file would read
    // back as empty.
    out = Json::object();
    out["session"] = entry.session;
    out["body"] = entry.body;
    if (entry.tag) out["tag"] = *entry.tag;
    out["createdAt"] = entry.created_at;
}

namespace {

// `path` relative to `folder`, its names joined with "/"; none when it does
// not lie in the folder or would step out of it.
std::optional<std::string> relative_session(const std::vector<PathComponent>& folder, std::string_view path) {
    const auto rules = PathRules::native();
    const auto inner = rules.components(path);
    if (inner.size() < folder.size()) return std::nullopt;
    for (std::size_t i = 0; i < folder.size(); ++i) {
        if (inner[i].kind != folder[i].kind) return std::nullopt;
        // Whole components are compared, so "/p/ab" does not count as lying in "/p/a". For a root
        // only the kind matters, not its text.
        if (folder[i].kind != PathComponent::Kind::Root && inner[i].text != folder[i].text) return std::nullopt;
    }
    std::string relative;
    for (std::size_t i = folder.size(); i < inner.size(); ++i) {
        if (inner[i].kind != PathComponent::Kind::Name) return std::nullopt;
        if (!relative.empty()) relative += '/';
        relative += inner[i].text;
    }
    // Empty when `path` is the folder itself; entry_session_path turns that back into the folder.
    return relative;
}

// The session file an entry names, or none when its pieces would leave the
// project folder (a ".." step, a root or a drive in any piece).
std::optional<fs::path> entry_session_path(const fs::path& project_dir, std::string_view session) {
    fs::path path = project_dir;
    std::size_t start = 0;
    while (start <= session.size()) {
        std::size_t end = session.find('/', start);
        if (end == std::string_view::npos) end = session.size();
        const std::string_view piece = session.substr(start, end - start);
        // Empty pieces are skipped, so "a//b" reads as "a/b" and a leading "/" adds nothing. The
        // check must come before the append, because appending a rooted piece would replace the
        // path built so far.
        if (!piece.empty()) {
            if (!stays_inside_folder(piece)) return std::nullopt;
            path /= fs::path(std::string(piece));
        }
        start = end + 1;
    }
    return path;
}

// The tag counts here, while import compares path, body and time alone: a note that differs just
// in its tag is a new entry for export but a known one for import.
bool same_entry(const NoteEntry& a, const NoteEntry& b) { return a == b; }

}  // namespace

fs::path notes_file_path(const fs::path& project_dir) { return project_dir / ".tolvane" / "notes.json"; }

std::vector<NoteEntry> read_notes_file(const fs::path& project_dir) {
    std::ifstream in(notes_file_path(project_dir), std::ios::binary);
    if (!in) return {};
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) return {};
    // With exceptions off, broken JSON gives a discarded value, which the array test below turns
    // away.
    const Json document = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (!document.is_array()) return {};
    std::vector<NoteEntry> entries;
    entries.reserve(document.size());
    for (const auto& item : document) {
        auto entry = read_entry(item);
        // All or nothing: one bad entry makes the whole file read as empty, not as a partial list.
        if (!entry) return {};
        entries.push_back(std::move(*entry));
    }
    return entries;
}

void export_notes(Database& db, const fs::path& project_dir) {
    std::vector<NoteEntry> entries = read_notes_file(project_dir);
    const std::size_t known = entries.size();

    const std::string folder_text = path_to_text(project_dir);
    const std::string prefix = sql_prefix_for(project_dir);
    const auto folder_components = PathRules::native().components(folder_text);

    auto stmt = db.prepare(
        "SELECT id, session_path, body, tag, created_at FROM notes "
        "WHERE session_path = ?1 OR substr(session_path, 1, ?3) = ?2");
    // SQLite's substr() counts characters, not bytes: "/é/" has 4 bytes but a length of 3, and the
    // byte count would make the comparison miss.
    stmt.bind(1, folder_text).bind(2, prefix).bind(3, static_cast<std::int64_t>(utf8_length(prefix)));
    while (stmt.step()) {
        auto relative = relative_session(folder_components, stmt.column_text(1));
        if (!relative) continue;
        NoteEntry entry{std::move(*relative), stmt.column_text(2), stmt.column_optional_text(3), stmt.column_text(4)};
        // Entries added by this loop are searched too, so two equal notes in the index give one
        // entry in the file.
        const bool present =
            std::any_of(entries.begin(), entries.end(), [&](const NoteEntry& e) { return same_entry(e, entry); });
        if (!present) entries.push_back(std::move(entry));
    }

    std::error_code ec;
    const bool file_exists = fs::exists(notes_file_path(project_dir), ec);
    // The list only grows after `known` is taken, so an equal size means nothing was missing.
    // Without a file `known` is 0, and the next test keeps an empty file from being created.
    if (entries.size() == known && file_exists) return;
    if (entries.empty()) return;

    // Times are compared as text; with equal times, entries already in the file stay ahead of new
    // ones.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const NoteEntry& a, const NoteEntry& b) { return a.created_at < b.created_at; });
    fs::create_directories(project_dir / ".tolvane", ec);
    if (ec) throw Error::system(ec);
    write_atomic(notes_file_path(project_dir), json_pretty(Json(entries)));
}

std::uint64_t import_project_notes(Database& db, const fs::path& project_dir) {
    const std::vector<NoteEntry> entries = read_notes_file(project_dir);
    std::uint64_t inserted = 0;
    for (const auto& entry : entries) {
        auto session = entry_session_path(project_dir, entry.session);
        if (!session) {
            diagnose("skipping a note in {}: its session \"{}\" lies outside the project",
                     path_to_text(notes_file_path(project_dir)), entry.session);
            continue;
        }
        const std::string session_path = path_to_text(*session);
        {
            // The lookup also sees rows inserted earlier in this loop, so an entry that stands
            // twice in the file is inserted once. The block ends its use before the insert
            // statement is fetched.
            auto find = db.cached("SELECT id FROM notes WHERE session_path = ?1 AND body = ?2 AND created_at = ?3");
            find->bind(1, session_path).bind(2, entry.body).bind(3, entry.created_at);
            if (find->step()) continue;
        }
        auto insert = db.cached("INSERT INTO notes(session_path, body, tag, created_at) VALUES (?1, ?2, ?3, ?4)");
        insert->bind(1, session_path).bind(2, entry.body).bind(3, entry.tag).bind(4, entry.created_at);
        insert->run();
        ++inserted;
    }
    return inserted;
}

}  // namespace tolvane
