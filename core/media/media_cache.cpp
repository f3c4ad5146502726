/*
 * Builds an index from media files to the sessions that use them, and keeps what each session
 * referred to so that unchanged ones are not read again. collect_session_media drops entries no
 * longer asked for, checks each session's time and size, rereads where they differ and then fills
 * the index from the entries. Sessions whose media cannot be told put their folder among the
 * unknown ones, so a missing user there is no proof that a file is unused. MediaCache wraps this
 * with a lock around its stored entries.
 */
#include "core/media/media_cache.h"

#include <algorithm>
#include <system_error>

#include <sqlite3.h>

#include "base/diagnostics.h"
#include "core/files/copy.h"
#include "core/files/paths.h"
#include "core/index/sessions.h"
#include "core/media/media_paths.h"
#include "core/model/daw.h"
#include "core/parse/file_bytes.h"
#include "core/parse/media_ref.h"
#include "core/parse/project_reader.h"
#include "core/parse/rpp_file_lines.h"
#include "core/scan/scan_paths.h"
#include "platform/folder_listing.h"

namespace tolvane {

namespace fs = std::filesystem;

namespace {

// The two extensions are tried only when daw_from_extension has no answer.
std::optional<DawKind> media_kind(const fs::path& session) {
    if (auto kind = daw_from_extension(session)) return kind;
    const auto extension = lower_extension(session);
    if (extension == "band") return DawKind::GarageBand;
    if (extension == "logicx") return DawKind::Logic;
    return std::nullopt;
}

// A set of paths that points at them instead of holding copies.
struct PathPointerHash {
    // Hashes the path behind the pointer, matching SamePath, so equal paths at different addresses
    // count as one.
    std::size_t operator()(const fs::path* path) const noexcept { return PathHash{}(*path); }
};
struct SamePath {
    bool operator()(const fs::path* a, const fs::path* b) const noexcept { return *a == *b; }
};

}  // namespace

// No value means the media is unknown, which differs from an empty list, where the session was
// read and refers to nothing. Pro Tools sessions are always unknown here. REAPER references are
// resolved against the session's folder, while other formats use the paths as the parser gives
// them.
std::optional<std::vector<fs::path>> read_session_media(const fs::path& session) {
    const auto kind = media_kind(session);
    if (!kind || *kind == DawKind::ProTools) return std::nullopt;
    std::vector<fs::path> media;
    if (*kind == DawKind::Reaper) {
        FileBytes file;
        if (!ignore_failure("reading a REAPER session for its media (unknown then)",
                            [&] { file = read_utf8_text(session); })) {
            return std::nullopt;
        }
        const std::string& text = file.bytes();
        const fs::path folder = session_folder(session);
        for (const auto& reference : rpp_file_refs(text)) media.push_back(resolve_media_path(folder, reference));
        return media;
    }
    ParsedSession parsed;
    if (!ignore_failure("reading a session for its media (unknown then)",
                        [&] { parsed = read_project_file(session, *kind); })) {
        return std::nullopt;
    }
    for (const auto& ref : parsed.media) media.emplace_back(ref.path);
    return media;
}

// The pointer leads into this index and must not outlive it; null means that no session read
// refers to the key.
const std::vector<std::string>* SessionMediaIndex::users_of(const std::string& key) const {
    const auto it = users.find(key);
    return it == users.end() ? nullptr : &it->second;
}

// Needs unknown_folders sorted by key_less, as collect_session_media leaves it. With "/" as
// separator, "/a/b/c.wav" is tried as itself, then "/a/b", "/a" and "/".
bool SessionMediaIndex::under_unknown_folder(const std::string& key) const {
    if (unknown_folders.empty()) return false;
    // The key itself, then each folder above it.
    std::string_view at = key;
    for (;;) {
        if (std::binary_search(unknown_folders.begin(), unknown_folders.end(), at, key_less)) return true;
        const auto cut = at.find_last_of(fs::path::preferred_separator);
        if (cut == std::string_view::npos) return false;
        if (cut == 0) {
            // The root has been tried by now; without this return the loop would cut it to itself
            // forever.
            if (at.size() == 1) return false;
            at = at.substr(0, 1);  // the root itself
        } else {
            at = at.substr(0, cut);
        }
    }
}

SessionMediaIndex collect_session_media(MediaCacheEntries& cache, const std::vector<fs::path>& sessions,
                                        const SessionMediaReader& read) {
    // A path given twice adds nothing the first did not. The set points into
    // `sessions` rather than copying every path of the library.
    std::vector<const fs::path*> order;
    std::unordered_set<const fs::path*, PathPointerHash, SamePath> wanted;
    order.reserve(sessions.size());
    wanted.reserve(sessions.size());
    for (const auto& session : sessions) {
        if (wanted.insert(&session).second) order.push_back(&session);
    }
    std::erase_if(cache, [&](const auto& entry) { return !wanted.contains(&entry.first); });

    SessionMediaIndex index;
    for (const fs::path* session_ptr : order) {
        const fs::path& session = *session_ptr;
        // One look answers type, size and time: a pass looks at every
        // session of the library, so each look counts.
        const auto facts = platform::file_facts(session);
        if (!facts) {
            cache.erase(session);
            continue;
        }
        const bool bundle = facts->type == platform::EntryType::Folder;
        std::uint64_t modified = 0;
        std::uint64_t size = 0;
        if (bundle) {
            // A bundle's size stays 0, so only the time taken from its tree shows a change.
            modified = static_cast<std::uint64_t>(tree_modified_secs(session));
        } else {
            modified = facts->modified_secs > 0 ? static_cast<std::uint64_t>(facts->modified_secs) : 0;
            size = facts->type == platform::EntryType::File ? facts->size : 0;
        }
        auto [it, inserted] = cache.try_emplace(session);
        // A session whose media came back unknown is cached too, and is read again only once its
        // time or size differs. A change makes a new entry instead of editing the old one, because
        // the map copied in MediaCache::collect shares entries by pointer.
        if (inserted || !it->second || it->second->modified != modified || it->second->size != size) {
            auto fresh = std::make_shared<MediaCacheEntry>(MediaCacheEntry{modified, size, read(session), {}});
            if (fresh->media) {
                fresh->media_keys.reserve(fresh->media->size());
                for (const auto& media : *fresh->media) fresh->media_keys.push_back(media_key(media));
            }
            it->second = std::move(fresh);
        }
        const MediaCacheEntry& entry = *it->second;

        if (!entry.media) {
            // A bundle is its own unknown folder, while a file makes its parent unknown:
            // /music/a/song.ptx marks /music/a and so everything below it.
            const fs::path folder = bundle ? session : parent_folder(session).value_or(session);
            index.unknown_folders.push_back(media_key(folder.empty() ? session : folder));
            continue;
        }
        const std::string text = path_to_text(session);
        for (const auto& key : entry.media_keys) {
            auto& users = index.users[key];
            // A session's own references come one after another, so a
            // repeat is always the last one added.
            if (users.empty() || users.back() != text) users.push_back(text);
        }
    }
    // The binary search in under_unknown_folder depends on this order, and unique needs equal keys
    // side by side.
    std::sort(index.unknown_folders.begin(), index.unknown_folders.end(), key_less);
    index.unknown_folders.erase(std::unique(index.unknown_folders.begin(), index.unknown_folders.end()),
                                index.unknown_folders.end());
    return index;
}

MediaCache::MediaCache(SessionMediaReader read) : read_(std::move(read)) {}

// Works on a copy so that the lock is not held while sessions are read from disk. Calls that
// overlap each fill their own copy, and the last to finish decides what the cache holds.
SessionMediaIndex MediaCache::collect(const std::vector<fs::path>& sessions) {
    MediaCacheEntries entries;
    {
        std::lock_guard lock(mutex_);
        entries = entries_;
    }
    SessionMediaIndex index = collect_session_media(entries, sessions, read_);
    {
        std::lock_guard lock(mutex_);
        entries_.swap(entries);
    }
    return index;  // the replaced entries go here, outside the lock
}

std::size_t MediaCache::size() {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

SessionMediaIndex all_session_media(MediaCache& cache, Database& db) {
    std::vector<fs::path> sessions;
    for (auto& path : session_paths_newest_first(db, kMediaIndexSessionLimit)) sessions.emplace_back(std::move(path));
    return cache.collect(sessions);
}

std::shared_ptr<const SessionMediaIndex> shared_session_media(MediaCache& cache, Database& db) {
    // Zero means this connection is inside a transaction, where its queries can see rows not yet
    // committed. Such a caller builds an index of its own instead of going through the shared
    // runs.
    if (sqlite3_get_autocommit(db.handle()) == 0) {
        return std::make_shared<const SessionMediaIndex>(all_session_media(cache, db));
    }
    return cache.library_runs().run([&] { return all_session_media(cache, db); });
}

}  // namespace tolvane
