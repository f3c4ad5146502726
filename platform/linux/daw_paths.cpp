#include "platform/daw_paths.h"

#include <unistd.h>

#include <string>

namespace tolvane::platform {

ScriptPipePaths audacity_pipe_paths() {
    const std::string uid = std::to_string(::getuid());
    return {"/tmp/audacity_script_pipe.to." + uid, "/tmp/audacity_script_pipe.from." + uid};
}

ResolveScriptingPaths resolve_scripting_paths() {
    return {"/opt/resolve/Developer/Scripting", "/opt/resolve/libs/Fusion/fusionscript.so"};
}

}  // namespace tolvane::platform
