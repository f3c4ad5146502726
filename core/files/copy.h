#pragma once
// Copying files and whole trees, keeping modification times and symbolic
// links as they are.

#include <cstdint>
#include <filesystem>

namespace tolvane {

// Copies `source` to `destination`: a symbolic link is recreated as a link
// with the same target text (what it points to is not copied), a folder is
// copied entry by entry (missing folders created), a file with
// copy_file_keep_mtime. The first failure stops the copy and leaves what was
// copied so far. Contexts: "reading {}" (the source's own metadata),
// "copying the link {}", "copying {}".
void copy_tree(const std::filesystem::path& source, const std::filesystem::path& destination);

// Copies one file over `destination` (replacing it) and gives the copy the
// source's modification time to the nanosecond. Failing to set the time
// does not fail the copy. Throws Error with the file system's text.
void copy_file_keep_mtime(const std::filesystem::path& source, const std::filesystem::path& destination);

// Copies one file to `target` only when nothing exists there: the target is
// created exclusively, so a file that appears meanwhile is never
// overwritten; that case fails with the file system's "File exists" text.
// The copy gets the source's permission bits and modification time. A copy
// that fails halfway is removed.
void copy_file_exclusive(const std::filesystem::path& source, const std::filesystem::path& target);

// Copies a file, link or folder tree to `destination` without ever writing
// through anything already there: every folder, file and link of the copy
// is created exclusively (a name taken meanwhile, a dangling link included,
// fails the copy), links are recreated as links. The first failure stops the
// copy and leaves what was copied so far. Contexts as copy_tree's.
void copy_tree_exclusive(const std::filesystem::path& source, const std::filesystem::path& destination);
// The entries of the folder `source` copied the same way into the existing
// folder `destination`.
void copy_entries_exclusive(const std::filesystem::path& source, const std::filesystem::path& destination);

// Modification time in whole Unix seconds (rounded down), following links;
// 0 when it cannot be read or lies before 1970.
std::int64_t file_modified_secs(const std::filesystem::path& path);

}  // namespace tolvane
