/*
 * Inflates gzip data from a stream into one string that may not outgrow the caller's limit. The
 * size in the trailer is peeked at first to reserve memory; then a loop alternates between
 * refilling the input buffer and letting zlib append a chunk to the result. Inflater owns the zlib
 * state, so an exception thrown midway still frees it.
 */
#include "core/convert/gzip_file.h"

#include <array>
#include <cerrno>

#include <fmt/format.h>
#include <zlib.h>

#include "base/error.h"
#include "core/convert/number_text.h"

namespace tolvane {

namespace {

constexpr std::size_t kInputBuffer = 32 * 1024;
constexpr std::size_t kOutputChunk = 256 * 1024;
// 15 window bits, plus 16: expect the gzip wrapper.
constexpr int kGzipWindowBits = 15 + 16;

// Ties inflateEnd to scope. Copying is barred because two copies would both release the same
// internal zlib state.
class Inflater {
public:
    Inflater() {
        if (inflateInit2(&stream_, kGzipWindowBits) != Z_OK) throw Error("the decompressor cannot start");
    }
    ~Inflater() { inflateEnd(&stream_); }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;
    z_stream& operator*() { return stream_; }

private:
    z_stream stream_{};
};

std::string zlib_message(const z_stream& stream, int rc) {
    if (stream.msg) return stream.msg;
    return fmt::format("decompression failed ({})", rc);
}

// The size the gzip trailer states (modulo 4 GiB), as a hint for how much
// room to make; none when the stream cannot seek.
std::size_t stated_size(std::istream& in) {
    // The position is kept and restored below, so that decompression starts where the caller left
    // the stream.
    const auto start = in.tellg();
    if (start < 0 || !in.seekg(-4, std::ios::end)) {
        in.clear();
        return 0;
    }
    unsigned char trailer[4] = {};
    in.read(reinterpret_cast<char*>(trailer), 4);
    const bool complete = in.gcount() == 4;
    // The field is little-endian: bytes 00 00 10 00 give 0x100000, 1 MiB. The top byte is widened
    // first, since shifting it by 24 as an int could reach the sign bit.
    const std::size_t size = trailer[0] | (trailer[1] << 8) | (trailer[2] << 16) | (std::size_t{trailer[3]} << 24);
    in.clear();
    in.seekg(start);
    return complete ? size : 0;
}

}  // namespace

std::string read_gzip_stream(std::istream& in, std::size_t max_bytes) {
    Inflater inflater;
    z_stream& stream = *inflater;
    std::array<unsigned char, kInputBuffer> input{};
    std::string out;
    // The stated size is only a hint: a hostile trailer cannot make it
    // reserve more than the cap.
    out.reserve(std::min(stated_size(in), max_bytes) + 1);
    bool ended = false;
    while (!ended) {
        if (stream.avail_in == 0) {
            in.read(reinterpret_cast<char*>(input.data()), input.size());
            // A short last read sets the fail and end flags yet still delivers bytes, so bad()
            // alone counts as a read error here.
            if (in.bad()) throw Error::from_errno(errno);
            const auto got = static_cast<uInt>(in.gcount());
            if (got == 0) throw Error("the compressed data ends too early");
            stream.next_in = input.data();
            stream.avail_in = got;
        }
        const std::size_t used = out.size();
        // One byte beyond the limit tells an exact fit from an overrun: with max_bytes 10 and 10
        // bytes used, room is 1, and filling it raises the error below.
        const std::size_t room = std::min(kOutputChunk, max_bytes + 1 - used);
        out.resize(used + room);
        stream.next_out = reinterpret_cast<Bytef*>(out.data() + used);
        stream.avail_out = static_cast<uInt>(room);
        // Z_BUF_ERROR means no progress was possible with the present buffers, so the loop goes
        // round again instead of failing.
        const int rc = inflate(&stream, Z_NO_FLUSH);
        out.resize(used + (room - stream.avail_out));
        if (rc == Z_STREAM_END) {
            ended = true;
        } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
            throw Error(zlib_message(stream, rc));
        }
        if (out.size() > max_bytes) {
            throw Error(fmt::format("the content is larger than {}, more than Tolvane reads", byte_size_text(max_bytes)));
        }
    }
    return out;
}

}  // namespace tolvane
