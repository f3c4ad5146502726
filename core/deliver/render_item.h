#pragma once
// Rendering one deliverable: from a decoded bounce and one item of a spec to
// one file on disk and the FileResult recording what was made and how it
// measured.

#include <filesystem>
#include <string>

#include "base/error.h"
#include "core/deliver/decoded_audio.h"
#include "core/deliver/deliverable_names.h"
#include "core/deliver/delivery_records.h"
#include "core/deliver/file_result.h"
#include "core/deliver/loudness_meter.h"

namespace tolvane {

class LameLibrary;

// Works on a private copy of `audio` (never changed, since the source is
// rendered again for its other items), in this order: channel conversion,
// normalising gain, output rate, sample-rate conversion, the after
// measurement, bit depth and dither, the file name (taken in `used_names`
// before encoding), encoding and writing, the checks. `before` is the
// source's measurement; it is taken again when the item fixes a channel
// count. Throws Error from the resampler, the encoders or the write; a
// silent or empty render is no error, only a failing check.
FileResult render_item(const DeliveryJob& job, const Source& source, const Item& item, const DecodedAudio& audio,
                       LoudnessReading before, const std::string& date, UsedNames& used_names, const LameLibrary& lame);

// The depth a WAV item writes: up to 16 → 16, 17 to 31 → 24, 32 and more →
// 32-bit float; the file, its dither, its record and its name all use it.
std::uint32_t wav_depth(std::uint32_t requested);

// "{path} has no audio" and "{path}: unknown sample rate", for the delivery
// writer while it decodes a source.
Error no_audio_error(const std::filesystem::path& path);
Error missing_rate_error(const std::filesystem::path& path);

}  // namespace tolvane
