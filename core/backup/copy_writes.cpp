/*
 * Does the writing inside a backup copy through open folder handles instead of full paths, so that
 * a link placed in the copy can't redirect a write. open_copy_folder reaches the top of the copy,
 * open_copy_subfolder goes on from there, and copy_into_open_folder puts one file into the folder
 * reached. Folder steps that may create go through open_or_make, which reports a link as an empty
 * result and leaves the decision to its caller. Stale temporary files have to be swept before
 * copying, because temporary names are created exclusively and a leftover blocks its file.
 */
#include "core/backup/copy_writes.h"

#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/diagnostics.h"
#include "base/error.h"
#include "core/backup/backup_copy.h"
#include "core/files/paths.h"

namespace tolvane {

namespace fs = std::filesystem;
using platform::EntryType;
using platform::NoFollowFolder;

namespace {

// Longest file name most file systems take, in bytes.
constexpr std::size_t kMaxNameBytes = 255;

// Bytes of the form 10xxxxxx continue a UTF-8 character begun earlier.
bool is_utf8_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

void throw_if(const std::error_code& ec) {
    if (ec) throw Error::system(ec);
}

bool is_link_error(const std::error_code& ec) { return ec == std::errc::too_many_symbolic_link_levels; }

// The folder `name` in `parent`, made when missing; none when a link is in
// its place. Another writer making it meanwhile is no failure.
std::optional<NoFollowFolder> open_or_make(const NoFollowFolder& parent, const std::string& name) {
    std::error_code ec;
    NoFollowFolder folder = parent.open_folder(name, ec);
    if (ec == std::errc::no_such_file_or_directory) {
        const std::error_code made = parent.make_folder(name);
        // When another writer made the entry first, the second open below decides what it is: a
        // folder is used, a link gives none, anything else throws.
        if (made && made != std::errc::file_exists) throw Error::system(made);
        folder = parent.open_folder(name, ec);
    }
    if (is_link_error(ec)) return std::nullopt;
    throw_if(ec);
    return folder;
}

}  // namespace

std::string partial_name_for(const std::string& name) {
    std::string kept = name;
    // The suffix takes 16 bytes, which leaves 239 for the name.
    const std::size_t room = kMaxNameBytes - kPartialSuffix.size();
    if (kept.size() > room) {
        // kept[cut] is the first byte dropped; while it continues a character, the cut moves back
        // to that character's start. For a 250-byte name with a two-byte character at 238 and 239,
        // the cut goes from 239 to 238 and the result has 254 bytes.
        std::size_t cut = room;
        while (cut > 0 && is_utf8_continuation(kept[cut])) --cut;
        kept.resize(cut);
    }
    return kept + std::string(kPartialSuffix);
}

bool is_partial_name(const std::string& name) { return name.ends_with(kPartialSuffix); }

NoFollowFolder open_copy_folder(const fs::path& target, const fs::path& copy_dir) {
    std::error_code ec;
    NoFollowFolder folder = NoFollowFolder::open(target, ec);
    throw_if(ec);
    fs::path reached = target;
    // `copy_dir` must lie below `target` as written: /b and /b/Tolvane Backups/Client/Song give
    // three steps, each opened from the handle before it.
    for (const fs::path& step : copy_dir.lexically_relative(target)) {
        reached /= step;
        auto next = open_or_make(folder, step.native());
        if (!next) fail("{} is a link, and backups never write through links", path_to_text(reached));
        folder = std::move(*next);
    }
    return folder;
}

std::optional<NoFollowFolder> open_copy_subfolder(const NoFollowFolder& copy, const fs::path& copy_dir,
                                                  const fs::path& relative, bool make) {
    // Stays empty when `relative` has no names, so that case gives the same answer as a missing
    // folder.
    std::optional<NoFollowFolder> folder;
    const NoFollowFolder* at = &copy;
    fs::path reached = copy_dir;
    for (const fs::path& step : relative) {
        reached /= step;
        const std::string name = step.native();
        std::error_code ec;
        NoFollowFolder next = at->open_folder(name, ec);
        if (ec) {
            // A lookup changes nothing: a missing folder, a link, a file in the way and a refused
            // access all give none.
            if (!make) return std::nullopt;
            if (is_link_error(ec)) {
                // Not something a backup makes: whatever it points to is left
                // alone, and the copy gets a folder of its own.
                diagnose("replacing the link {} in a backup copy with a folder", path_to_text(reached));
                throw_if(at->remove_file(name));
            }
            // Should a link turn up again right after the removal, this gives none and the backup
            // fails instead of trying again.
            auto opened = open_or_make(*at, name);
            if (!opened) fail("{} is a link, and backups never write through links", path_to_text(reached));
            next = std::move(*opened);
        }
        // `at` may point at the very value replaced here, so the parent has to stay open until
        // `next` has been opened or made from it.
        folder = std::move(next);
        at = &*folder;
    }
    return folder;
}

void remove_stale_partials(const NoFollowFolder& copy) {
    // Holds open handles, not paths, so a folder swapped for a link after it was listed isn't
    // followed when its turn comes.
    std::vector<NoFollowFolder> pending;
    auto sweep = [&](const NoFollowFolder& folder) {
        std::vector<platform::FolderEntry> entries;
        folder.list(entries);  // what cannot be listed keeps its leftovers
        for (const auto& entry : entries) {
            if (entry.type == EntryType::Folder) {
                std::error_code ec;
                NoFollowFolder sub = folder.open_folder(entry.name, ec);
                if (!ec) pending.push_back(std::move(sub));
            } else if ((entry.type == EntryType::File || entry.type == EntryType::Link) &&
                       is_partial_name(entry.name)) {
                folder.remove_file(entry.name);
            }
        }
    };
    sweep(copy);
    while (!pending.empty()) {
        // Moved out before the sweep, because the sweep appends to `pending` and may reallocate
        // it, which would leave a reference into it dangling.
        const NoFollowFolder folder = std::move(pending.back());
        pending.pop_back();
        sweep(folder);
    }
}

void copy_into_open_folder(const NoFollowFolder& folder, const std::string& name, const fs::path& source,
                           fs::file_time_type modified) {
    std::error_code ec;
    const fs::perms perms = fs::status(source, ec).permissions();
    throw_if(ec);
    const std::string partial = partial_name_for(name);
    // Stays outside the try block: if the name exists already, the file isn't ours and the cleanup
    // must not remove it.
    platform::ExclusiveFile file = folder.create_file(partial, ec);
    throw_if(ec);
    // From here on the temporary file is ours: a failure removes it.
    try {
        file.copy_from(source);
        try {
            file.set_permissions(perms);
        } catch (const Error&) {
            // The content matters more than its permission bits.
        }
        file.close();
        // Set after the close, as later writes would move the time again. The next run compares
        // size and modification second, so without this step an unchanged file would be copied
        // each time.
        throw_if(folder.set_modified(partial, modified));
        // Comes last, so the final name goes from the old copy straight to the complete new one.
        throw_if(folder.rename(partial, name));
    } catch (...) {
        folder.remove_file(partial);
        throw;
    }
}

}  // namespace tolvane
