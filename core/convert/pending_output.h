#pragma once
// A conversion's output while it is being written: a hidden temporary file
// beside the target that the library watcher does not take for a session,
// moved to its final name only when complete and never over an existing
// file. Dropped without being published, it is removed. Its failures name
// the output the user asked for, never the temporary file.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>
#include <utility>

#include "base/error.h"

#include "platform/file_io.h"

namespace tolvane {

class PendingOutput {
public:
    // Creates the temporary file in `folder`, exclusively. `output` is the
    // file the user asked for, which failures name. Throws Error "creating
    // {}" with the output's path.
    PendingOutput(const std::filesystem::path& folder, std::filesystem::path output);
    ~PendingOutput();
    PendingOutput(const PendingOutput&) = delete;
    PendingOutput& operator=(const PendingOutput&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // Writes the whole content, forces it to the disk and closes the file.
    // Throws Error "writing {}" with the output's path.
    void write_all(std::string_view bytes);
    // Runs `body`, which fills the file by its path; a failure names the
    // output in place of the temporary file ("writing {}" when it named
    // neither).
    template <typename Body>
    decltype(auto) writing(Body&& body) const {
        try {
            return std::forward<Body>(body)();
        } catch (...) {
            throw as_output_failure(current_error());
        }
    }
    // Closes the file so that another writer can fill it by its path.
    void release();

    // Moves the file to `candidate(1)`, or when that name is taken to
    // `candidate(2)` and so on; returns the name it got. Throws Error.
    std::filesystem::path publish(const std::function<std::filesystem::path(std::uint32_t)>& candidate);
    // Moves the file to exactly `target`; fails when it is taken.
    std::filesystem::path publish_as(const std::filesystem::path& target);

private:
    Error as_output_failure(const Error& error) const;

    std::filesystem::path path_;
    std::filesystem::path output_;
    platform::ExclusiveFile file_;
    bool published_ = false;
};

}  // namespace tolvane
