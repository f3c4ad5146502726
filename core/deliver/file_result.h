#pragma once
// What one rendered file records: its names, format and length, the loudness
// before and after rendering, the gain applied and the checks it passed.
// Stored as JSON in the deliveries register and shown on the delivery sheets.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_fwd.h"

namespace tolvane {

// Loudness figures rounded to one decimal; a figure that could not be
// measured is absent (written null). The range is always present.
struct Measured {
    std::optional<double> integrated;   // LUFS
    double range = 0.0;                 // LU
    std::optional<double> true_peak;    // dBTP
    std::optional<double> sample_peak;  // dBFS

    bool operator==(const Measured&) const = default;
};

struct Check {
    std::string label;  // "Loudness", "True peak", "Clipping" or "Length"
    bool ok = false;
    std::string detail;

    bool operator==(const Check&) const = default;
};

struct FileResult {
    std::string name;    // file name with extension
    std::string path;    // full path of the written file, as text
    std::string item;    // the item's label
    std::string title;   // the source's title
    std::string source;  // the source's path
    std::string format;  // "WAV", "AIFF", "FLAC" or "MP3"
    std::uint32_t sample_rate = 0;
    std::optional<std::uint32_t> bits;  // none for MP3
    std::optional<std::uint32_t> kbps;  // MP3 only
    std::uint64_t channels = 0;
    double seconds = 0.0;  // rounded to 0.01
    Measured before;
    Measured after;
    double gain_db = 0.0;  // rounded to 0.01
    std::vector<Check> checks;
    bool ok = true;

    bool operator==(const FileResult&) const = default;
};

// Keys in the stored order. An optional double that is not finite is
// written null; a required one (range, seconds, gain) is written 0.0, so one
// odd figure never makes a stored file list unreadable.
void to_json(Json& j, const Measured& m);
void to_json(Json& j, const Check& c);
void to_json(Json& j, const FileResult& r);

// A stored file list: an array of FileResult with nothing but white space
// after it. Unknown keys are skipped; a missing required key, a value of the
// wrong type or a number out of range fails. Throws Error.
std::vector<FileResult> parse_file_results(std::string_view text);

// `value` rounded to `decimals` places, halves away from zero (the value is
// scaled by 10 or 100, rounded to an integer and scaled back).
double round_to(double value, int decimals);

}  // namespace tolvane
