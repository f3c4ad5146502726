/*
 * Keeps dated copies of each session in a folder of its own. history_dir_for picks that folder for
 * listing, writing and pruning alike, so they agree on the place even after an older folder was
 * renamed. snapshot_session compares the session with its newest copy, writes a new one if they
 * differ, and then prunes. A copy's name carries its UTC time and the session's file name, and
 * listing reads both back. The comparison and the pruning both rely on list_snapshots giving the
 * newest first.
 */
#include "core/journal/snapshots.h"

#include <chrono>
#include <fstream>
#include <iterator>
#include <set>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "base/clock.h"
#include "base/error.h"
#include "base/text.h"
#include "core/model/file_names.h"
#include "core/files/atomic_write.h"
#include "core/files/paths.h"
#include "core/journal/content_hash.h"
#include "core/journal/project_lookup.h"
#include "core/journal/siphash.h"
#include "core/model/version.h"
#include "platform/fs_ops.h"

namespace tolvane {

namespace fs = std::filesystem;

namespace {

// Searched for from the front: a stamp has no underscore, so a session named "a__b.rpp" still
// comes back whole.
constexpr std::string_view kStampSeparator = "__";
// What a snapshot write that never finished leaves: its temporary file.
// No session file has this extension, so no snapshot ends so.
constexpr std::string_view kUnfinishedWriteEnding = ".tmp";

bool is_unfinished_write(const fs::path& file) { return file.filename().native().ends_with(kUnfinishedWriteEnding); }

// Temporary files a killed snapshot write left behind. The watcher's one
// thread is the only writer of a snapshot folder, so none of them is in use.
void remove_unfinished_writes(const fs::path& folder) {
    std::error_code ec;
    // Collected first and deleted after the walk, because it is unspecified whether an open
    // directory iterator notices entries removed under it.
    std::vector<fs::path> leftovers;
    for (fs::directory_iterator it(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        if (is_unfinished_write(it->path())) leftovers.push_back(it->path());
    }
    for (const auto& leftover : leftovers) {
        std::error_code remove_ec;
        fs::remove(leftover, remove_ec);
    }
}

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// An empty file gives an empty string, which is a different answer from none.
std::optional<std::string> read_whole(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
}

// Rebuilds the folder name of an older scheme from the full lower-cased path. The added 0xFF byte
// is part of the hashed text; without it the result would not match the folders on disk.
std::string legacy_hashed_name(const fs::path& session, const std::string& base) {
    std::string bytes = unicode_lower(path_to_text(session));
    bytes.push_back(static_cast<char>(0xFF));
    return fmt::format("{}-{:08x}", base, static_cast<std::uint32_t>(siphash13(bytes)));
}

// "<base>-" and eight hexadecimal digits of either case.
bool is_loose_legacy_name(const std::string& name, const std::string& base) {
    // The 9 is the hyphen and eight digits. The size is compared first, so the index of the hyphen
    // is in range. A current name has an "h" as well and is one character longer, so it is not
    // taken for an old one.
    if (name.size() != base.size() + 9 || name.compare(0, base.size(), base) != 0 || name[base.size()] != '-') {
        return false;
    }
    for (std::size_t i = base.size() + 1; i < name.size(); ++i) {
        if (!is_hex_digit(name[i])) return false;
    }
    return true;
}

// The whole file name must match, which tells apart folders that share a base, such as those of
// "Cue 1_v001.rpp" and "Cue 1_v002.rpp".
bool folder_holds_snapshot_of(const fs::path& folder, const std::string& file_name) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = path_to_text(it->path().filename());
        const auto sep = name.find(kStampSeparator);
        if (sep != std::string::npos && name.substr(sep + kStampSeparator.size()) == file_name) return true;
    }
    return false;
}

// A failed rename leaves the old folder as it was; history_dir_for returns the current name either
// way.
void rename_quietly(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::rename(from, to, ec);
}

std::string session_file_name(const fs::path& session) {
    const auto name = file_name_of(session);
    return name ? path_to_text(*name) : std::string();
}

}  // namespace

std::string history_base_name(const fs::path& session) {
    return sanitize_file_name(split_version(path_to_text(session.stem())).base);
}

// The root is a component too, so "/Music/A.rpp" gives "//music/a.rpp". Tidying the doubled slash
// would change the hash, and with it the folder of every session keyed by its full path.
std::string history_session_key(const fs::path& key_path) {
    std::string key;
    bool first = true;
    for (const auto& part : key_path) {
        if (!first) key += '/';
        first = false;
        key += unicode_lower(path_to_text(part));
    }
    return key;
}

std::uint32_t history_session_hash(const std::string& key) { return static_cast<std::uint32_t>(fnv1a64(key)); }

// Tries the current name, then the older name made from the full path, then a scan for older
// folders whose hash no longer fits the path. Keys relative to the project keep the history
// attached when the whole project folder is moved.
fs::path history_dir_for(const fs::path& session, const fs::path& fallback_root) {
    fs::path store = fallback_root;
    fs::path key_path = session;
    if (const auto project = project_dir_holding(session)) {
        store = *project / ".tolvane" / "history";
        const auto relative = session.lexically_relative(*project);
        // A relative path that leads out of the project is not used; the full path stays the key.
        if (!relative.empty() && *relative.begin() != "..") key_path = relative;
    }
    const std::string base = history_base_name(session);
    const fs::path current =
        store / fmt::format("{}-h{:08x}", base, history_session_hash(history_session_key(key_path)));
    // A folder under the current name wins, and older ones beside it are then left alone.
    if (platform::entry_exists(current)) return current;

    const fs::path legacy = store / legacy_hashed_name(session, base);
    std::error_code ec;
    // symlink_status does not follow links, so only a real folder is renamed.
    if (fs::is_directory(fs::symlink_status(legacy, ec))) {
        rename_quietly(legacy, current);
        return current;
    }

    const std::string file_name = session_file_name(session);
    std::vector<fs::path> matches;
    fs::directory_iterator it(store, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const auto& entry = it->path();
        if (!is_loose_legacy_name(path_to_text(entry.filename()), base)) continue;
        std::error_code dir_ec;
        if (!fs::is_directory(entry, dir_ec)) continue;
        if (folder_holds_snapshot_of(entry, file_name)) matches.push_back(entry);
    }
    // Two or more matches could belong to different sessions with the same file name, so none of
    // them is claimed.
    if (matches.size() == 1) rename_quietly(matches.front(), current);
    return current;
}

std::optional<std::int64_t> parse_snapshot_stamp(std::string_view stamp) {
    // YYYYMMDD-HHMMSS
    if (stamp.size() != 15 || stamp[8] != '-') return std::nullopt;
    // The length check above keeps each index in range, and at most four digits cannot overflow an
    // int.
    auto number = [&](std::size_t from, std::size_t len) -> std::optional<int> {
        int value = 0;
        for (std::size_t i = from; i < from + len; ++i) {
            if (stamp[i] < '0' || stamp[i] > '9') return std::nullopt;
            value = value * 10 + (stamp[i] - '0');
        }
        return value;
    };
    const auto year = number(0, 4), month = number(4, 2), day = number(6, 2);
    const auto hour = number(9, 2), minute = number(11, 2), second = number(13, 2);
    if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
    const std::chrono::year_month_day date{std::chrono::year(*year), std::chrono::month(static_cast<unsigned>(*month)),
                                           std::chrono::day(static_cast<unsigned>(*day))};
    // Refuses dates such as 30 February before the conversion to days, which needs a valid date.
    if (!date.ok() || *hour > 23 || *minute > 59 || *second > 59) return std::nullopt;
    const auto days = std::chrono::sys_days(date).time_since_epoch().count();
    // "19700102-010203" gives 86400 + 3600 + 120 + 3 = 90123.
    return static_cast<std::int64_t>(days) * kSecsPerDay + *hour * 3600 + *minute * 60 + *second;
}

HistoryEntry read_snapshot_entry(const fs::path& file) {
    const std::string name = path_to_text(file.filename());
    const auto sep = name.find(kStampSeparator);
    // "20240102-030405__Cue 1.rpp" is shown as "Cue 1.rpp". A name without the separator is shown
    // whole and tried as a stamp as it is.
    const std::string stamp = sep == std::string::npos ? name : name.substr(0, sep);
    const std::string shown = sep == std::string::npos ? name : name.substr(sep + kStampSeparator.size());
    HistoryEntry entry;
    entry.path = path_to_text(file);
    entry.at = parse_snapshot_stamp(stamp).value_or(history_time_of(file));
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    entry.size = ec ? 0 : static_cast<std::uint64_t>(size);
    entry.name = shown;
    entry.source = "Tolvane";
    entry.restorable = true;
    return entry;
}

std::vector<HistoryEntry> list_snapshots(const fs::path& session, const fs::path& fallback_root) {
    const fs::path folder = history_dir_for(session, fallback_root);
    std::vector<HistoryEntry> entries;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code type_ec;
        if (!fs::is_regular_file(it->path(), type_ec) || is_unfinished_write(it->path())) continue;
        entries.push_back(read_snapshot_entry(it->path()));
    }
    sort_newest_first(entries);
    return entries;
}

void snapshot_session(const fs::path& session, const fs::path& fallback_root) {
    const fs::path folder = history_dir_for(session, fallback_root);
    const auto existing = list_snapshots(session, fallback_root);
    const auto content = read_whole(session);
    // Read before the folder is created, so a session that has gone leaves no empty folder behind.
    if (!content) return;
    if (!existing.empty()) {
        const auto newest = read_whole(fs::path(existing.front().path));
        // Only the newest copy is compared: going back to older content makes a new snapshot. If
        // the newest cannot be read, one is taken as well.
        if (newest && *newest == *content) return;
    }
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) throw Error::system(ec).context(fmt::format("creating {}", path_to_text(folder)));
    remove_unfinished_writes(folder);
    const fs::path target = folder / (format_utc(unix_seconds(), kSnapshotStampFormat) + std::string(kStampSeparator) +
                                      session_file_name(session));
    // Through a temporary name: a write that fails (a full disk) leaves no
    // snapshot at all rather than a shortened one that would be restored.
    with_context(fmt::format("writing the snapshot {}", path_to_text(target)), [&] { write_atomic(target, *content); });
    prune_snapshots(session, fallback_root, unix_seconds());
}

void prune_snapshots(const fs::path& session, const fs::path& fallback_root, std::int64_t now) {
    // The flag keeps a day and a week with the same number from sharing a bucket.
    std::set<std::pair<bool, std::int64_t>> buckets;  // (is week, number)
    std::size_t kept = 0;
    auto remove = [](const std::string& path) {
        std::error_code ec;
        fs::remove(fs::path(path), ec);
    };
    for (const auto& snapshot : list_snapshots(session, fallback_root)) {
        const std::int64_t age = now - snapshot.at;
        // A stamp later than `now` gives a negative age and counts as recent.
        if (age >= kSnapshotKeepAllSecs) {
            const bool weekly = age >= kSnapshotDailySecs;
            const std::int64_t span = weekly ? kSecsPerWeek : kSecsPerDay;
            // Floor division: times before 1970 fall in negative buckets.
            const std::int64_t number = snapshot.at / span - (snapshot.at % span < 0 ? 1 : 0);
            // The list runs from new to old, so the first snapshot to claim a bucket is its
            // newest, and later ones for that bucket are deleted.
            if (!buckets.insert({weekly, number}).second) {
                remove(snapshot.path);
                continue;
            }
        }
        // Snapshots thinned out above do not use up the limit. Of 70 recent ones the newest 60
        // stay and the 10 oldest go.
        if (kept < kSnapshotKeepMax) {
            ++kept;
        } else {
            remove(snapshot.path);
        }
    }
}

}  // namespace tolvane
