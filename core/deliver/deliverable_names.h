#pragma once
// File names of deliverables, made from a spec's naming template.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "core/deliver/delivery_records.h"

namespace tolvane {

// The names one delivery has made so far: lower-cased base name → count.
using UsedNames = std::map<std::string, std::uint32_t>;

// The values of the twelve placeholders for one file.
struct NamingValues {
    std::string project;
    std::string client;
    std::string title;
    std::string n;
    std::string item;
    std::string stem;
    FileFormat format = FileFormat::wav;
    std::uint32_t sample_rate = 0;      // of the rendered file
    std::optional<std::uint32_t> bits;  // of the rendered file; none for MP3
    std::optional<std::uint32_t> kbps;  // the item's, when it sets one
    std::string date;                   // YYYY-MM-DD
    std::uint32_t revision = 1;
};

struct DeliverableName {
    std::string file_name;  // base name, ".", extension
    std::filesystem::path path;
};

// "48k", "44.1k": the rate in kHz.
std::string sample_rate_label(std::uint32_t sample_rate);

// The template with every placeholder filled, tidied and made safe as a file
// name; never empty ("Untitled").
std::string expand_naming(std::string_view naming, const NamingValues& values);

// Expands the template and registers the name in `used`; a name already
// made in this delivery (compared lower-cased) gets " 2", " 3", ... and the
// counted name is registered too, so no two files of one delivery share a
// name. Appends the format's extension and joins it to `folder`.
DeliverableName make_deliverable_name(std::string_view naming, const NamingValues& values, UsedNames& used,
                                      const std::filesystem::path& folder);

}  // namespace tolvane
