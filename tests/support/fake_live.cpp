/*
 * Runs a Python stub as a child process and talks to it through files in a work folder. The song
 * goes in as scene.json before the start, song.json and calls.log are read back at any time, and a
 * file named quit asks for the end. Files caught half written count as not ready, not as errors.
 */
#include "tests/support/fake_live.h"

#include <fstream>
#include <sstream>

#include "base/json.h"
#include "tests/support/build_paths.h"

namespace tolvane::testing {

namespace fs = std::filesystem;

namespace {

constexpr const char* kPython = "/usr/bin/python3";

std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

FakeLive::FakeLive(const fs::path& work, const fs::path& user_library, const FakeLiveSong& song) : work_(work) {
    fs::create_directories(work_);
    // Results left in the folder by an earlier run would otherwise be read as this one's.
    for (const char* name : {"calls.log", "quit", "song.json"}) fs::remove(work_ / name);
    Json scene = Json::object();
    scene["tempo"] = song.tempo;
    scene["playing"] = song.playing;
    scene["record_mode"] = song.record_mode;
    scene["song_time"] = song.song_time;
    scene["tracks"] = song.tracks;
    scene["returns"] = song.returns;
    scene["cues"] = Json::array();
    for (const auto& [name, time] : song.cues) scene["cues"].push_back(Json::array({name, time}));
    scene["can_import"] = song.can_import;
    // The temporary stream closes at the end of the statement, so the scene is complete before the
    // process starts.
    std::ofstream(work_ / "scene.json", std::ios::binary) << scene.dump();

    const std::vector<std::string> args{(source_dir() / "tests/support/live_stub.py").string(),
                                        (user_library / "Remote Scripts").string(), "Tolvane", work_.string()};
    process_ = std::make_unique<StubProcess>(kPython, args, work_ / "stderr.txt");
}

FakeLive::~FakeLive() = default;

Json FakeLive::song() const {
    try {
        return Json::parse(read_all(work_ / "song.json"));
    } catch (const std::exception&) {
        // A null value stands for a song that is missing or half written; the caller can ask
        // again.
        return Json();
    }
}

std::vector<Json> FakeLive::calls() const {
    std::vector<Json> calls;
    std::istringstream lines(read_all(work_ / "calls.log"));
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty() || line.back() != '}') continue;  // still being written
        try {
            // A line cut after an inner brace, such as {"fn":"x","args":{}, passes the check above
            // and fails here; it is skipped and read whole next time.
            calls.push_back(Json::parse(line));
        } catch (const std::exception&) {
        }
    }
    return calls;
}

bool FakeLive::quit(std::chrono::milliseconds limit) {
    std::ofstream(work_ / "quit") << "quit";
    return process_->wait_exit(limit);
}

std::string FakeLive::errors() const { return process_->errors(); }

}  // namespace tolvane::testing
