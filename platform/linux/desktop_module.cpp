// Loading the desktop host's module: GTK, WebKit and their many libraries
// come into the process only when it opens windows.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/desktop/desktop_host.h"
#include "platform/shell/process_paths.h"

namespace tolvane::platform {

std::vector<std::filesystem::path> desktop_module_candidates(const std::filesystem::path& exe_dir) {
    const std::filesystem::path name{std::string(kDesktopModuleName)};
    return {exe_dir / name, exe_dir.parent_path() / "lib" / "tolvane" / name};
}

void run_desktop_host(DesktopHostOptions options, ShellHandlers handlers) {
    std::string why = "the folder of the executable is unknown";
    if (const auto exe_dir = executable_dir()) {
        why.clear();
        for (const auto& candidate : desktop_module_candidates(*exe_dir)) {
            if (::access(candidate.c_str(), F_OK) != 0) continue;
            void* module = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (module == nullptr) {
                const char* error = ::dlerror();
                why = error ? error : candidate.string();
                break;
            }
            auto entry = reinterpret_cast<DesktopModuleEntry>(::dlsym(module, kDesktopModuleEntry));
            if (entry == nullptr) {
                why = candidate.string() + " has no desktop host in it";
                break;
            }
            entry(&options, &handlers);
            ::_exit(1);  // the host ends the process itself
        }
        if (why.empty()) why = std::string(kDesktopModuleName) + " is not beside the executable";
    }
    std::fprintf(stderr,
                 "error while building Tolvane: the desktop windows cannot be loaded: %s\n"
                 "tolvane: run `tolvane --browser` to use Tolvane in your web browser\n",
                 why.c_str());
    std::fflush(stderr);
    ::_exit(1);
}

}  // namespace tolvane::platform
