#pragma once
// The records a delivery is made of: the spec with its items and loudness
// rules, the bounce chosen as a source, and the job that one render reads.
// Here they are plain values with their ordered JSON form; their strict
// reading is in spec_decoding.h.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_fwd.h"

namespace tolvane {

enum class FileFormat { wav, aiff, flac, mp3 };
enum class AppliesTo { mix, stems, all };
enum class SourceKind { mix, stem };

// "wav", "aiff", "flac", "mp3": the key in specs.
std::string_view format_key(FileFormat format);
// "WAV", "AIFF", "FLAC", "MP3": what the user reads.
std::string_view format_display_name(FileFormat format);
// "wav", "aif", "flac", "mp3": the file extension, without the dot.
std::string_view format_extension(FileFormat format);
std::string_view applies_to_key(AppliesTo applies_to);
std::string_view source_kind_key(SourceKind kind);

struct LoudnessRule {
    std::optional<double> target;  // LUFS; none: only the ceiling is checked
    double tolerance = 1.0;        // LU
    double ceiling = -1.0;         // dBTP
    bool normalize = false;        // apply gain toward the target

    bool operator==(const LoudnessRule&) const = default;
};

// One kind of file a spec makes from each source it applies to.
struct Item {
    std::string label;
    AppliesTo applies_to = AppliesTo::mix;
    FileFormat format = FileFormat::wav;
    std::optional<std::uint32_t> sample_rate;
    std::optional<std::uint32_t> bits;
    std::optional<std::uint32_t> kbps;
    std::optional<std::uint64_t> channels;
    std::optional<LoudnessRule> loudness;

    bool operator==(const Item&) const = default;
};

struct Spec {
    std::string id;
    std::string name;
    std::string description;
    std::vector<Item> items;
    std::string naming;
    std::string stem_naming;
    bool zip = false;
    bool builtin = false;

    bool operator==(const Spec&) const = default;
};

// One bounce chosen for a delivery.
struct Source {
    std::string path;
    SourceKind kind = SourceKind::mix;
    std::string title;
    std::string number;               // empty when it has none
    std::optional<std::string> stem;  // a stem source's name

    bool operator==(const Source&) const = default;
};

// One delivery to make: what the writer renders and names, and where.
struct DeliveryJob {
    std::string project_name;
    std::string client;
    Spec spec;
    std::vector<Source> sources;   // in the order the user picked them
    std::filesystem::path folder;  // every file of the delivery lands directly inside it
    std::uint32_t revision = 1;
};

// Whether an item is made from a source of this kind.
bool item_applies(const Item& item, SourceKind kind);

void to_json(Json& j, FileFormat format);
void to_json(Json& j, AppliesTo applies_to);
void to_json(Json& j, SourceKind kind);
void to_json(Json& j, const LoudnessRule& rule);
void to_json(Json& j, const Item& item);
void to_json(Json& j, const Spec& spec);
void to_json(Json& j, const Source& source);

}  // namespace tolvane
