/*
 * Looks for a Python interpreter in the absolute folders of a PATH-style list, read from the
 * environment or handed in by the caller. Nothing is run: a candidate counts when it is a regular
 * file, links followed, that this process may execute.
 */
#include "platform/python.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace tolvane::platform {

namespace {

bool executable_file(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::optional<std::filesystem::path> find_python_on_path(std::string_view path_variable) {
    std::vector<std::filesystem::path> folders;
    // An end without a colon sets start to size + 1, which ends the loop; "/a::/b" yields "/a", an
    // empty entry and "/b".
    for (std::size_t start = 0; start <= path_variable.size();) {
        std::size_t end = path_variable.find(':', start);
        if (end == std::string_view::npos) end = path_variable.size();
        const std::filesystem::path folder(path_variable.substr(start, end - start));
        // Empty and relative entries would depend on the working folder, so they are left out.
        if (folder.is_absolute()) folders.push_back(folder);
        start = end + 1;
    }
    // The name is the outer loop, so python3 in the last folder wins over python in the first.
    for (const char* name : {"python3", "python"}) {
        for (const auto& folder : folders) {
            if (executable_file(folder / name)) return folder / name;
        }
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> find_python() {
    const char* path = std::getenv("PATH");
    if (!path) return std::nullopt;
    return find_python_on_path(path);
}

}  // namespace tolvane::platform
