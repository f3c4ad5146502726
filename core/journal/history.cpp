#include "core/journal/history.h"

#include <fstream>
#include <iterator>
#include <system_error>

#include "base/diagnostics.h"
#include "base/error.h"
#include "base/text.h"
#include "core/files/atomic_write.h"
#include "core/files/paths.h"
#include "core/journal/daw_backups.h"
#include "core/journal/snapshots.h"
#include "core/model/daw.h"
#include "core/model/version.h"
#include "core/parse/rpp_line.h"
#include "platform/path_rules.h"

namespace tolvane {

namespace fs = std::filesystem;

namespace {

constexpr const char* kLogicBackupMessage =
    "Logic keeps these inside the project. Open it in Logic and use File \u203a Revert to.";

bool exists_itself(const fs::path& path) {
    std::error_code ec;
    static_cast<void>(fs::symlink_status(path, ec));
    return !ec;
}

fs::path folder_or_dot(const fs::path& path) {
    const auto parent = parent_folder(path);
    return parent && !parent->empty() ? *parent : fs::path(".");
}

// A snapshot of this system lies in the history root, or in the history
// folder of a project's marker folder.
bool is_own_snapshot(const fs::path& item, const fs::path& history_root) {
    if (path_is_within(item, history_root)) return true;
    const std::string marker = std::string(".tolvane") + static_cast<char>(fs::path::preferred_separator) + "history";
    return path_to_text(item).find(marker) != std::string::npos;
}

std::string read_utf8(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw Error::from_errno(errno);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw Error::from_errno(errno);
    if (!is_valid_utf8(bytes)) throw Error("stream did not contain valid UTF-8");
    return bytes;
}

// The length of the leading white space of `text`.
std::size_t leading_white_space(std::string_view text) {
    const std::string_view trimmed = trim_unicode(text);
    if (trimmed.empty()) return text.size();
    return static_cast<std::size_t>(trimmed.data() - text.data());
}

std::optional<std::string> rewritten_file_line(std::string_view body, const fs::path& old_folder,
                                               const fs::path& new_folder) {
    const std::size_t indent = leading_white_space(body);
    const std::string_view content = body.substr(indent);
    if (content.size() <= 4 || content.substr(0, 5) != "FILE ") return std::nullopt;
    const auto tokens = split_rpp_line(content);
    if (tokens.size() < 2) return std::nullopt;
    // A path written on Windows ("C:\Audio\kick.wav") is absolute too, and
    // never to be resolved against a folder here.
    if (platform::PathRules::for_text(tokens[1]).is_absolute(tokens[1])) return std::nullopt;
    const fs::path media(tokens[1]);
    if (exists_itself(new_folder / media)) return std::nullopt;
    const fs::path found = normalize_path(old_folder / media);
    if (!exists_itself(found)) return std::nullopt;
    const fs::path base = normalize_path(new_folder);
    const fs::path moved = path_is_within(found, base) ? found.lexically_relative(base) : found;
    const std::string moved_text = path_to_text(moved);
    if (moved_text.find('"') != std::string::npos && moved_text.find('\'') != std::string::npos &&
        moved_text.find('`') != std::string::npos) {
        return std::nullopt;
    }
    std::string line(body.substr(0, indent));
    line += "FILE ";
    line += rpp_quote(moved_text);
    for (std::size_t i = 2; i < tokens.size(); ++i) {
        line += ' ';
        line += rpp_quote(tokens[i]);
    }
    return line;
}

}  // namespace

fs::path history_root_of(const fs::path& data_dir) { return data_dir / "history"; }

std::vector<HistoryEntry> history_list(const fs::path& session, const fs::path& history_root) {
    auto entries = list_snapshots(session, history_root);
    auto backups = list_daw_backups(session);
    entries.insert(entries.end(), std::make_move_iterator(backups.begin()), std::make_move_iterator(backups.end()));
    sort_newest_first(entries);
    return entries;
}

std::string rewrite_rpp_file_lines(std::string_view text, const fs::path& old_folder, const fs::path& new_folder,
                                   std::size_t& changed) {
    std::string out;
    out.reserve(text.size());
    changed = 0;
    while (!text.empty()) {
        const auto lf = text.find('\n');
        const std::string_view line = lf == std::string_view::npos ? text : text.substr(0, lf + 1);
        text.remove_prefix(line.size());
        std::size_t body_len = line.size();
        while (body_len > 0 && (line[body_len - 1] == '\n' || line[body_len - 1] == '\r')) --body_len;
        const auto rewritten = rewritten_file_line(line.substr(0, body_len), old_folder, new_folder);
        if (!rewritten) {
            out += line;
            continue;
        }
        out += *rewritten;
        out += line.substr(body_len);
        ++changed;
    }
    return out;
}

fs::path history_restore(const fs::path& snapshot, const fs::path& session, const fs::path& history_root,
                         const ReindexPath& reindex) {
    const bool own = is_own_snapshot(snapshot, history_root);
    std::error_code ec;
    if (!own && fs::is_directory(snapshot, ec)) throw Error(kLogicBackupMessage);

    const fs::path copy = next_version_path(snapshot, session);

    const bool reaper = daw_from_extension(session) == DawKind::Reaper;
    const fs::path old_folder = folder_or_dot(snapshot);
    const fs::path new_folder = folder_or_dot(session);
    if (!own && reaper && old_folder != new_folder) {
        const std::string text = read_utf8(copy);
        std::size_t changed = 0;
        const std::string repaired = rewrite_rpp_file_lines(text, old_folder, new_folder, changed);
        if (changed > 0) write_atomic(copy, repaired);
    }
    // The copy stands either way; the next scan indexes it.
    if (reindex) ignore_failure("indexing the restored copy", [&] { reindex(copy); });
    return copy;
}

}  // namespace tolvane
