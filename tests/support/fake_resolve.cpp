/*
 * Puts a stub Python module in a folder and deals with it through two files beside it: scene.json
 * goes in, calls.jsonl is read back. No process is started here and no calls are cached, so each
 * query parses the log from its start. Counts therefore include calls made before the latest
 * set_scene.
 */
#include "tests/support/fake_resolve.h"

#include <fstream>
#include <sstream>
#include <thread>

#include "base/json.h"
#include "tests/support/build_paths.h"

namespace tolvane::testing {

namespace fs = std::filesystem;

// modules_ is built from api_, so api_ must stay declared first in the class.
FakeResolve::FakeResolve(const fs::path& folder) : api_(folder / "Scripting"), modules_(api_ / "Modules") {
    fs::create_directories(modules_);
    fs::copy_file(source_dir() / "tests/support/resolve_stub.py", modules_ / "DaVinciResolveScript.py",
                  fs::copy_options::overwrite_existing);
    set_scene(Json::object());
}

void FakeResolve::set_scene(const Json& scene) const {
    const fs::path temporary = modules_ / "scene.json.tmp";
    // The unnamed stream closes at the end of this statement, so the rename puts a complete file
    // in place.
    std::ofstream(temporary, std::ios::binary) << scene.dump();
    fs::rename(temporary, modules_ / "scene.json");
}

Json FakeResolve::project_scene(const std::string& name, const Json& timeline) {
    return {{"project", {{"name", name}, {"timeline", timeline}}}};
}

std::vector<Json> FakeResolve::calls() const {
    std::vector<Json> calls;
    std::ifstream in(modules_ / "calls.jsonl", std::ios::binary);
    for (std::string line; std::getline(in, line);) {
        // A line still being written is read at the next look.
        try {
            calls.push_back(Json::parse(line));
        } catch (const Json::exception&) {
            break;
        }
    }
    return calls;
}

std::vector<Json> FakeResolve::calls_of(const std::string& fn) const {
    std::vector<Json> found;
    for (auto& call : calls()) {
        if (call["fn"] == fn) found.push_back(std::move(call));
    }
    return found;
}

// Counts before it checks the clock, so even a limit of zero gets one look at the log.
bool FakeResolve::wait_for_calls(const std::string& fn, std::size_t count, std::chrono::milliseconds limit) const {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (calls_of(fn).size() < count) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace tolvane::testing
