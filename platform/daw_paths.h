#pragma once
// Where DAWs that are scripted from outside keep what a client needs, on
// this system.

#include <filesystem>
#include <functional>

namespace tolvane::platform {

// Audacity's two scripting pipes: the one it reads commands from and the
// one it writes replies to.
struct ScriptPipePaths {
    std::filesystem::path commands;
    std::filesystem::path replies;
};

// /tmp/audacity_script_pipe.to.<uid> and .from.<uid>.
ScriptPipePaths audacity_pipe_paths();

// Puts Audacity's pipes in `folder` instead of /tmp for the lifetime of the
// object, so tests can stand in for Audacity without the machine's /tmp.
class ScopedAudacityPipeFolderOverride {
public:
    explicit ScopedAudacityPipeFolderOverride(std::filesystem::path folder);
    ~ScopedAudacityPipeFolderOverride();
    ScopedAudacityPipeFolderOverride(const ScopedAudacityPipeFolderOverride&) = delete;
    ScopedAudacityPipeFolderOverride& operator=(const ScopedAudacityPipeFolderOverride&) = delete;

private:
    std::function<std::filesystem::path()> previous_;
};

// DaVinci Resolve's scripting API folder (its Modules folder holds the
// Python module) and the library that module loads.
struct ResolveScriptingPaths {
    std::filesystem::path api;
    std::filesystem::path library;
};

// /opt/resolve/Developer/Scripting and /opt/resolve/libs/Fusion/fusionscript.so.
ResolveScriptingPaths resolve_scripting_paths();

// Takes Resolve as installed in `folder` instead of /opt/resolve for the
// lifetime of the object, so tests can stand in for its scripting module.
class ScopedResolveFolderOverride {
public:
    explicit ScopedResolveFolderOverride(std::filesystem::path folder);
    ~ScopedResolveFolderOverride();
    ScopedResolveFolderOverride(const ScopedResolveFolderOverride&) = delete;
    ScopedResolveFolderOverride& operator=(const ScopedResolveFolderOverride&) = delete;

private:
    std::function<std::filesystem::path()> previous_;
};

}  // namespace tolvane::platform
