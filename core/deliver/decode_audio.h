#pragma once
// Decoding a bounce into memory for rendering: the first audio stream of any
// format FFmpeg reads (WAV, AIFF, FLAC, MP3, ...), as interleaved 32-bit
// floats at the file's own rate and channel count. FFmpeg's headers stay in
// the .cpp.

#include <filesystem>

#include "core/deliver/decoded_audio.h"

namespace tolvane {

// `bits` is the depth the file declares for PCM and lossless streams, none
// for lossy ones. Throws no_audio_error when the file holds no audio stream
// that can be decoded, missing_rate_error when the stream names no rate, and
// Error "reading {path}" with FFmpeg's text for anything else.
DecodedAudio decode_audio(const std::filesystem::path& file);

}  // namespace tolvane
