/*
 * Fills a session record directly from JSON parser events. A stack of frames mirrors the open
 * objects and arrays; a key sets the pending slot of its object, and the next value asks target()
 * where it belongs, is stored there and is noted by taken(). Closing an object checks that its
 * required fields were noted. A handler that returns false stops the parse, and the first error
 * text becomes the message of the thrown Error.
 */
#include "core/parse/parsed_session_reader.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>

#include "base/error.h"
#include "base/json.h"

namespace tolvane {

namespace {

// Beyond this many keys an object checks repeats with a hash set.
constexpr std::size_t kLinearKeyCheck = 16;

// What the next value is for.
enum class Slot {
    Root,
    Skip,  // an unknown key's value, or anything inside one
    Tempo,
    SampleRate,
    TrackCount,
    TrackNames,
    Media,
    MissingMedia,
    Plugins,
    Markers,
    TimeUnit,
    Name,  // an element of trackNames or plugins
    MediaEntry,
    MarkerEntry,
    MediaPath,
    MediaExists,
    MarkerName,
    MarkerPosition,
    MarkerRegionEnd,
};

// Fields that must be present, as bits.
enum Required : unsigned {
    kMedia = 1u << 0,
    kMissingMedia = 1u << 1,
    kPlugins = 1u << 2,
    kMarkers = 1u << 3,
    kTimeUnit = 1u << 4,
    kPath = 1u << 5,
    kExists = 1u << 6,
    kName = 1u << 7,
    kPosition = 1u << 8,
};

// Slots without a bit are optional: tempo, sampleRate, trackCount, trackNames and regionEnd may be
// absent from the text. Skipped values also give 0, so noting them changes nothing.
unsigned required_bit(Slot slot) {
    switch (slot) {
        case Slot::Media: return kMedia;
        case Slot::MissingMedia: return kMissingMedia;
        case Slot::Plugins: return kPlugins;
        case Slot::Markers: return kMarkers;
        case Slot::TimeUnit: return kTimeUnit;
        case Slot::MediaPath: return kPath;
        case Slot::MediaExists: return kExists;
        case Slot::MarkerName: return kName;
        case Slot::MarkerPosition: return kPosition;
        default: return 0;
    }
}

// The same key means different things by enclosing object: "name" is a field in a marker but
// unknown at the root. Inside a skipped object no branch applies, so the whole subtree stays
// skipped.
Slot field_slot(Slot object, std::string_view key) {
    if (object == Slot::Root) {
        if (key == "tempo") return Slot::Tempo;
        if (key == "sampleRate") return Slot::SampleRate;
        if (key == "trackCount") return Slot::TrackCount;
        if (key == "trackNames") return Slot::TrackNames;
        if (key == "media") return Slot::Media;
        if (key == "missingMedia") return Slot::MissingMedia;
        if (key == "plugins") return Slot::Plugins;
        if (key == "markers") return Slot::Markers;
        if (key == "timeUnit") return Slot::TimeUnit;
    } else if (object == Slot::MediaEntry) {
        if (key == "path") return Slot::MediaPath;
        if (key == "exists") return Slot::MediaExists;
    } else if (object == Slot::MarkerEntry) {
        if (key == "name") return Slot::MarkerName;
        if (key == "position") return Slot::MarkerPosition;
        if (key == "regionEnd") return Slot::MarkerRegionEnd;
    }
    return Slot::Skip;
}

class ParsedSessionSax final : public nlohmann::json_sax<Json> {
public:
    ParsedSession session;
    std::string error;

    // Only the optional scalar fields accept null. A null for trackNames or for a required field
    // fails, although leaving trackNames out is allowed.
    bool null() override {
        switch (target()) {
            case Slot::Tempo: session.tempo.reset(); return taken();
            case Slot::SampleRate: session.sample_rate.reset(); return taken();
            case Slot::TrackCount: session.track_count.reset(); return taken();
            case Slot::MarkerRegionEnd: session.markers.back().region_end.reset(); return taken();
            case Slot::Skip: return taken();
            default: return fail("null");
        }
    }
    bool boolean(bool value) override {
        switch (target()) {
            case Slot::MediaExists: session.media.back().exists = value; return taken();
            case Slot::Skip: return taken();
            default: return fail("a boolean");
        }
    }
    // The parser sends integers written with a minus sign here. They carry no whole value when
    // negative, so a count refuses them, while -0 arrives as 0 and is accepted.
    bool number_integer(number_integer_t value) override {
        if (value < 0) return number(static_cast<double>(value), std::nullopt);
        return number(static_cast<double>(value), static_cast<std::uint64_t>(value));
    }
    bool number_unsigned(number_unsigned_t value) override { return number(static_cast<double>(value), value); }
    // A number written with a fraction or exponent never counts as whole: 48000.0 is a valid tempo
    // but fails as a sampleRate.
    bool number_float(number_float_t value, const string_t&) override { return number(value, std::nullopt); }
    bool string(string_t& value) override {
        switch (target()) {
            case Slot::TimeUnit: session.time_unit = std::move(value); return taken();
            case Slot::MediaPath: session.media.back().path = std::move(value); return taken();
            case Slot::MarkerName: session.markers.back().name = std::move(value); return taken();
            // Both name lists share this slot, so the innermost frame, which is the array itself,
            // tells which one to extend.
            case Slot::Name:
                (frames_.back().slot == Slot::TrackNames ? session.track_names : session.plugins)
                    .push_back(std::move(value));
                return taken();
            case Slot::Skip: return taken();
            default: return fail("a string");
        }
    }
    bool binary(binary_t&) override { return fail("binary data"); }

    bool start_object(std::size_t) override {
        if (frames_.empty()) return push(Slot::Root, true);
        const Slot slot = target();
        // The entry is appended before its frame is pushed, so media.back() and markers.back() are
        // the entry being filled for as long as its fields arrive.
        if (slot == Slot::MediaEntry) session.media.emplace_back();
        else if (slot == Slot::MarkerEntry) session.markers.emplace_back();
        else if (slot != Slot::Skip) return fail("an object");
        return push(slot, true);
    }
    bool key(string_t& key) override {
        Frame& top = frames_.back();
        // The check covers unknown keys and objects inside skipped values too, because it runs
        // before the key is mapped to a slot.
        if (top.repeats_seen(key)) return fail_text(fmt::format("the key \"{}\" is given twice", key));
        top.pending = field_slot(top.slot, key);
        return true;
    }
    bool end_object() override {
        // The frame is popped first so that taken() below marks the finished object in its parent,
        // not in itself.
        const Frame top = std::move(frames_.back());
        frames_.pop_back();
        const unsigned wanted = top.slot == Slot::Root ? (kMedia | kMissingMedia | kPlugins | kMarkers | kTimeUnit)
                                : top.slot == Slot::MediaEntry  ? (kPath | kExists)
                                : top.slot == Slot::MarkerEntry ? (kName | kPosition)
                                                                : 0u;
        // A media entry with only a path has present 32 against wanted 96, so the test fails;
        // extra bits would not matter.
        if ((top.present & wanted) != wanted) return fail_text("a required key is missing");
        // After the root closes there is no frame left, and taken() would read the back of an
        // empty stack.
        return frames_.empty() || taken();
    }
    bool start_array(std::size_t) override {
        if (frames_.empty()) return fail("an array");
        const Slot slot = target();
        if (slot != Slot::TrackNames && slot != Slot::Plugins && slot != Slot::Media && slot != Slot::Markers &&
            slot != Slot::Skip) {
            return fail("an array");
        }
        return push(slot, false);
    }
    bool end_array() override {
        frames_.pop_back();
        // The array is noted in its parent only once closed, so an empty "media": [] still
        // satisfies the required key.
        return taken();
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
        return fail_text(e.what());
    }

private:
    // One open object or array. The pending slot and the key lists matter only for objects; for
    // arrays, target() derives the element slot from the array's own slot.
    struct Frame {
        Slot slot = Slot::Root;
        bool object = false;
        Slot pending = Slot::Skip;
        unsigned present = 0;
        std::vector<std::string> keys;
        std::unordered_set<std::string> many_keys;

        bool repeats_seen(const std::string& key) {
            if (keys.size() < kLinearKeyCheck) {
                if (std::find(keys.begin(), keys.end(), key) != keys.end()) return true;
                keys.push_back(key);
                return false;
            }
            // Reached from the 17th key on: the 16 stored keys are copied into the set once, and
            // from then on only the set grows.
            if (many_keys.empty()) many_keys.insert(keys.begin(), keys.end());
            return !many_keys.insert(key).second;
        }
    };

    // The slot of the value that comes next.
    Slot target() const {
        if (frames_.empty()) return Slot::Root;  // a top-level value that is no object
        const Frame& top = frames_.back();
        if (top.object) return top.pending;
        switch (top.slot) {
            case Slot::TrackNames:
            case Slot::Plugins: return Slot::Name;
            case Slot::Media: return Slot::MediaEntry;
            case Slot::Markers: return Slot::MarkerEntry;
            default: return Slot::Skip;
        }
    }

    // Takes every number event. The double serves positions and tempo, while whole is set only for
    // non-negative integers and keeps their exact value for the range check.
    bool number(double value, std::optional<std::uint64_t> whole) {
        switch (target()) {
            case Slot::Tempo: session.tempo = value; return taken();
            case Slot::MarkerPosition: session.markers.back().position = value; return taken();
            case Slot::MarkerRegionEnd: session.markers.back().region_end = value; return taken();
            case Slot::SampleRate:
            case Slot::TrackCount:
            case Slot::MissingMedia: {
                // 4294967295 still fits, while 4294967296, -1 and 44100.5 are refused instead of
                // being truncated by the cast.
                if (!whole || *whole > UINT32_MAX) return fail_text("a count is not an integer from 0 to 4294967295");
                const auto count = static_cast<std::uint32_t>(*whole);
                const Slot slot = target();
                if (slot == Slot::SampleRate) session.sample_rate = count;
                else if (slot == Slot::TrackCount) session.track_count = count;
                else session.missing_media = count;
                return taken();
            }
            case Slot::Skip: return taken();
            default: return fail("a number");
        }
    }

    bool push(Slot slot, bool object) {
        Frame frame;
        frame.slot = slot;
        frame.object = object;
        frames_.push_back(std::move(frame));
        return true;
    }

    // A value was stored in the innermost object's pending slot: note it.
    bool taken() {
        // Needs an open frame. That holds because a top-level scalar gets the Root slot, which the
        // value handlers refuse before they come here.
        Frame& top = frames_.back();
        if (top.object) top.present |= required_bit(top.pending);
        return true;
    }

    bool fail(std::string_view found) { return fail_text(fmt::format("{} where none belongs", found)); }
    bool fail_text(std::string text) {
        // Keeps the earliest message, the one closest to the cause.
        if (error.empty()) error = std::move(text);
        return false;
    }

    std::vector<Frame> frames_;
};

}  // namespace

ParsedSession read_parsed_session_json(std::string_view text) {
    ParsedSessionSax sax;
    // The final true makes the parser demand the end of input after the value, which is what
    // rejects trailing text.
    const bool ok = Json::sax_parse(text.begin(), text.end(), &sax, nlohmann::detail::input_format_t::json, true);
    if (!ok) throw Error(sax.error.empty() ? std::string("not a parsed session") : sax.error);
    // A member is not moved implicitly on return, so without std::move the whole record would be
    // copied.
    return std::move(sax.session);
}

}  // namespace tolvane
