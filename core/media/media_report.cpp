/*
 * Works out which media files a set of REAPER sessions references, where they lie and whether they
 * may be moved. The session texts are scanned for FILE references, which are resolved against
 * their session's folder and merged by key; the media index then tells which other sessions use a
 * file, and the root folders limit what is movable. The first session sets the project folder and
 * the media folder, so the order of the list matters. Callers that already hold the texts pass
 * them in directly, others have them read here, and both get the same report. Helpers find a
 * session's versions and the roots in the database.
 */
#include "core/media/media_report.h"

#include <array>
#include <map>
#include <system_error>
#include <unordered_set>

#include <fmt/format.h>

#include "base/diagnostics.h"
#include "base/error.h"
#include "base/json.h"
#include "base/text.h"
#include "core/files/paths.h"
#include "core/index/roots.h"
#include "core/index/sessions.h"
#include "core/media/media_paths.h"
#include "core/model/daw.h"
#include "core/model/version.h"
#include "core/parse/file_bytes.h"
#include "core/parse/media_ref.h"
#include "core/parse/rpp_file_lines.h"
#include "core/parse/rpp_line.h"

namespace tolvane {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kRecordPathKeyword = "RECORD_PATH";

// Folders whose files belong to a sample library, a plug-in or a program,
// compared with a lower-cased component as a whole.
constexpr auto kProtectedWords = std::to_array<std::string_view>({
    "vst",
    "kits",
    "vst3",
    "loops",
    "splice",
    "sounds",
    "samples",
    "kontakt",
    "library",
    "presets",
    "plugins",
    "spitfire",
    "plug-ins",
    "one shots",
    "drum kits",
    "libraries",
    "components",
    "sample packs",
    "applications",
    "program files",
    "sample library",
    "impulse responses",
    "native instruments",
});
// Any longer folder name ending so ("My Samples", "Studio Library").
constexpr auto kProtectedEndings = std::to_array<std::string_view>({" samples", " library"});

// The recording folder named by the first RECORD_PATH line whose first path
// is relative and not empty.
std::string record_path_of(std::string_view text) {
    // Takes one line per turn off the front of the text; a last line without a line feed takes all
    // that is left. A line such as RECORD_PATH Audio gives "Audio", while an empty or absolute
    // first path is passed over and the search goes on. When no line qualifies, the default media
    // folder is used.
    while (!text.empty()) {
        const auto lf = text.find('\n');
        std::string_view line = lf == std::string_view::npos ? text : text.substr(0, lf);
        text.remove_prefix(lf == std::string_view::npos ? text.size() : lf + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const std::string_view trimmed = trim_unicode(line);
        if (!trimmed.starts_with(kRecordPathKeyword)) continue;
        const auto tokens = split_rpp_line(trimmed);
        if (tokens.size() < 2 || tokens[1].empty() || is_absolute_path_text(tokens[1])) continue;
        return tokens[1];
    }
    return std::string(kDefaultMediaDir);
}

// Puts the session's path into the error of a failed read, which would otherwise not say which
// session of the list it concerns.
std::string read_session_text(const fs::path& session) {
    return with_context(fmt::format("reading {}", path_to_text(session)),
                        [&] { return read_utf8_text(session).take(); });
}

}  // namespace

// Expects a name already in lower case; the words are not matched otherwise. The endings begin
// with a space, so "my samples" is protected but "mysamples" is not.
bool is_protected_component(std::string_view lower) {
    for (const auto word : kProtectedWords) {
        if (lower == word) return true;
    }
    for (const auto ending : kProtectedEndings) {
        if (lower.ends_with(ending)) return true;
    }
    return false;
}

// A file is movable only when it lies below a root, no component below that root is protected, and
// no session with unknown media sits in a folder around it.
bool media_movable(const fs::path& resolved, const std::string& key, const SessionMediaIndex& index,
                   const std::vector<fs::path>& roots) {
    // Normalised first: "Index/Song/../../Elsewhere/x.wav" begins with the
    // root's components as written but lies outside it.
    const fs::path normal = normalize_path(resolved);
    std::optional<fs::path> below;
    for (const auto& root : roots) {
        // The first root that holds the file decides, and only the components below it are tested
        // later, the file's own name included. For the root /Music, "/Music/Drum Kits/kick.wav" is
        // tested as "Drum Kits" and "kick.wav", and the first of them protects it.
        below = below_as_written(normal, normalize_path(root));
        if (below) break;
    }
    if (!below) return false;
    for (const auto& component : *below) {
        if (component == "..") return false;
        if (is_protected_component(unicode_lower(path_to_text(component)))) return false;
    }
    // A session whose media could not be read may use the file without the index knowing, so files
    // in or below its folder stay put.
    return !index.under_unknown_folder(key);
}

// texts[i] must be the text of sessions[i], so both lists need the same length and order.
MediaReport media_report_of_texts(const std::vector<fs::path>& sessions, const std::vector<std::string>& texts,
                                  const SessionMediaIndex& index, const std::vector<fs::path>& roots) {
    if (sessions.empty()) throw Error("No session given");
    MediaReport report;
    const fs::path project_dir = session_folder(sessions.front());
    const std::string project_key = media_key(project_dir);
    std::unordered_set<std::string> own_keys;
    std::unordered_set<std::string> own_texts;  // the common case, told apart without a key
    for (const auto& session : sessions) {
        report.sessions.push_back(path_to_text(session));
        own_texts.insert(report.sessions.back());
        own_keys.insert(media_key(session));
    }
    report.project_dir = path_to_text(project_dir);
    report.media_dir = record_path_of(texts.front());

    // Ordered by key, component-wise; the first reference met wins.
    std::map<std::string, MediaFile, decltype(&key_less)> files(&key_less);
    for (std::size_t i = 0; i < sessions.size(); ++i) {
        const fs::path folder = session_folder(sessions[i]);
        for (auto& written : rpp_file_refs(texts[i])) {
            const fs::path resolved = resolve_media_path(folder, written);
            std::string key = media_key(resolved);
            // A file referenced many times, within one session or across several, is listed and
            // counted once.
            if (files.contains(key)) continue;
            MediaFile file;
            std::error_code ec;
            // Follows links, so a link that leads nowhere counts as missing, as does a file whose
            // status can't be read.
            const auto status = fs::status(resolved, ec);
            file.exists = !ec && fs::exists(status);
            if (file.exists && !fs::is_directory(status)) {
                std::error_code size_ec;
                const auto size = fs::file_size(resolved, size_ec);
                // A size that can't be read counts as 0, as a folder's does, so the file stays in
                // the report and adds nothing to the outside bytes.
                file.size = size_ec ? 0 : static_cast<std::uint64_t>(size);
            }
            file.inside = key_within(key, project_key);
            if (const auto* users = index.users_of(key)) {
                for (const auto& user : *users) {
                    // The sessions being reported on don't count as sharing with each other. The
                    // text is tried first because making a key for every user costs more.
                    if (own_texts.contains(user) || own_keys.contains(media_key(fs::path(user)))) continue;
                    file.shared_with.push_back(user);
                }
            }
            file.movable = media_movable(resolved, key, index, roots);
            file.resolved = path_to_text(resolved);
            file.written = std::move(written);
            files.emplace(std::move(key), std::move(file));
        }
    }
    // Files inside the project folder add to none of the counters, and a missing file adds to the
    // missing ones alone. For an outside file, sharing outranks protection: one that another
    // session uses and that lies in a "Samples" folder raises the shared count, not the protected
    // one.
    for (auto& [key, file] : files) {
        if (!file.exists) {
            ++report.missing;
        } else if (!file.inside) {
            ++report.outside;
            report.outside_bytes += file.size;
            if (!file.shared_with.empty()) {
                ++report.shared;
            } else if (!file.movable) {
                ++report.protected_files;
            }
        }
        report.files.push_back(std::move(file));
    }
    return report;
}

MediaReport build_media_report(const std::vector<fs::path>& sessions, const SessionMediaIndex& index,
                               const std::vector<fs::path>& roots) {
    if (sessions.empty()) throw Error("No session given");
    std::vector<std::string> texts;
    texts.reserve(sessions.size());
    for (const auto& session : sessions) texts.push_back(read_session_text(session));
    return media_report_of_texts(sessions, texts, index, roots);
}

std::vector<fs::path> session_versions(Database& db, const fs::path& session) {
    const std::string folder = parent_folder(session) ? path_to_text(*parent_folder(session)) : std::string();
    const std::string base = split_version(path_to_text(session.stem())).base;
    // The given session stays first, so a report made from this list takes its project folder and
    // media folder from it.
    std::vector<fs::path> versions{session};
    std::vector<SessionRow> rows;
    ignore_failure("listing the versions of a session (the session alone then)",
                   [&] { rows = sessions_in_dir(db, folder); });
    for (const auto& row : rows) {
        // Keeps REAPER sessions whose base name, without its version part, equals that of the
        // given session, ignoring ASCII case.
        if (row.daw != daw_key(DawKind::Reaper) || !ascii_iequals(row.base_name, base)) continue;
        const fs::path path(row.path);
        // The folder listing can contain the given session itself, which is already in the list.
        if (path != session) versions.push_back(path);
    }
    return versions;
}

std::vector<fs::path> root_folders(Database& db) {
    std::vector<fs::path> folders;
    for (const auto& root : load_roots(db)) folders.emplace_back(root.path);
    return folders;
}

// Judges by the file's extension alone; the file is not opened.
void require_reaper_session(const fs::path& path) {
    if (daw_from_extension(path) != DawKind::Reaper) {
        throw Error(
            "Gathering media works for REAPER sessions. For Ableton Live, use File \u203a Collect All and Save.");
    }
}

void to_json(Json& out, const MediaFile& file) {
    out = Json::object();
    out["written"] = file.written;
    out["resolved"] = file.resolved;
    out["exists"] = file.exists;
    out["inside"] = file.inside;
    out["size"] = file.size;
    out["sharedWith"] = file.shared_with;
    out["movable"] = file.movable;
}

void to_json(Json& out, const MediaReport& report) {
    out = Json::object();
    out["sessions"] = report.sessions;
    out["projectDir"] = report.project_dir;
    out["mediaDir"] = report.media_dir;
    out["files"] = report.files;
    out["outside"] = report.outside;
    out["outsideBytes"] = report.outside_bytes;
    out["missing"] = report.missing;
    out["shared"] = report.shared;
    // The field has a longer name than its JSON key because "protected" is a C++ keyword.
    out["protected"] = report.protected_files;
}

}  // namespace tolvane
