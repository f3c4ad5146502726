/*
 * Encodes interleaved float samples to a constant-bit-rate MP3 held in memory, then hands the
 * finished bytes to write_via_partial. encode_mp3 resolves the LAME functions from the loaded
 * library, configures one encoder instance, and feeds it the samples in chunks. LAME's call order
 * shapes the code: settings and tags come before init_params, the flush follows the last chunk,
 * and the Info frame is fetched after the flush but before the instance closes. An error thrown on
 * the way closes the instance and leaves the target unwritten.
 */
#include "core/deliver/mp3_encoder.h"

#include <lame/lame.h>
#include <unicode/utf8.h>

#include <optional>
#include <vector>

#include "base/error.h"
#include "base/text.h"
#include "core/deliver/lame_library.h"
#include "core/deliver/write_via_partial.h"

namespace tolvane {

namespace {

// These two are values of LAME's MPEG_mode enumeration, cast back to that type when the mode is
// set.
constexpr int kModeJointStereo = 1;
constexpr int kModeMono = 3;
// LAME's quality scale runs from 0, slowest and best, to 9, fastest.
constexpr int kQuality = 2;
// The Info frame LAME writes is one MP3 frame; this is ample room.
constexpr std::size_t kLametagBytes = 2880;

// The LAME calls used, looked up by name.
struct LameApi {
    // decltype takes each signature from lame.h without calling the function directly, so the
    // program needs no link against LAME.
    decltype(&lame_init) init;
    decltype(&lame_set_in_samplerate) set_in_samplerate;
    decltype(&lame_set_out_samplerate) set_out_samplerate;
    decltype(&lame_set_num_channels) set_num_channels;
    decltype(&lame_set_brate) set_brate;
    decltype(&lame_set_quality) set_quality;
    decltype(&lame_set_mode) set_mode;
    decltype(&lame_set_VBR) set_vbr;
    decltype(&lame_init_params) init_params;
    decltype(&lame_encode_buffer_ieee_float) encode_float;
    decltype(&lame_encode_flush) flush;
    decltype(&lame_close) close;
    // Optional.
    decltype(&id3tag_init) id3_init;
    decltype(&lame_get_lametag_frame) get_lametag;
    decltype(&lame_set_bWriteVbrTag) set_write_vbr_tag;
    decltype(&id3tag_set_textinfo_utf16) set_textinfo_utf16;
    decltype(&lame_get_out_samplerate) get_out_samplerate;
    decltype(&lame_get_brate) get_brate;
};

LameApi resolve(const platform::DynamicLibrary& lib) {
    // Value-initialised, so every pointer starts out null. A symbol fetched with require_as must
    // exist or the encode fails; one fetched with find_as may stay null, and its users test for
    // that before calling.
    LameApi api{};
    api.init = lib.require_as<decltype(api.init)>("lame_init");
    api.set_in_samplerate = lib.require_as<decltype(api.set_in_samplerate)>("lame_set_in_samplerate");
    api.set_out_samplerate = lib.require_as<decltype(api.set_out_samplerate)>("lame_set_out_samplerate");
    api.set_num_channels = lib.require_as<decltype(api.set_num_channels)>("lame_set_num_channels");
    api.set_brate = lib.require_as<decltype(api.set_brate)>("lame_set_brate");
    api.set_quality = lib.require_as<decltype(api.set_quality)>("lame_set_quality");
    api.set_mode = lib.require_as<decltype(api.set_mode)>("lame_set_mode");
    api.set_vbr = lib.require_as<decltype(api.set_vbr)>("lame_set_VBR");
    api.init_params = lib.require_as<decltype(api.init_params)>("lame_init_params");
    api.encode_float = lib.require_as<decltype(api.encode_float)>("lame_encode_buffer_ieee_float");
    api.flush = lib.require_as<decltype(api.flush)>("lame_encode_flush");
    api.close = lib.require_as<decltype(api.close)>("lame_close");
    api.id3_init = lib.find_as<decltype(api.id3_init)>("id3tag_init");
    api.get_lametag = lib.find_as<decltype(api.get_lametag)>("lame_get_lametag_frame");
    api.set_write_vbr_tag = lib.find_as<decltype(api.set_write_vbr_tag)>("lame_set_bWriteVbrTag");
    api.set_textinfo_utf16 = lib.find_as<decltype(api.set_textinfo_utf16)>("id3tag_set_textinfo_utf16");
    api.get_out_samplerate = lib.find_as<decltype(api.get_out_samplerate)>("lame_get_out_samplerate");
    api.get_brate = lib.find_as<decltype(api.get_brate)>("lame_get_brate");
    return api;
}

// Closes the encoder instance exactly once, whatever happens after lame_init.
class Instance {
public:
    // Keeps a reference to the function table, so the table and the library behind it must outlive
    // this object. encode_mp3 declares them first, and reverse destruction order then runs close
    // while the library is still held.
    Instance(const LameApi& api, lame_global_flags* gfp) : api_(api), gfp_(gfp) {}
    ~Instance() { api_.close(gfp_); }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;
    lame_global_flags* get() const { return gfp_; }

private:
    const LameApi& api_;
    lame_global_flags* gfp_;
};

// A tag text as LAME wants it: Latin-1 bytes when every character has one,
// else UTF-16 with a byte-order mark for the UTF-16 setter, else Latin-1 with
// "?" for the characters it cannot show.
struct TagText {
    std::string latin1;
    std::optional<std::vector<unsigned short>> utf16;
};

TagText tag_text(const std::string& utf8_text, bool utf16_available) {
    const std::string text = to_valid_utf8(utf8_text);
    TagText out;
    // Both forms are built in one pass, since only the end of the text shows which is needed. The
    // leading 0xFEFF tells the reader the byte order of the units that follow.
    std::vector<unsigned short> utf16{0xFEFF};
    bool all_latin1 = true;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    for (std::int32_t i = 0; i < length;) {
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        // A negative result marks an ill-formed sequence; it becomes the replacement character,
        // which Latin-1 shows as "?".
        if (c < 0) c = 0xFFFD;
        if (c <= 0xFF) {
            out.latin1.push_back(static_cast<char>(c));
        } else {
            all_latin1 = false;
            out.latin1.push_back('?');
        }
        // Characters beyond 16 bits need a surrogate pair. U+1F600 less 0x10000 is 0xF600; its
        // upper bits give 0xD83D and its low ten bits 0xDE00.
        if (c > 0xFFFF) {
            utf16.push_back(static_cast<unsigned short>(0xD800 + ((c - 0x10000) >> 10)));
            utf16.push_back(static_cast<unsigned short>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            utf16.push_back(static_cast<unsigned short>(c));
        }
    }
    // The UTF-16 setter is given no length, so the text has to end in a zero unit.
    utf16.push_back(0);
    if (!all_latin1 && utf16_available) out.utf16 = std::move(utf16);
    return out;
}

// Best effort: a missing setter or a refused value leaves the field out.
void set_tags(const platform::DynamicLibrary& lib, const LameApi& api, lame_global_flags* gfp, const Mp3Tags& tags) {
    if (api.id3_init == nullptr) return;
    api.id3_init(gfp);
    struct Field {
        const std::string& value;
        const char* setter;
        const char* frame_id;
    };
    const Field fields[] = {{tags.title, "id3tag_set_title", "TIT2"},
                            {tags.artist, "id3tag_set_artist", "TPE1"},
                            {tags.album, "id3tag_set_album", "TALB"}};
    using SetLatin1 = void (*)(lame_global_flags*, const char*);
    for (const auto& field : fields) {
        // The setters read up to a terminator, so a value with an embedded NUL would be cut short;
        // the whole field is left out instead.
        if (field.value.empty() || field.value.find('\0') != std::string::npos) continue;
        const TagText text = tag_text(field.value, api.set_textinfo_utf16 != nullptr);
        if (text.utf16) {
            api.set_textinfo_utf16(gfp, field.frame_id, text.utf16->data());
        } else if (auto set = lib.find_as<SetLatin1>(field.setter)) {
            set(gfp, text.latin1.c_str());
        }
    }
}

// LAME quietly moves a rate or bit rate that MP3 cannot carry to the nearest
// one it can; the file would then not be what its record says.
bool settings_kept(const LameApi& api, lame_global_flags* gfp, std::uint32_t sample_rate, std::uint32_t kbps) {
    if (api.get_out_samplerate != nullptr && api.get_out_samplerate(gfp) != static_cast<int>(sample_rate)) return false;
    // A getter the library lacks counts as agreement. MPEG-2 rates such as 22050 Hz stop at 160
    // kbps, so if 320 is asked for there and LAME settles on 160, this returns false.
    return api.get_brate == nullptr || api.get_brate(gfp) == static_cast<int>(kbps);
}

// Where the audio starts: after an ID3v2 tag (10-byte header, syncsafe size,
// and a 10-byte footer when flagged), else at 0.
std::size_t id3v2_length(const std::string& bytes) {
    if (bytes.size() < 10 || bytes.compare(0, 3, "ID3") != 0) return 0;
    const auto b = [&](std::size_t i) { return static_cast<std::size_t>(static_cast<unsigned char>(bytes[i])); };
    // Each size byte carries seven bits. Bytes 0, 0, 2, 1 give 2 × 128 + 1 = 257, so without a
    // footer the audio starts at 10 + 257 = 267.
    const std::size_t size = (b(6) & 0x7F) << 21 | (b(7) & 0x7F) << 14 | (b(8) & 0x7F) << 7 | (b(9) & 0x7F);
    const std::size_t footer = (b(5) & 0x10) != 0 ? 10 : 0;
    return 10 + size + footer;
}

}  // namespace

void encode_mp3(const LameLibrary& lame, const std::filesystem::path& target, std::span<const float> samples,
                std::size_t channels, std::uint32_t sample_rate, std::uint32_t kbps, const Mp3Tags& tags) {
    // Checked before the library is asked for, so this error appears even where LAME is missing.
    if (channels > 2) throw Error("MP3 is mono or stereo only");
    const std::size_t ch = channels == 0 ? 1 : channels;
    // Holding this pointer to the end of the function keeps the resolved function addresses valid.
    const auto library = lame.library();
    const LameApi api = resolve(*library);

    lame_global_flags* raw = api.init();
    if (raw == nullptr) throw Error("LAME couldn't start");
    Instance gfp(api, raw);

    api.set_in_samplerate(gfp.get(), static_cast<int>(sample_rate));
    // Left unset, the output rate would be LAME's own choice, which may mean resampling.
    api.set_out_samplerate(gfp.get(), static_cast<int>(sample_rate));
    api.set_num_channels(gfp.get(), static_cast<int>(ch));
    api.set_mode(gfp.get(), static_cast<MPEG_mode>(ch == 1 ? kModeMono : kModeJointStereo));
    api.set_vbr(gfp.get(), vbr_off);
    api.set_brate(gfp.get(), static_cast<int>(kbps));
    api.set_quality(gfp.get(), kQuality);
    // Without a way to fill in the Info frame, none is reserved.
    if (api.get_lametag == nullptr && api.set_write_vbr_tag != nullptr) api.set_write_vbr_tag(gfp.get(), 0);
    // The ID3v2 tag goes out at the head of the stream, so its fields must be set before
    // init_params.
    set_tags(*library, api, gfp.get(), tags);
    // init_params settles the final rate and bit rate, so they can be compared with the request
    // only after it succeeds.
    if (api.init_params(gfp.get()) < 0 || !settings_kept(api, gfp.get(), sample_rate, kbps)) {
        fail("LAME rejected the settings ({} kbps at {} Hz)", kbps, sample_rate);
    }

    // The division drops a trailing partial frame, which keeps the reads below inside the span.
    const std::size_t frames = samples.size() / ch;
    std::vector<float> left(frames);
    std::vector<float> right(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        left[i] = samples[i * ch];
        // LAME takes one buffer per channel: stereo frame 3 comes from samples 6 and 7. Mono fills
        // both buffers with the same signal.
        right[i] = ch == 1 ? samples[i] : samples[i * ch + 1];
    }

    std::string out;
    // Just a starting capacity; the string grows when the bit rate needs more.
    out.reserve(frames / 4 + 8192);
    // Sized for a full chunk: 1.25 × 73728 is 92160, and 7200 more makes 99360. Raising the chunk
    // size means raising this too.
    std::vector<unsigned char> scratch(kMp3ScratchBytes, 0);
    for (std::size_t start = 0; start < frames; start += kMp3ChunkFrames) {
        // The last chunk may be short: 100000 frames go out as 73728 and then 26272.
        const std::size_t n = std::min(kMp3ChunkFrames, frames - start);
        const int written = api.encode_float(gfp.get(), left.data() + start, right.data() + start, static_cast<int>(n),
                                             scratch.data(), static_cast<int>(scratch.size()));
        // Zero is a normal result, because LAME holds samples back until it can complete an MP3
        // frame.
        if (written < 0) fail("MP3 encoding failed (LAME error {})", written);
        out.append(reinterpret_cast<const char*>(scratch.data()), static_cast<std::size_t>(written));
    }
    // Drains the samples LAME still holds, so it has to follow the last chunk.
    const int flushed = api.flush(gfp.get(), scratch.data(), static_cast<int>(scratch.size()));
    if (flushed > 0) out.append(reinterpret_cast<const char*>(scratch.data()), static_cast<std::size_t>(flushed));

    // LAME reserved an empty frame where the audio starts; put the final Info
    // frame (length, encoder delay, seek table) in its place.
    if (api.get_lametag != nullptr) {
        unsigned char tag[kLametagBytes];
        const std::size_t n = api.get_lametag(gfp.get(), tag, sizeof tag);
        const std::size_t at = id3v2_length(out);
        // LAME returns the size it needs when the buffer is too small, and zero when it has no
        // frame, so n is checked before the tag bytes are used. Replacing n bytes with n bytes
        // leaves the audio after them where it was.
        if (n > 0 && n <= sizeof tag && at + n <= out.size()) out.replace(at, n, reinterpret_cast<const char*>(tag), n);
    }
    write_via_partial(target, out);
}

}  // namespace tolvane
