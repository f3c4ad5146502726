#include "core/parse/file_bytes.h"

#include <cerrno>
#include <cstdio>
#include <memory>

#include <fmt/format.h>

#include "base/error.h"
#include "base/text.h"
#include "core/files/paths.h"

namespace tolvane {

namespace {

constexpr std::size_t kChunkBytes = std::size_t{1} << 20;

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

std::string read_file_bytes(const std::filesystem::path& path, std::size_t cap) {
    errno = 0;
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) throw Error::from_errno(errno ? errno : EIO);
    // The size the file claims, plus one byte that tells whether it grew.
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    std::size_t want = !ec && size < cap ? static_cast<std::size_t>(size) + 1 : kChunkBytes;
    std::string bytes;
    for (;;) {
        const std::size_t before = bytes.size();
        bytes.resize(before + want);
        errno = 0;
        const std::size_t got = std::fread(bytes.data() + before, 1, want, file.get());
        bytes.resize(before + got);
        if (bytes.size() > cap) {
            throw Error(fmt::format("The file is larger than {} bytes, more than Tolvane reads from a session file.",
                                    cap));
        }
        if (got < want) {
            if (std::ferror(file.get())) throw Error::from_errno(errno ? errno : EIO);
            break;
        }
        want = kChunkBytes;
    }
    return bytes;
}

std::string read_session_file(const std::filesystem::path& path, std::string_view verb) {
    return with_context(fmt::format("{} {}", verb, path_to_text(path)), [&] { return read_file_bytes(path); });
}

std::string read_utf8_text(const std::filesystem::path& path) {
    std::string bytes = read_file_bytes(path);
    if (!is_valid_utf8(bytes)) throw Error("stream did not contain valid UTF-8");
    return bytes;
}

}  // namespace tolvane
