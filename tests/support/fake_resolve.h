#pragma once
// A fake DaVinci Resolve for tests: our real helper script runs under
// python3 and imports a stub of Resolve's scripting module
// (tests/support/resolve_stub.py) from a Modules folder in the test's own
// folder. The stub plays the scene the test sets (product, page, the open
// project and timeline, which calls succeed, a hang or a crash) and records
// every call it answers.

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "base/json_fwd.h"

namespace tolvane::testing {

class FakeResolve {
public:
    // Makes `folder`/Scripting/Modules with the stub and an empty scene
    // (Resolve answering, no project open).
    explicit FakeResolve(const std::filesystem::path& folder);

    // The scripting API folder, whose Modules folder holds the stub.
    const std::filesystem::path& api() const { return api_; }

    // Replaces the scene; the next call the stub answers sees it. Keys:
    // reachable, product, version, page, project {name, timeline {name,
    // audioTracks, fps, timecode, start, markerOk}}, saveOk, exportOk,
    // createOk, importOk, hang, die.
    void set_scene(const Json& scene) const;
    // A scene with the project `name` open on a timeline.
    static Json project_scene(const std::string& name, const Json& timeline);

    // Every call the stub answered, oldest first: {"fn", "args", "pid"}.
    std::vector<Json> calls() const;
    std::vector<Json> calls_of(const std::string& fn) const;
    bool wait_for_calls(const std::string& fn, std::size_t count,
                        std::chrono::milliseconds limit = std::chrono::seconds(20)) const;

private:
    std::filesystem::path api_;
    std::filesystem::path modules_;
};

}  // namespace tolvane::testing
