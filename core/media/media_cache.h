#pragma once
// Which indexed session uses which media file. Sessions are read once and
// remembered by their modification stamp and size, so a library-wide answer
// reads only the sessions that changed since the last one.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/shared_run.h"
#include "core/index/database.h"

namespace tolvane {

// What is remembered of one session.
struct MediaCacheEntry {
    std::uint64_t modified = 0;  // Unix seconds; the newest file of a bundle up to three levels deep
    std::uint64_t size = 0;      // 0 for a bundle folder
    // The media paths it references, duplicates included; none when its
    // media could not be read.
    std::optional<std::vector<std::filesystem::path>> media;
    // The comparison keys of `media`, in the same order: worked out once
    // per read, not once per answer.
    std::vector<std::string> media_keys;
};

struct PathHash {
    std::size_t operator()(const std::filesystem::path& path) const noexcept {
        return std::filesystem::hash_value(path);
    }
};

// Entries are never changed once made, so copies of the cache share them.
using MediaCacheEntries = std::unordered_map<std::filesystem::path, std::shared_ptr<const MediaCacheEntry>, PathHash>;

// The media paths a session references; none when they cannot be read.
using SessionMediaReader =
    std::function<std::optional<std::vector<std::filesystem::path>>(const std::filesystem::path& session)>;

// How sessions are read for their media: REAPER's FILE lines, the other
// readers' media references.
std::optional<std::vector<std::filesystem::path>> read_session_media(const std::filesystem::path& session);

// The media use of a list of sessions.
struct SessionMediaIndex {
    // Keys of the folders of sessions whose media could not be read, sorted
    // component-wise, each once.
    std::vector<std::string> unknown_folders;
    // Media key to the sessions (path texts) that use the file, in the order
    // they were met, each once.
    std::unordered_map<std::string, std::vector<std::string>> users;

    // The sessions using the media file of this key; none when no session does.
    const std::vector<std::string>* users_of(const std::string& key) const;
    // Whether the key lies in or below one of the unknown folders.
    bool under_unknown_folder(const std::string& key) const;
};

// Brings `cache` up to date for exactly these sessions (entries of other
// sessions go) and answers their media use. Sessions that cannot be read
// count as sessions with unknown media; sessions whose metadata cannot be
// read are left out.
SessionMediaIndex collect_session_media(MediaCacheEntries& cache, const std::vector<std::filesystem::path>& sessions,
                                        const SessionMediaReader& read = read_session_media);

// The cache of the running application, in memory. Runs go side by side:
// each works on its own copy of the entries (which share what they hold)
// outside the lock, and leaves its copy as the cache when it ends; a session
// read by a run that ended earlier is at worst read again.
class MediaCache {
public:
    explicit MediaCache(SessionMediaReader read = read_session_media);

    // collect_session_media on the cache.
    SessionMediaIndex collect(const std::vector<std::filesystem::path>& sessions);
    std::size_t size();

    // The library-wide runs that callers share (see shared_session_media).
    SharedRun<SessionMediaIndex>& library_runs() { return library_runs_; }

private:
    const SessionMediaReader read_;
    std::mutex mutex_;
    MediaCacheEntries entries_;
    SharedRun<SessionMediaIndex> library_runs_;
};

// Every indexed session at most (the newest first).
inline constexpr std::uint64_t kMediaIndexSessionLimit = 1'000'000;

// The media use of every indexed session. Throws the database's Error.
SessionMediaIndex all_session_media(MediaCache& cache, Database& db);

// The same for many callers at once: each run looks at every session, so
// one runs at a time, and the callers that come while it runs share the
// next one (which starts after they came, so it is as fresh as their own).
// A caller inside a transaction of its own, whose writes other connections
// cannot see, runs alone on its connection.
std::shared_ptr<const SessionMediaIndex> shared_session_media(MediaCache& cache, Database& db);

}  // namespace tolvane
