/*
 * Moves a path to the desktop's trash through GIO, unless a replacement function is installed,
 * which then gets the path instead. ScopedTrashOverride installs one in the shared seam and puts
 * the previous one back when it goes, so nested overrides must end in reverse order.
 */
#include "platform/trash.h"

#include <gio/gio.h>

#include <memory>
#include <string>
#include <utility>

#include "base/error.h"
#include "base/test_seam.h"

namespace tolvane::platform {

namespace {

TestSeam<void(const std::filesystem::path&)>& trash_seam() {
    static TestSeam<void(const std::filesystem::path&)> seam;
    return seam;
}

void trash_with_gio(const std::filesystem::path& path) {
    std::unique_ptr<GFile, decltype(&g_object_unref)> file(g_file_new_for_path(path.c_str()), &g_object_unref);
    GError* error = nullptr;
    if (!g_file_trash(file.get(), nullptr, &error)) {
        // The message is copied before g_error_free releases the memory it lies in.
        std::string text = error != nullptr && error->message != nullptr ? error->message : "unknown failure";
        if (error != nullptr) g_error_free(error);
        throw Error(std::move(text));
    }
}

}  // namespace

void trash_path(const std::filesystem::path& path) {
    // The replacement stands in for GIO entirely, and what it throws reaches the caller.
    if (auto replacement = trash_seam().current()) return replacement(path);
    trash_with_gio(path);
}

ScopedTrashOverride::ScopedTrashOverride(std::function<void(const std::filesystem::path&)> trash)
    : previous_(trash_seam().replace(std::move(trash))) {}

ScopedTrashOverride::~ScopedTrashOverride() { trash_seam().replace(std::move(previous_)); }

}  // namespace tolvane::platform
