/*
 * Carries out one decision: apply_decision runs the refusals, fills in name, client and template,
 * then hands over to one function per action. Those that build a library project make its folders
 * first, then bring in the sessions, then repair media references, and write the project's
 * metadata last. Moves, copies and rewrites of session files go through the journal passed in, so
 * the order of calls is also the order of the recorded ops. A refusal or failure leaves as an
 * Error, with no rollback here.
 */
#include "core/organize/decisions.h"

#include <algorithm>
#include <ctime>
#include <set>
#include <system_error>
#include <unordered_set>

#include <fmt/format.h>

#include "base/clock.h"
#include "base/error.h"
#include "base/text.h"
#include "core/files/paths.h"
#include "core/index/roots.h"
#include "core/journal/file_ops.h"
#include "core/media/media_gather.h"
#include "core/media/media_paths.h"
#include "core/media/media_report.h"
#include "core/model/daw.h"
#include "core/organize/library_project.h"
#include "core/parse/file_bytes.h"
#include "core/parse/media_ref.h"
#include "core/scan/project_marker.h"
#include "core/scan/reachability.h"
#include "platform/fs_ops.h"

namespace tolvane {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNoLibraryRoot = "Choose a library folder first";

std::string today_local() {
    const std::time_t t = std::chrono::system_clock::to_time_t(now());
    std::tm local{};
    localtime_r(&t, &local);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    return text;
}

std::string file_name_text(const fs::path& path) {
    const auto name = file_name_of(path);
    return name ? path_to_text(*name) : std::string();
}

// The reference points into the context, which must outlive its use. Callers ask for it before the
// first journal op, so a missing library is refused with nothing changed.
const fs::path& require_library_root(const OrganizeContext& context) {
    if (!context.library_root) throw Error(std::string(kNoLibraryRoot));
    return *context.library_root;
}

// Two refusals: a session known to be open, matched by media_key, and a DAW that runs without
// telling which session it has open. The second blocks every candidate of that DAW, since any of
// its sessions could be the open one.
void refuse_open_sessions(const OrganizeContext& context, const OrganizeCandidate& candidate) {
    std::unordered_set<std::string> open;
    for (const auto& path : context.open_session_paths) open.insert(media_key(fs::path(path)));
    for (const auto& session : candidate.sessions) {
        if (open.contains(media_key(fs::path(session.path)))) {
            fail("{} is open in your DAW. Close it first, then try again.", session.name);
        }
    }
    const auto& unknown = context.unknown_running_daws;
    if (std::find(unknown.begin(), unknown.end(), candidate.daw) != unknown.end()) {
        const auto kind = daw_from_key(candidate.daw);
        const std::string name(kind ? daw_info(*kind).name : std::string_view("Your DAW"));
        fail("{} is open, and Tolvane can't tell which session it has open. Quit {}, then try again.", name, name);
    }
}

// A session that is a link is refused before anything moves: the move would
// carry the link, not the session (a relative one then points nowhere), and
// the rewrites after it would replace the link with a plain file.
void refuse_linked_sessions(const OrganizeCandidate& candidate) {
    for (const auto& session : candidate.sessions) {
        std::error_code ec;
        // symlink_status looks at the entry itself; a status that follows links would describe the
        // target and hide the link.
        if (!fs::is_symlink(fs::symlink_status(fs::path(session.path), ec))) continue;
        const fs::path target = fs::read_symlink(fs::path(session.path), ec);
        fail("{} is a link to {}; moving it would break it. Organize the file it points to instead.", session.name,
             ec ? std::string("another file") : path_to_text(target));
    }
}

bool writes_files(OrganizeAction action) { return action != OrganizeAction::Leave && action != OrganizeAction::Ignore; }

// Writing below a root whose drive is unplugged would make its folders
// again on the system disk, and the next scan would take the root for
// present and empty and drop its sessions from the index.
void refuse_offline_roots(const OrganizeContext& context, const OrganizeCandidate& candidate, OrganizeAction action) {
    if (!writes_files(action)) return;
    std::vector<fs::path> written{fs::path(candidate.path)};
    // Adopt writes in the candidate's own folder, so an offline library does not stop it. The
    // other writing actions need both places: the candidate's folder as source and the library as
    // target.
    if (action != OrganizeAction::Adopt && context.library_root) written.push_back(*context.library_root);
    for (const auto& root : context.offline_roots) {
        for (const auto& path : written) {
            if (path_is_within(path, root)) {
                fail("The drive with {} isn't connected. Connect it, then try again.", path_to_text(root));
            }
        }
    }
}

// An id that matches no template falls back to the first one instead of failing. The result refers
// into context.templates.
const Template& choose_template(const OrganizeContext& context, const Decision& decision) {
    if (context.templates.empty()) throw Error("No templates");
    const std::string id = decision.template_id.value_or(std::string(kDefaultOrganizeTemplate));
    const Template* found = find_template(context.templates, id);
    return found ? *found : context.templates.front();
}

// A moved or copied REAPER project names its media relative to the folder
// it came from: made absolute, the references keep finding the same files.
void absolutize_moved_project(Journal& journal, const fs::path& project, const fs::path& from_folder) {
    const FileBytes text = read_utf8_text(project);
    const auto rewritten = absolutize_rpp_file_lines(text.bytes(), from_folder);
    // A project whose references are absolute already is not written, so the journal gets no op
    // for it.
    if (rewritten.lines > 0) journal_write_file(journal, project, rewritten.text);
}

// Name and client after the defaults are filled in, so the action functions need no fallbacks of
// their own.
struct Resolved {
    std::string name;
    std::string client;
};

// The sessions stay where they are, so the metadata gets an empty unit list and the adopted
// layout. A folder that already has a project file is refused, which keeps its metadata from being
// overwritten.
AppliedDecision adopt(const OrganizeCandidate& candidate, const Template& tmpl, const Resolved& r, Journal& journal) {
    const fs::path folder(candidate.path);
    if (platform::entry_exists(project_json_path(folder))) throw Error("Already a project");
    const ProjectMeta meta =
        organize_project_meta(tmpl, r.name, r.client, {}, candidate.daw, std::string(kAdoptedLayout));
    const fs::path marker = folder / kProjectMarkerFolder;
    // Must be read before write_project_meta, after which the folder's presence would no longer
    // tell who made it. A marker folder that was there before is not recorded as created.
    const bool had_marker = platform::entry_exists(marker);
    write_project_meta(folder, meta);
    if (!had_marker) journal_record_create(journal, marker);
    journal_record_create(journal, project_json_path(folder));
    return {"Now a project, in place", folder};
}

// The candidate's folder itself becomes the unit folder, so unit_dir is not created beforehand,
// unlike in new_project_with_unit. The blockers and the library check come first, while nothing
// has been made or moved.
AppliedDecision move_folder(const OrganizeContext& context, const OrganizeCandidate& candidate, const Template& tmpl,
                            const Resolved& r, Journal& journal) {
    const fs::path folder(candidate.path);
    move_blockers(context, candidate.sessions, folder);
    const fs::path& library = require_library_root(context);
    const LibraryProject project = create_library_project(journal, library, tmpl, r.name, r.client, candidate.daw);
    journal_move(journal, folder, project.unit_dir);
    // Runs after the move, so it is given the new place of the files first and the old folder
    // second, to map references from one to the other.
    if (candidate.daw == daw_key(DawKind::Reaper)) rewrite_rpp_media_paths(journal, project.unit_dir, folder);
    // Written last: a failure in the steps above leaves a folder without a project file, which
    // does not count as a project.
    write_project_meta(project.project_dir, project.meta);
    return {fmt::format("Moved into {}", file_name_text(project.project_dir)), project.project_dir};
}

// A new project in the library with its first unit's folder made.
LibraryProject new_project_with_unit(const OrganizeContext& context, const OrganizeCandidate& candidate,
                                     const Template& tmpl, const Resolved& r, Journal& journal) {
    // Loose sessions arrive one file at a time, so their unit folder has to exist before the first
    // of them is moved or copied.
    const fs::path& library = require_library_root(context);
    LibraryProject project = create_library_project(journal, library, tmpl, r.name, r.client, candidate.daw);
    journal_create_dirs(journal, project.unit_dir);
    return project;
}

AppliedDecision move_loose(const OrganizeContext& context, const OrganizeCandidate& candidate, const Template& tmpl,
                           const Resolved& r, Journal& journal) {
    const LibraryProject project = new_project_with_unit(context, candidate, tmpl, r, journal);
    for (const auto& session : candidate.sessions) {
        journal_move(journal, fs::path(session.path), project.unit_dir / session.name);
    }
    write_project_meta(project.project_dir, project.meta);
    return {"Moved into the library", project.project_dir};
}

// The media index as if the candidate's own sessions used nothing: media
// only they use counts as unshared.
SessionMediaIndex without_sessions(const SessionMediaIndex& index, const std::vector<SessionRow>& sessions) {
    std::unordered_set<std::string> own;
    for (const auto& session : sessions) own.insert(media_key(fs::path(session.path)));
    SessionMediaIndex out;
    out.unknown_folders = index.unknown_folders;
    out.users.reserve(index.users.size());
    for (const auto& [key, users] : index.users) {
        // The entry stays even if no user is left. With a.rpp and b.rpp as own sessions, media
        // used by both keeps its key with an empty list; media that c.rpp uses too keeps c.rpp and
        // still counts as shared.
        auto& kept = out.users[key];
        for (const auto& user : users) {
            if (!own.contains(media_key(fs::path(user)))) kept.push_back(user);
        }
    }
    return out;
}

// Works in three passes that depend on each other: each session is moved and its references made
// absolute, then the media is gathered for the new paths, then the metadata is written.
AppliedDecision extract(const OrganizeContext& context, const OrganizeCandidate& candidate, const Template& tmpl,
                        const Resolved& r, Journal& journal) {
    const LibraryProject project = new_project_with_unit(context, candidate, tmpl, r, journal);
    std::vector<fs::path> moved;
    for (const auto& session : candidate.sessions) {
        const fs::path target = project.unit_dir / session.name;
        journal_move(journal, fs::path(session.path), target);
        // Has to come before the gathering. From "/S", the reference "Media/kick.wav" becomes
        // "/S/Media/kick.wav"; left relative, it would be looked for below the new unit folder.
        absolutize_moved_project(journal, target, fs::path(candidate.path));
        moved.push_back(target);
    }
    const std::vector<fs::path> roots = root_folders(*context.index);
    // The context's index and candidate.sessions both hold the paths from before the moves, so the
    // own sessions still match. The list `moved` would not.
    const SessionMediaIndex index = without_sessions(context.media_index, candidate.sessions);
    const GatherResult gathered = gather_reaper_media(moved, index, roots, GatherMode::MoveUnshared, journal);
    write_project_meta(project.project_dir, project.meta);
    // Reused files are reported as copied: 3 copied and 2 reused read as "5 copied".
    return {fmt::format("Own project now; media gathered ({} moved, {} copied)", gathered.moved,
                        gathered.copied + gathered.reused),
            project.project_dir};
}

// Copies the candidate's first session and no other, so the list must not be empty. The source is
// just read; reference changes go into the copy.
AppliedDecision copy(const OrganizeContext& context, const OrganizeCandidate& candidate, const Template& tmpl,
                     const Resolved& r, Journal& journal) {
    LibraryProject project = new_project_with_unit(context, candidate, tmpl, r, journal);
    const fs::path source(candidate.sessions.front().path);
    const fs::path target = project.unit_dir / file_name_text(source);
    journal_copy(journal, source, target);
    if (candidate.daw == daw_key(DawKind::Reaper)) absolutize_moved_project(journal, target, fs::path(candidate.path));
    project.meta.notes = fmt::format("Copied from {} on {}", path_to_text(source), today_local());
    write_project_meta(project.project_dir, project.meta);
    return {"Copied into a new project; the original is untouched", project.project_dir};
}

// The key must be the one planning looks for: the plain path for a folder, and for a loose
// candidate the folder with the lower-cased base name. Base "Song" in "/S" gives "/S::song". The
// first session's base name stands for the whole group.
AppliedDecision ignore(const OrganizeContext& context, const OrganizeCandidate& candidate) {
    const std::string key = candidate.kind == kFolderCandidate
                                ? candidate.path
                                : loose_candidate_key(candidate.path, candidate.sessions.front().base_name);
    ignore_candidate_key(*context.index, key);
    return {"Hidden from suggestions", std::nullopt};
}

// The first folder below `folder` (itself included) that is a project.
std::optional<fs::path> nested_project(const fs::path& folder) {
    if (fs::is_regular_file(project_json_path(folder))) return folder;
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code entry_ec;
        // Uses the entry's own status, so a link to a folder is passed over and a project behind
        // it does not count as nested.
        if (!fs::is_directory(it->symlink_status(entry_ec)) || entry_ec) continue;
        // The marker folder belongs to a project whose parent folder has been tested already, so
        // the walk does not go down into it.
        if (it->path().filename() == kProjectMarkerFolder) {
            it.disable_recursion_pending();
            continue;
        }
        std::error_code file_ec;
        if (fs::is_regular_file(project_json_path(it->path()), file_ec)) return it->path();
    }
    return std::nullopt;
}

}  // namespace

std::vector<fs::path> offline_roots(Database& db) {
    std::vector<fs::path> offline;
    for (const auto& root : load_roots(db)) {
        const fs::path path(root.path);
        if (!root_reachable(db, path)) offline.push_back(path);
    }
    return offline;
}

RewrittenRpp absolutize_rpp_file_lines(std::string_view text, const fs::path& base_folder) {
    return rewrite_rpp_file_lines(text, [&](const std::string& reference) {
        // An empty result leaves the reference as it stands, which is what an absolute one gets.
        std::optional<std::string> out;
        if (!is_absolute_path_text(reference)) out = path_to_text(base_folder / fs::path(reference));
        return out;
    });
}

// Makes three checks and throws at the first that fails: a nested project, foreign sessions inside
// the folder, then sessions outside that use media inside. It changes nothing, so it can run
// before any journal op.
void move_blockers(const OrganizeContext& context, const std::vector<SessionRow>& sessions, const fs::path& folder) {
    const std::string folder_text = path_to_text(folder);
    if (const auto project = nested_project(folder)) {
        fail("{} holds another project ({}). Make it a project where it is instead.", folder_text,
             path_to_text(*project));
    }

    std::unordered_set<std::string> own;
    for (const auto& session : sessions) own.insert(media_key(fs::path(session.path)));
    {
        // The index's sessions inside the folder, the most recently modified first.
        const std::string prefix = sql_prefix_for(folder);
        auto stmt =
            context.index->prepare("SELECT * FROM sessions WHERE substr(path, 1, ?2) = ?1 ORDER BY modified DESC");
        // substr counts characters, not bytes, so the length must too: "/S/é/" is 5 characters but
        // 6 bytes, and a byte count would make the comparison fail. Comparing with substr instead
        // of LIKE also keeps % and _ in folder names literal.
        stmt.bind(1, prefix).bind(2, static_cast<std::int64_t>(utf8_length(to_valid_utf8(prefix))));
        while (stmt.step()) {
            const SessionRow row = read_session_row(stmt);
            // The text prefix narrows the rows, and path_is_within then decides. Sessions of the
            // candidate are expected here and pass.
            if (path_is_within(fs::path(row.path), folder) && !own.contains(media_key(fs::path(row.path)))) {
                fail("{} also holds {}, which isn't part of this project. Make it a project where it is instead.",
                     folder_text, row.name);
            }
        }
    }

    const std::string folder_key = media_key(folder);
    // An ordered set, so the session named in the message is the first by path and does not depend
    // on the order of the index.
    std::set<std::string> outside_users;
    for (const auto& [key, users] : context.media_index.users) {
        if (!key_within(key, folder_key)) continue;
        for (const auto& user : users) {
            // A user inside the folder moves along with the media and is no obstacle. For media
            // "/S/kick.wav", a session "/S/a.rpp" passes while "/T/b.rpp" blocks the move of "/S".
            if (!key_within(media_key(fs::path(user)), folder_key)) outside_users.insert(user);
        }
    }
    if (!outside_users.empty()) {
        const fs::path first(*outside_users.begin());
        const auto name = file_name_of(first);
        fail("{} uses media in this folder; moving it would break that session. Make it a project where it is instead.",
             name ? path_to_text(*name) : *outside_users.begin());
    }
}

AppliedDecision apply_decision(const OrganizeContext& context, Journal& journal, const OrganizeCandidate& candidate,
                               const Decision& decision) {
    // The action has to be one the plan offered for this candidate; the functions below rely on
    // that and do not check the kind of DAW or candidate again.
    if (!candidate.offers(decision.action)) throw Error("That action isn't available for this item");
    // Copy, Adopt, Leave and Ignore keep the session files in place, so an open session does not
    // stop them.
    if (decision.action == OrganizeAction::Move || decision.action == OrganizeAction::Extract) {
        refuse_open_sessions(context, candidate);
        if (candidate.kind != kFolderCandidate) refuse_linked_sessions(candidate);
    }
    refuse_offline_roots(context, candidate, decision.action);
    Resolved r;
    r.name = std::string(trim_unicode(decision.name));
    // Text of nothing but spaces is empty after trimming and takes the default too. The
    // candidate's guessed client is not used here: an empty client becomes "Unsorted".
    if (r.name.empty()) r.name = candidate.name;
    r.client = std::string(trim_unicode(decision.client));
    if (r.client.empty()) r.client = kUnsortedClient;
    const Template& tmpl = choose_template(context, decision);

    switch (decision.action) {
        case OrganizeAction::Adopt: return adopt(candidate, tmpl, r, journal);
        case OrganizeAction::Move:
            return candidate.kind == kFolderCandidate ? move_folder(context, candidate, tmpl, r, journal)
                                                      : move_loose(context, candidate, tmpl, r, journal);
        case OrganizeAction::Extract: return extract(context, candidate, tmpl, r, journal);
        case OrganizeAction::Copy: return copy(context, candidate, tmpl, r, journal);
        case OrganizeAction::Leave: return {"Left as it is", std::nullopt};
        case OrganizeAction::Ignore: return ignore(context, candidate);
    }
    // Reached when the value is none of the enum's actions, as each case above returns.
    throw Error("That action isn't available for this item");
}

}  // namespace tolvane
