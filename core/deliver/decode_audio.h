#pragma once
// Decoding a bounce into memory for rendering: the first audio stream of any
// format FFmpeg reads (WAV, AIFF, FLAC, MP3, ...), as interleaved 32-bit
// floats at the file's own rate and channel count. FFmpeg's headers stay in
// the .cpp.

#include <filesystem>

#include "core/deliver/decoded_audio.h"

namespace tolvane {

// `bits` is the depth the file declares for PCM and lossless streams, none
// for lossy ones. The path is opened as a file, never as an address, and the
// file may not make the decoder open others. Damaged packets are skipped.
// Throws Error: "opening {path}" with the system's cause; "{path} isn't an
// audio file Tolvane can read ({decoder's text})"; no_audio_error when no
// audio stream is there, missing_rate_error when it names no rate; "{path}:
// no channels" when nothing told the channel count; "{path}: " and FFmpeg's
// own text for anything else (an unsupported codec, a read error). A file
// cut off inside a frame gives its whole frames.
DecodedAudio decode_audio(const std::filesystem::path& file);

}  // namespace tolvane
