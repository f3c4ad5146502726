#include "core/parse/file_bytes.h"

#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "base/error.h"
#include "base/text.h"
#include "core/files/paths.h"
#include "platform/file_io.h"

namespace tolvane {

namespace {

// Each read asks the system for at most this much, so a read never waits
// long in one call.
constexpr std::size_t kPieceBytes = std::size_t{1} << 20;

Error too_large(std::size_t cap) {
    return Error(fmt::format("The file is larger than {} bytes, more than Tolvane reads from a session file.", cap));
}

}  // namespace

FileBytes read_file_bytes(const std::filesystem::path& path, std::size_t cap) {
    const platform::RegularFile file = platform::open_regular_file(path);
    if (file.size > cap) throw too_large(cap);
    // The size the file has, plus one byte that tells whether it grew.
    const std::size_t room = static_cast<std::size_t>(file.size) + (file.size < cap ? 1 : 0);
    ReadBudget::Share share = file_read_budget().reserve(room);
    std::string bytes(room, '\0');
    std::size_t have = 0;
    while (have < room) {
        const ssize_t got = ::read(file.fd.get(), bytes.data() + have, std::min(kPieceBytes, room - have));
        if (got < 0) {
            if (errno == EINTR) continue;
            throw Error::from_errno(errno);
        }
        if (got == 0) break;
        have += static_cast<std::size_t>(got);
    }
    // The extra byte came: the file is being written. What was read would be
    // neither the old file nor the new one.
    if (have == room && room > file.size) throw Error("The file grew while it was read; try again.");
    bytes.resize(have);
    return FileBytes(std::move(bytes), std::move(share));
}

FileBytes read_session_file(const std::filesystem::path& path, std::string_view verb) {
    return with_context(fmt::format("{} {}", verb, path_to_text(path)), [&] { return read_file_bytes(path); });
}

FileBytes read_utf8_text(const std::filesystem::path& path) {
    FileBytes bytes = read_file_bytes(path);
    if (!is_valid_utf8(bytes.bytes())) throw Error("stream did not contain valid UTF-8");
    return bytes;
}

}  // namespace tolvane
