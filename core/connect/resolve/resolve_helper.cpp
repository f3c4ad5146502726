/*
 * Runs a Python child process and turns its pipes into calls that send a request and wait for the
 * answer. Starting writes the script to disk, launches the interpreter on it and sets a reader
 * thread going, which moves output lines into a channel. A request takes the next id, writes one
 * line, then takes lines from the channel until one carries its id or the deadline passes.
 * Requests also set the flags that mark a helper as spent. The id counter and the flags have no
 * lock here, so calls on one helper must not overlap.
 */
#include "core/connect/resolve/resolve_helper.h"

#include <map>
#include <utility>

#include "base/diagnostics.h"
#include "base/error.h"
#include "core/files/atomic_write.h"
#include "core/parse/file_bytes.h"
#include "platform/private_files.h"
#include "platform/python.h"

namespace tolvane {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The script on disk holds exactly the carried text; a copy changed by
// hand is written over.
void write_script(const fs::path& script) {
    const fs::path folder = script.parent_path();
    with_context(fmt::format("creating {}", folder.string()), [&] { platform::create_private_folders(folder); });
    const std::string_view text = resolve_helper_script();
    std::string current;
    // The limit is one byte above the text's size, enough to tell a longer file from an exact
    // copy. A failed read, as on the first start when there is no file yet, leads to writing the
    // script.
    const bool read = ignore_failure("reading the helper script on disk",
                                     [&] { current = read_file_bytes(script, text.size() + 1).take(); });
    if (read && current == text) return;
    with_context(fmt::format("writing {}", script.string()), [&] { write_atomic(script, text); });
}

// An answer line as a Reply; none for anything else the helper printed.
std::optional<Reply> read_reply(const std::string& line) {
    Json value;
    try {
        value = parse_json_strict(line);
    } catch (const Error&) {
        return std::nullopt;
    }
    // The boolean "ok" is what marks a line as an answer; stray prints and other JSON values are
    // turned away here.
    if (!value.is_object() || !value.contains("ok") || !value["ok"].is_boolean()) return std::nullopt;
    Reply reply;
    for (auto& [key, member] : value.items()) {
        if (key == "ok") {
            reply.ok = member.get<bool>();
        } else if (key == "message" && member.is_string()) {
            reply.message = member.get<std::string>();
        } else if (key == "id" && member.is_number_integer()) {
            reply.id = member.get<std::int64_t>();
        } else if (key != "message" && key != "id") {
            // A "message" or "id" of the wrong type is dropped and does not land among the extra
            // fields.
            reply.extra[key] = member;
        }
    }
    return reply;
}

}  // namespace

ResolveLaunch default_resolve_launch() { return {platform::find_python(), platform::resolve_scripting_paths()}; }

fs::path resolve_helper_path(const fs::path& data_dir) {
    return data_dir / "bridge" / "resolve" / "tolvane_resolve.py";
}

std::unique_ptr<ResolveHelper> start_resolve_helper(const fs::path& data_dir, const ResolveLaunch& launch) {
    if (!launch.python) throw Error(std::string(kResolveNeedsPython));
    const fs::path script = resolve_helper_path(data_dir);
    write_script(script);
    platform::ChildCommand command;
    command.program = *launch.python;
    // With -u Python does not buffer its output, so an answer line reaches the pipe at once and
    // not when a buffer fills.
    command.args = {"-u", script.string()};
    command.environment = {{"RESOLVE_SCRIPT_API", launch.scripting.api.string()},
                           {"RESOLVE_SCRIPT_LIB", launch.scripting.library.string()},
                           {"PYTHONPATH", (launch.scripting.api / "Modules").string()}};
    try {
        return run_resolve_helper(command);
    } catch (const Error& e) {
        throw Error("Couldn't start Python for the Resolve helper", e);
    }
}

std::unique_ptr<ResolveHelper> run_resolve_helper(const platform::ChildCommand& command) {
    auto helper = std::make_unique<ResolveHelper>();
    helper->child = platform::ChildProcess::start(command);
    // Should the reader not start, the helper goes with the failure and its
    // process is killed: never a helper without a reader.
    helper->reader = std::jthread(
        [output = helper->child.take_output(), lines = helper->lines](const std::stop_token& stop) mutable {
            output.read_lines(stop, [&](std::string line) {
                lines->send(std::move(line));
                return true;
            });
            // Closing the channel is how a waiting request learns that the output ended, without
            // sitting out its whole timeout.
            lines->close();
        });
    return helper;
}

bool child_is_running(ResolveHelper& helper) {
    return !helper.broken && !helper.output_ended && helper.child.running();
}

Reply resolve_request(ResolveHelper& helper, Json request, std::chrono::milliseconds timeout) {
    if (helper.output_ended) throw Error(std::string(kResolveHelperStopped), Error("its output ended"));
    // The id is used up even if the request fails. When request 5 times out and its answer arrives
    // during request 6, the id 5 does not match and the line is skipped.
    const std::uint64_t id = helper.next_id++;
    // Keys in alphabetical order, written compactly on one line.
    std::map<std::string, Json> members;
    for (auto& [key, value] : request.items()) members[key] = value;
    members["id"] = id;
    Json line = Json::object();
    for (auto& [key, value] : members) line[key] = std::move(value);
    // One deadline covers both the write and the wait, so a slow write leaves less time for the
    // answer.
    const auto deadline = Clock::now() + timeout;
    bool written = false;
    try {
        written = helper.child.input().write_all(json_compact(line) + "\n", deadline);
    } catch (const Error& e) {
        helper.broken = true;
        throw Error(std::string(kResolveHelperStopped), e);
    }
    if (!written) {
        // Part of the line may already be in the pipe, and a further request would run on from
        // that fragment. Setting broken makes child_is_running report false, so the owner can
        // replace the helper.
        helper.broken = true;
        throw Error(std::string(kResolveHelperStopped));
    }
    std::string text;
    Channel<std::string>::Receive got;
    while ((got = helper.lines->receive_until(deadline, text)) == Channel<std::string>::Receive::Message) {
        std::optional<Reply> reply = read_reply(text);
        // The sign is checked before the cast, since -1 would otherwise turn into a huge unsigned
        // id.
        if (reply && reply->id && *reply->id >= 0 && static_cast<std::uint64_t>(*reply->id) == id) return *reply;
    }
    // This request still reports that no answer came; the next one fails at the top with the
    // stopped text. A plain timeout sets no flag, and the helper stays in use.
    if (got == Channel<std::string>::Receive::Closed) helper.output_ended = true;
    throw Error(std::string(kResolveNoAnswer));
}

Reply resolve_command(ResolveHelper& helper, std::string_view command, std::string_view key, std::string_view value) {
    Json request = {{"cmd", command}};
    if (!key.empty()) request[std::string(key)] = value;
    return resolve_request(helper, std::move(request), kResolveCommandTimeout);
}

}  // namespace tolvane
