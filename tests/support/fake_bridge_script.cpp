/*
 * One thread plays the script's side of a folder protocol: it looks through "commands" every few
 * milliseconds, takes each .cmd file out, records its text and puts the answer function's text
 * into "results" under the same identifier. The recorded commands are shared with the test under
 * the mutex.
 */
#include "tests/support/fake_bridge_script.h"

#include <chrono>
#include <fstream>
#include <sstream>

namespace tolvane::testing {

namespace fs = std::filesystem;

namespace {

constexpr auto kLook = std::chrono::milliseconds(5);

std::string read_all(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

FakeBridgeScript::FakeBridgeScript(fs::path bridge_dir, Answer answer)
    : bridge_(std::move(bridge_dir)), answer_(std::move(answer)), thread_([this](std::stop_token stop) {
          while (!stop.stop_requested()) {
              std::error_code ec;
              // With an error code, a folder that is not there yet gives an empty round instead of
              // an exception.
              for (const auto& entry : fs::directory_iterator(bridge_ / "commands", ec)) {
                  if (entry.path().extension() != ".cmd") continue;
                  const std::string command = read_all(entry.path());
                  const std::string id = entry.path().stem().string();
                  // Removed before it is answered, so the next round does not take it again.
                  fs::remove(entry.path(), ec);
                  {
                      std::lock_guard lock(mutex_);
                      commands_.push_back(command);
                  }
                  // Called without the mutex, so it may call commands(), which already includes
                  // this one.
                  const auto text = answer_(id, command);
                  if (!text) continue;
                  const fs::path result = bridge_ / "results" / (id + ".json");
                  // Written under another name and then renamed, so a reader waiting for "7.json"
                  // never sees half of it.
                  std::ofstream(result.string() + ".tmp", std::ios::binary) << *text;
                  fs::rename(result.string() + ".tmp", result, ec);
              }
              std::this_thread::sleep_for(kLook);
          }
      }) {}

FakeBridgeScript::~FakeBridgeScript() {
    thread_.request_stop();
    thread_.join();
}

std::vector<std::string> FakeBridgeScript::commands() const {
    std::lock_guard lock(mutex_);
    return commands_;
}

std::string FakeBridgeScript::result(const std::string& id, bool ok, const std::string& message,
                                     const std::string& extra) {
    std::string text = R"({"id":")" + id + R"(","ok":)" + (ok ? "true" : "false") + R"(,"message":")" + message + "\"";
    if (!extra.empty()) text += "," + extra;
    return text + "}";
}

}  // namespace tolvane::testing
