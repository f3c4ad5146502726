#include "core/parse/audio_header.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string_view>

#include "base/byte_order.h"
#include "base/json.h"

namespace tolvane {

namespace {

constexpr std::uint32_t kSizeFromDs64 = 0xFFFFFFFFu;
// What the walk keeps of a format chunk; the rest is skipped.
constexpr std::size_t kFormatBytesHeld = 64;
// The fields the walk needs from "fmt " (up to bits per sample) and from
// "ds64" (up to the 64-bit data size); shorter chunks give no result.
constexpr std::size_t kFormatFieldBytes = 16;
constexpr std::size_t kDs64FieldBytes = 16;
constexpr std::size_t kCommFieldBytes = 18;

using FilePtr = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// Reads exactly `n` bytes; an interrupted read is retried, anything short
// of `n` is a failure.
bool read_exact(std::FILE* f, unsigned char* out, std::size_t n) {
    std::size_t done = 0;
    while (done < n) {
        const std::size_t got = std::fread(out + done, 1, n - done, f);
        done += got;
        if (done == n) break;
        if (std::ferror(f) && errno == EINTR) {
            std::clearerr(f);
            continue;
        }
        return false;
    }
    return true;
}

bool skip(std::FILE* f, std::uint64_t n) {
    if (n == 0) return true;
    if (n > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return false;
    return ::fseeko(f, static_cast<off_t>(n), SEEK_CUR) == 0;
}

bool id_is(const unsigned char* p, std::string_view id) { return std::memcmp(p, id.data(), 4) == 0; }

struct ChunkHeader {
    unsigned char id[4];
    std::uint32_t size;
    // One pad byte follows every odd-sized chunk.
    std::uint64_t padded() const { return static_cast<std::uint64_t>(size) + (size & 1u); }
};

bool read_chunk_header(std::FILE* f, bool big_endian, ChunkHeader& out) {
    unsigned char raw[8];
    if (!read_exact(f, raw, sizeof raw)) return false;
    std::memcpy(out.id, raw, 4);
    out.size = static_cast<std::uint32_t>(big_endian ? load_be(raw + 4, 4) : load_le(raw + 4, 4));
    return true;
}

// The AIFF sample rate: an 80-bit extended float whose sign is ignored.
std::optional<double> extended_rate(const unsigned char* p) {
    const int exponent = ((p[0] & 0x7F) << 8) | p[1];
    const std::uint64_t mantissa = load_be(p + 2, 8);
    if (exponent == 0 && mantissa == 0) return std::nullopt;
    const double rate = std::ldexp(static_cast<double>(mantissa), exponent - 16446);
    if (!(rate > 0.0)) return std::nullopt;
    return rate;
}

std::optional<AudioInfo> walk_aiff(std::FILE* f) {
    ChunkHeader chunk{};
    while (read_chunk_header(f, true, chunk)) {
        if (!id_is(chunk.id, "COMM")) {
            if (!skip(f, chunk.padded())) return std::nullopt;
            continue;
        }
        // A short chunk reads as if filled up with zeros; the AIFC
        // compression type after byte 18 is not used.
        unsigned char comm[kCommFieldBytes] = {};
        if (!read_exact(f, comm, std::min<std::size_t>(chunk.size, kCommFieldBytes))) return std::nullopt;
        const auto rate = extended_rate(comm + 8);
        if (!rate) return std::nullopt;
        AudioInfo info;
        info.channels = static_cast<std::uint16_t>(load_be(comm, 2));
        const auto frames = static_cast<std::uint32_t>(load_be(comm + 2, 4));
        info.bits = static_cast<std::uint16_t>(load_be(comm + 6, 2));
        const double rounded = std::round(*rate);
        info.sample_rate =
            rounded >= 4294967295.0 ? std::numeric_limits<std::uint32_t>::max() : static_cast<std::uint32_t>(rounded);
        info.duration = static_cast<double>(frames) / *rate;
        return info;
    }
    return std::nullopt;
}

std::optional<AudioInfo> walk_wave(std::FILE* f, bool rf64) {
    std::uint32_t sample_rate = 0;
    std::uint16_t channels = 0;
    std::uint16_t block_align = 0;
    std::uint16_t bits = 0;
    std::optional<std::uint64_t> ds64_data_size;

    ChunkHeader chunk{};
    while (read_chunk_header(f, false, chunk)) {
        if (id_is(chunk.id, "fmt ")) {
            if (chunk.size < kFormatFieldBytes) return std::nullopt;
            unsigned char fmt[kFormatBytesHeld];
            const std::size_t held = std::min<std::size_t>(chunk.size, kFormatBytesHeld);
            if (!read_exact(f, fmt, held)) return std::nullopt;
            channels = static_cast<std::uint16_t>(load_le(fmt + 2, 2));
            sample_rate = static_cast<std::uint32_t>(load_le(fmt + 4, 4));
            block_align = static_cast<std::uint16_t>(load_le(fmt + 12, 2));
            bits = static_cast<std::uint16_t>(load_le(fmt + 14, 2));
            if (!skip(f, chunk.padded() - held)) return std::nullopt;
        } else if (rf64 && id_is(chunk.id, "ds64")) {
            if (chunk.size < kDs64FieldBytes) return std::nullopt;
            unsigned char ds64[kDs64FieldBytes];
            if (!read_exact(f, ds64, sizeof ds64)) return std::nullopt;
            ds64_data_size = load_le(ds64 + 8, 8);
            if (!skip(f, chunk.padded() - sizeof ds64)) return std::nullopt;
        } else if (id_is(chunk.id, "data")) {
            if (sample_rate == 0 || block_align == 0) return std::nullopt;
            const std::uint64_t data_size = chunk.size == kSizeFromDs64 ? ds64_data_size.value_or(0) : chunk.size;
            AudioInfo info;
            info.sample_rate = sample_rate;
            info.channels = channels;
            info.bits = bits;
            // An incomplete last frame counts as a fraction.
            info.duration = static_cast<double>(data_size) / block_align / sample_rate;
            return info;
        } else if (!skip(f, chunk.padded())) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

}  // namespace

void to_json(Json& j, const AudioInfo& info) {
    j = Json::object();
    j["sampleRate"] = info.sample_rate;
    j["channels"] = info.channels;
    j["bits"] = info.bits;
    j["duration"] = info.duration;
}

std::optional<AudioInfo> read_audio_header(const std::filesystem::path& file) {
    // Only regular files: opening a pipe or a device named like audio would
    // wait for a writer instead of reading a header.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
    FilePtr f(std::fopen(file.c_str(), "rb"), &std::fclose);
    if (!f) return std::nullopt;
    unsigned char head[12];
    if (!read_exact(f.get(), head, sizeof head)) return std::nullopt;
    const unsigned char* form_id = head;
    const unsigned char* form_type = head + 8;
    if (id_is(form_id, "FORM") && (id_is(form_type, "AIFF") || id_is(form_type, "AIFC"))) return walk_aiff(f.get());
    if ((id_is(form_id, "RIFF") || id_is(form_id, "RF64")) && id_is(form_type, "WAVE")) {
        return walk_wave(f.get(), id_is(form_id, "RF64"));
    }
    return std::nullopt;
}

}  // namespace tolvane
