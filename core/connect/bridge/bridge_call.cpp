/*
 * Sends one request through a shared folder and waits for its answer. bridge_call makes the
 * folders, draws a fresh identifier, writes the command under it and polls for a result file of
 * the same name, so the identifier is what ties the two files together. The request leaves as
 * escaped name=value lines and the answer comes back as JSON. An answer that does not decode
 * counts as not there yet, so the wait ends with a matching result or an exception.
 */
#include "core/connect/bridge/bridge_call.h"

#include <cmath>
#include <fstream>
#include <thread>

#include <fmt/format.h>

#include "base/diagnostics.h"
#include "base/error.h"
#include "base/json.h"
#include "core/connect/bridge/bridge_status.h"
#include "platform/file_io.h"
#include "platform/private_files.h"
#include "platform/random.h"

namespace tolvane {

namespace fs = std::filesystem;

namespace {

// Names go into the command file unescaped, so a "=" or a line break in one would change where the
// line splits. The ranges are spelled out so that the locale has no say.
bool is_argument_name(std::string_view name) {
    if (name.empty()) return false;
    for (const char c : name) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok) return false;
    }
    return true;
}

// A missing key and a null read alike. A value of another type throws, which makes
// decode_bridge_result refuse the whole answer.
std::optional<std::string> optional_text(const JsonNode& object, std::string_view key) {
    auto node = object.find(key);
    if (!node || node->is_null()) return std::nullopt;
    return node->as_string();
}

// The rename stays within one folder and comes after the file is complete, so a script looking for
// .cmd files does not meet half a command.
void write_command_file(const fs::path& commands, const std::string& id, std::string_view text) {
    const fs::path temporary = commands / (id + ".tmp");
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) throw Error::from_errno(errno);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        // Closed before the check because buffered bytes may fail to reach the disk only now.
        out.close();
        if (!out) throw Error::from_errno(errno);
    }
    std::error_code ec;
    fs::rename(temporary, commands / (id + ".cmd"), ec);
    if (ec) throw Error::system(ec);
}

}  // namespace

void to_json(Json& out, const BridgeResult& r) {
    out = Json::object();
    out["id"] = r.id;
    out["ok"] = r.ok;
    out["message"] = r.message;
    out["path"] = r.path ? Json(*r.path) : Json(nullptr);
    // JSON has no way to write NaN or infinity.
    out["version"] = r.version && std::isfinite(*r.version) ? Json(*r.version) : Json(nullptr);
    out["files"] = r.files ? Json(*r.files) : Json(nullptr);
}

// Doubling the backslash keeps a typed backslash followed by "n" apart from an escaped line feed:
// the first becomes two backslashes and "n", the second one backslash and "n".
std::string escape_bridge_value(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c != '\r') {
            out += c;
        }
    }
    return out;
}

// Action "open" with the argument track = 2 gives "action=open\ntrack=2\n". An empty value still
// gets its line.
std::string bridge_command_text(std::string_view action, const BridgeArgs& args) {
    std::string text = "action=" + escape_bridge_value(action) + "\n";
    for (const auto& [name, value] : args) {
        if (!is_argument_name(name)) fail("bad argument name {}", name);
        text += name + "=" + escape_bridge_value(value) + "\n";
    }
    return text;
}

// Half-written JSON ends in the catch and gives none, which tells bridge_call to look again. A
// result with ok false decodes like any other.
std::optional<BridgeResult> decode_bridge_result(std::string_view text, std::string_view id) {
    try {
        const JsonDocument doc = JsonDocument::parse(text);
        const JsonNode root = doc.root();
        BridgeResult result;
        result.id = root.require("id").as_string();
        result.ok = root.require("ok").as_bool();
        result.message = root.require("message").as_string();
        result.path = optional_text(root, "path");
        if (auto version = root.find("version"); version && !version->is_null()) result.version = version->as_number();
        result.files = optional_text(root, "files");
        // A file of another request never answers this one.
        if (result.id != id) return std::nullopt;
        return result;
    } catch (const Error&) {
        return std::nullopt;
    }
}

void ensure_bridge_folders(const fs::path& bridge_dir) {
    platform::create_private_folders(bridge_dir / "commands");
    platform::create_private_folders(bridge_dir / "results");
}

BridgeResult bridge_call(const fs::path& bridge_dir, std::string_view action, const BridgeArgs& args,
                         std::chrono::milliseconds timeout, std::string_view no_answer_text,
                         std::chrono::milliseconds poll, const std::stop_token& stop) {
    ensure_bridge_folders(bridge_dir);
    const std::string id = uuid_v4_simple();
    // Built before anything is written, so a bad argument name throws without leaving a command
    // behind.
    const std::string text = bridge_command_text(action, args);
    const fs::path commands = bridge_dir / "commands";
    write_command_file(commands, id, text);

    const fs::path result_file = bridge_dir / "results" / (id + ".json");
    // The steady clock keeps the timeout right when the system time is changed.
    const auto start = std::chrono::steady_clock::now();
    const auto withdraw = [&] {
        std::error_code ec;
        fs::remove(commands / (id + ".cmd"), ec);  // the script may have taken it meanwhile
    };
    while (std::chrono::steady_clock::now() - start < timeout) {
        std::optional<std::string> answer;
        // Too large is final (a result only grows while it is written), so
        // it is refused at once from its size, unread.
        std::error_code unknown_size;
        if (const auto size = fs::file_size(result_file, unknown_size); !unknown_size && size > kMaxBridgeFileBytes) {
            fs::remove(result_file, unknown_size);
            throw Error(fmt::format("The answer was larger than {} bytes, more than Tolvane reads from a bridge.",
                                    kMaxBridgeFileBytes));
        }
        // Not there yet, or caught halfway: looked at again.
        ignore_failure("reading a bridge result that is not complete yet",
                       [&] { answer = platform::read_file_if_present(result_file, kMaxBridgeFileBytes); });
        if (answer) {
            if (auto result = decode_bridge_result(*answer, id)) {
                std::error_code ec;
                fs::remove(result_file, ec);  // a result left behind is never read again
                return *result;
            }
        }
        // The wait comes after the look, so a positive timeout gives at least one look. With a
        // timeout of 1000 ms and a poll of 80 ms, the looks fall at about 0, 80 and so on up to
        // 960 ms, and the call gives up near 1040 ms.
        if (wait_for_stop(stop, poll)) {
            // The program is ending: the request is withdrawn so the script
            // does not carry it out for nobody.
            withdraw();
            throw Error(std::string(kBridgeStoppedText));
        }
    }
    // Withdrawn before the failure is reported, so a script that wakes up later does not find a
    // request the caller has given up.
    withdraw();
    throw Error(std::string(no_answer_text));
}

}  // namespace tolvane
