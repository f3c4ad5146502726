#pragma once
// Where DAWs that are scripted from outside keep what a client needs, on
// this system.

#include <filesystem>

namespace tolvane::platform {

// Audacity's two scripting pipes: the one it reads commands from and the
// one it writes replies to.
struct ScriptPipePaths {
    std::filesystem::path commands;
    std::filesystem::path replies;
};

// /tmp/audacity_script_pipe.to.<uid> and .from.<uid>.
ScriptPipePaths audacity_pipe_paths();

// DaVinci Resolve's scripting API folder (its Modules folder holds the
// Python module) and the library that module loads.
struct ResolveScriptingPaths {
    std::filesystem::path api;
    std::filesystem::path library;
};

// /opt/resolve/Developer/Scripting and /opt/resolve/libs/Fusion/fusionscript.so.
ResolveScriptingPaths resolve_scripting_paths();

}  // namespace tolvane::platform
