#pragma once
// The MP3 encoder, LAME, is not linked in: it is looked for at run time,
// loaded once per process, and called by symbol name. Without it everything
// else works, and MP3 items fail with a sentence that says how to install it.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/dynamic_library.h"

namespace tolvane {

// The environment variable naming the library file tried first.
inline constexpr const char* kLameEnvironmentVariable = "TOLVANE_LAME";

// Appends a folder to the process-wide list searched for the library (a
// folder added twice is searched twice).
void add_lame_search_dir(const std::filesystem::path& folder);
std::vector<std::filesystem::path> lame_search_dirs();

// The candidates in the order they are tried: `environment_value` when given
// and valid UTF-8, then "libmp3lame.so.0" and "libmp3lame.so" in each folder,
// then the two bare names for the system's library search.
std::vector<std::string> lame_candidates(const std::optional<std::string>& environment_value,
                                         const std::vector<std::filesystem::path>& folders);

// The loaded library, or the text saying it is missing.
using LameLoad = std::variant<std::shared_ptr<const platform::DynamicLibrary>, std::string>;

// Tries the candidates in order: an absolute path with nothing there is
// skipped without a load attempt, a failed load is forgotten.
LameLoad load_lame_from(const std::vector<std::string>& candidates);
// load_lame_from the candidates of TOLVANE_LAME and the registered folders.
LameLoad load_lame();

// The process-wide cell: the first use loads (once, also when several
// threads ask at the same time); every later use answers the same.
const LameLoad& lame_library_cell();
// The library, or Error with the stored failure text.
std::shared_ptr<const platform::DynamicLibrary> lame_library();

// What the delivery information reports: whether the library is loaded, and
// its get_lame_version text when it has one.
struct LameStatus {
    bool loaded = false;
    std::optional<std::string> version;
};
LameStatus lame_status();

// While alive, the cell answers `load` instead of the process's library, so
// a test can render with the encoder missing (or with another library).
class ScopedLameOverride {
public:
    explicit ScopedLameOverride(LameLoad load);
    ~ScopedLameOverride();
    ScopedLameOverride(const ScopedLameOverride&) = delete;
    ScopedLameOverride& operator=(const ScopedLameOverride&) = delete;

private:
    LameLoad load_;
    const LameLoad* previous_;
};

}  // namespace tolvane
