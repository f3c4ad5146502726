#pragma once
// The names of every command the front end may call, each synchronous (run
// on the event-loop thread) or asynchronous (run on the blocking pool). A
// command answers only once its subsystem has registered a body for it.

#include <span>
#include <string_view>

namespace tolvane {

enum class CommandMode { sync, async };

struct CatalogueEntry {
    std::string_view name;
    CommandMode mode;
};

// All 96 commands, grouped by the subsystem that holds their bodies.
std::span<const CatalogueEntry> command_catalogue();

// The entry with exactly this name (byte for byte), none otherwise.
const CatalogueEntry* find_catalogue_entry(std::string_view name);

// Whether the command must answer however many other calls wait: the
// application's state, the live status and browsing the library. Its calls
// take the reserved share of the host's and the blocking pool's threads.
bool command_has_reserve(std::string_view name);

}  // namespace tolvane
