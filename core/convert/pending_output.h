#pragma once
// A conversion's output while it is being written: a hidden temporary file
// beside the target that the library watcher does not take for a session,
// moved to its final name only when complete and never over an existing
// file. Dropped without being published, it is removed.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

#include "platform/file_io.h"

namespace tolvane {

class PendingOutput {
public:
    // Creates the temporary file in `folder`, exclusively. Throws Error
    // "creating {}" with the folder's path.
    explicit PendingOutput(const std::filesystem::path& folder);
    ~PendingOutput();
    PendingOutput(const PendingOutput&) = delete;
    PendingOutput& operator=(const PendingOutput&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // Writes the whole content, forces it to the disk and closes the file.
    void write_all(std::string_view bytes);
    // Closes the file so that another writer can fill it by its path.
    void release();

    // Moves the file to `candidate(1)`, or when that name is taken to
    // `candidate(2)` and so on; returns the name it got. Throws Error.
    std::filesystem::path publish(const std::function<std::filesystem::path(std::uint32_t)>& candidate);
    // Moves the file to exactly `target`; fails when it is taken.
    std::filesystem::path publish_as(const std::filesystem::path& target);

private:
    std::filesystem::path path_;
    platform::ExclusiveFile file_;
    bool published_ = false;
};

}  // namespace tolvane
