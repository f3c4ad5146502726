#include "core/deliver/decode_audio.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include "base/error.h"
#include "base/text.h"
#include "core/deliver/render_item.h"
#include "platform/file_io.h"

namespace tolvane {

namespace {

struct FormatCloser {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct CodecFreer {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct PacketFreer {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameFreer {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct SwrFreer {
    void operator()(SwrContext* s) const { swr_free(&s); }
};

std::string av_text(int code) {
    char buffer[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buffer, sizeof buffer);
    return buffer;
}

// Converts every frame to interleaved floats in the stream's own layout.
class ToFloat {
public:
    explicit ToFloat(std::vector<float>& out) : out_(out) {}

    void add(const AVFrame* frame) {
        if (!swr_) open(frame);
        const int room = swr_get_out_samples(swr_.get(), frame->nb_samples);
        if (room < 0) fail("{}", av_text(room));
        append(const_cast<const std::uint8_t**>(frame->extended_data), frame->nb_samples, room);
    }

    // The channel count of the decoded blocks; 0 before the first.
    int channels() const { return channels_; }

    void finish() {
        if (!swr_) return;
        const int room = swr_get_out_samples(swr_.get(), 0);
        if (room > 0) append(nullptr, 0, room);
    }

private:
    void open(const AVFrame* frame) {
        channels_ = frame->ch_layout.nb_channels;
        // The converter keeps the layout the frames come in.
        AVChannelLayout layout{};
        const int copied = av_channel_layout_copy(&layout, &frame->ch_layout);
        if (copied < 0) fail("{}", av_text(copied));
        SwrContext* raw = nullptr;
        const int rc = swr_alloc_set_opts2(&raw, &layout, AV_SAMPLE_FMT_FLT, frame->sample_rate, &layout,
                                           static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr);
        av_channel_layout_uninit(&layout);
        swr_.reset(raw);
        if (rc < 0) fail("{}", av_text(rc));
        const int init = swr_init(swr_.get());
        if (init < 0) fail("{}", av_text(init));
    }

    void append(const std::uint8_t** in, int in_samples, int room) {
        const std::size_t at = out_.size();
        out_.resize(at + static_cast<std::size_t>(room) * static_cast<std::size_t>(channels_));
        std::uint8_t* dst = reinterpret_cast<std::uint8_t*>(out_.data() + at);
        const int got = swr_convert(swr_.get(), &dst, room, in, in_samples);
        if (got < 0) fail("{}", av_text(got));
        out_.resize(at + static_cast<std::size_t>(got) * static_cast<std::size_t>(channels_));
    }

    std::vector<float>& out_;
    std::unique_ptr<SwrContext, SwrFreer> swr_;
    int channels_ = 0;
};

std::optional<std::uint32_t> declared_bits(const AVCodecParameters* par) {
    if (par->bits_per_raw_sample > 0) return static_cast<std::uint32_t>(par->bits_per_raw_sample);
    const AVCodecDescriptor* desc = avcodec_descriptor_get(par->codec_id);
    if (desc != nullptr && (desc->props & AV_CODEC_PROP_LOSSLESS) != 0) {
        const int bits = av_get_bits_per_sample(par->codec_id);
        if (bits > 0) return static_cast<std::uint32_t>(bits);
    }
    return std::nullopt;
}

// The bounce, opened by us and handed to FFmpeg as a stream of bytes: its
// path is a file and nothing else (never a URL or a protocol such as
// "concat:"), and no container may make FFmpeg open further files or
// addresses.
class FileInput {
public:
    explicit FileInput(const std::filesystem::path& file)
        : file_(with_context("opening " + to_valid_utf8(file.string()),
                             [&] { return platform::ReadFile::open(file); })) {}

    bool seekable() const { return file_.seekable(); }

    static int read(void* opaque, std::uint8_t* buffer, int size) {
        auto* self = static_cast<FileInput*>(opaque);
        int error = 0;
        const std::int64_t got = self->file_.read(buffer, static_cast<std::size_t>(size), error);
        if (got < 0) return AVERROR(error);
        return got == 0 ? AVERROR_EOF : static_cast<int>(got);
    }

    static std::int64_t seek(void* opaque, std::int64_t offset, int whence) {
        auto* self = static_cast<FileInput*>(opaque);
        if ((whence & AVSEEK_SIZE) != 0) return self->file_.seekable() ? self->file_.size() : AVERROR(ENOSYS);
        if (!self->file_.seekable()) return AVERROR(ESPIPE);
        int error = 0;
        const int how = whence & ~AVSEEK_FORCE;
        const std::int64_t at = self->file_.seek(offset, how == SEEK_CUR ? 1 : how == SEEK_END ? 2 : 0, error);
        return at < 0 ? AVERROR(error) : at;
    }

private:
    platform::ReadFile file_;
};

struct IoFreer {
    void operator()(AVIOContext* io) const {
        av_freep(&io->buffer);
        avio_context_free(&io);
    }
};

// Containers that name other files or addresses (playlists, concat lists)
// find nothing to open.
int refuse_nested_open(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) { return AVERROR(EPERM); }

constexpr int kIoBufferBytes = 1 << 16;

// The size of one frame of a stream of plain samples (PCM: every channel's
// sample side by side), or 0 for coded streams whose packets have no such
// unit.
int whole_frame_bytes(const AVCodecParameters* par) {
    const int bits = av_get_bits_per_sample(par->codec_id);
    const int channels = par->ch_layout.nb_channels;
    if (bits <= 0 || bits % 8 != 0 || channels <= 0) return 0;
    return bits / 8 * channels;
}

DecodedAudio decode(const std::filesystem::path& file) {
    const std::string shown = to_valid_utf8(file.string());
    FileInput input(file);
    auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferBytes));
    if (buffer == nullptr) fail("{}", av_text(AVERROR(ENOMEM)));
    AVIOContext* raw_io =
        avio_alloc_context(buffer, kIoBufferBytes, 0, &input, &FileInput::read, nullptr, &FileInput::seek);
    if (raw_io == nullptr) {
        av_free(buffer);
        fail("{}", av_text(AVERROR(ENOMEM)));
    }
    std::unique_ptr<AVIOContext, IoFreer> io(raw_io);
    io->seekable = input.seekable() ? AVIO_SEEKABLE_NORMAL : 0;

    AVFormatContext* raw_format = avformat_alloc_context();
    if (raw_format == nullptr) fail("{}", av_text(AVERROR(ENOMEM)));
    raw_format->pb = io.get();
    raw_format->flags |= AVFMT_FLAG_CUSTOM_IO;
    raw_format->io_open = refuse_nested_open;
    // The name only hints at the format by its extension; it is never opened.
    int rc = avformat_open_input(&raw_format, file.c_str(), nullptr, nullptr);
    if (rc < 0) fail("{} isn't an audio file Tolvane can read ({})", shown, av_text(rc));
    std::unique_ptr<AVFormatContext, FormatCloser> format(raw_format);
    rc = avformat_find_stream_info(format.get(), nullptr);
    if (rc < 0) fail("{}: {}", shown, av_text(rc));

    const AVCodec* codec = nullptr;
    const int stream_index = av_find_best_stream(format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (stream_index == AVERROR_DECODER_NOT_FOUND) fail("{}: {}", shown, av_text(stream_index));
    if (stream_index < 0 || codec == nullptr) throw no_audio_error(file);
    const AVStream* stream = format->streams[stream_index];
    if (stream->codecpar->sample_rate <= 0) throw missing_rate_error(file);

    std::unique_ptr<AVCodecContext, CodecFreer> ctx(avcodec_alloc_context3(codec));
    if (!ctx) fail("{}", av_text(AVERROR(ENOMEM)));
    rc = avcodec_parameters_to_context(ctx.get(), stream->codecpar);
    if (rc < 0) fail("{}: {}", shown, av_text(rc));
    rc = avcodec_open2(ctx.get(), codec, nullptr);
    if (rc < 0) fail("{}: {}", shown, av_text(rc));

    DecodedAudio audio;
    audio.bits = declared_bits(stream->codecpar);
    audio.sample_rate = static_cast<std::uint32_t>(stream->codecpar->sample_rate);
    audio.channels = static_cast<std::size_t>(std::max(0, stream->codecpar->ch_layout.nb_channels));

    std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameFreer> frame(av_frame_alloc());
    if (!packet || !frame) fail("{}", av_text(AVERROR(ENOMEM)));
    // Room for the whole stream when its length is known, so the samples
    // are not moved as they grow.
    if (stream->duration > 0 && stream->time_base.den > 0) {
        const double seconds = static_cast<double>(stream->duration) * av_q2d(stream->time_base);
        if (seconds > 0 && seconds < 24.0 * 3600.0) {
            audio.samples.reserve(static_cast<std::size_t>(seconds * audio.sample_rate + 1.0) * audio.channels + 8192);
        }
    }
    ToFloat convert(audio.samples);
    auto drain = [&] {
        for (;;) {
            const int got = avcodec_receive_frame(ctx.get(), frame.get());
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return;
            // A packet that turned out damaged while decoding is skipped too.
            if (got == AVERROR_INVALIDDATA) return;
            if (got < 0) fail("{}: {}", shown, av_text(got));
            convert.add(frame.get());
            av_frame_unref(frame.get());
        }
    };
    const int frame_bytes = whole_frame_bytes(stream->codecpar);
    while ((rc = av_read_frame(format.get(), packet.get())) >= 0) {
        // A file cut off inside a frame ends in a packet with a partial
        // frame, which the decoder would refuse whole: its whole frames are
        // kept and the rest dropped.
        if (packet->stream_index == stream_index && frame_bytes > 0) packet->size -= packet->size % frame_bytes;
        if (packet->stream_index == stream_index && packet->size > 0) {
            const int sent = avcodec_send_packet(ctx.get(), packet.get());
            // A damaged packet is skipped, as players do; the rest decodes.
            if (sent < 0 && sent != AVERROR_INVALIDDATA) fail("{}: {}", shown, av_text(sent));
            drain();
        }
        av_packet_unref(packet.get());
    }
    if (rc != AVERROR_EOF) fail("{}: {}", shown, av_text(rc));
    avcodec_send_packet(ctx.get(), nullptr);
    drain();
    convert.finish();
    if (convert.channels() > 0) audio.channels = static_cast<std::size_t>(convert.channels());
    if (audio.channels == 0) fail("{}: no channels", shown);
    return audio;
}

}  // namespace

DecodedAudio decode_audio(const std::filesystem::path& file) {
    // FFmpeg would write its own notes to the error stream; every failure
    // that matters comes back through its return codes and is said there.
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
    return decode(file);
}

}  // namespace tolvane
