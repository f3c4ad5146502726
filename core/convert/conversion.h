#pragma once
// One conversion: read the source by its format, write the model beside it
// in the target format under a name that never replaces a file, and count
// what was carried over.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/json_fwd.h"
#include "core/convert/project_format.h"

namespace tolvane {

struct ConversionSummary {
    std::string output;
    std::uint32_t tracks = 0;
    std::uint32_t audio_clips = 0;
    std::uint32_t midi_clips = 0;
    std::uint32_t markers = 0;
    std::vector<std::string> warnings;
};

// {"output", "tracks", "audioClips", "midiClips", "markers", "warnings"}.
void to_json(Json& out, const ConversionSummary& summary);

// A format a file can be converted to, as offered to the user.
struct ConvertTarget {
    ProjectFormat format;
};

// {"format": its JSON name, "label"}.
void to_json(Json& out, const ConvertTarget& target);

// The targets offered for `source`, in order; empty when its format is not
// one conversions read.
std::vector<ConvertTarget> convert_targets(const std::filesystem::path& source);

// The n-th name tried for the output: "{stem} (converted).{ext}" for n = 1,
// "{stem} (converted {n}).{ext}" after that, beside the source.
std::filesystem::path converted_output_candidate(const std::filesystem::path& source, ProjectFormat target,
                                                 std::uint32_t n);

// The blocking body of a conversion. The output is written under a
// temporary name and renamed to the first free candidate only when
// complete, so a failure leaves no file behind; audio extracted from a
// DAWproject source into "Media" beside it stays. Throws Error.
ConversionSummary run_conversion(const std::filesystem::path& source, ProjectFormat target, bool embed_audio);

}  // namespace tolvane
