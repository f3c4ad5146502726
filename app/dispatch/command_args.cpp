/*
 * Reads a command's arguments by key from the call's payload and throws an error naming the
 * command and key when one does not fit. Each public reader first finds the value through required
 * or optional, then passes it to a read_ function that both variants share, so their type and
 * range checks agree. The path readers add a check against the command's catalogue entry before
 * reading and a check of the path itself afterwards. A bytes payload has no keys, so looking up a
 * value in it throws.
 */
#include "app/dispatch/command_args.h"

#include <fmt/format.h>

#include "base/text.h"
#include "platform/path_rules.h"

namespace tolvane {

namespace {

std::string invalid_type(const Json& value, std::string_view expected) {
    return fmt::format("invalid type: {}, expected {}", describe_json_value(value), expected);
}

}  // namespace

// A bad `mode` of assistant_mode reads "invalid args `mode` for command `assistant_mode`: "
// followed by the detail.
ArgumentError::ArgumentError(std::string_view command, std::string_view key, const std::string& detail)
    : Error(fmt::format("invalid args `{}` for command `{}`: {}", key, command, detail)) {}

// The entry is looked up with the member command_, because the parameter has been moved from by
// then; command_ must therefore be declared before entry_. Without a catalogue entry, path_reader
// checks nothing.
CommandArgs::CommandArgs(std::string command, platform::CommandPayload payload)
    : command_(std::move(command)), payload_(std::move(payload)), entry_(find_catalogue_entry(command_)) {}

// Compares how the handler reads a path with how the catalogue declares it. A mismatch lies in the
// program and not in what the caller sent, so it is not reported through wrong.
const PathArgument* CommandArgs::path_reader(std::string_view key, PathArgument::Shape shape) const {
    if (!entry_) return nullptr;
    const PathArgument* declared = entry_->path_argument(key);
    if (!declared || declared->shape != shape) {
        fail("the command {} reads `{}` as a path argument, which its catalogue entry does not list so", command_, key);
    }
    return declared;
}

void CommandArgs::wrong(std::string_view key, const std::string& detail) const {
    throw ArgumentError(command_, key, detail);
}

// A missing key, a JSON null and arguments that are not an object all count as not given. The
// pointer leads into payload_, so it must not outlive this object.
const Json* CommandArgs::optional(std::string_view key) const {
    if (std::holds_alternative<std::string>(payload_)) {
        wrong(key, fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", command_,
                               key));
    }
    const Json& args = std::get<Json>(payload_);
    if (!args.is_object()) return nullptr;
    auto it = args.find(std::string(key));
    if (it == args.end() || it->is_null()) return nullptr;
    return &*it;
}

// Unlike optional, this hands a JSON null on to the reader, whose type check refuses it. An absent
// key therefore reports "missing required key", a null one "invalid type".
const Json& CommandArgs::required(std::string_view key) const {
    if (std::holds_alternative<std::string>(payload_)) {
        wrong(key, fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", command_,
                               key));
    }
    const Json& args = std::get<Json>(payload_);
    auto it = args.is_object() ? args.find(std::string(key)) : args.end();
    if (!args.is_object() || it == args.end()) {
        wrong(key, fmt::format("command {} missing required key {}", command_, key));
    }
    return *it;
}

std::string CommandArgs::read_text(std::string_view key, const Json& value) const {
    if (!value.is_string()) wrong(key, invalid_type(value, "a string"));
    return value.get<std::string>();
}

std::int64_t CommandArgs::read_integer(std::string_view key, const Json& value) const {
    // is_number_integer is also true for unsigned values, so those are left to the range check
    // below.
    if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
    if (value.is_number_unsigned()) {
        const auto v = value.get<std::uint64_t>();
        // 9223372036854775808 is one more than the signed type holds; the cast would turn it
        // negative.
        if (v > static_cast<std::uint64_t>(INT64_MAX)) {
            wrong(key, fmt::format("invalid value: integer `{}`, expected a 64-bit integer", v));
        }
        return static_cast<std::int64_t>(v);
    }
    // Fractions and other floating-point values end here too, even 3.0.
    wrong(key, invalid_type(value, "an integer"));
}

// The limit is inclusive: with a max of 10, 10 passes while 11 and -1 are refused.
std::uint64_t CommandArgs::read_count(std::string_view key, const Json& value, std::uint64_t max) const {
    if (value.is_number_unsigned()) {
        const auto v = value.get<std::uint64_t>();
        if (v > max) wrong(key, fmt::format("invalid value: integer `{}`, expected an integer from 0 to {}", v, max));
        return v;
    }
    if (value.is_number_integer()) {
        const auto v = value.get<std::int64_t>();
        // The sign is tested before the cast, since -1 would become the largest unsigned value and
        // pass if max were that large.
        if (v < 0 || static_cast<std::uint64_t>(v) > max) {
            wrong(key, fmt::format("invalid value: integer `{}`, expected an integer from 0 to {}", v, max));
        }
        return static_cast<std::uint64_t>(v);
    }
    wrong(key, invalid_type(value, fmt::format("an integer from 0 to {}", max)));
}

bool CommandArgs::read_boolean(std::string_view key, const Json& value) const {
    if (!value.is_boolean()) wrong(key, invalid_type(value, "a boolean"));
    return value.get<bool>();
}

std::vector<std::string> CommandArgs::read_text_list(std::string_view key, const Json& value) const {
    if (!value.is_array()) wrong(key, invalid_type(value, "a sequence"));
    std::vector<std::string> list;
    list.reserve(value.size());
    for (const auto& item : value) {
        // One item of another type refuses the whole list.
        if (!item.is_string()) wrong(key, invalid_type(item, "a string"));
        list.push_back(item.get<std::string>());
    }
    return list;
}

std::string CommandArgs::text(std::string_view key) const { return read_text(key, required(key)); }

// Only an absent or null value gives none; a value of the wrong type still throws. The other
// optional readers follow the same pattern.
std::optional<std::string> CommandArgs::optional_text(std::string_view key) const {
    const Json* v = optional(key);
    if (!v) return std::nullopt;
    return read_text(key, *v);
}

std::int64_t CommandArgs::integer(std::string_view key) const { return read_integer(key, required(key)); }

std::optional<std::int64_t> CommandArgs::optional_integer(std::string_view key) const {
    const Json* v = optional(key);
    if (!v) return std::nullopt;
    return read_integer(key, *v);
}

std::uint64_t CommandArgs::count(std::string_view key, std::uint64_t max) const {
    return read_count(key, required(key), max);
}

std::optional<std::uint64_t> CommandArgs::optional_count(std::string_view key, std::uint64_t max) const {
    const Json* v = optional(key);
    if (!v) return std::nullopt;
    return read_count(key, *v, max);
}

bool CommandArgs::boolean(std::string_view key) const { return read_boolean(key, required(key)); }

std::optional<bool> CommandArgs::optional_boolean(std::string_view key) const {
    const Json* v = optional(key);
    if (!v) return std::nullopt;
    return read_boolean(key, *v);
}

std::vector<std::string> CommandArgs::text_list(std::string_view key) const {
    return read_text_list(key, required(key));
}

std::optional<std::vector<std::string>> CommandArgs::optional_text_list(std::string_view key) const {
    const Json* v = optional(key);
    if (!v) return std::nullopt;
    return read_text_list(key, *v);
}

std::optional<std::string> path_argument_problem(std::string_view path) {
    auto problem = platform::native_path_problem(path);
    if (!problem) return std::nullopt;
    // The path is shortened first and then written as a JSON string, so quotes and control
    // characters in it appear escaped.
    return fmt::format("the path {} {}. Choose the file or folder again.",
                       json_compact(Json(shorten_for_message(path))), *problem);
}

// Returns the very string it was given, so that string must outlive the use of the result. An
// empty path throws a plain Error, whose message reaches the caller without the command and key in
// front.
const std::string& CommandArgs::checked_path(std::string_view key, const std::string& path) const {
    // An empty path names nothing: the user has yet to choose something.
    if (path.empty()) throw Error("Choose a file or folder first.");
    if (auto problem = path_argument_problem(path)) wrong(key, *problem);
    return path;
}

std::string CommandArgs::path(std::string_view key) const {
    // Called for its check alone, before the value is read, so a wrong declaration shows even when
    // the argument is missing.
    path_reader(key, PathArgument::Shape::one);
    // The text is a temporary that lives until the end of this statement; the return value is
    // copied from it in time.
    return checked_path(key, read_text(key, required(key)));
}

std::optional<std::string> CommandArgs::optional_path(std::string_view key) const {
    const PathArgument* declared = path_reader(key, PathArgument::Shape::one);
    const Json* v = optional(key);
    if (!v) return std::nullopt;
    std::string path = read_text(key, *v);
    // Only an argument declared with empty_is_none takes "" as not given. For others, and for
    // commands without a catalogue entry, checked_path throws.
    if (path.empty() && declared && declared->empty_is_none) return std::nullopt;
    checked_path(key, path);
    return path;
}

std::vector<std::string> CommandArgs::path_list(std::string_view key) const {
    path_reader(key, PathArgument::Shape::list);
    auto paths = read_text_list(key, required(key));
    // The first path that fails refuses the whole list; an empty list passes.
    for (const auto& path : paths) checked_path(key, path);
    return paths;
}

// An absent or null list gives none, whereas an empty array gives an empty list.
std::optional<std::vector<std::string>> CommandArgs::optional_path_list(std::string_view key) const {
    path_reader(key, PathArgument::Shape::list);
    const Json* v = optional(key);
    if (!v) return std::nullopt;
    auto paths = read_text_list(key, *v);
    for (const auto& path : paths) checked_path(key, path);
    return paths;
}

// Returns a copy that stays valid after these arguments are gone. Only the outer type is checked;
// what the map holds is left to the caller.
Json CommandArgs::object(std::string_view key) const {
    const Json& value = required(key);
    if (!value.is_object()) wrong(key, invalid_type(value, "a map"));
    return value;
}

}  // namespace tolvane
