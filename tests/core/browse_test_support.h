#pragma once
// Small builders for the browsing tests: an index in a temporary folder,
// project records and session rows.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/index/database.h"
#include "core/index/projects.h"
#include "core/index/sessions.h"
#include "core/model/version.h"
#include "tests/fixtures/temp_dir.h"

namespace tolvane::testing {

inline ProjectMeta browse_meta(const std::string& id, const std::string& name, const std::string& client = "Aster") {
    ProjectMeta meta;
    meta.id = id;
    meta.name = name;
    meta.client = client;
    meta.category = "Music";
    meta.template_id = "music-album";
    meta.unit_label = "Track";
    meta.sessions_folder = "Sessions";
    meta.stages = {"Writing", "Mixing", "Approved"};
    meta.created_at = "2026-01-01T00:00:00+00:00";
    return meta;
}

inline Unit browse_unit(const std::string& number, const std::string& name, const std::string& stage) {
    return Unit{number, name, stage, number + " " + name};
}

// A row as the walk would build it for `path`.
inline SessionRow browse_row(const std::filesystem::path& path, const std::string& daw, std::int64_t modified,
                             std::optional<std::string> project_id = std::nullopt,
                             std::optional<std::string> unit_folder = std::nullopt) {
    SessionRow row;
    row.path = path.string();
    row.daw = daw;
    row.name = path.filename().string();
    VersionSplit split = split_version(path.stem().string());
    row.base_name = split.base;
    row.version = split.version;
    row.dir = path.parent_path().string();
    row.size = 100;
    row.modified = modified;
    row.project_id = std::move(project_id);
    row.unit_folder = std::move(unit_folder);
    return row;
}

// An index of its own in a temporary folder.
class BrowseIndex {
public:
    explicit BrowseIndex(std::string_view tag = "browse") : dir(tag), db(open_index_db(dir / "index.sqlite")) {}

    void add(const SessionRow& row) { upsert_session(db, row, 1); }
    // Puts a new, empty index file where the index was.
    void replace_with_new_file() {
        db = Database(nullptr);
        for (const char* file : {"index.sqlite", "index.sqlite-wal", "index.sqlite-shm"}) {
            std::filesystem::remove(dir / file);
        }
        db = open_index_db(dir / "index.sqlite");
    }
    void add(const std::string& path, const ProjectMeta& meta) { upsert_project(db, path, meta, 1); }

    TempDir dir;
    Database db;
};

}  // namespace tolvane::testing
