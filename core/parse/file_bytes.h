#pragma once
// Reading a session file whole, with a bound on its size so that a huge
// file cannot exhaust memory.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace tolvane {

// Larger session files are refused; real ones stay far below this.
inline constexpr std::size_t kMaxSessionFileBytes = std::size_t{1} << 30;

// The file's bytes. Throws Error with the system's reason ("No such file or
// directory (os error 2)"), or a sentence when the file is larger than `cap`.
std::string read_file_bytes(const std::filesystem::path& path, std::size_t cap = kMaxSessionFileBytes);

// The same with "{verb} {path}" in front of a failure: "opening /x/a.cpr:
// No such file or directory (os error 2)".
std::string read_session_file(const std::filesystem::path& path, std::string_view verb);

// The file's bytes as UTF-8 text: a file that is not valid UTF-8 fails with
// "stream did not contain valid UTF-8".
std::string read_utf8_text(const std::filesystem::path& path);

}  // namespace tolvane
