/*
 * Decodes filing requests strictly, then lists, files or ignores inbox items and keeps the list of
 * inbox folders. Decoding finishes before any database or file work, so one bad request stops the
 * batch before it begins. The folder list is read from the settings each time it is needed, so a
 * change applies to the next command. Commands that change something announce it only after the
 * work has succeeded.
 */
#include "app/commands/inbox_commands.h"

#include <filesystem>

#include <fmt/format.h>

#include "app/app.h"
#include "base/clock.h"
#include "core/events.h"
#include "core/files/paths.h"
#include "core/inbox/inbox_filing.h"
#include "core/inbox/inbox_folders.h"
#include "core/inbox/inbox_listing.h"
#include "core/index/projects.h"
#include "core/journal/recovery.h"

namespace tolvane {

namespace fs = std::filesystem;

namespace {

// Numbers and null are refused, not converted, so a wrong type is reported with a description of
// the value that came.
std::string text_value(const Json& value) {
    if (!value.is_string()) throw Error(fmt::format("invalid type: {}, expected a string", describe_json_value(value)));
    return value.get<std::string>();
}

// {"path","projectId","subfolder"}, or the three texts in that order.
FileRequest read_file_request(const Json& value) {
    if (value.is_array()) {
        // The length must match exactly: an array of two texts fails with "invalid length 2" and
        // does not get an empty subfolder.
        if (value.size() != 3) {
            throw Error(fmt::format("invalid length {}, expected a path, a project id and a subfolder", value.size()));
        }
        return FileRequest{text_value(value[0]), text_value(value[1]), text_value(value[2])};
    }
    if (!value.is_object()) {
        throw Error(fmt::format("invalid type: {}, expected a file request", describe_json_value(value)));
    }
    // A key that is absent and a key that holds null fail differently: the first as a missing
    // field, the second in text_value as a wrong type.
    auto field = [&](const char* key) {
        if (!value.contains(key)) throw Error(fmt::format("missing field `{}`", key));
        return text_value(value.at(key));
    };
    // Braced initialisers run left to right, so with several bad fields the error names the first
    // in this order. Other keys in the object are ignored.
    return FileRequest{field("path"), field("projectId"), field("subfolder")};
}

std::vector<FileRequest> read_file_requests(const Json& value) {
    if (!value.is_array())
        throw Error(fmt::format("invalid type: {}, expected a sequence", describe_json_value(value)));
    std::vector<FileRequest> requests;
    requests.reserve(value.size());
    // The first bad item throws and the requests read so far are dropped.
    for (const auto& item : value) requests.push_back(read_file_request(item));
    return requests;
}

FilingMode read_filing_mode(const Json& value) {
    const std::string text = text_value(value);
    const auto mode = filing_mode_from_text(text);
    if (!mode) throw Error(fmt::format("unknown variant `{}`, expected `move` or `copy`", text));
    return *mode;
}

// Goes through state.db and not the pool, so a caller may hold a pooled connection while calling
// it.
std::vector<fs::path> inbox_folders_of(AppState& state) {
    return state.db.with([](Database& db) { return inbox_folders_setting(db); });
}

Json inbox_items_command(const AppHandle& app, const CommandArgs&) {
    AppState& state = app->state();
    // A listing reads many rows: it keeps a connection of its own.
    Database db = open_index_db(state.db_path);
    const std::vector<fs::path> folders = inbox_folders_of(state);
    const IndexedProjects projects = load_projects(db);
    return list_inbox_items(db, folders, projects, unix_seconds());
}

Json inbox_file_command(const AppHandle& app, const CommandArgs& args) {
    const auto requests = args.record<std::vector<FileRequest>>("items", read_file_requests);
    const FilingMode mode = args.record<FilingMode>("mode", read_filing_mode);
    AppState& state = app->state();
    FilingResult result;
    {
        PooledConnection db = take_pooled_connection(state);
        // Marks the program busy while files are moved or copied. The guard ends with this scope,
        // also when filing throws, and before the events go out.
        BusyGuard busy(state);
        result = file_from_inbox(*db, journal_backups_dir(state.data_dir), inbox_folders_of(state), requests, mode);
    }
    emit_all_ignoring_failure(*app, events::kInboxChanged, nullptr);
    // Filing can change project folders as well as the inbox, so both kinds of view are told.
    emit_all_ignoring_failure(*app, events::kIndexChanged, nullptr);
    return result;
}

Json inbox_get_folders_command(const AppHandle& app, const CommandArgs&) {
    Json answer = Json::array();
    for (const auto& folder : inbox_folders_of(app->state())) answer.push_back(path_to_text(folder));
    return answer;
}

Json inbox_set_folders_command(const AppHandle& app, const CommandArgs& args) {
    const std::vector<std::string> folders = args.path_list("folders");
    // Stored before the watcher restarts, so whatever the restart reads from the settings is
    // already the new list. If storing throws, the running watcher is left alone.
    app->state().db.with([&](Database& db) { store_inbox_folders(db, folders); });
    app->services().restart_watcher(app);
    emit_all_ignoring_failure(*app, events::kInboxChanged, nullptr);
    return nullptr;
}

Json inbox_ignore_command(const AppHandle& app, const CommandArgs& args) {
    const std::vector<std::string> paths = args.path_list("paths");
    app->state().db.with([&](Database& db) { ignore_inbox_items(db, paths); });
    emit_all_ignoring_failure(*app, events::kInboxChanged, nullptr);
    return nullptr;
}

}  // namespace

void register_inbox_commands(CommandTable& table) {
    table.add("inbox_items", inbox_items_command);
    table.add("inbox_file", inbox_file_command);
    table.add("inbox_get_folders", inbox_get_folders_command);
    table.add("inbox_set_folders", inbox_set_folders_command);
    table.add("inbox_ignore", inbox_ignore_command);
}

}  // namespace tolvane
