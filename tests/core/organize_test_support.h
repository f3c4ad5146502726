#pragma once
// A library on disk with its index, for the organize and media tests: a
// "library" root and an "index" root inside one folder whose whole tree can
// be fingerprinted, the index and journal backups beside it, and a trash of
// its own.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "core/index/database.h"
#include "core/index/roots.h"
#include "core/index/sessions.h"
#include "core/journal/recovery.h"
#include "core/journal/undo.h"
#include "core/media/media_cache.h"
#include "core/organize/organize_apply.h"
#include "core/scan/scan_runs.h"
#include "tests/core/journal_test_support.h"
#include "tests/fixtures/library_builder.h"
#include "tests/fixtures/session_files.h"

namespace tolvane::testing {

class OrganizeLibrary {
public:
    explicit OrganizeLibrary(std::string_view tag = "organize")
        : dir(tag),
          trash(dir / "trash"),
          data(dir.make_dir("data")),
          db_path(data / "index.sqlite"),
          db(open_index_db(db_path)),
          disk(dir.make_dir("disk")),
          library(dir.make_dir("disk/Library")),
          index_root(dir.make_dir("disk/Index")) {
        upsert_root(db, library.string(), kRootKindLibrary);
        upsert_root(db, index_root.string(), kRootKindIndex);
    }

    // A file below disk/, folders made as needed.
    std::filesystem::path file(const std::filesystem::path& relative, std::string_view content = "") {
        return dir.write_file(std::filesystem::path("disk") / relative, content);
    }
    // A REAPER session below disk/ naming these media (each as written).
    std::filesystem::path reaper(const std::filesystem::path& relative, const std::vector<std::string>& media = {},
                                 const std::string& record_path = "") {
        return file(relative, reaper_project_with_media(media, record_path));
    }

    void scan() { index_every_root(db, unix_seconds()); }

    // Every entry below disk/ with its content: equal fingerprints are equal trees.
    std::map<std::string, std::string> fingerprint() const { return tree_fingerprint(disk); }

    OrganizeApplyEnvironment environment(LiveState live = {}) {
        OrganizeApplyEnvironment env;
        env.db_path = db_path;
        env.templates_dir = data / "templates";
        env.backups_dir = journal_backups_dir(data);
        env.live = [live] { return live; };
        env.media_cache = &media_cache;
        env.library_root = [this]() -> std::optional<std::filesystem::path> {
            for (const auto& root : load_roots(db)) {
                if (root.kind == kRootKindLibrary) return std::filesystem::path(root.path);
            }
            return std::nullopt;
        };
        return env;
    }

    // Undoes a committed batch; throws what the undo throws.
    void undo(const std::string& batch_id) {
        undo_batch(running_undos, db_path, journal_backups_dir(data), batch_id, nullptr);
    }

    TempDir dir;
    FolderTrash trash;
    RunningUndos running_undos;
    std::filesystem::path data;
    std::filesystem::path db_path;
    Database db;
    std::filesystem::path disk;
    std::filesystem::path library;
    std::filesystem::path index_root;
    MediaCache media_cache;
};

}  // namespace tolvane::testing
