#include "platform/trash.h"

#include <gio/gio.h>

#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "base/error.h"

namespace tolvane::platform {

namespace {

std::mutex& override_mutex() {
    static std::mutex m;
    return m;
}

std::function<void(const std::filesystem::path&)>& trash_override() {
    static std::function<void(const std::filesystem::path&)> fn;
    return fn;
}

void trash_with_gio(const std::filesystem::path& path) {
    std::unique_ptr<GFile, decltype(&g_object_unref)> file(g_file_new_for_path(path.c_str()), &g_object_unref);
    GError* error = nullptr;
    if (!g_file_trash(file.get(), nullptr, &error)) {
        std::string text = error != nullptr && error->message != nullptr ? error->message : "unknown failure";
        if (error != nullptr) g_error_free(error);
        throw Error(std::move(text));
    }
}

}  // namespace

void trash_path(const std::filesystem::path& path) {
    std::function<void(const std::filesystem::path&)> fn;
    {
        std::lock_guard lock(override_mutex());
        fn = trash_override();
    }
    if (fn) {
        fn(path);
        return;
    }
    trash_with_gio(path);
}

ScopedTrashOverride::ScopedTrashOverride(std::function<void(const std::filesystem::path&)> trash) {
    std::lock_guard lock(override_mutex());
    previous_ = std::exchange(trash_override(), std::move(trash));
}

ScopedTrashOverride::~ScopedTrashOverride() {
    std::lock_guard lock(override_mutex());
    trash_override() = std::move(previous_);
}

}  // namespace tolvane::platform
