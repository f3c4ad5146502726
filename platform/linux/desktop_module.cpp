// Loading the desktop host's module: GTK, WebKit and their many libraries
// come into the process only when it opens windows.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "base/diagnostics.h"
#include "base/error.h"
#include "platform/desktop/desktop_host.h"
#include "platform/dynamic_library.h"
#include "platform/shell/process_paths.h"

namespace tolvane::platform {

std::vector<std::filesystem::path> desktop_module_candidates(const std::filesystem::path& exe_dir) {
    const std::filesystem::path name{std::string(kDesktopModuleName)};
    return {exe_dir / name, exe_dir.parent_path() / "lib" / "tolvane" / name};
}

namespace {

// The first candidate that is there, loaded; throws Error saying why none could be.
DynamicLibrary load_desktop_module() {
    const auto exe_dir = executable_dir();
    if (!exe_dir) throw Error("the folder of the executable is unknown");
    for (const auto& candidate : desktop_module_candidates(*exe_dir)) {
        if (::access(candidate.c_str(), F_OK) != 0) continue;
        return DynamicLibrary::open(candidate.string());
    }
    throw Error(std::string(kDesktopModuleName) + " is not beside the executable");
}

}  // namespace

void run_desktop_host(DesktopHostOptions options, ShellHandlers handlers) {
    std::string why;
    try {
        // Kept loaded: the host ends the process itself.
        static DynamicLibrary module = load_desktop_module();
        const auto entry = module.require_as<DesktopModuleEntry>(kDesktopModuleEntry);
        entry(&options, &handlers);
        why = "the desktop host returned";
    } catch (const Error& error) {
        why = error.text();
    }
    // The host's own start-up failures read the same way.
    diagnose_verbatim("error while building Tolvane: the desktop windows cannot be loaded: " + why);
    diagnose("run `tolvane --browser` to use Tolvane in your web browser");
    std::fflush(stderr);
    ::_exit(1);
}

}  // namespace tolvane::platform
