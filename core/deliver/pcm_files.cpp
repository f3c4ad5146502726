/*
 * Lays out whole WAV and AIFF files, each in one string, from interleaved float samples. Both
 * builders take the same path: the size check throws first, the depth is reduced to a sample size
 * the format gets, the header is appended field by field, and the samples are converted behind it.
 * The check has to come first because later sizes are narrowed to 32 bits. WAV fields go out least
 * significant byte first, AIFF fields most significant first.
 */
#include "core/deliver/pcm_files.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "base/byte_order.h"
#include "base/error.h"
#include "core/deliver/pcm.h"

namespace tolvane {

namespace {

constexpr std::uint64_t kMaxField = 0xFFFFFFFFull;
constexpr std::size_t kCanonicalWavHeader = 44;
constexpr std::size_t kExtensibleWavHeader = 68;
constexpr std::size_t kAiffHeader = 54;
// Room reserved beyond the data, so appending never reallocates.
constexpr std::size_t kWavSlack = 80;
constexpr std::size_t kAiffSlack = 64;

// One bit per speaker position. Eight channels are a special case: 0x63F sets bits 9 and 10, the
// side pair, where the plain rule would give 0xFF. Other counts take the lowest bits, so 4
// channels give 0xF, and from 18 up the mask stays at 0x3FFFF.
std::uint32_t wav_channel_mask(std::size_t channels) {
    if (channels == 6) return 0x3F;
    if (channels == 8) return 0x63F;
    return static_cast<std::uint32_t>((1ull << std::min<std::size_t>(channels, 18)) - 1);
}

[[noreturn]] void too_large(std::string_view format) {
    fail("{} can't hold more than 4 GiB of audio; choose FLAC for a file this long", format);
}

}  // namespace

std::uint32_t wav_sample_bits(std::uint32_t depth) { return depth >= 32 ? 32 : depth == 24 ? 24 : 16; }
std::uint32_t aiff_sample_bits(std::uint32_t depth) { return depth == 16 ? 16 : 24; }

// sample_count covers all channels together, not frames. The RIFF size field leaves out the first
// 8 bytes of the file, hence header - 8. For 24-bit stereo the data may reach 4294967295 - 36 =
// 4294967259 bytes, which is exactly 1431655753 samples; one more throws.
void check_wav_fits(std::size_t sample_count, std::size_t channels, std::uint32_t depth) {
    const std::uint64_t data = static_cast<std::uint64_t>(sample_count) * (wav_sample_bits(depth) / 8);
    const std::uint64_t header = channels > 2 ? kExtensibleWavHeader : kCanonicalWavHeader;
    if (data > kMaxField - (header - 8)) too_large("WAV");
}

void check_aiff_fits(std::size_t sample_count, std::uint32_t depth) {
    const std::uint64_t data = static_cast<std::uint64_t>(sample_count) * (aiff_sample_bits(depth) / 8);
    if (data > kMaxField - (kAiffHeader - 8)) too_large("AIFF");
}

std::string wav_file_bytes(std::span<const float> samples, std::size_t channels, std::uint32_t sample_rate,
                           std::uint32_t depth) {
    check_wav_fits(samples.size(), channels, depth);
    const std::uint32_t bits = wav_sample_bits(depth);
    const std::uint32_t bytes_per_sample = bits / 8;
    const auto data_size = static_cast<std::uint32_t>(samples.size() * bytes_per_sample);
    const bool extensible = channels > 2;
    const bool is_float = bits == 32;
    const auto block_align = static_cast<std::uint32_t>(channels * bytes_per_sample);

    std::string out;
    out.reserve(samples.size() * bytes_per_sample + kWavSlack);
    out += "RIFF";
    // Counts what follows this field: 4 bytes for WAVE, 24 for the fmt chunk, 8 for the data
    // chunk's heading and then the data. The longer fmt chunk takes 48, which turns 36 into 60.
    append_le(out, data_size + (extensible ? 60 : 36), 4);
    out += "WAVE";
    out += "fmt ";
    append_le(out, extensible ? 40 : 16, 4);
    append_le(out, extensible ? 0xFFFE : is_float ? 3 : 1, 2);
    append_le(out, static_cast<std::uint32_t>(channels), 2);
    append_le(out, sample_rate, 4);
    append_le(out, sample_rate * block_align, 4);
    append_le(out, block_align, 2);
    append_le(out, bits, 2);
    if (extensible) {
        // The 22 bytes after this field are 2 of valid bits, 4 of mask and 16 of subformat. The
        // subformat opens with the real sample code, 3 for float or 1 for integer, since the
        // format field above holds only 0xFFFE.
        append_le(out, 22, 2);
        append_le(out, bits, 2);
        append_le(out, wav_channel_mask(channels), 4);
        append_le(out, is_float ? 3 : 1, 4);
        static constexpr unsigned char kGuidTail[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00,
                                                        0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        out.append(reinterpret_cast<const char*>(kGuidTail), sizeof kGuidTail);
    }
    out += "data";
    append_le(out, data_size, 4);

    // The samples are converted straight into the buffer, sized once.
    const std::size_t header_size = out.size();
    out.resize(header_size + samples.size() * bytes_per_sample);
    auto* p = reinterpret_cast<unsigned char*>(out.data() + header_size);
    if (bits == 32) {
        // IEEE floats as they are, least significant byte first.
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(p, samples.data(), samples.size() * 4);
        } else {
            for (float x : samples) {
                std::uint32_t raw = 0;
                std::memcpy(&raw, &x, sizeof raw);
                for (int b = 0; b < 4; ++b) *p++ = static_cast<unsigned char>((raw >> (8 * b)) & 0xFF);
            }
        }
    } else if (bits == 24) {
        for (float x : samples) {
            // The unsigned cast keeps the two's complement bits, so -2 is written as FE FF FF.
            const auto v = static_cast<std::uint32_t>(float_to_int24(x));
            *p++ = static_cast<unsigned char>(v & 0xFF);
            *p++ = static_cast<unsigned char>((v >> 8) & 0xFF);
            *p++ = static_cast<unsigned char>((v >> 16) & 0xFF);
        }
    } else {
        for (float x : samples) {
            const auto v = static_cast<std::uint32_t>(float_to_int16(x));
            *p++ = static_cast<unsigned char>(v & 0xFF);
            *p++ = static_cast<unsigned char>((v >> 8) & 0xFF);
        }
    }
    return out;
}

// Splits the rate into m times 2^e, with m from 1 up to but not including 2. The exponent is
// stored with 16383 added and the mantissa keeps its leading 1: for 44100, e is 15 and the bytes
// are 40 0E AC 44, then six zeros. Zero has no logarithm, so it returns early.
std::string extended_rate_bytes(std::uint32_t sample_rate) {
    std::string out;
    if (sample_rate == 0) return std::string(10, '\0');
    int e = static_cast<int>(std::floor(std::log2(static_cast<double>(sample_rate))));
    double m = sample_rate / std::ldexp(1.0, e);
    // Covers a log2 that rounds to just under a whole number, which would leave e one too low.
    if (m >= 2.0) {
        m /= 2.0;
        ++e;
    }
    append_be(out, static_cast<std::uint32_t>(e + 16383), 2);
    const auto mantissa = static_cast<std::uint64_t>(std::ldexp(m, 63));
    append_be(out, static_cast<std::uint32_t>(mantissa >> 32), 4);
    append_be(out, static_cast<std::uint32_t>(mantissa & 0xFFFFFFFFu), 4);
    return out;
}

std::string aiff_file_bytes(std::span<const float> samples, std::size_t channels, std::uint32_t sample_rate,
                            std::uint32_t depth) {
    check_aiff_fits(samples.size(), depth);
    const std::uint32_t bits = aiff_sample_bits(depth);
    const std::uint32_t bytes_per_sample = bits / 8;
    const auto data_size = static_cast<std::uint32_t>(samples.size() * bytes_per_sample);
    // COMM counts frames, so 6 stereo samples are 3. The test for zero channels avoids a division
    // by zero.
    const std::size_t frames = channels == 0 ? samples.size() : samples.size() / channels;

    std::string out;
    out.reserve(samples.size() * bytes_per_sample + kAiffSlack);
    out += "FORM";
    append_be(out, data_size + 46, 4);
    out += "AIFF";
    out += "COMM";
    append_be(out, 18, 4);
    append_be(out, static_cast<std::uint32_t>(channels), 2);
    append_be(out, static_cast<std::uint32_t>(frames), 4);
    append_be(out, bits, 2);
    out += extended_rate_bytes(sample_rate);
    out += "SSND";
    append_be(out, data_size + 8, 4);
    append_be(out, 0, 4);  // offset
    append_be(out, 0, 4);  // block size
    const std::size_t header_size = out.size();
    out.resize(header_size + samples.size() * bytes_per_sample);
    auto* p = reinterpret_cast<unsigned char*>(out.data() + header_size);
    for (float x : samples) {
        const auto v = static_cast<std::uint32_t>(bits == 24 ? float_to_int24(x) : float_to_int16(x));
        if (bits == 24) *p++ = static_cast<unsigned char>((v >> 16) & 0xFF);
        *p++ = static_cast<unsigned char>((v >> 8) & 0xFF);
        *p++ = static_cast<unsigned char>(v & 0xFF);
    }
    // Only 24-bit data can be odd: three mono samples take 9 bytes and get a tenth.
    if (data_size % 2 == 1) out.push_back('\0');
    return out;
}

}  // namespace tolvane
