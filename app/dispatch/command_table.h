#pragma once
// The command bodies registered so far. Each subsystem registers the bodies
// of its commands from its install function (see app/subsystems.cpp); the
// dispatcher answers a catalogued name without a body as not found.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "app/dispatch/command_args.h"
#include "app/dispatch/command_catalogue.h"
#include "base/json.h"
#include "base/json_text.h"

namespace tolvane {

class App;
using AppHandle = std::shared_ptr<App>;

// What a body answers: a JSON value, or one already in compact form that
// many calls share (a large answer asked for often is written once).
class CommandResult {
public:
    template <typename T>
    requires std::is_constructible_v<Json, T&&> CommandResult(T&& value) : value_(std::forward<T>(value)) {}
    static CommandResult written(JsonText text) {
        CommandResult result(nullptr);
        result.written_ = std::move(text);
        return result;
    }

    Json& value() { return value_; }
    const JsonText& written() const { return written_; }

private:
    Json value_;
    JsonText written_;
};

// A command body: reads its arguments (in order, first), does the work and
// returns the answer (null when the command has none). Failures are thrown.
using CommandBody = std::function<CommandResult(const AppHandle& app, const CommandArgs& args)>;

struct CommandEntry {
    std::string name;
    CommandMode mode;
    CommandBody body;
};

class CommandTable {
public:
    // Registers the body of a catalogued command, in the catalogue's mode.
    // A name outside the catalogue or registered twice is a programming
    // error (std::logic_error).
    void add(std::string_view name, CommandBody body);

    // Registers a command outside the catalogue; only for the test commands
    // that exist when TOLVANE_TEST_COMMANDS is set.
    void add_uncatalogued(std::string_view name, CommandMode mode, CommandBody body);

    const CommandEntry* find(std::string_view name) const;
    std::size_t size() const { return entries_.size(); }
    // Every registered name, in byte order.
    std::vector<std::string> names() const;

private:
    std::map<std::string, CommandEntry, std::less<>> entries_;
};

}  // namespace tolvane
