#pragma once
// Reading a file whole into memory: only a regular file (a pipe or a device
// is refused before it is opened for reading), with a bound on its size, and
// within the one budget every such read shares (read_budget.h), so that
// neither one huge file nor many read at once can exhaust memory.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/parse/read_budget.h"

namespace tolvane {

// Larger session files are refused; real ones stay far below this.
inline constexpr std::size_t kMaxSessionFileBytes = std::size_t{1} << 30;

// A file's bytes, holding their share of the read budget while they live.
class FileBytes {
public:
    FileBytes() = default;
    FileBytes(std::string bytes, ReadBudget::Share share) : bytes_(std::move(bytes)), share_(std::move(share)) {}

    const std::string& bytes() const { return bytes_; }
    std::string& bytes() { return bytes_; }
    // The bytes for a caller that keeps them briefly; their share goes back.
    std::string take() && {
        share_.release();
        return std::move(bytes_);
    }

private:
    std::string bytes_;
    ReadBudget::Share share_;
};

// The file's bytes. Throws Error with the system's reason ("No such file or
// directory (os error 2)"), kNotRegularFileText for a pipe, a device or a
// socket, or a sentence when the file is larger than `cap`.
FileBytes read_file_bytes(const std::filesystem::path& path, std::size_t cap = kMaxSessionFileBytes);

// The same with "{verb} {path}" in front of a failure: "opening /x/a.cpr:
// No such file or directory (os error 2)".
FileBytes read_session_file(const std::filesystem::path& path, std::string_view verb);

// The file's bytes as UTF-8 text: a file that is not valid UTF-8 fails with
// "stream did not contain valid UTF-8".
FileBytes read_utf8_text(const std::filesystem::path& path);

}  // namespace tolvane
