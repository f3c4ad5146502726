/*
 * Finds the LAME shared library at run time and keeps the outcome of that search. load() builds
 * the candidate list from the environment value and the registered folders, tries the entries
 * until one opens, and stores either the library or the text saying it is missing. library() and
 * status() both go through load(), so whichever runs first triggers the search; on failure one
 * throws and the other reports it.
 */
#include "core/deliver/lame_library.h"

#include <cstdlib>

#include "base/error.h"
#include "base/text.h"

namespace tolvane {

namespace fs = std::filesystem;

namespace {

// The versioned name is the one a runtime package installs; the plain name usually comes with
// development files, so it is the fallback.
constexpr const char* kLameNames[] = {"libmp3lame.so.0", "libmp3lame.so"};
constexpr const char* kMissingText =
    "The MP3 encoder (LAME) isn't installed. Install it with: sudo apt install libmp3lame0.";

}  // namespace

std::vector<std::string> lame_candidates(const std::optional<std::string>& environment_value,
                                         const std::vector<fs::path>& folders) {
    std::vector<std::string> candidates;
    if (environment_value && !environment_value->empty() && is_valid_utf8(*environment_value)) {
        candidates.push_back(*environment_value);
    }
    for (const auto& folder : folders) {
        for (const char* name : kLameNames) candidates.push_back((folder / name).string());
    }
    for (const char* name : kLameNames) candidates.emplace_back(name);
    return candidates;
}

LameLoad load_lame_from(const std::vector<std::string>& candidates) {
    for (const auto& candidate : candidates) {
        const fs::path path(candidate);
        if (path.is_absolute()) {
            std::error_code ec;
            // symlink_status doesn't follow links, so a dangling link still counts as present and
            // is left for open() to refuse. Bare names skip this check because the system's search
            // resolves them.
            const fs::file_status status = fs::symlink_status(path, ec);
            if (ec || !fs::exists(status)) continue;
        }
        try {
            return std::make_shared<const platform::DynamicLibrary>(platform::DynamicLibrary::open(candidate));
        } catch (const Error&) {
            // Not this one; the next candidate may load.
        }
    }
    return std::string(kMissingText);
}

LameLibrary::LameLibrary(LameLoad preset) {
    // Using up the once_flag here makes load() skip its own search and return the preset.
    std::call_once(loaded_, [&] { load_ = std::move(preset); });
}

void LameLibrary::add_search_dir(const fs::path& folder) { folders_.lock()->push_back(folder); }

std::vector<fs::path> LameLibrary::search_dirs() const { return *folders_.lock(); }

const LameLoad& LameLibrary::load() const {
    std::call_once(loaded_, [&] {
        std::optional<std::string> environment_value;
        if (const char* value = std::getenv(kLameEnvironmentVariable)) environment_value = value;
        load_ = load_lame_from(lame_candidates(environment_value, search_dirs()));
    });
    return load_;
}

std::shared_ptr<const platform::DynamicLibrary> LameLibrary::library() const {
    if (const auto* failure = std::get_if<std::string>(&load())) throw Error(*failure);
    return std::get<std::shared_ptr<const platform::DynamicLibrary>>(load());
}

LameStatus LameLibrary::status() const {
    LameStatus status;
    const auto* library = std::get_if<std::shared_ptr<const platform::DynamicLibrary>>(&load());
    // A preset may hold a null pointer, which counts as not loaded.
    if (library == nullptr || !*library) return status;
    status.loaded = true;
    using VersionFn = const char* (*)();
    if (auto version = (*library)->find_as<VersionFn>("get_lame_version")) {
        if (const char* text = version()) status.version = to_valid_utf8(text);
    }
    return status;
}

}  // namespace tolvane
