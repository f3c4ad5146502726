// Embedded audio of a DAWproject file, copied out into the media folder.
#include <array>

#include <fmt/format.h>

#include "base/diagnostics.h"
#include "base/error.h"
#include "core/convert/dawproject_context.h"
#include "core/convert/number_text.h"
#include "core/convert/session_paths.h"
#include "core/files/atomic_write.h"
#include "core/files/paths.h"
#include "platform/disk_space.h"

namespace tolvane {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kCopyBuffer = 8192;
constexpr std::uint32_t kMaxNameCandidates = 100000;

// The last component of an entry name, whichever separator the archive
// used; none for "", "." and "..", so no entry can lead out of the folder.
std::optional<std::string> entry_file_name(std::string_view entry) {
    const auto slash = entry.find_last_of("/\\");
    const std::string_view name = slash == std::string_view::npos ? entry : entry.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    return std::string(name);
}

std::string numbered_name(const std::string& name, std::uint32_t n) {
    const auto dot = name.rfind('.');
    const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    const std::string extension = dot == std::string::npos ? std::string() : name.substr(dot);
    return fmt::format("{} ({}){}", stem, n, extension);
}

// Gives the finished file `name` in `folder` or the first free numbered form
// of it; never replaces an existing file or folder.
std::optional<fs::path> take_free_name(NewFileWriter& file, const fs::path& folder, const std::string& name) {
    for (std::uint32_t n = 1; n <= kMaxNameCandidates; ++n) {
        const fs::path target = folder / (n == 1 ? name : numbered_name(name, n));
        if (file.take_name(target)) return target;
    }
    return std::nullopt;
}

// Audio barely compresses; long digital silence is the exception, and even
// that is rarely this large. An entry past both bounds is not audio.
constexpr std::uint64_t kExpansionCheckedFrom = std::uint64_t{16} << 20;
constexpr std::uint64_t kMaxAudioExpansion = 100;

bool expands_like_no_audio(const ZipEntrySizes& sizes) {
    return sizes.expanded > kExpansionCheckedFrom && sizes.expanded / kMaxAudioExpansion > sizes.stored;
}

// Refuses an entry the disk cannot take while keeping its reserve free.
void check_free_space(const DawprojectReadContext& context, const std::string& entry, std::uint64_t expanded) {
    const auto available = platform::available_bytes(context.media_folder);
    if (!available) return;
    if (*available >= context.free_space_kept && *available - context.free_space_kept >= expanded) return;
    throw Error(fmt::format("There isn't enough free space in {} to extract {} ({}, with {} free)",
                            path_to_text(context.media_folder), entry, byte_size_text(expanded),
                            byte_size_text(*available)));
}

// Streams the open entry into `file`; false when the entry is damaged,
// longer than its `expected` size, or the file cannot be written. Throws
// Error when the read's total of extracted audio passes the cap.
bool copy_entry(DawprojectReadContext& context, NewFileWriter& file, std::uint64_t expected) {
    std::array<char, kCopyBuffer> buffer{};
    std::uint64_t copied = 0;
    try {
        for (;;) {
            const std::size_t got = context.archive.read(buffer.data(), buffer.size());
            if (got == 0) break;
            // More than the directory declared: the entry is damaged or lies.
            copied += got;
            if (copied > expected) return false;
            context.extracted_bytes += got;
            if (context.extracted_bytes > context.max_extracted_bytes) {
                throw Error(fmt::format("The DAWproject file holds more than {} of audio, more than Tolvane extracts",
                                        byte_size_text(context.max_extracted_bytes)));
            }
            file.write_all(std::string_view(buffer.data(), got));
        }
        context.archive.finish_entry();
        file.close();
        return true;
    } catch (const Error&) {
        if (context.extracted_bytes > context.max_extracted_bytes) throw;
        return false;
    }
}

}  // namespace

std::optional<std::string> resolve_dawproject_file(DawprojectReadContext& context, const XmlElement& file) {
    const auto path = xml_attr_str(file, "path");
    if (!path) return std::nullopt;
    if (xml_attr_str(file, "external") == std::optional<std::string_view>("true")) {
        return resolve_session_path(context.base_folder, *path);
    }
    const std::string entry(*path);
    if (auto done = context.extracted.find(entry); done != context.extracted.end()) return done->second;
    if (context.not_audio.contains(entry)) return std::nullopt;
    const auto name = entry_file_name(entry);
    if (!name) return std::nullopt;
    if (!context.archive.open_entry(entry)) return std::nullopt;
    const auto sizes = context.archive.entry_sizes();
    if (!sizes) {
        context.archive.close_entry();
        return std::nullopt;
    }
    if (expands_like_no_audio(*sizes)) {
        context.archive.close_entry();
        context.not_audio.insert(entry);
        return std::nullopt;
    }

    std::error_code ec;
    fs::create_directories(context.media_folder, ec);
    if (ec) {
        context.archive.close_entry();
        return std::nullopt;
    }
    if (!context.media_folder_swept) {
        remove_leftover_temporaries(context.media_folder);
        context.media_folder_swept = true;
    }
    try {
        check_free_space(context, entry, sizes->expanded);
    } catch (...) {
        context.archive.close_entry();
        throw;
    }
    // Written under a temporary name: a kill never leaves half a file that
    // reads as audio under a real name.
    std::optional<NewFileWriter> out;
    try {
        out.emplace(context.media_folder / *name);
    } catch (const Error&) {
        context.archive.close_entry();
        return std::nullopt;
    }
    bool copied = false;
    try {
        copied = copy_entry(context, *out, sizes->expanded);
    } catch (...) {
        context.archive.close_entry();
        throw;
    }
    std::optional<fs::path> target;
    if (copied) {
        ignore_failure("naming an extracted file", [&] { target = take_free_name(*out, context.media_folder, *name); });
    }
    if (!copied) {
        // A damaged copy would play as broken audio; none is better.
        context.archive.close_entry();
        return std::nullopt;
    }
    if (!target) return std::nullopt;
    std::string written = path_to_text(*target);
    context.extracted.emplace(entry, written);
    return written;
}

}  // namespace tolvane
