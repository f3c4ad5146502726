// GIO launches the default program; the freedesktop FileManager1 interface
// over D-Bus shows an item selected.
#include "platform/shell/desktop_open.h"

#include <gio/gio.h>

#include "base/error.h"
#include "base/test_seam.h"

namespace tolvane::platform {

namespace {

// One seam for the whole process, built on first use. The open and reveal paths and the override
// class below all go through it.
TestSeam<void(const std::string&, const std::filesystem::path&)>& desktop_open_seam() {
    static TestSeam<void(const std::string&, const std::filesystem::path&)> seam;
    return seam;
}

// True means a replacement handler took the request, so the caller must stop there and leave the
// desktop alone.
bool overridden(const std::string& operation, const std::filesystem::path& path) {
    const auto handler = desktop_open_seam().current();
    if (!handler) return false;
    handler(operation, path);
    return true;
}

// Frees the GError on every way out. GLib wants the pointer null when a call begins, so an owner
// can serve a second call only after the first succeeded, as in show_items.
struct GErrorOwner {
    GError* error = nullptr;
    ~GErrorOwner() {
        if (error) g_error_free(error);
    }
    std::string text() const { return error && error->message ? error->message : "unknown failure"; }
};

std::string file_uri(const std::filesystem::path& path) {
    GFile* file = g_file_new_for_path(path.c_str());
    char* uri = g_file_get_uri(file);
    std::string text = uri ? uri : "";
    g_free(uri);
    g_object_unref(file);
    return text;
}

void launch_default(const std::filesystem::path& path) {
    GErrorOwner err;
    if (!g_app_info_launch_default_for_uri(file_uri(path).c_str(), nullptr, &err.error)) {
        throw Error(err.text());
    }
}

// False means no session bus or no usable answer, and the caller falls back. The call blocks until
// the reply or the timeout.
bool show_items(const std::filesystem::path& path) {
    GErrorOwner err;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err.error);
    if (!bus) return false;
    GVariantBuilder uris;
    g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
    const std::string uri = file_uri(path);
    g_variant_builder_add(&uris, "s", uri.c_str());
    // g_variant_new empties the builder and the call takes over the floating variant, so neither
    // is freed here.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(ass)", &uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE,
        static_cast<int>(kFileManagerCallTimeout.count()), nullptr, &err.error);
    g_object_unref(bus);
    if (!reply) return false;
    g_variant_unref(reply);
    return true;
}

}  // namespace

void open_with_default_program(const std::filesystem::path& path) {
    if (overridden("open", path)) return;
    launch_default(path);
}

void reveal_in_file_manager(const std::filesystem::path& path) {
    if (overridden("reveal", path)) return;
    if (show_items(path)) return;
    // "/a/b.wav" opens "/a"; a bare "b.wav" has no parent, so the current folder is opened.
    auto folder = path.parent_path();
    launch_default(folder.empty() ? std::filesystem::path(".") : folder);
}

// Keeps the handler it displaced and puts it back on destruction, so nested overrides must end in
// reverse order.
ScopedDesktopOpenOverride::ScopedDesktopOpenOverride(Handler handler)
    : previous_(desktop_open_seam().replace(std::move(handler))) {}

ScopedDesktopOpenOverride::~ScopedDesktopOpenOverride() { desktop_open_seam().replace(std::move(previous_)); }

}  // namespace tolvane::platform
