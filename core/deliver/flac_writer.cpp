#include "core/deliver/flac_writer.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <FLAC/stream_encoder.h>

#include "base/byte_order.h"
#include "base/error.h"
#include "core/deliver/pcm.h"
#include "core/deliver/write_via_partial.h"

namespace tolvane {

namespace {

constexpr std::uint32_t kBlockFrames = 4096;
// The format's smallest block; a shorter final block is padded up to it.
constexpr std::size_t kMinBlockFrames = 16;
constexpr std::size_t kStreamInfoBytes = 34;
constexpr std::size_t kHeaderBytes = 4 + 4 + kStreamInfoBytes;
// Frames handed to the encoder per call.
constexpr std::size_t kFeedFrames = 16384;

struct EncoderDeleter {
    void operator()(FLAC__StreamEncoder* e) const { FLAC__stream_encoder_delete(e); }
};

struct Collected {
    // Room for "fLaC" and STREAMINFO, filled in at the end, then the encoded
    // audio frames; the metadata libFLAC writes is left out.
    std::string bytes = std::string(kHeaderBytes, '\0');
    FLAC__StreamMetadata_StreamInfo info{};
    bool have_info = false;
};

FLAC__StreamEncoderWriteStatus on_write(const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t bytes,
                                        uint32_t samples, uint32_t, void* client) {
    // Metadata arrives with no samples; libFLAC would add a VORBIS_COMMENT
    // block that a deliverable does not carry, so all metadata is rebuilt.
    if (samples > 0) static_cast<Collected*>(client)->bytes.append(reinterpret_cast<const char*>(buffer), bytes);
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

void on_metadata(const FLAC__StreamEncoder*, const FLAC__StreamMetadata* metadata, void* client) {
    if (metadata->type != FLAC__METADATA_TYPE_STREAMINFO) return;
    auto* c = static_cast<Collected*>(client);
    c->info = metadata->data.stream_info;
    c->have_info = true;
}

// "fLaC" and the STREAMINFO block, flagged as the last metadata block, with
// a zero MD5 signature.
std::string stream_header(const FLAC__StreamMetadata_StreamInfo& info) {
    std::string out = "fLaC";
    out.push_back(static_cast<char>(0x80));  // last block, type STREAMINFO
    append_be(out, kStreamInfoBytes, 3);
    append_be(out, info.min_blocksize, 2);
    append_be(out, info.max_blocksize, 2);
    append_be(out, info.min_framesize, 3);
    append_be(out, info.max_framesize, 3);
    const std::uint64_t packed =
        (static_cast<std::uint64_t>(info.sample_rate) << 44) | (static_cast<std::uint64_t>(info.channels - 1) << 41) |
        (static_cast<std::uint64_t>(info.bits_per_sample - 1) << 36) | (info.total_samples & 0xFFFFFFFFFull);
    append_be(out, packed, 8);
    out.append(16, '\0');
    return out;
}

std::string encoder_state_text(const FLAC__StreamEncoder* e) {
    return FLAC__StreamEncoderStateString[FLAC__stream_encoder_get_state(e)];
}

}  // namespace

void write_flac(const std::filesystem::path& target, const DecodedAudio& audio, std::uint32_t depth) {
    const std::size_t channels = audio.channels;
    if (audio.sample_rate > kFlacHighestRate) {
        fail("FLAC: the sample rate {} Hz is above the highest supported rate, {} Hz", audio.sample_rate,
             kFlacHighestRate);
    }
    if (channels < 1 || channels > kFlacMostChannels) {
        fail("FLAC: the channel count {} is outside the supported 1 to {}", channels, kFlacMostChannels);
    }
    const std::uint32_t bits = depth == 16 ? 16 : 24;

    // Whole frames only; a final block shorter than the smallest block is
    // padded with silence.
    const std::size_t frames = audio.frames();
    const std::size_t last = frames % kBlockFrames;
    const std::size_t padded = last != 0 && last < kMinBlockFrames ? frames - last + kMinBlockFrames : frames;

    std::unique_ptr<FLAC__StreamEncoder, EncoderDeleter> encoder(FLAC__stream_encoder_new());
    if (!encoder) fail("FLAC encoding failed: {}", "the encoder could not be created");
    FLAC__StreamEncoder* e = encoder.get();
    // A stream of one frame gets a block of that frame's length, so its
    // STREAMINFO names the block it holds.
    const auto block = static_cast<std::uint32_t>(padded > 0 && padded < kBlockFrames ? padded : kBlockFrames);
    FLAC__stream_encoder_set_verify(e, false);
    // Every rate up to the limit is accepted, also those a subset stream
    // cannot name in its frame headers.
    FLAC__stream_encoder_set_streamable_subset(e, false);
    FLAC__stream_encoder_set_channels(e, static_cast<uint32_t>(channels));
    FLAC__stream_encoder_set_bits_per_sample(e, bits);
    FLAC__stream_encoder_set_sample_rate(e, audio.sample_rate);
    FLAC__stream_encoder_set_blocksize(e, block);
    FLAC__stream_encoder_set_do_mid_side_stereo(e, channels == 2);
    FLAC__stream_encoder_set_loose_mid_side_stereo(e, false);
    FLAC__stream_encoder_set_apodization(e, "tukey(0.4)");
    FLAC__stream_encoder_set_max_lpc_order(e, 10);
    FLAC__stream_encoder_set_qlp_coeff_precision(e, 15);
    FLAC__stream_encoder_set_do_qlp_coeff_prec_search(e, false);
    FLAC__stream_encoder_set_do_exhaustive_model_search(e, false);
    FLAC__stream_encoder_set_min_residual_partition_order(e, 0);
    FLAC__stream_encoder_set_max_residual_partition_order(e, 5);
    FLAC__stream_encoder_set_total_samples_estimate(e, padded);

    Collected collected;
    // Encoded audio rarely passes the size of the samples themselves.
    collected.bytes.reserve(kHeaderBytes + padded * channels * (bits / 8) + 4096);
    const FLAC__StreamEncoderInitStatus init =
        FLAC__stream_encoder_init_stream(e, on_write, nullptr, nullptr, on_metadata, &collected);
    if (init != FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
        if (init == FLAC__STREAM_ENCODER_INIT_STATUS_ENCODER_ERROR) fail("FLAC: {}", encoder_state_text(e));
        fail("FLAC: {}", FLAC__StreamEncoderInitStatusString[init]);
    }
    // Samples become integers a block at a time as they are fed.
    std::vector<FLAC__int32> ints(std::min(kFeedFrames, padded) * channels);
    for (std::size_t start = 0; start < padded; start += kFeedFrames) {
        const std::size_t n = std::min(kFeedFrames, padded - start);
        for (std::size_t i = 0; i < n * channels; ++i) {
            const std::size_t at = start * channels + i;
            const float x = at < frames * channels ? audio.samples[at] : 0.0f;
            ints[i] = bits == 16 ? float_to_int16(x) : float_to_int24(x);
        }
        if (!FLAC__stream_encoder_process_interleaved(e, ints.data(), static_cast<uint32_t>(n))) {
            fail("FLAC encoding failed: {}", encoder_state_text(e));
        }
    }
    if (!FLAC__stream_encoder_finish(e) || !collected.have_info) {
        fail("FLAC encoding failed: {}", encoder_state_text(e));
    }

    FLAC__StreamMetadata_StreamInfo info = collected.info;
    const std::size_t frame_count = (padded + block - 1) / block;
    // In a fixed-blocksize stream the shorter final block is no minimum.
    if (frame_count >= 2) info.min_blocksize = info.max_blocksize;
    const std::string header = stream_header(info);
    collected.bytes.replace(0, header.size(), header);
    write_via_partial(target, collected.bytes);
}

}  // namespace tolvane
