/*
 * Reads an FL Studio project into a ParsedSession in one forward walk over its event stream.
 * read_fl_project checks the header, splits the data into events by id and hands each to an
 * FlReader, numbers to fixed() and byte runs to text(). What an event means can depend on earlier
 * ones, so the reader keeps state between calls and needs the events in file order. finish()
 * settles the tempo, resolves the sample paths and moves the session out, so it is called once, at
 * the end.
 */
#include "core/parse/readers.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "base/byte_order.h"
#include "base/error.h"
#include "base/text.h"
#include "core/parse/file_bytes.h"
#include "core/parse/media_ref.h"
#include "core/parse/path_strings.h"
#include "core/parse/text_decode.h"

namespace tolvane {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kHeaderBytes = 22;
// Five groups of 7 bits hold 35 bits, enough for any 32-bit length; the bound stops a damaged run
// of continuation bytes.
constexpr std::size_t kMaxLengthBytes = 5;

enum Event : unsigned {
    kChannel = 64,
    kPattern = 65,
    kCoarseTempo = 66,
    kArrangement = 99,
    kFineTempo = 93,
    kMarkerTime = 148,
    kExactTempo = 156,
    kSampleText = 196,
    kDefaultName = 201,
    kPluginName = 203,
    kMarkerName = 205,
    kPlaylistItems = 233,
};

// The action in a marker time's high byte that makes it a time signature.
constexpr std::uint32_t kTimeSignatureAction = 8;

// Default names that are no plug-in.
bool is_no_plugin(const std::string& lower) {
    return lower.empty() || lower == "layer" || lower == "sampler" || lower == "audioclip" || lower == "audio clip" ||
           lower == "automation clip";
}

class FlReader {
public:
    // The folder is kept by reference, so it must outlive the reader. A pulse count of 0 becomes 1
    // because marker times are divided by it.
    FlReader(std::uint32_t pulses, const fs::path& folder) : pulses_(pulses == 0 ? 1 : pulses), folder_(folder) {}

    void fixed(unsigned id, std::uint32_t value) {
        switch (id) {
            case kChannel:
                ++channels_;
                in_pattern_ = false;
                break;
            case kPattern: in_pattern_ = true; break;
            case kArrangement: in_pattern_ = false; break;
            case kCoarseTempo: coarse_tempo_ = static_cast<std::uint16_t>(value); break;
            // Kept apart from the coarse part until finish(), so either may come first: 120 and
            // 500 give 120.5.
            case kFineTempo: fine_tempo_ = value / 1000.0; break;
            case kMarkerTime:
                // Patterns carry time signatures of their own (FL Studio
                // 20.8); only the playlist's markers are the project's.
                if (in_pattern_ && value >> 24 == kTimeSignatureAction) break;
                // The low 24 bits are the time in pulses: 384 at 96 pulses a beat is beat 4. It
                // waits for a marker name, and a second time arriving before one replaces it.
                pending_marker_ = (value & 0xFFFFFFu) / static_cast<double>(pulses_);
                break;
            case kExactTempo: exact_tempo_ = value / 1000.0; break;
            default: break;
        }
    }

    void text(unsigned id, std::string_view data) {
        if (id == kPlaylistItems) in_pattern_ = false;
        if (id != kSampleText && id != kDefaultName && id != kPluginName && id != kMarkerName) return;
        std::string value = decode_flp_text(data);
        switch (id) {
            case kSampleText:
                if (!value.empty()) samples_.push_back(std::move(value));
                break;
            case kDefaultName: {
                const std::string lower = unicode_lower(value);
                // The wrapper's name says nothing about the plug-in it holds, so the flag lets the
                // next plug-in name count instead. Without the flag, plug-in names are ignored.
                wrapper_pending_ = lower == "fruity wrapper";
                if (!wrapper_pending_ && !is_no_plugin(lower)) session_.plugins.push_back(std::move(value));
                break;
            }
            case kPluginName:
                if (wrapper_pending_) {
                    wrapper_pending_ = false;
                    if (!value.empty()) session_.plugins.push_back(std::move(value));
                }
                break;
            case kMarkerName:
                // Each time serves one name: a name with no time waiting adds no marker.
                if (pending_marker_) {
                    session_.markers.push_back(Marker{std::move(value), *pending_marker_, {}});
                    pending_marker_.reset();
                }
                break;
            default: break;
        }
    }

    ParsedSession finish() {
        // The exact tempo wins over the older pair, and a fine part without a coarse one sets no
        // tempo.
        if (exact_tempo_) session_.tempo = exact_tempo_;
        else if (coarse_tempo_) session_.tempo = *coarse_tempo_ + fine_tempo_;
        session_.track_count = channels_;
        for (const std::string& sample : samples_) {
            if (sample.starts_with('%')) continue;
            // A text such as "C:kick.wav" is not joined to the folder even when it does not count
            // as absolute.
            const bool as_is = is_absolute_path_text(sample) || second_character_is_colon(sample);
            session_.media.push_back(media_ref_for(as_is ? fs::path(sample) : folder_ / fs::path(sample)));
        }
        return finish_parsed_session(std::move(session_));
    }

private:
    std::uint32_t pulses_;
    const fs::path& folder_;
    ParsedSession session_ = ParsedSession::fresh(kBeatsUnit);
    std::uint32_t channels_ = 0;
    std::optional<std::uint16_t> coarse_tempo_;
    double fine_tempo_ = 0;
    std::optional<double> exact_tempo_;
    std::optional<double> pending_marker_;
    bool wrapper_pending_ = false;
    // Between a pattern's first event and the next channel, arrangement or
    // playlist data.
    bool in_pattern_ = false;
    std::vector<std::string> samples_;
};

}  // namespace

ParsedSession read_fl_project(const fs::path& path) {
    const FileBytes file = read_session_file(path, "opening");
    const std::string_view data = file.bytes();
    // The size is tested first, so the fixed offsets read here and below lie within the data.
    if (data.size() < kHeaderBytes || data.substr(0, 4) != "FLhd" || data.substr(14, 4) != "FLdt") {
        throw Error("not an FL Studio project");
    }
    const fs::path folder = session_folder(path);
    FlReader reader(static_cast<std::uint32_t>(load_le(data, 12, 2)), folder);
    // The declared length is capped at what the file holds, so a file cut short is read as far as
    // it goes.
    const std::size_t end =
        static_cast<std::size_t>(std::min<std::uint64_t>(kHeaderBytes + load_le(data, 18, 4), data.size()));
    std::size_t at = kHeaderBytes;
    while (at < end) {
        const unsigned id = static_cast<unsigned char>(data[at++]);
        if (id < 192) {
            const std::size_t width = id < 64 ? 1 : id < 128 ? 2 : 4;
            // A value running past the end reads as 0, and ends the walk.
            const std::uint32_t value = at + width <= end ? static_cast<std::uint32_t>(load_le(data, at, width)) : 0;
            reader.fixed(id, value);
            at += width;
            continue;
        }
        std::uint64_t length = 0;
        for (std::size_t k = 0; k < kMaxLengthBytes && at < end; ++k) {
            const auto byte = static_cast<unsigned char>(data[at++]);
            // The lowest group comes first: 0x85 0x01 gives 5 + (1 << 7) = 133.
            length |= static_cast<std::uint64_t>(byte & 0x7F) << (7 * k);
            if ((byte & 0x80) == 0) break;
        }
        const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(length, end - at));
        reader.text(id, data.substr(at, take));
        at += take;
        // A text cut short has still been passed on with the bytes that were left; nothing can
        // follow it.
        if (take < length) break;
    }
    return reader.finish();
}

}  // namespace tolvane
