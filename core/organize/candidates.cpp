/*
 * Sorts the sessions that belong to no project into candidates for organizing, each with a guessed
 * name and client, the actions on offer and one recommended. plan_organize loads the roots and
 * ignored keys into a Planner, groups the session rows by folder, then by DAW and lower-cased base
 * name, and asks whether each folder is one piece of work: if so it is taken as a single folder
 * candidate, otherwise its groups are tried as loose ones. Planning only reads. Ignoring works by
 * text keys kept in the database, which the next plan leaves out.
 */
#include "core/organize/candidates.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <map>
#include <system_error>
#include <unordered_set>

#include <fmt/format.h>

#include "base/json.h"
#include "base/text.h"
#include "core/files/paths.h"
#include "core/index/roots.h"
#include "core/journal/siphash.h"
#include "core/media/media_paths.h"
#include "core/model/daw.h"
#include "core/model/version.h"
#include "core/organize/client_guess.h"
#include "core/scan/project_marker.h"
#include "platform/fs_ops.h"

namespace tolvane {

namespace fs = std::filesystem;

namespace {

// A word's position is the numeric value of its OrganizeAction, as the conversions below cast
// between index and enumerator. Reordering either side alone would swap the words.
constexpr auto kActionWords = std::to_array<std::string_view>({"adopt", "move", "extract", "copy", "leave", "ignore"});

// A folder with one of these names is never a project of its own.
constexpr auto kGenericFolderNames = std::to_array<std::string_view>({
    "home",       "music",        "logic",         "songs",           "movies",     "desktop",
    "ableton",    "projects",     "sessions",      "audacity",        "untitled",   "documents",
    "downloads",  "pro tools",    "fl studio",     "garageband",      "studio one", "image-line",
    "new folder", "reaper media", "bitwig studio", "cubase projects",
});

// A folder holding several songs is one DAW project when one of these
// sub-folders of its DAW is in it.
std::vector<std::string_view> marker_folders(DawKind kind) {
    // Names are in lower case because holds_marker_folder lower-cases what it finds on disk. A
    // kind without an entry gets an empty list, which leaves only the shared start of the names to
    // join several songs.
    switch (kind) {
        case DawKind::ProTools: return {"audio files", "session file backups"};
        case DawKind::Ardour: return {"interchange"};
        case DawKind::Ableton: return {"ableton project info"};
        case DawKind::StudioPro: return {"history"};
        case DawKind::Cubase: return {"audio", "edits"};
        default: return {};
    }
}

bool movable_folder_kind(DawKind kind) {
    return kind == DawKind::Reaper || kind == DawKind::ProTools || kind == DawKind::Ableton || kind == DawKind::Logic ||
           kind == DawKind::GarageBand;
}

bool movable_bundle_kind(DawKind kind) {
    return kind == DawKind::ProTools || kind == DawKind::Ableton || kind == DawKind::Logic ||
           kind == DawKind::GarageBand;
}

// Base names of song groups must share more than this many characters for a
// folder of several songs without markers to count as one piece of work.
constexpr std::size_t kSharedStartBeyond = 3;
// A folder candidate lies at least this deep, counting the drive and the root.
constexpr std::size_t kMinFolderComponents = 4;
// Candidate ids are unique this far.
constexpr char kIdTerminator = '\xff';

// Loose sessions of one folder, by (DAW key, lower-cased base name).
using SongGroups = std::map<std::pair<std::string, std::string>, std::vector<SessionRow>>;

struct Planner {
    std::vector<Root> roots;
    // Holds folder paths and loose_candidate_key texts side by side; plan_organize looks up the
    // first, add_loose the second.
    std::unordered_set<std::string> ignored;
    std::optional<fs::path> home = home_for_guesses();
    std::vector<OrganizeCandidate> out;

    const Root* root_of(const std::string& folder) const {
        // Among nested roots the longest path wins: for a folder inside both D:/Work and
        // D:/Work/Songs it is the second. The result points into `roots`, so that vector must not
        // change while candidates are being built.
        const Root* best = nullptr;
        for (const auto& root : roots) {
            if (!path_is_within(fs::path(folder), fs::path(root.path))) continue;
            if (!best || root.path.size() >= best->path.size()) best = &root;
        }
        return best;
    }

    bool is_root(const std::string& folder) const {
        const std::string key = media_key(fs::path(folder));
        return std::any_of(roots.begin(), roots.end(),
                           [&](const Root& root) { return media_key(fs::path(root.path)) == key; });
    }

    bool is_folder_candidate(const std::string& folder, const SongGroups& groups) const;
    void add_folder(const std::string& folder, const SongGroups& groups, const Root* root);
    void add_loose(const std::string& folder, const std::string& lower_base, std::vector<SessionRow> rows,
                   const Root* root);
};

std::string folder_name(const std::string& folder) {
    const auto name = file_name_of(fs::path(folder));
    return name ? path_to_text(*name) : std::string();
}

std::size_t component_count(const std::string& folder) {
    std::size_t count = 0;
    // A trailing separator yields an empty part, which is not counted. On Windows C:\Work\Song has
    // four parts (drive, root, two names) and reaches kMinFolderComponents; C:\Song has three and
    // does not.
    for (const auto& part : fs::path(folder)) count += part.empty() ? 0 : 1;
    return count;
}

bool holds_marker_folder(const std::string& folder, const std::vector<std::string_view>& markers) {
    std::error_code ec;
    // A folder that cannot be opened, or a listing that breaks off, ends the loop as if no marker
    // were there. The entry's own error code is separate, so one unreadable entry is skipped
    // without ending the search.
    for (fs::directory_iterator it(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code type_ec;
        if (!it->is_directory(type_ec)) continue;
        const std::string lower = unicode_lower(path_to_text(it->path().filename()));
        if (std::find(markers.begin(), markers.end(), lower) != markers.end()) return true;
    }
    return false;
}

// Expects at least one group, since it reads the first without a check. A refused folder is not
// dropped: its groups go on to add_loose.
bool Planner::is_folder_candidate(const std::string& folder, const SongGroups& groups) const {
    if (is_root(folder)) return false;
    const std::string lower_name = unicode_lower(folder_name(folder));
    if (std::find(kGenericFolderNames.begin(), kGenericFolderNames.end(), lower_name) != kGenericFolderNames.end()) {
        return false;
    }
    const std::string& daw = groups.begin()->first.first;
    for (const auto& [key, rows] : groups) {
        if (key.first != daw) return false;
    }
    const auto kind = daw_from_key(daw);
    // add_folder dereferences this same lookup unchecked, so an unknown DAW key has to be turned
    // away here.
    if (!kind) return false;
    if (component_count(folder) < kMinFolderComponents) return false;
    // A single group needs no sign that its sessions belong together. Several need a marker folder
    // or names that start alike: "blue hour mix" and "blue hour master" share 11 characters and
    // pass, "song" and "sonata" share 3 and do not.
    if (groups.size() > 1) {
        const auto markers = marker_folders(*kind);
        if (markers.empty() || !holds_marker_folder(folder, markers)) {
            const std::string& first = groups.begin()->first.second;
            for (auto it = std::next(groups.begin()); it != groups.end(); ++it) {
                if (common_prefix_length(first, it->first.second) <= kSharedStartBeyond) return false;
            }
        }
    }
    return !platform::entry_exists(fs::path(folder) / kProjectMarkerFolder);
}

std::optional<CandidateRoot> candidate_root(const Root* root) {
    if (!root) return std::nullopt;
    return CandidateRoot{root->path, root->kind};
}

void set_root(OrganizeCandidate& candidate, const Root* root) {
    if (!root) return;
    candidate.root = root->path;
    candidate.root_kind = root->kind;
}

std::int64_t latest_of(const std::vector<SessionRow>& rows) {
    std::int64_t latest = 0;
    for (const auto& row : rows) latest = std::max(latest, row.modified);
    return latest;
}

// Call only for a folder that is_folder_candidate accepted: it relies on at least one group, on
// one DAW throughout and on that DAW being known.
void Planner::add_folder(const std::string& folder, const SongGroups& groups, const Root* root) {
    OrganizeCandidate c;
    c.id = candidate_id(folder);
    c.kind = kFolderCandidate;
    c.daw = groups.begin()->first.first;
    c.path = folder;
    c.name = guess_candidate_name(folder_name(folder));
    c.client = guess_client(fs::path(folder), candidate_root(root), true, home);
    for (const auto& [key, rows] : groups) c.sessions.insert(c.sessions.end(), rows.begin(), rows.end());
    c.latest = latest_of(c.sessions);
    set_root(c, root);
    const DawKind kind = *daw_from_key(c.daw);
    const bool movable = movable_folder_kind(kind);
    c.actions.push_back(OrganizeAction::Adopt);
    if (movable) c.actions.push_back(OrganizeAction::Move);
    c.actions.push_back(OrganizeAction::Leave);
    c.actions.push_back(OrganizeAction::Ignore);
    c.recommended = OrganizeAction::Adopt;
    if (root && root->kind == kRootKindLibrary) {
        c.note = "Already in your library: becomes a project where it is. Nothing moves.";
    } else if (movable) {
        c.note = "Becomes a project where it is. You can also move the whole folder into your library.";
    } else {
        c.note =
            fmt::format("Becomes a project where it is. Tolvane can't update {} media paths yet, so it isn't moved.",
                        daw_info(kind).name);
    }
    out.push_back(std::move(c));
}

bool is_bundle(const SessionRow& row) {
    // The recorded size is tested first, which spares a disk access for sessions with a size. A
    // path that cannot be examined counts as no bundle.
    if (row.size != 0) return false;
    std::error_code ec;
    return fs::is_directory(fs::path(row.path), ec);
}

void Planner::add_loose(const std::string& folder, const std::string& lower_base, std::vector<SessionRow> rows,
                        const Root* root) {
    // Puts the highest version first and, among equals, the latest modified; no version counts as
    // 0, so v3 leads even a newer unnumbered session. The front row then stands for the whole
    // group: it gives the DAW, the bundle test and the name.
    std::stable_sort(rows.begin(), rows.end(), [](const SessionRow& a, const SessionRow& b) {
        const std::uint32_t va = a.version.value_or(0);
        const std::uint32_t vb = b.version.value_or(0);
        if (va != vb) return va > vb;
        return a.modified > b.modified;
    });
    const std::string key = loose_candidate_key(folder, lower_base);
    if (ignored.contains(key)) return;
    const auto kind = daw_from_key(rows.front().daw);
    if (!kind) return;

    OrganizeCandidate c;
    const std::string_view display = daw_info(*kind).name;
    if (*kind == DawKind::Reaper) {
        c.actions = {OrganizeAction::Extract, OrganizeAction::Copy, OrganizeAction::Leave, OrganizeAction::Ignore};
        c.recommended = OrganizeAction::Extract;
        c.note =
            "Gets its own project folder. The session moves there and the media it uses is gathered in: copied "
            "if another session also uses it, moved otherwise.";
    } else if (movable_bundle_kind(*kind) && is_bundle(rows.front())) {
        c.actions = {OrganizeAction::Move, OrganizeAction::Copy, OrganizeAction::Leave, OrganizeAction::Ignore};
        c.recommended = OrganizeAction::Move;
        c.note =
            fmt::format("{} keeps everything inside the project, so it can move into your library safely.", display);
    } else {
        // Also reached by a movable kind whose front session is not a bundle, such as a plain Pro
        // Tools session file; hence no Move.
        c.actions = {OrganizeAction::Copy, OrganizeAction::Leave, OrganizeAction::Ignore};
        c.recommended = OrganizeAction::Leave;
        c.note = fmt::format(
            "Tolvane can't check {} media paths yet. Copying into a project leaves the original working.", display);
    }
    // Hashed from the key and not the folder, so that several songs in one folder can be told
    // apart.
    c.id = candidate_id(key);
    c.kind = kLooseCandidate;
    c.daw = rows.front().daw;
    c.path = folder;
    c.name = guess_candidate_name(rows.front().base_name);
    c.client = guess_client(fs::path(folder), candidate_root(root), false, home);
    c.latest = latest_of(rows);
    // Empties `rows`, so the DAW, the name and the latest time have to be read before this.
    c.sessions = std::move(rows);
    set_root(c, root);
    out.push_back(std::move(c));
}

// The SQL prefix of the sessions below `under` and its length in characters.
struct UnderPrefix {
    std::optional<std::string> text;
    std::int64_t chars = 0;
};

UnderPrefix under_prefix(const std::optional<std::string>& under) {
    if (!under) return {};
    std::string prefix = sql_prefix_for(fs::path(*under));
    // SQLite's substr counts the characters of a text, not its bytes. One "é" is two bytes but one
    // character, so a length in bytes would cut too long a piece and the comparison would fail.
    const auto chars = static_cast<std::int64_t>(utf8_length(to_valid_utf8(prefix)));
    return UnderPrefix{std::move(prefix), chars};
}

bool wanted_daw(const std::vector<std::string>& daws, const std::string& daw) {
    return daws.empty() || std::find(daws.begin(), daws.end(), daw) != daws.end();
}

}  // namespace

std::string_view organize_action_text(OrganizeAction action) {
    return kActionWords.at(static_cast<std::size_t>(action));
}

std::optional<OrganizeAction> organize_action_from_text(std::string_view text) {
    for (std::size_t i = 0; i < kActionWords.size(); ++i) {
        if (kActionWords[i] == text) return static_cast<OrganizeAction>(i);
    }
    return std::nullopt;
}

bool OrganizeCandidate::offers(OrganizeAction action) const {
    return std::find(actions.begin(), actions.end(), action) != actions.end();
}

void to_json(Json& out, const OrganizeCandidate& c) {
    out = Json::object();
    out["id"] = c.id;
    out["kind"] = c.kind;
    out["daw"] = c.daw;
    out["path"] = c.path;
    out["name"] = c.name;
    out["client"] = c.client;
    out["sessions"] = c.sessions;
    out["latest"] = c.latest;
    out["root"] = json_or_null(c.root);
    out["rootKind"] = json_or_null(c.root_kind);
    Json actions = Json::array();
    for (const auto action : c.actions) actions.push_back(organize_action_text(action));
    out["actions"] = std::move(actions);
    out["recommended"] = organize_action_text(c.recommended);
    out["note"] = c.note;
}

std::string candidate_id(std::string_view key) {
    std::string bytes(key);
    // The extra byte is part of what is hashed; changing or dropping it would give candidates
    // other ids.
    bytes += kIdTerminator;
    return fmt::format("{:016x}", siphash13(bytes));
}

std::string loose_candidate_key(std::string_view folder, std::string_view base_name) {
    // The folder keeps its case, the name does not: D:/Work and "Blue Hour" give "D:/Work::blue
    // hour". Stored ignore entries are matched against this text, so a changed form would bring
    // ignored songs back.
    return fmt::format("{}::{}", folder, unicode_lower(base_name));
}

std::string guess_candidate_name(std::string_view text) {
    // "Blue Hour - V12" splits to "Blue Hour"; the loop then drops blanks, brackets, dashes and
    // underscores left at the end, as in "Blue Hour_-". A text made of nothing else, such as
    // "---", would end empty and is returned whole.
    std::string base = split_version(text).base;
    while (!base.empty() && std::string_view(" ()-_").find(base.back()) != std::string_view::npos) base.pop_back();
    std::string name(trim_unicode(base));
    return name.empty() ? std::string(text) : name;
}

std::vector<OrganizeCandidate> plan_organize(Database& db, const std::optional<std::string>& under,
                                             const std::vector<std::string>& daws) {
    Planner planner;
    planner.roots = load_roots(db);
    {
        auto stmt = db.prepare("SELECT path FROM ignored");
        while (stmt.step()) planner.ignored.insert(stmt.column_text(0));
    }
    // Folder text -> its song groups; both in byte order.
    std::map<std::string, SongGroups> folders;
    {
        const UnderPrefix prefix = under_prefix(under);
        auto stmt = db.prepare(
            "SELECT * FROM sessions WHERE project_id IS NULL AND (?1 IS NULL OR substr(path, 1, ?2) = ?1) "
            "ORDER BY dir, base_name");
        stmt.bind(1, prefix.text).bind(2, prefix.chars);
        while (stmt.step()) {
            SessionRow row = read_session_row(stmt);
            // Filtered before grouping, so sessions of other DAWs do not make a folder count as
            // mixed. With only Reaper wanted, a folder of Reaper and Cubase sessions is judged by
            // the Reaper ones alone.
            if (!wanted_daw(daws, row.daw)) continue;
            auto& groups = folders[row.dir];
            groups[{row.daw, unicode_lower(row.base_name)}].push_back(std::move(row));
        }
    }
    for (auto& [folder, groups] : folders) {
        const Root* root = planner.root_of(folder);
        if (planner.is_folder_candidate(folder, groups)) {
            // An ignored folder still ends here: its sessions must not come back as loose
            // candidates.
            if (!planner.ignored.contains(folder)) planner.add_folder(folder, groups, root);
            continue;
        }
        for (auto& [key, rows] : groups) planner.add_loose(folder, key.second, std::move(rows), root);
    }
    // Newest first. Being stable, the sort keeps candidates of equal time in the order of the
    // folder map.
    std::stable_sort(planner.out.begin(), planner.out.end(),
                     [](const OrganizeCandidate& a, const OrganizeCandidate& b) { return a.latest > b.latest; });
    // A member is not moved implicitly on return; without std::move the list would be copied.
    return std::move(planner.out);
}

OrganizeSummary organize_summary(Database& db, const std::optional<std::string>& under,
                                 const std::vector<std::string>& daws) {
    const UnderPrefix prefix = under_prefix(under);
    // The limit applies to the newest sessions of the whole index, and only then are folder and
    // DAW filtered. The counts under a folder therefore cover just its sessions among those
    // kOrganizeSummaryLimit newest.
    auto stmt = db.prepare(
        "SELECT daw, project_id IS NULL FROM (SELECT path, daw, project_id FROM sessions ORDER BY modified DESC "
        "LIMIT ?3) WHERE ?1 IS NULL OR substr(path, 1, ?2) = ?1");
    stmt.bind(1, prefix.text).bind(2, prefix.chars).bind(3, static_cast<std::int64_t>(kOrganizeSummaryLimit));
    OrganizeSummary summary;
    while (stmt.step()) {
        if (!wanted_daw(daws, stmt.column_text(0))) continue;
        if (stmt.column_int64(1) != 0) {
            ++summary.loose;
        } else {
            ++summary.organized;
        }
    }
    return summary;
}

// The key has to be the exact folder text or loose_candidate_key text, as the planner compares it
// unchanged. Ignoring the same key again keeps one row and only renews its reason.
void ignore_candidate_key(Database& db, std::string_view key) {
    db.prepare(
          "INSERT INTO ignored(path, reason) VALUES (?1, ?2) ON CONFLICT(path) DO UPDATE SET reason = excluded.reason")
        .bind(1, key)
        .bind(2, "user")
        .run();
}

void unignore_candidate_key(Database& db, std::string_view key) {
    db.prepare("DELETE FROM ignored WHERE path = ?1").bind(1, key).run();
}

}  // namespace tolvane
