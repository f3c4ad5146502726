/*
 * Gives a test a temporary folder with an index database and a library beside it, plus helpers to
 * register roots and read rows back. The helpers query the database on each call, so a result
 * shows the index as it was at that moment.
 */
#pragma once
// An index and a library folder of their own, for the scanning tests.

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "core/index/database.h"
#include "core/index/projects.h"
#include "core/index/roots.h"
#include "core/index/sessions.h"
#include "tests/fixtures/index_rows.h"
#include "tests/fixtures/library_builder.h"
#include "tests/fixtures/temp_dir.h"

namespace tolvane::testing {

class ScanFixture {
public:
    explicit ScanFixture(std::string_view tag = "scan")
        : dir(tag), index_path(dir / "data" / "index.sqlite"), db(open_index_db(index_path)), lib(dir / "lib") {}

    std::filesystem::path root() const { return lib.root(); }
    // Full path text of a library entry, the form in which session rows are keyed.
    std::string text(const std::filesystem::path& relative) const { return (lib.root() / relative).string(); }

    Root add_root(const std::filesystem::path& path, std::string_view kind = kRootKindLibrary) {
        return upsert_root(db, path.string(), kind);
    }

    std::map<std::string, SessionRow> sessions() { return session_rows(db); }

    // Project folder path to its id.
    std::map<std::string, std::string> projects() { return project_ids(db); }

    std::optional<std::string> project_id_at(const std::filesystem::path& folder) {
        auto all = projects();
        auto it = all.find(folder.string());
        if (it == all.end()) return std::nullopt;
        return it->second;
    }

    // Declared first because the members below are built from it; being destroyed last, it
    // outlasts the open database.
    TempDir dir;
    std::filesystem::path index_path;
    Database db;
    LibraryBuilder lib;
};

}  // namespace tolvane::testing
