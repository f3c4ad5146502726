/*
 * Runs a script under lua5.4 and exchanges files with it in the work folder: scene.lua goes in,
 * applied, calls.log and stderr.txt are read back. The constructor writes the first scene before
 * it starts the process, so the stub finds one at once. Each scene written takes the next version
 * number, and set_scene returns only when that number shows up in applied. The log is parsed again
 * at each query, so calls and counts cover the whole run, not just the current scene.
 */
#include "tests/support/fake_reaper.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <fmt/format.h>

#include "tests/support/build_paths.h"

namespace tolvane::testing {

namespace fs = std::filesystem;

namespace {

constexpr const char* kLua = "/usr/bin/lua5.4";
constexpr auto kPollStep = std::chrono::milliseconds(10);

// A Lua string literal for any bytes.
std::string lua_quote(std::string_view text) {
    std::string out = "\"";
    for (const unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7f) {
            // Three digits are needed because Lua reads up to three after a backslash: a newline
            // followed by "1" gives \0101, while an unpadded \101 would be read as the letter e.
            out += fmt::format("\\{:03d}", static_cast<int>(c));
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// 17 significant digits bring the same double back in Lua. The value must be finite, as inf or nan
// would be read as a variable name.
std::string lua_number(double value) { return fmt::format("{:.17g}", value); }

std::string lua_bool(bool value) { return value ? "true" : "false"; }

std::string project_table(const FakeReaperProject& p) {
    std::string selected;
    for (const auto& name : p.selected) selected += lua_quote(name) + ",";
    // Doubled braces print as single ones. A missing tempo becomes 0/0, which is NaN in Lua, so
    // the key is still present. Lua accepts the comma left after the last selected name.
    return fmt::format(
        "{{name={}, file={}, dirty={}, play_state={}, tempo={}, srate={}, tracks={}, cursor={}, selected={{{}}}}}",
        lua_quote(p.name), lua_quote(p.file), lua_bool(p.dirty), p.play_state, p.tempo ? lua_number(*p.tempo) : "0/0",
        lua_number(p.srate), p.tracks, lua_number(p.cursor), selected);
}

}  // namespace

FakeReaper::FakeReaper(const fs::path& work, const fs::path& script, const FakeReaperScene& scene) : work_(work) {
    fs::create_directories(work_);
    // Files from an earlier run in the same folder must go before the process starts: an old
    // applied holding "1" would let the first set_scene return too early.
    fs::remove(work_ / "calls.log");
    fs::remove(work_ / "exited");
    fs::remove(work_ / "applied");
    write_scene(scene, false);

    const std::vector<std::string> args{(source_dir() / "tests/support/reaper_stub.lua").string(), work_.string(),
                                        script.string()};
    process_ = std::make_unique<StubProcess>(kLua, args, work_ / "stderr.txt");
}

FakeReaper::~FakeReaper() = default;

void FakeReaper::write_scene(const FakeReaperScene& scene, bool quit) {
    std::string text = fmt::format("return {{version={}, step={}, sleep={}", version_++, lua_number(scene.step),
                                   lua_number(scene.sleep));
    text += ", project=" + (scene.project ? project_table(*scene.project) : std::string("false"));
    if (scene.device_srate) text += ", device_srate=" + lua_quote(*scene.device_srate);
    if (scene.render_error) text += ", render_error=" + lua_quote(*scene.render_error);
    text += fmt::format(
        ", render_hangs={}, import_fails={}, marker_fails={}, save_keeps_name={}, load_twice={}, quit={}}}\n",
        lua_bool(scene.render_hangs), lua_bool(scene.import_fails), lua_bool(scene.marker_fails),
        lua_bool(scene.save_keeps_name), lua_bool(scene.load_twice), lua_bool(quit));
    const fs::path temporary = work_ / "scene.lua.tmp";
    {
        // The inner block closes the stream, so the text is on file before the rename swaps it in
        // and the stub never loads half a scene.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
    }
    fs::rename(temporary, work_ / "scene.lua");
}

// The constructor's scene has version 0, so the first call here writes version 1, leaves version_
// at 2 and waits for "1".
void FakeReaper::set_scene(const FakeReaperScene& scene) {
    write_scene(scene, false);
    // Waits until the stub has taken it, so every later request meets it.
    const std::string wanted = std::to_string(version_ - 1);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until) {
        std::ifstream in(work_ / "applied");
        std::string applied;
        if (std::getline(in, applied) && applied == wanted) return;
        std::this_thread::sleep_for(kPollStep);
    }
    throw std::runtime_error("the fake REAPER did not take the new scene: " + errors());
}

std::vector<ReaperCall> FakeReaper::calls() const {
    std::vector<ReaperCall> calls;
    std::ifstream in(work_ / "calls.log", std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        // The last line may still be being written.
        if (line.empty() || line.back() != '}') continue;
        // A line cut off just after an inner brace passes the test above but does not parse. It is
        // skipped, and a later call reads it whole.
        try {
            const Json entry = Json::parse(line);
            calls.push_back(ReaperCall{entry["t"].get<double>(), entry["fn"].get<std::string>(), entry["args"]});
        } catch (const std::exception&) {
        }
    }
    return calls;
}

std::vector<ReaperCall> FakeReaper::calls_of(const std::string& fn) const {
    std::vector<ReaperCall> found;
    for (auto& call : calls()) {
        if (call.fn == fn) found.push_back(std::move(call));
    }
    return found;
}

bool FakeReaper::wait_for_calls(const std::string& fn, std::size_t count, std::chrono::milliseconds limit) const {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        if (calls_of(fn).size() >= count) return true;
        std::this_thread::sleep_for(kPollStep);
    }
    return false;
}

// Does not wait for applied as set_scene does, since the end of the process is the answer.
bool FakeReaper::quit(std::chrono::milliseconds limit) {
    write_scene(FakeReaperScene{}, true);
    return process_->wait_exit(limit);
}

std::string FakeReaper::errors() const { return process_->errors(); }

}  // namespace tolvane::testing
