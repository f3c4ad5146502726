/*
 * Files inbox items into project folders as one journal batch. file_from_inbox opens the journal,
 * runs file_one for each request and commits at the end. file_one does its checks first, then
 * picks a free name, copies or moves through the journal and records the item in the database. A
 * failing request becomes an error text and the rest go on.
 */
#include "core/inbox/inbox_filing.h"

#include <system_error>

#include <fmt/format.h>

#include "base/error.h"
#include "base/json.h"
#include "core/browse/import_files.h"
#include "core/files/paths.h"
#include "core/index/projects.h"
#include "core/journal/file_ops.h"
#include "core/journal/journal.h"
#include "platform/path_rules.h"

namespace tolvane {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kInvalidFolder = "Invalid folder. Choose a folder inside the project.";

// Refuses a subfolder that could lead anywhere but below the project
// folder, read with the rules of both families of systems: "C:x", "\\x",
// "/x" and any "..".
void require_relative_subfolder(std::string_view subfolder) {
    // Stricter than a search for parent steps: a name such as "a..b" is refused too.
    if (subfolder.find("..") != std::string_view::npos) throw Error(std::string(kInvalidFolder));
    if (platform::PathRules::native().has_root(subfolder)) throw Error(std::string(kInvalidFolder));
    // Windows rules are applied on each platform, so "C:x", a plain name on Linux, is refused
    // there as well.
    for (const auto& component : platform::PathRules::windows().components(subfolder)) {
        using Kind = platform::PathComponent::Kind;
        if (component.kind == Kind::Prefix || component.kind == Kind::Root || component.kind == Kind::Parent) {
            throw Error(std::string(kInvalidFolder));
        }
    }
}

// Filing moves only what the inbox offers: a regular file (not a link)
// whose real folder lies inside one of the inbox folders.
void require_inbox_file(const fs::path& source, const std::vector<fs::path>& inbox_folders) {
    std::error_code ec;
    // The error code needs no check, since a failed status is not a regular file. symlink_status
    // doesn't follow the link, so a link is refused even when it leads to a regular file.
    if (!fs::is_regular_file(fs::symlink_status(source, ec))) {
        throw Error("This file is gone or isn't a plain file. Refresh the inbox and choose it again.");
    }
    // Resolving the folder means a file reached through a linked folder is judged by where it
    // really lies.
    const fs::path folder = fs::canonical(source.parent_path(), ec);
    if (!ec) {
        for (const auto& inbox : inbox_folders) {
            std::error_code inbox_ec;
            const fs::path real_inbox = fs::canonical(inbox, inbox_ec);
            // Both sides are resolved, so a linked inbox folder still matches. An inbox that can't
            // be resolved is skipped, and files in its subfolders count as inside.
            if (!inbox_ec && path_is_within(folder, real_inbox)) return;
        }
    }
    throw Error("Only files in the inbox folders can be filed. Add the file's folder to the inbox folders first.");
}

bool something_at(const fs::path& path) {
    std::error_code ec;
    // Looks at the name itself, so a dangling link counts as taken.
    return fs::exists(fs::symlink_status(path, ec));
}

fs::path free_target(const fs::path& folder, const fs::path& name) {
    fs::path target = folder / name;
    for (unsigned number = 2; something_at(target); ++number) {
        // Each number is applied to the original name, so numbers don't pile up; the first one
        // tried is 2.
        target = folder / numbered_file_name(name.native(), number);
    }
    return target;
}

fs::path file_one(Database& db, Journal& journal, const std::vector<fs::path>& inbox_folders,
                  const FileRequest& request, FilingMode mode) {
    const auto project = project_by_id(db, request.project_id);
    if (!project) throw Error("Project not found");
    require_relative_subfolder(request.subfolder);
    const fs::path project_dir(project->first);
    const fs::path destination = project_dir / fs::path(request.subfolder);
    // A second check on the joined path. An empty subfolder passes and means the project folder
    // itself.
    if (!path_is_within(destination, project_dir)) throw Error(std::string(kInvalidFolder));
    const fs::path source(request.path);
    const auto name = file_name_of(source);
    if (!name) throw Error("No file name");
    require_inbox_file(source, inbox_folders);

    const fs::path target = free_target(destination, *name);
    if (mode == FilingMode::Copy) {
        journal_copy(journal, source, target);
    } else {
        journal_move(journal, source, target);
    }
    // Recorded after the copy or move, so one that throws doesn't mark the item as filed. The key
    // is the source path, even when the file has moved away.
    upsert_inbox_item(db, path_to_text(source), kInboxFiled, request.project_id, path_to_text(target));
    return target;
}

}  // namespace

std::optional<FilingMode> filing_mode_from_text(std::string_view text) {
    // The match is exact: "Move" gives none.
    if (text == "move") return FilingMode::Move;
    if (text == "copy") return FilingMode::Copy;
    return std::nullopt;
}

void to_json(Json& j, const FilingResult& result) {
    j = Json::object();
    j["batchId"] = json_or_null(result.batch_id);
    j["filed"] = result.filed;
    j["errors"] = result.errors;
}

FilingResult file_from_inbox(Database& db, const fs::path& journal_backups, const std::vector<fs::path>& inbox_folders,
                             const std::vector<FileRequest>& requests, FilingMode mode) {
    Journal journal = journal_begin(fmt::format("File {} from the inbox", requests.size()), journal_backups);
    FilingResult result;
    for (const auto& request : requests) {
        // The lists don't line up with the requests: with three requests and one failure, filed
        // has two entries and errors one.
        try {
            result.filed.push_back(path_to_text(file_one(db, journal, inbox_folders, request, mode)));
        } catch (...) {
            const auto name = file_name_of(fs::path(request.path));
            result.errors.push_back(
                fmt::format("{}: {}", name ? path_to_text(*name) : std::string(), current_error().text()));
        }
    }
    // Commits after failures too, so the operations that did succeed are part of the batch.
    result.batch_id = journal_commit(db, std::move(journal));
    return result;
}

void ignore_inbox_items(Database& db, const std::vector<std::string>& paths) {
    // Stores a state without project or target; the file on disk is not touched here.
    for (const auto& path : paths) upsert_inbox_item(db, path, kInboxIgnored, std::nullopt, std::nullopt);
}

}  // namespace tolvane
