#pragma once
// Project rows, notes on sessions and the record of what became of inbox files.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json_fwd.h"
#include "core/index/database.h"
#include "core/model/project_meta.h"

namespace tolvane {

// Stores the project found at `path` with the scan's stamp (a newer stamp
// the row holds stays). A row of another id at the same folder is replaced;
// a known id at a new folder moves there.
void upsert_project(Database& db, std::string_view path, const ProjectMeta& meta, std::int64_t stamp);
// Removes the folder's row, if any; its sessions and notes stay.
void delete_project(Database& db, std::string_view path);
// (folder path, record); none for an unknown id. A record that does not
// read is an Error with the reader's message.
std::optional<std::pair<std::string, ProjectMeta>> project_by_id(Database& db, std::string_view id);
// Every project in the table's own order; rows whose record does not read
// are left out.
std::vector<std::pair<std::string, ProjectMeta>> load_projects(Database& db);

struct Note {
    std::int64_t id = 0;
    std::string session_path;
    std::string body;
    std::optional<std::string> tag;
    std::string created_at;  // RFC 3339

    bool operator==(const Note&) const = default;
};

// The notes of all given session files merged, newest first; notes with the
// same time keep the order of the paths given.
std::vector<Note> notes_for_session(Database& db, const std::vector<std::string>& session_paths);
// {"id", "sessionPath", "body", "tag", "createdAt"}
void to_json(Json& out, const Note& note);

inline constexpr std::string_view kInboxFiled = "filed";
inline constexpr std::string_view kInboxIgnored = "ignored";

// Records `status` ("filed" or "ignored") for an inbox file, stamped with
// the current time; a path already recorded is overwritten.
void upsert_inbox_item(Database& db, std::string_view path, std::string_view status,
                       const std::optional<std::string>& project_id, const std::optional<std::string>& filed_to);

// After a filing was undone: forgets that the file was filed to `filed_to`
// (from `path` when known; a copy names only where it went), so the inbox
// lists it again. A row that says anything else stays.
void forget_inbox_filing(Database& db, const std::optional<std::string>& path, std::string_view filed_to);

}  // namespace tolvane
