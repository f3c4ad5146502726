#include "core/deliver/decode_audio.h"

#include <memory>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include "base/error.h"
#include "base/text.h"
#include "core/deliver/render_item.h"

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

DecodedAudio decode(const std::filesystem::path& file) {
    AVFormatContext* raw_format = nullptr;
    int rc = avformat_open_input(&raw_format, file.c_str(), nullptr, nullptr);
    if (rc < 0) fail("{}", av_text(rc));
    std::unique_ptr<AVFormatContext, FormatCloser> format(raw_format);
    rc = avformat_find_stream_info(format.get(), nullptr);
    if (rc < 0) fail("{}", av_text(rc));

    const AVCodec* codec = nullptr;
    const int stream_index = av_find_best_stream(format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (stream_index < 0 || codec == nullptr) throw no_audio_error(file);
    const AVStream* stream = format->streams[stream_index];
    if (stream->codecpar->sample_rate <= 0) throw missing_rate_error(file);

    std::unique_ptr<AVCodecContext, CodecFreer> ctx(avcodec_alloc_context3(codec));
    if (!ctx) fail("{}", av_text(AVERROR(ENOMEM)));
    rc = avcodec_parameters_to_context(ctx.get(), stream->codecpar);
    if (rc < 0) fail("{}", av_text(rc));
    rc = avcodec_open2(ctx.get(), codec, nullptr);
    if (rc < 0) throw no_audio_error(file);

    DecodedAudio audio;
    audio.bits = declared_bits(stream->codecpar);
    audio.sample_rate = static_cast<std::uint32_t>(stream->codecpar->sample_rate);
    audio.channels = static_cast<std::size_t>(std::max(1, stream->codecpar->ch_layout.nb_channels));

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
            if (got < 0) fail("{}", av_text(got));
            convert.add(frame.get());
            av_frame_unref(frame.get());
        }
    };
    while ((rc = av_read_frame(format.get(), packet.get())) >= 0) {
        if (packet->stream_index == stream_index) {
            const int sent = avcodec_send_packet(ctx.get(), packet.get());
            // A damaged packet is skipped, as players do; the rest decodes.
            if (sent < 0 && sent != AVERROR_INVALIDDATA) fail("{}", av_text(sent));
            drain();
        }
        av_packet_unref(packet.get());
    }
    if (rc != AVERROR_EOF) fail("{}", av_text(rc));
    avcodec_send_packet(ctx.get(), nullptr);
    drain();
    convert.finish();
    return audio;
}

}  // namespace

DecodedAudio decode_audio(const std::filesystem::path& file) {
    try {
        return decode(file);
    } catch (const Error& e) {
        // The two sentences the delivery shows as they are.
        const std::string text = e.text();
        if (text == no_audio_error(file).text() || text == missing_rate_error(file).text()) throw;
        throw e.context("reading " + to_valid_utf8(file.string()));
    }
}

}  // namespace tolvane
