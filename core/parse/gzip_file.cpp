#include "core/parse/gzip_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>

#include <fmt/format.h>
#include <zlib.h>

#include "base/error.h"
#include "core/files/paths.h"
#include "platform/file_io.h"

namespace tolvane {

namespace {

constexpr std::size_t kInputBuffer = 32 * 1024;
constexpr std::size_t kOutputChunk = 256 * 1024;
// Window bits for zlib: the largest window, gzip framing only.
constexpr int kGzipOnly = 16 + MAX_WBITS;

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// A zlib stream that is always ended.
class Inflater {
public:
    Inflater() {
        if (inflateInit2(&stream_, kGzipOnly) != Z_OK) throw Error("the decompressor could not start");
    }
    ~Inflater() { inflateEnd(&stream_); }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;
    z_stream& operator*() { return stream_; }

private:
    z_stream stream_{};
};

std::string zlib_reason(const z_stream& stream, int code) {
    if (stream.msg) return stream.msg;
    return code == Z_MEM_ERROR ? "out of memory" : fmt::format("zlib error {}", code);
}

// Deflate never expands more than this, so the size the trailer claims can
// be bounded by the compressed size.
constexpr std::uint64_t kMaxDeflateRatio = 1032;

// The room to reserve for the output: the uncompressed size the gzip trailer
// gives (modulo 4 GiB), within what the data can hold and the cap; 0 when
// the file cannot be measured.
std::size_t output_hint(std::FILE* file, std::size_t cap) {
    unsigned char trailer[4];
    if (std::fseek(file, -4, SEEK_END) != 0) return 0;
    const long compressed = std::ftell(file);
    const bool read = std::fread(trailer, 1, 4, file) == 4;
    std::rewind(file);
    if (!read || compressed < 0) return 0;
    const std::uint64_t claimed =
        trailer[0] | (trailer[1] << 8) | (trailer[2] << 16) | (static_cast<std::uint64_t>(trailer[3]) << 24);
    return static_cast<std::size_t>(
        std::min<std::uint64_t>({claimed, static_cast<std::uint64_t>(cap) + 1,
                                 (static_cast<std::uint64_t>(compressed) + 4) * kMaxDeflateRatio}));
}

GunzipResult gunzip_stream(std::FILE* file, std::size_t cap) {
    Inflater inflater;
    z_stream& z = *inflater;
    GunzipResult result;
    result.bytes.reserve(output_hint(file, cap));
    std::unique_ptr<unsigned char[]> input(new unsigned char[kInputBuffer]);
    std::unique_ptr<unsigned char[]> output(new unsigned char[kOutputChunk]);
    for (;;) {
        if (z.avail_in == 0) {
            errno = 0;
            const std::size_t got = std::fread(input.get(), 1, kInputBuffer, file);
            if (got == 0) {
                if (std::ferror(file)) throw Error::from_errno(errno ? errno : EIO);
                throw Error("the compressed data ends early");
            }
            z.next_in = input.get();
            z.avail_in = static_cast<uInt>(got);
        }
        const std::size_t room = std::min(kOutputChunk, cap + 1 - result.bytes.size());
        z.next_out = output.get();
        z.avail_out = static_cast<uInt>(room);
        const int code = inflate(&z, Z_NO_FLUSH);
        if (code != Z_OK && code != Z_STREAM_END && code != Z_BUF_ERROR) throw Error(zlib_reason(z, code));
        result.bytes.append(reinterpret_cast<const char*>(output.get()), room - z.avail_out);
        if (result.bytes.size() > cap) {
            result.over_cap = true;
            return result;
        }
        // Only the first member counts; whatever follows it is not read.
        if (code == Z_STREAM_END) return result;
    }
}

}  // namespace

GunzipResult gunzip_file(const std::filesystem::path& path, std::size_t cap, std::string_view context) {
    std::unique_ptr<std::FILE, FileCloser> file(with_context(fmt::format("opening {}", path_to_text(path)),
                                                             [&] { return platform::open_regular_stream(path); }));
    return with_context(std::string(context), [&] { return gunzip_stream(file.get(), cap); });
}

}  // namespace tolvane
