#pragma once
// The one way Tolvane puts a file on the disk: the bytes go to a hidden
// temporary sibling first, are forced to the disk, and only then does the
// file take its name. Readers and crashes see the old file, no file, or the
// whole new one; never half a file under its real name.

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/file_io.h"

namespace tolvane {

// Removes a file, if it is there, and says nothing of a failure: for the
// leftovers of work that did not finish, which a later run removes again.
void remove_quietly(const std::filesystem::path& file) noexcept;

// The temporary sibling of `target`: "." + name + "." + tag + ".tmp", the
// name shortened (by bytes) so the whole always fits a file name. Hidden,
// with an extension the watcher and the inbox pass over.
std::filesystem::path temporary_sibling(const std::filesystem::path& target, std::string_view tag);

// Whether `name` is one of temporary_sibling's names with a random tag (the
// tags of writers that nothing records, unlike the journal's).
bool is_random_temporary_name(std::string_view name);

// Removes Tolvane's own leftover temporary files (names with a random tag)
// directly inside `folder`, before a writer works there again: only regular
// files last modified before this program started that no live writer holds
// (a killed writer's), never a link, a folder or what a link points to.
// Each removal is said on the diagnostics stream; failures are not.
void remove_leftover_temporaries(const std::filesystem::path& folder) noexcept;

// Writes `bytes` to a temporary sibling of its own (random tag, created
// exclusively), forces it to the disk, gives it the target's permission bits,
// and renames it over the target. On failure the temporary file is removed
// and the target is as it was. Concurrent writers never see each other's
// temporary files, so the target always holds one writer's complete bytes.
// Throws Error with the file system's text and no context; callers add
// theirs ("writing {}").
void write_atomic(const std::filesystem::path& target, std::string_view bytes);
// The same through the temporary sibling with `tag` (a stale one from a
// killed run is removed first), for writers that must find it again.
void write_atomic(const std::filesystem::path& target, std::string_view bytes, std::string_view tag);

// Copies the regular file `source` to `target`, which must not exist: the
// copy is made as the temporary sibling with `tag` (a stale one from a killed
// run is removed first), gets the source's permission bits and modification
// time, is forced to the disk and then takes its name without replacing
// anything (a name taken meanwhile fails with the system's "File exists").
// A failure removes the temporary file. Throws Error with the file system's
// text.
void copy_file_atomic(const std::filesystem::path& source, const std::filesystem::path& target, std::string_view tag);
// The same through a temporary sibling with a random tag.
void copy_file_atomic(const std::filesystem::path& source, const std::filesystem::path& target);

// The same for bytes in memory: a new file, never replacing anything.
void write_new_file_atomic(const std::filesystem::path& target, std::string_view bytes, std::string_view tag);

// Copies `source` over the existing or missing `target` through a temporary
// sibling with a random tag, keeping the source's modification time: a kill
// leaves the target's old content or the whole new one.
void replace_with_copy_atomic(const std::filesystem::path& source, const std::filesystem::path& target);

// A new file written piece by piece: the bytes go to a temporary sibling of
// `target` (created exclusively), which takes a name only once whole and
// forced to the disk; dropped before that, it is removed.
class NewFileWriter {
public:
    // With `tag` (a stale temporary file of a killed run is removed first),
    // or a random one. Throws Error with the file system's text.
    NewFileWriter(const std::filesystem::path& target, std::string_view tag);
    explicit NewFileWriter(const std::filesystem::path& target);
    ~NewFileWriter();
    NewFileWriter(const NewFileWriter&) = delete;
    NewFileWriter& operator=(const NewFileWriter&) = delete;

    // Writes all of `bytes`. Throws Error.
    void write_all(std::string_view bytes);
    // Copies the whole regular file `source` in. Throws Error.
    void copy_from(const std::filesystem::path& source);
    void set_permissions(std::filesystem::perms perms) noexcept;
    // Forces the bytes to the disk and closes. Throws Error.
    void close();
    // Closes the file and gives it the name `target` unless something is
    // there already: false then, and another name may be tried. Throws
    // Error for any other failure.
    bool take_name(const std::filesystem::path& target);
    // Closes the file and renames it over `target`. Throws Error.
    void replace(const std::filesystem::path& target);

    const std::filesystem::path& temporary_path() const { return temporary_; }

private:
    std::filesystem::path temporary_;
    platform::ExclusiveFile file_;
    bool named_ = false;
};

// For a file another library wrote and closed under a temporary name of
// ours: forces it to the disk and gives it the name `target` unless
// something is there already (false then: try another name). Throws Error
// for any other failure.
bool name_finished_file(const std::filesystem::path& temporary, const std::filesystem::path& target);

// A fresh temporary sibling name of `target`, with a random tag.
std::filesystem::path random_temporary_sibling(const std::filesystem::path& target);

// Removes the temporary sibling of `target` with `tag` when one is there.
// Never fails.
void remove_temporary_sibling(const std::filesystem::path& target, std::string_view tag) noexcept;

}  // namespace tolvane
