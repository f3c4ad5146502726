#pragma once
// A fake Ableton Live for tests: our real control-surface script, as
// installed into a User Library, runs under python3 inside a stub of Live's
// script host (tests/support/live_stub.py) that ticks it like Live does and
// simulates one song. The test sets the song, then reads what the script
// did to it and which scripting calls it made.

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/json_fwd.h"
#include "tests/support/stub_process.h"

namespace tolvane::testing {

struct FakeLiveSong {
    double tempo = 120.0;
    bool playing = false;
    bool record_mode = false;
    double song_time = 0;
    std::vector<std::string> tracks;
    int returns = 0;
    std::vector<std::pair<std::string, double>> cues;
    bool can_import = true;  // Live's tracks can create audio clips
};

class FakeLive {
public:
    // Loads the package `Tolvane` from `user_library`/Remote Scripts with
    // `song`; its stub files live in `work`.
    FakeLive(const std::filesystem::path& work, const std::filesystem::path& user_library, const FakeLiveSong& song);
    ~FakeLive();
    FakeLive(const FakeLive&) = delete;
    FakeLive& operator=(const FakeLive&) = delete;

    // The song as the script last left it: {"tracks": [...], "cues": [[name, time]...]}.
    Json song() const;
    // Scripting calls, each {"fn", "args"}.
    std::vector<Json> calls() const;

    // Live closes the control surface: disconnect() runs and the stub ends.
    bool quit(std::chrono::milliseconds limit = std::chrono::seconds(20));
    std::string errors() const;

private:
    std::filesystem::path work_;
    std::unique_ptr<StubProcess> process_;
};

}  // namespace tolvane::testing
