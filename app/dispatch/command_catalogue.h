#pragma once
// The names of every command the front end may call, each synchronous or
// asynchronous (run on the blocking pool). A synchronous command runs on the
// event-loop thread only when it touches neither the disk nor the index;
// the others run one at a time, in the order they came, on a lane of their
// own (or side by side on the pool's reserve, for those with one), so the
// loop never waits on a disk or a writer. A command answers only once its
// subsystem has registered a body for it.

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

namespace tolvane {

enum class CommandMode { sync, async };

// An argument that names a file or a folder: one text or a list of texts.
// Where the command takes the empty text for "none" (an optional folder
// left blank), `empty_is_none` says so; elsewhere the empty path is refused.
struct PathArgument {
    enum class Shape { one, list };

    std::string_view key;
    Shape shape = Shape::one;
    bool empty_is_none = false;
};

// At most this many path arguments per command.
inline constexpr std::size_t kMostPathArguments = 2;

struct CatalogueEntry {
    std::string_view name;
    CommandMode mode;
    // Read only through CommandArgs' path readers, which hold the command to
    // this list; unused places have an empty key.
    std::array<PathArgument, kMostPathArguments> paths{};

    // The path argument `key`, none when the command has no such one.
    constexpr const PathArgument* path_argument(std::string_view key) const {
        for (const auto& path : paths) {
            if (!path.key.empty() && path.key == key) return &path;
        }
        return nullptr;
    }
};

// All 96 commands, grouped by the subsystem that holds their bodies.
std::span<const CatalogueEntry> command_catalogue();

// The entry with exactly this name (byte for byte), none otherwise.
const CatalogueEntry* find_catalogue_entry(std::string_view name);

// Whether the command must answer however many other calls wait: the
// application's state, the live status and browsing the library. Its calls
// take the reserved share of the host's and the blocking pool's threads.
bool command_has_reserve(std::string_view name);

// Whether a synchronous command runs on the event-loop thread: it touches
// only memory and windows.
bool command_runs_on_loop(std::string_view name);

}  // namespace tolvane
