#pragma once
// A stand-in for a DAW's bridge script written in C++: it takes every
// command file from a bridge folder and answers it with whatever the test
// scripts, so tests of the application's side need no DAW. (The real
// REAPER script runs under FakeReaper.)

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tolvane::testing {

class FakeBridgeScript {
public:
    // Given the request's identifier and the command file's text, the
    // result file's text; none leaves the request unanswered.
    using Answer = std::function<std::optional<std::string>(const std::string& id, const std::string& command)>;

    FakeBridgeScript(std::filesystem::path bridge_dir, Answer answer);
    ~FakeBridgeScript();
    FakeBridgeScript(const FakeBridgeScript&) = delete;
    FakeBridgeScript& operator=(const FakeBridgeScript&) = delete;

    // The command files taken so far, in order.
    std::vector<std::string> commands() const;

    // A result that answers request `id`: {"id", "ok", "message"} and the
    // members of `extra` (JSON text of members, without braces).
    static std::string result(const std::string& id, bool ok, const std::string& message,
                              const std::string& extra = "");

private:
    std::filesystem::path bridge_;
    Answer answer_;
    mutable std::mutex mutex_;
    std::vector<std::string> commands_;
    std::jthread thread_;
};

}  // namespace tolvane::testing
