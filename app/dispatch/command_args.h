#pragma once
// Reading a command's arguments from the JSON object the caller sent.
//
// Each body reads its arguments in the order of its argument list, before it
// does anything else, so the first argument that fails is the one reported:
//   "invalid args `{key}` for command `{command}`: {detail}"
// A required argument must be present and not null; an optional one is
// absent when its key is missing or null. Keys the command does not read
// are ignored.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/dispatch/command_catalogue.h"
#include "base/error.h"
#include "base/json.h"
#include "platform/shell.h"

namespace tolvane {

// A malformed call; its text is the answer.
class ArgumentError : public Error {
public:
    ArgumentError(std::string_view command, std::string_view key, const std::string& detail);
};

// Why a path given as text cannot be used ("the path … holds a NUL …"),
// none when it can: what path arguments are refused for, also used for
// paths inside a record argument.
std::optional<std::string> path_argument_problem(std::string_view path);

class CommandArgs {
public:
    CommandArgs(std::string command, platform::CommandPayload payload);

    const std::string& command() const { return command_; }

    std::string text(std::string_view key) const;
    std::optional<std::string> optional_text(std::string_view key) const;

    std::int64_t integer(std::string_view key) const;
    std::optional<std::int64_t> optional_integer(std::string_view key) const;
    // A count: a JSON integer from 0 to `max`; negative and fractional
    // numbers are wrong values.
    std::uint64_t count(std::string_view key, std::uint64_t max = UINT32_MAX) const;
    std::optional<std::uint64_t> optional_count(std::string_view key, std::uint64_t max = UINT32_MAX) const;

    bool boolean(std::string_view key) const;
    std::optional<bool> optional_boolean(std::string_view key) const;

    std::vector<std::string> text_list(std::string_view key) const;
    std::optional<std::vector<std::string>> optional_text_list(std::string_view key) const;

    // Paths of files or folders: text, refused with a sentence when the
    // system would take it for another path (a NUL character, a text that
    // does not read back the same), so no body ever walks, opens or stores
    // such a path; the empty path is answered "Choose a file or folder
    // first.", except where the catalogue lists the argument as blank-is-
    // none (it then counts as not given). A catalogued command reads through
    // these only the path arguments its catalogue entry lists, so the
    // entry names every one.
    std::string path(std::string_view key) const;
    std::optional<std::string> optional_path(std::string_view key) const;
    std::vector<std::string> path_list(std::string_view key) const;
    std::optional<std::vector<std::string>> optional_path_list(std::string_view key) const;

    // A JSON object of named values, read by the command body.
    Json object(std::string_view key) const;

    // A record read by `read`, which throws Error whose text is the detail
    // (the record's own message for a missing or wrong field).
    template <typename T>
    T record(std::string_view key, const std::function<T(const Json&)>& read) const {
        const Json& value = required(key);
        try {
            return read(value);
        } catch (const ArgumentError&) {
            throw;
        } catch (...) {
            throw ArgumentError(command_, key, current_error().text());
        }
    }
    template <typename T>
    std::optional<T> optional_record(std::string_view key, const std::function<T(const Json&)>& read) const {
        const Json* value = optional(key);
        if (!value) return std::nullopt;
        try {
            return read(*value);
        } catch (...) {
            throw ArgumentError(command_, key, current_error().text());
        }
    }

private:
    // The value of a required argument (missing or null fails).
    const Json& required(std::string_view key) const;
    // The value of an optional argument, null when it was not given.
    const Json* optional(std::string_view key) const;
    [[noreturn]] void wrong(std::string_view key, const std::string& detail) const;

    std::string read_text(std::string_view key, const Json& value) const;
    std::int64_t read_integer(std::string_view key, const Json& value) const;
    std::uint64_t read_count(std::string_view key, const Json& value, std::uint64_t max) const;
    bool read_boolean(std::string_view key, const Json& value) const;
    std::vector<std::string> read_text_list(std::string_view key, const Json& value) const;
    const std::string& checked_path(std::string_view key, const std::string& path) const;
    // The catalogue's word on `key` for a path reader of `shape`; throws
    // when a catalogued command reads an argument it does not list as such.
    const PathArgument* path_reader(std::string_view key, PathArgument::Shape shape) const;

    std::string command_;
    platform::CommandPayload payload_;
    const CatalogueEntry* entry_;  // none for the test commands
};

}  // namespace tolvane
