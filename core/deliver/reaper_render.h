#pragma once
// The render request REAPER's bridge answers for delivery: its arguments in
// order and the files its reply names. The request itself travels through
// the REAPER bridge; until that is plugged in, the application's
// `reaper_render` service stands for it.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvane {

// A render may take long: the REAPER request waits this long for its answer.
inline constexpr std::chrono::seconds kReaperRenderTimeout{4 * 3600};

// What REAPER's bridge answers a render request with.
struct ReaperRenderReply {
    bool ok = false;
    std::string message;
    std::optional<std::string> files;  // full paths, one per line
};
using ReaperRenderArgs = std::vector<std::pair<std::string, std::string>>;

// Sends a "render" request to the REAPER bridge in `bridge_dir` and waits up
// to kReaperRenderTimeout for the reply. Throws Error when the request
// cannot be made or is not answered in time.
using ReaperRender = std::function<ReaperRenderReply(const std::filesystem::path& bridge_dir, const ReaperRenderArgs&)>;

// The REAPER "render" request's arguments in order: dir, name, bits "24",
// rate "0" (the project's own), stems "yes" or "no".
ReaperRenderArgs reaper_render_args(const std::filesystem::path& folder, std::string_view name, bool stems);

// The rendered files of a reply: one path per line, a CR before the LF
// dropped, no empty entry for a final line feed.
std::vector<std::string> rendered_file_lines(const std::optional<std::string>& files);

}  // namespace tolvane
