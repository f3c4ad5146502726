/*
 * Keeps the registered bodies in one ordered map, filled through add and read through find for
 * each call. The map has no lock, so adding must not overlap with a lookup on another thread.
 */
#include "app/dispatch/command_table.h"

#include <stdexcept>

#include <fmt/format.h>

namespace tolvane {

void CommandTable::add(std::string_view name, CommandBody body) {
    const CatalogueEntry* entry = find_catalogue_entry(name);
    if (!entry) throw std::logic_error(fmt::format("command {} is not in the catalogue", name));
    // The mode is the catalogue's, never the caller's: open_session is stored as async whoever
    // registers it.
    add_uncatalogued(name, entry->mode, std::move(body));
}

void CommandTable::add_uncatalogued(std::string_view name, CommandMode mode, CommandBody body) {
    // On a repeated name the first body stays in place; the new one has already been moved into
    // the temporary entry and is lost.
    auto [it, inserted] =
        entries_.try_emplace(std::string(name), CommandEntry{std::string(name), mode, std::move(body)});
    if (!inserted) throw std::logic_error(fmt::format("command {} is registered twice", name));
}

std::vector<std::string> CommandTable::names() const {
    std::vector<std::string> names;
    names.reserve(entries_.size());
    for (const auto& [name, entry] : entries_) names.push_back(name);
    return names;
}

const CommandEntry* CommandTable::find(std::string_view name) const {
    auto it = entries_.find(name);
    // Map nodes do not move, so the pointer outlasts later additions.
    return it == entries_.end() ? nullptr : &it->second;
}

}  // namespace tolvane
