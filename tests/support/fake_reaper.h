#pragma once
// A fake REAPER for tests: our real Lua scripts (the bridge, or the start-up
// file that starts it) run under lua5.4 inside a stub of REAPER's script host
// (tests/support/reaper_stub.lua). The stub simulates one project, records
// every REAPER call the script makes, and drives the script's defer loop on
// a simulated clock; the test sets the scene and reads the calls.

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "tests/support/stub_process.h"

namespace tolvane::testing {

struct FakeReaperProject {
    std::string name = "Song";
    std::string file;  // empty: never saved
    bool dirty = false;
    int play_state = 0;
    std::optional<double> tempo = 120.0;
    double srate = 0;  // 0: the project sets none
    int tracks = 0;
    double cursor = 0;
    std::vector<std::string> selected;  // names of the selected tracks
};

struct FakeReaperScene {
    std::optional<FakeReaperProject> project;
    std::optional<std::string> device_srate;
    // Simulated seconds per pass of the defer loop, and the real pause.
    double step = 0.05;
    double sleep = 0.01;
    std::optional<std::string> render_error;
    bool render_hangs = false;  // the render never ends, nor does anything else
    bool import_fails = false;
    bool marker_fails = false;
    bool save_keeps_name = false;
    bool load_twice = false;
};

// One recorded call: the simulated time, the function and its arguments.
struct ReaperCall {
    double t = 0;
    std::string fn;
    Json args;
};

class FakeReaper {
public:
    // Runs `script` (the installed bridge, or Scripts/__startup.lua) with
    // `scene`, its stub files in `work`.
    FakeReaper(const std::filesystem::path& work, const std::filesystem::path& script, const FakeReaperScene& scene);
    ~FakeReaper();
    FakeReaper(const FakeReaper&) = delete;
    FakeReaper& operator=(const FakeReaper&) = delete;

    // Replaces the simulated project and the stub's settings.
    void set_scene(const FakeReaperScene& scene);

    std::vector<ReaperCall> calls() const;
    std::vector<ReaperCall> calls_of(const std::string& fn) const;
    // Waits until `fn` was called at least `count` times.
    bool wait_for_calls(const std::string& fn, std::size_t count,
                        std::chrono::milliseconds limit = std::chrono::seconds(20)) const;

    // REAPER closes: the script's exit handlers run and the stub ends.
    // Returns whether it ended in time.
    bool quit(std::chrono::milliseconds limit = std::chrono::seconds(20));
    // What the stub said on its error stream.
    std::string errors() const;

private:
    void write_scene(const FakeReaperScene& scene, bool quit);

    std::filesystem::path work_;
    std::unique_ptr<StubProcess> process_;
    int version_ = 0;
};

}  // namespace tolvane::testing
