#pragma once
// The readers of the session formats that the dispatch hands a file to.
// Each returns a finished record (timeUnit "seconds" unless noted) or throws
// Error; none returns anything partial.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string_view>
#include <vector>

#include "core/parse/parsed_session.h"

namespace tolvane {

// Audition: sample rate, audio tracks, files and the effects of racks.
// Malformed XML fails with "reading Audition session XML" over the reader's
// message.
ParsedSession read_audition_session(std::string_view bytes, const std::filesystem::path& session_folder);

// Logic and GarageBand bundles: what MetaData.plist says (sample rate,
// tempo, tracks, files), else the paths in ProjectData. Never fails.
ParsedSession read_logic_bundle(const std::filesystem::path& bundle);

// Resolve project exports: absolute media paths in the archive's entries.
ParsedSession read_resolve_archive(const std::filesystem::path& path);

// Studio Pro songs: media urls and media tracks of the archive's XML.
ParsedSession read_studio_pro_song(const std::filesystem::path& path);

// Cubase and Nuendo projects: audio paths found in the bytes, looked up in
// Audio, Edits, the session folder and the folders the file names.
ParsedSession read_cubase_project(const std::filesystem::path& path);
// The folders a Cubase project's relative media are looked up in: Audio,
// Edits and the session folder, then each existing folder whose path stands
// alone in the bytes (8-bit or UTF-16), once, in the order found.
std::vector<std::filesystem::path> cubase_search_folders(const std::filesystem::path& session, std::string_view bytes);

// Bitwig projects: audio paths found in the bytes, looked up in the
// project's samples, recordings, bounce and audio folders.
ParsedSession read_bitwig_project(const std::filesystem::path& path);

// Ableton Live sets (gzip-compressed XML, at most 256 MiB uncompressed):
// tempo, tracks and the names of MIDI, audio and group tracks, plug-ins,
// file references and locators; timeUnit "beats".
inline constexpr std::size_t kMaxLiveSetBytes = std::size_t{256} << 20;
ParsedSession read_ableton_session(const std::filesystem::path& path, std::size_t cap = kMaxLiveSetBytes);

// Audacity 3 projects (SQLite): sample rate, tracks, labels and realtime
// effects. Waits at most `busy_timeout` for a lock that Audacity holds.
// Creates nothing beside the project (no "-wal" or "-shm" file).
inline constexpr std::chrono::milliseconds kAudacityBusyTimeout{5000};
ParsedSession read_audacity_project(const std::filesystem::path& path,
                                    std::chrono::milliseconds busy_timeout = kAudacityBusyTimeout);

// Ardour and Mixbus sessions: sample rate, first tempo, tracks, plug-ins on
// routes, locations and the sources under the interchange folder.
ParsedSession read_ardour_session(std::string_view bytes, const std::filesystem::path& session_folder);

// FL Studio projects: tempo, channels, plug-ins, samples and playlist time
// markers; timeUnit "beats".
ParsedSession read_fl_project(const std::filesystem::path& path);

}  // namespace tolvane
