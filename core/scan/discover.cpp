/*
 * Indexes a chosen list of folders in one run and suggests profile folders to choose from.
 * discover first stores the missing roots and restarts the watcher, then walks the paths one after
 * another on a database it opens itself. Each walk gets a ProgressReporter, which sends counts out
 * to the host and carries the host's cancel flag back in through its return value. scan_locations
 * takes no part in a run: it only compares existing folders with the roots it is given.
 */
#include "core/scan/discover.h"

#include <array>
#include <functional>

#include "base/clock.h"
#include "base/diagnostics.h"
#include "base/json.h"
#include "core/events.h"
#include "core/files/paths.h"
#include "core/scan/root_walk.h"
#include "platform/folders.h"

namespace tolvane {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

bool lies_in_a_root(const fs::path& path, const std::vector<Root>& roots) {
    for (const auto& root : roots) {
        if (path_is_within(path, fs::path(root.path))) return true;
    }
    return false;
}

// Progress of the folder being walked, throttled.
class ProgressReporter {
public:
    ProgressReporter(ScanHost& host, std::string location, std::chrono::milliseconds interval)
        : host_(host), location_(std::move(location)), interval_(interval), last_(Clock::now()) {}

    bool operator()(std::uint64_t visited, std::uint32_t sessions, const fs::path& folder) {
        const auto now = Clock::now();
        // last_ starts at construction, so a folder walked within the interval sends no event from
        // here. With 150 ms, calls at 100, 160, 300 and 320 ms send at 160 and 320: the one at 300
        // is only 140 ms after the last event.
        if (now - last_ > interval_) {
            last_ = now;
            host_.emit(events::kDiscoverProgress,
                       Json(DiscoverProgress{location_, visited, sessions, path_to_text(folder), false}));
        }
        // The flag is read on every call, also on those that send nothing, so a cancel does not
        // wait for the interval.
        return !host_.scan_cancel().load();
    }

private:
    ScanHost& host_;
    const std::string location_;
    const std::chrono::milliseconds interval_;
    Clock::time_point last_;
};

}  // namespace

void to_json(Json& out, const DiscoverProgress& progress) {
    out = Json::object();
    out["location"] = progress.location;
    out["visited"] = progress.visited;
    out["sessions"] = progress.sessions;
    out["current"] = progress.current;
    out["done"] = progress.done;
}

std::uint32_t discover(ScanHost& host, const std::vector<std::string>& paths,
                       std::chrono::milliseconds progress_interval) {
    // Cleared before any work: a flag left set by an earlier run would end this one after its
    // first folder.
    host.scan_cancel().store(false);
    host.with_shared_db([&](Database& db) {
        // Loaded once, so roots added by the loop do not count for later paths: with no roots
        // stored, choosing /a and /a/b adds both.
        const std::vector<Root> roots = load_roots(db);
        for (const auto& path : paths) {
            if (!lies_in_a_root(fs::path(path), roots)) upsert_root(db, path, kRootKindIndex);
        }
    });
    // Comes after the new roots are stored, so that the watcher can take them in.
    host.restart_watcher();

    Database db = open_index_db(host.index_path());
    // One stamp for the whole run, shared by the walks of all its folders.
    const std::int64_t stamp = unix_seconds();
    std::uint32_t total = 0;
    for (const auto& path : paths) {
        ProgressReporter reporter(host, path, progress_interval);
        // std::ref passes on this very object, so last_ lives in one place even if the callback
        // gets copied.
        const ScanStats stats = walk_root(db, fs::path(path), stamp, std::ref(reporter));
        // Closes the folder without passing the throttle. It carries the session count of the
        // walk, while visited is 0 and current is empty.
        host.emit(events::kDiscoverProgress, Json(DiscoverProgress{path, 0, stats.sessions, "", true}));
        total += stats.sessions;
        // Checked after the folder's sessions are added, so the total includes what a stopped walk
        // reports.
        if (host.scan_cancel().load()) break;
    }
    // A cancelled run gets here too, because the folders walked before the stop may have changed
    // rows.
    host.emit(events::kIndexChanged, nullptr);
    checkpoint_after_walk(db);
    return total;
}

void to_json(Json& out, const SuggestedLocation& location) {
    out = Json::object();
    out["label"] = location.label;
    out["path"] = location.path;
    out["kind"] = "home";
    out["already"] = location.already;
}

std::vector<SuggestedLocation> scan_locations(const std::vector<Root>& roots) {
    using platform::KnownFolder;
    constexpr std::array<KnownFolder, 5> kSuggested = {KnownFolder::Documents, KnownFolder::Music, KnownFolder::Desktop,
                                                       KnownFolder::Downloads, KnownFolder::Movies};
    std::vector<SuggestedLocation> out;
    for (auto which : kSuggested) {
        std::optional<fs::path> folder;
        // folder stays empty when the lookup throws, and the check below then skips it like a
        // folder the platform does not name.
        ignore_failure("finding a known folder (it is not suggested then)",
                       [&] { folder = platform::known_folder(which); });
        if (!folder) continue;
        std::error_code ec;
        if (!fs::is_directory(*folder, ec)) continue;
        SuggestedLocation location{std::string(platform::known_folder_label(which)), path_to_text(*folder), false};
        // Compares text, not containment: a root /home/u does not mark /home/u/Music as already
        // there.
        for (const auto& root : roots) location.already = location.already || root.path == location.path;
        out.push_back(std::move(location));
    }
    return out;
}

}  // namespace tolvane
