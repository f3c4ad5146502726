/*
 * Finds a free name for a render and has Pro Tools bounce a mix under a given name. A session's
 * base name and a date make the mix name, and unique_render_name() numbers it until
 * render_name_taken() finds no clash in one listing of the folder. pro_tools_export_mix() uses its
 * name as given, so a free one has to be chosen first: an older file of that name would also
 * satisfy its closing check. The functions keep no state between calls.
 */
#include "core/deliver/daw_render.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/error.h"
#include "base/json.h"
#include "base/text.h"
#include "core/connect/ptsl/ptsl_catalogue.h"
#include "core/connect/ptsl/ptsl_driver.h"
#include "core/files/paths.h"
#include "core/model/version.h"

namespace tolvane {

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kBounceDepth = 24;
constexpr std::uint32_t kDefaultBounceRate = 48000;
constexpr std::string_view kBusPrefix = "bus:";
constexpr std::string_view kOutputPrefix = "output:";

// `prefix` must not be empty, or the loop would never end. The result is a view into `text`, so it
// lives no longer than the caller's string.
std::string_view strip_repeated(std::string_view text, std::string_view prefix) {
    while (text.starts_with(prefix)) text.remove_prefix(prefix.size());
    return text;
}

// Sub-folders are listed along with files, so they can take a name too. If reading stops halfway,
// the names gathered so far are returned.
std::vector<std::string> lower_names_in(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return names;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        names.push_back(unicode_lower(path_to_text(it->path().filename())));
    }
    return names;
}

}  // namespace

std::string session_base_name(const fs::path& session) {
    const auto name = file_name_of(session);
    if (!name) return {};
    return split_version(path_to_text(name->stem())).base;
}

// `lower_names` must already be lower-cased, since only the candidate is lowered here. For "Song",
// "song - drums.wav" is a clash with stems on but not with stems off, where "song.wav" and
// "song.mp3" both are. With stems off, a name without a dot never clashes.
bool render_name_taken(const std::vector<std::string>& lower_names, bool stems, std::string_view candidate) {
    const std::string lower = unicode_lower(candidate);
    if (stems) {
        const std::string prefix = lower + " - ";
        return std::any_of(lower_names.begin(), lower_names.end(),
                           [&](const std::string& n) { return n.starts_with(prefix); });
    }
    return std::any_of(lower_names.begin(), lower_names.end(), [&](const std::string& n) {
        const auto dot = n.rfind('.');
        return dot != std::string::npos && std::string_view(n).substr(0, dot) == lower;
    });
}

std::string unique_render_name(const fs::path& folder, std::string_view name, bool stems) {
    const std::vector<std::string> names = lower_names_in(folder);
    if (!render_name_taken(names, stems, name)) return std::string(name);
    // Counting starts at 2 because the plain name stands for the first. With "song.wav" and "song
    // 2.wav" present, "Song" becomes "Song 3". The listing is finite and each number gives a new
    // candidate, so a free one turns up.
    for (std::uint64_t n = 2;; ++n) {
        std::string candidate = fmt::format("{} {}", name, n);
        if (!render_name_taken(names, stems, candidate)) return candidate;
    }
}

std::string mix_render_name(std::string_view base, std::string_view date) {
    return fmt::format("{} mix {}", base, date);
}

std::optional<ptsl::MixSource> mix_source_setting(const std::optional<std::string>& setting) {
    if (!setting) return std::nullopt;
    const std::string_view text = *setting;
    // The kind is settled on the untouched text, before any prefix comes off: "bus:output:Drums"
    // is a bus named "Drums". "output:bus:Drums" is an output named "bus:Drums", because "bus:" is
    // stripped first and isn't leading then.
    const auto kind = text.starts_with(kBusPrefix) ? ptsl::MixSourceKind::bus : ptsl::MixSourceKind::output;
    return ptsl::MixSource{kind, std::string(strip_repeated(strip_repeated(text, kBusPrefix), kOutputPrefix))};
}

fs::path pro_tools_export_mix(ptsl::PtslClient& client, const std::optional<ptsl::MixSource>& setting,
                              const fs::path& folder, std::string_view name,
                              std::optional<std::uint32_t> session_rate) {
    ptsl::MixSource source;
    if (setting) {
        source = *setting;
    } else {
        const auto listed = ptsl::ptsl_list_mix_sources(client);
        if (listed.empty()) throw Error(std::string(kNoMixSourceText));
        source = listed.front();
    }
    const std::string folder_text = path_to_text(folder);
    ptsl::ptsl_run_command(ptsl::export_mix_body(std::string(name), source.kind, source.name, kBounceDepth,
                                                 session_rate.value_or(kDefaultBounceRate), folder_text),
                           client, ptsl::cmd::kExportMix);
    // ".wav" is appended as text, not set as the path's extension, so a dot in the name survives:
    // "Song 1.2" gives "Song 1.2.wav".
    const fs::path file = folder / fmt::format("{}.wav", name);
    std::error_code ec;
    // With `ec` passed, a path that can't be examined counts as absent and gets the message below
    // instead of a filesystem exception.
    if (!fs::is_regular_file(file, ec)) {
        throw Error(
            fmt::format("Pro Tools said the bounce is done, but {} isn't there. Pro Tools was asked to write "
                        "it into {}; check Pro Tools' bounce settings and that folder.",
                        path_to_text(file.filename()), folder_text));
    }
    return file;
}

}  // namespace tolvane
