/*
 * Works out where two other programs keep their script pipes and scripting files, by joining fixed
 * names to a base folder. folder_of picks that base, preferring a replacement held in a seam to
 * the standard place, so a Scoped override changes what the path functions return while it lives.
 * No path is checked for existence.
 */
#include "platform/daw_paths.h"

#include <unistd.h>

#include <string>
#include <utility>

#include "base/test_seam.h"

namespace tolvane::platform {

namespace fs = std::filesystem;

namespace {

TestSeam<fs::path()>& audacity_pipe_folder_seam() {
    static TestSeam<fs::path()> seam;
    return seam;
}

TestSeam<fs::path()>& resolve_folder_seam() {
    static TestSeam<fs::path()> seam;
    return seam;
}

fs::path folder_of(const TestSeam<fs::path()>& seam, const char* standard) {
    if (auto replacement = seam.current()) return replacement();
    return standard;
}

}  // namespace

ScriptPipePaths audacity_pipe_paths() {
    const fs::path folder = folder_of(audacity_pipe_folder_seam(), "/tmp");
    // The pipe names end in the real user id: for user 1000 the first is
    // /tmp/audacity_script_pipe.to.1000.
    const std::string uid = std::to_string(::getuid());
    return {folder / ("audacity_script_pipe.to." + uid), folder / ("audacity_script_pipe.from." + uid)};
}

ResolveScriptingPaths resolve_scripting_paths() {
    const fs::path folder = folder_of(resolve_folder_seam(), "/opt/resolve");
    return {folder / "Developer/Scripting", folder / "libs/Fusion/fusionscript.so"};
}

// Keeps what replace hands back for the destructor to reinstall, so nested overrides must end in
// reverse order.
ScopedAudacityPipeFolderOverride::ScopedAudacityPipeFolderOverride(fs::path folder)
    : previous_(audacity_pipe_folder_seam().replace([folder = std::move(folder)] { return folder; })) {}

ScopedAudacityPipeFolderOverride::~ScopedAudacityPipeFolderOverride() {
    audacity_pipe_folder_seam().replace(std::move(previous_));
}

ScopedResolveFolderOverride::ScopedResolveFolderOverride(fs::path folder)
    : previous_(resolve_folder_seam().replace([folder = std::move(folder)] { return folder; })) {}

ScopedResolveFolderOverride::~ScopedResolveFolderOverride() { resolve_folder_seam().replace(std::move(previous_)); }

}  // namespace tolvane::platform
