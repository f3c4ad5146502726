#include "tests/support/fake_live.h"

#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tolvane::testing {

namespace fs = std::filesystem;

namespace {

constexpr const char* kPython = "/usr/bin/python3";
constexpr auto kPollStep = std::chrono::milliseconds(10);

std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

FakeLive::FakeLive(const fs::path& work, const fs::path& user_library, const FakeLiveSong& song) : work_(work) {
    fs::create_directories(work_);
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
    std::ofstream(work_ / "scene.json", std::ios::binary) << scene.dump();

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string errors = (work_ / "stderr.txt").string();
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    std::string python = kPython;
    std::string stub = LIVE_STUB_PATH;
    std::string scripts = (user_library / "Remote Scripts").string();
    std::string package = "Tolvane";
    std::string work_text = work_.string();
    std::vector<char*> argv = {python.data(), stub.data(), scripts.data(), package.data(), work_text.data(), nullptr};
    const int rc = ::posix_spawn(&pid_, kPython, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error(std::string("cannot start python3: ") + std::strerror(rc));
}

FakeLive::~FakeLive() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
}

Json FakeLive::song() const {
    try {
        return Json::parse(read_all(work_ / "song.json"));
    } catch (const std::exception&) {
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
            calls.push_back(Json::parse(line));
        } catch (const std::exception&) {
        }
    }
    return calls;
}

bool FakeLive::quit(std::chrono::milliseconds limit) {
    if (pid_ <= 0) return true;
    std::ofstream(work_ / "quit") << "quit";
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return true;
        }
        std::this_thread::sleep_for(kPollStep);
    }
    return false;
}

std::string FakeLive::errors() const { return read_all(work_ / "stderr.txt"); }

}  // namespace tolvane::testing
