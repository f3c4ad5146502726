/*
 * Copies files and folder trees in two forms, one that overwrites and one that creates each target
 * afresh. copy_tree and copy_tree_exclusive look at the source without following links, then
 * branch on link, folder or file. The overwriting walk calls itself for folders, while the
 * exclusive one alternates with copy_entries_exclusive. File system error codes become Error
 * through throw_if.
 */
#include "core/files/copy.h"

#include <chrono>

#include <fmt/format.h>

#include "base/error.h"
#include "core/files/paths.h"
#include "platform/file_io.h"
#include "platform/folder_listing.h"

namespace tolvane {

namespace fs = std::filesystem;

namespace {

void throw_if(const std::error_code& ec) {
    if (ec) throw Error::system(ec);
}

// Gives `destination` the modification time of `source`; failures are ignored.
void carry_mtime(const fs::path& source, const fs::path& destination) noexcept {
    std::error_code ec;
    auto time = fs::last_write_time(source, ec);
    if (!ec) fs::last_write_time(destination, time, ec);
}

}  // namespace

void copy_file_keep_mtime(const fs::path& source, const fs::path& destination) {
    std::error_code ec;
    // An existing destination is overwritten; the time is carried over afterwards, because writing
    // the content would set a new one.
    fs::copy_file(source, destination, fs::copy_options::overwrite_existing, ec);
    throw_if(ec);
    carry_mtime(source, destination);
}

void copy_file_exclusive(const fs::path& source, const fs::path& target) {
    std::error_code ec;
    // Read before the target is created, so a failure here leaves nothing behind. fs::status
    // follows links, so the bits are those of the file a link leads to.
    auto status = fs::status(source, ec);
    throw_if(ec);
    // Stays outside the try: when the name is taken, create throws, and the cleanup below must not
    // remove a file that belongs to someone else.
    platform::ExclusiveFile file = platform::ExclusiveFile::create(target);
    // From here on the target is ours: a failure removes it.
    try {
        file.copy_from(source);
        try {
            file.set_permissions(status.permissions());
        } catch (const Error&) {
            // The content matters more than its permission bits.
        }
        // Closing inside the try means a failed close also removes the target, and carry_mtime
        // then works on a finished file.
        file.close();
    } catch (...) {
        std::error_code ignored;
        fs::remove(target, ignored);
        throw;
    }
    carry_mtime(source, target);
}

void copy_tree(const fs::path& source, const fs::path& destination) {
    std::error_code ec;
    auto status = fs::symlink_status(source, ec);
    if (ec) throw Error::system(ec).context(fmt::format("reading {}", path_to_text(source)));

    if (fs::is_symlink(status)) {
        // The link's text is taken unresolved, so a relative link stays relative and is read from
        // the copy's own folder.
        fs::path target = fs::read_symlink(source, ec);
        throw_if(ec);
        // A separate error code keeps a dangling link from failing the copy; it counts as a file
        // link. The distinction matters on Windows, where the two kinds of link differ.
        std::error_code follow_ec;
        bool folder_link = fs::is_directory(source, follow_ec);
        if (folder_link) fs::create_directory_symlink(target, destination, ec);
        else fs::create_symlink(target, destination, ec);
        if (ec) throw Error::system(ec).context(fmt::format("copying the link {}", path_to_text(source)));
        return;
    }

    if (fs::is_directory(status)) {
        fs::create_directories(destination, ec);
        throw_if(ec);
        fs::directory_iterator it(source, ec);
        throw_if(ec);
        // A failed increment turns the iterator into the end iterator, so the loop stops and the
        // check after it tells an error from a finished folder.
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            copy_tree(it->path(), destination / it->path().filename());
        }
        throw_if(ec);
        return;
    }

    with_context(fmt::format("copying {}", path_to_text(source)), [&] { copy_file_keep_mtime(source, destination); });
}

void copy_tree_exclusive(const fs::path& source, const fs::path& destination) {
    std::error_code ec;
    auto status = fs::symlink_status(source, ec);
    if (ec) throw Error::system(ec).context(fmt::format("reading {}", path_to_text(source)));

    if (fs::is_symlink(status)) {
        // Making a link never replaces what is there.
        copy_tree(source, destination);
        return;
    }
    if (fs::is_directory(status)) {
        // create_directory returns false without an error when the folder exists. That case is
        // turned into file_exists here, or the copy would merge into a foreign folder.
        if (!fs::create_directory(destination, ec)) {
            if (!ec) ec = std::make_error_code(std::errc::file_exists);
            throw Error::system(ec).context(fmt::format("copying {}", path_to_text(source)));
        }
        copy_entries_exclusive(source, destination);
        return;
    }
    with_context(fmt::format("copying {}", path_to_text(source)), [&] { copy_file_exclusive(source, destination); });
}

void copy_entries_exclusive(const fs::path& source, const fs::path& destination) {
    std::error_code ec;
    fs::directory_iterator it(source, ec);
    throw_if(ec);
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        copy_tree_exclusive(it->path(), destination / it->path().filename());
    }
    throw_if(ec);
}

std::int64_t file_modified_secs(const fs::path& path) {
    // Unreadable facts and negative times both give 0: -5 becomes 0, so a caller can't tell these
    // from 1970-01-01 itself.
    const auto facts = platform::file_facts(path);
    if (!facts || facts->modified_secs < 0) return 0;
    return facts->modified_secs;
}

}  // namespace tolvane
