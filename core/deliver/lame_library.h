#pragma once
// The MP3 encoder, LAME, is not linked in: it is looked for at run time,
// loaded once by the program's LameLibrary, and called by symbol name.
// Without it everything else works, and MP3 items fail with a sentence that
// says how to install it.

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/guarded.h"
#include "platform/dynamic_library.h"

namespace tolvane {

// The environment variable naming the library file tried first.
inline constexpr const char* kLameEnvironmentVariable = "TOLVANE_LAME";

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

// What the delivery information reports: whether the library is loaded, and
// its get_lame_version text when it has one.
struct LameStatus {
    bool loaded = false;
    std::optional<std::string> version;
};

// The encoder as one program finds it: the folders it looks in (registered
// at start, before the first use), and the library, loaded on first use
// (once, also when several threads ask at the same time; every later use
// answers the same). The load is kept because a library, once loaded, stays
// in the process.
class LameLibrary {
public:
    LameLibrary() = default;
    // One whose load is `preset`, so a test can render with the encoder
    // missing (or with another library).
    explicit LameLibrary(LameLoad preset);
    LameLibrary(const LameLibrary&) = delete;
    LameLibrary& operator=(const LameLibrary&) = delete;

    // Appends a folder to search (a folder added twice is searched twice).
    // A folder added after the first use is not searched.
    void add_search_dir(const std::filesystem::path& folder);
    std::vector<std::filesystem::path> search_dirs() const;

    // The candidates of TOLVANE_LAME and the folders, loaded on first use.
    const LameLoad& load() const;
    // The library, or Error with the stored failure text.
    std::shared_ptr<const platform::DynamicLibrary> library() const;
    LameStatus status() const;

private:
    mutable std::once_flag loaded_;
    mutable LameLoad load_;
    mutable Guarded<std::vector<std::filesystem::path>> folders_;
};

}  // namespace tolvane
