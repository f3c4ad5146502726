/*
 * Reads a Logic bundle from its first alternative, folder "000". The property list MetaData.plist
 * supplies the rate, tempo, track count and media names; if it yields no media, path strings are
 * searched for in ProjectData instead. Each name is then looked up in the folders where it may
 * lie. Both files are optional, so a bundle lacking them still gives a session, with those values
 * left unfilled.
 */
#include "core/parse/readers.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <plist/plist.h>

#include "base/diagnostics.h"
#include "base/text.h"
#include "core/parse/file_bytes.h"
#include "core/parse/media_ref.h"
#include "core/parse/numbers.h"
#include "core/parse/path_strings.h"

namespace tolvane {

namespace fs = std::filesystem;

namespace {

constexpr std::array<const char*, 6> kMediaListKeys = {"AudioFiles",        "SamplerInstrumentsFiles",
                                                       "UltrabeatFiles",    "AlchemyFiles",
                                                       "QuicksamplerFiles", "ImpulsResponsesFiles"};

// Freeing the root frees the whole tree, so nodes and string pointers taken from it are valid only
// while its handle lives.
struct PlistFree {
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistHandle = std::unique_ptr<void, PlistFree>;

std::optional<FileBytes> read_optional_file(const fs::path& path) {
    std::optional<FileBytes> bytes;
    // The failure is absorbed here and the result stays empty, which callers treat as the part
    // being absent.
    ignore_failure("reading an optional part of the bundle", [&] { bytes = read_file_bytes(path); });
    return bytes;
}

// A real, or an integer within the signed 64-bit range, as a float. The
// property-list library keeps every integer in 64 bits, a negative one as
// its two's complement.
std::optional<double> plist_number(plist_t dict, const char* key) {
    plist_t node = plist_dict_get_item(dict, key);
    if (!node) return std::nullopt;
    switch (plist_get_node_type(node)) {
        case PLIST_REAL: {
            double value = 0;
            plist_get_real_val(node, &value);
            return value;
        }
        case PLIST_UINT: {
            std::uint64_t value = 0;
            plist_get_uint_val(node, &value);
            // The cast through the signed type restores negative numbers: 0xFFFFFFFFFFFFFFFF
            // becomes -1, not about 1.8e19.
            return static_cast<double>(static_cast<std::int64_t>(value));
        }
        default: return std::nullopt;
    }
}

// What MetaData.plist holds; the media texts are appended to `media`.
void read_metadata(const std::string& bytes, ParsedSession& session, std::vector<std::string>& media) {
    // The parser takes a 32-bit length, so a larger size would be cut down by the cast.
    if (bytes.size() > UINT32_MAX) return;
    plist_t raw = nullptr;
    plist_from_memory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &raw);
    // The handle takes the root before its type is checked, so a root that is not a dictionary is
    // freed on the early return too.
    const PlistHandle root(raw);
    if (!raw || plist_get_node_type(raw) != PLIST_DICT) return;
    if (auto rate = plist_number(raw, "SampleRate")) session.sample_rate = saturate_to_u32(*rate);
    session.tempo = plist_number(raw, "BeatsPerMinute");
    if (auto tracks = plist_number(raw, "NumberOfTracks")) session.track_count = saturate_to_u32(*tracks);
    for (const char* key : kMediaListKeys) {
        plist_t list = plist_dict_get_item(raw, key);
        // A missing key or a value of another type skips this list only; the other lists are still
        // read.
        if (!list || plist_get_node_type(list) != PLIST_ARRAY) continue;
        const std::uint32_t size = plist_array_get_size(list);
        for (std::uint32_t i = 0; i < size; ++i) {
            plist_t item = plist_array_get_item(list, i);
            if (!item || plist_get_node_type(item) != PLIST_STRING) continue;
            // Read by pointer and length: the copying getter aborts on a
            // string holding a NUL, which a damaged file can have.
            std::uint64_t length = 0;
            const char* text = plist_get_string_ptr(item, &length);
            if (text) media.push_back(to_valid_utf8(std::string_view(text, static_cast<std::size_t>(length))));
        }
    }
}

// The first folder that has the file wins, so the order matters. For /m/Song.logicx the last place
// tried is /m/Audio Files, beside the bundle. A name found nowhere is given its path under Media,
// so that it is still listed, as a missing file.
fs::path locate(const fs::path& bundle, const std::string& text) {
    if (is_absolute_path_text(text)) return fs::path(text);
    const fs::path parent = session_folder(bundle);
    for (const fs::path& folder :
         {bundle / "Media", bundle / "Media" / "Audio Files", bundle, parent / "Audio Files"}) {
        const fs::path candidate = folder / fs::path(text);
        if (path_exists(candidate)) return candidate;
    }
    return bundle / "Media" / fs::path(text);
}

}  // namespace

ParsedSession read_logic_bundle(const fs::path& bundle) {
    ParsedSession session = ParsedSession::fresh(kSecondsUnit);
    std::vector<std::string> media;
    const fs::path alternative = bundle / "Alternatives" / "000";
    if (auto metadata = read_optional_file(alternative / "MetaData.plist"))
        read_metadata(metadata->bytes(), session, media);
    // Also reached when the metadata was read but listed no media. Only names come from
    // ProjectData; tempo, rate and track count are not looked for there.
    if (media.empty()) {
        if (auto project = read_optional_file(alternative / "ProjectData")) {
            for (auto& text : find_path_strings(project->bytes(), PathPattern::AudioFiles)) media.push_back(text);
        }
    }
    for (const std::string& text : media) session.media.push_back(media_ref_for(locate(bundle, text)));
    return finish_parsed_session(std::move(session));
}

}  // namespace tolvane
