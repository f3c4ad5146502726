// Files dragged from the desktop onto a page reach it as paths, through the
// events the pages' shell adapter listens for. Other drags (within the
// page) are left to the web view.
#include <fmt/format.h>

#include "platform/linux/gtk_desktop.h"

namespace tolvane::platform::gtk {

namespace {

constexpr std::string_view kUriListTarget = "text/uri-list";

// Events of dropped files, as the pages' shell adapter listens for them.
constexpr std::string_view kDragEnter = "tolvane://drag-enter";
constexpr std::string_view kDragOver = "tolvane://drag-over";
constexpr std::string_view kDragDrop = "tolvane://drag-drop";
constexpr std::string_view kDragLeave = "tolvane://drag-leave";

// The files of a drop, as local paths; other URIs are left out.
std::vector<std::string> dropped_paths(GtkSelectionData* selection) {
    std::vector<std::string> paths;
    gchar** uris = gtk_selection_data_get_uris(selection);
    if (!uris) return paths;
    for (gchar** uri = uris; *uri; ++uri) {
        gchar* file = g_filename_from_uri(*uri, nullptr, nullptr);
        if (!file) continue;
        paths.emplace_back(file);
        g_free(file);
    }
    g_strfreev(uris);
    return paths;
}

bool offers_files(GdkDragContext* context) {
    for (GList* t = gdk_drag_context_list_targets(context); t; t = t->next) {
        gchar* name = gdk_atom_name(GDK_POINTER_TO_ATOM(t->data));
        const bool match = name && std::string_view(name) == kUriListTarget;
        g_free(name);
        if (match) return true;
    }
    return false;
}

}  // namespace

void DesktopWindow::connect_drop_signals() {
    g_signal_connect(view_, "drag-motion", G_CALLBACK(on_drag_motion), this);
    g_signal_connect(view_, "drag-leave", G_CALLBACK(on_drag_leave), this);
    g_signal_connect(view_, "drag-drop", G_CALLBACK(on_drag_drop), this);
    g_signal_connect(view_, "drag-data-received", G_CALLBACK(on_drag_data), this);
}

gboolean DesktopWindow::on_drag_motion(GtkWidget*, GdkDragContext* context, gint x, gint y, guint time, gpointer self) {
    if (!offers_files(context)) return FALSE;  // the page handles its own drags
    auto* window = static_cast<DesktopWindow*>(self);
    window->leave_pending_ = false;
    const Json position{{"x", x}, {"y", y}};
    if (!window->drag_inside_) {
        window->drag_inside_ = true;
        window->deliver_event(kDragEnter, Json{{"paths", Json::array()}, {"position", position}});
    } else {
        window->deliver_event(kDragOver, Json{{"paths", Json::array()}, {"position", position}});
    }
    gdk_drag_status(context, GDK_ACTION_COPY, time);
    return TRUE;
}

void DesktopWindow::on_drag_leave(GtkWidget* widget, GdkDragContext* context, guint, gpointer self) {
    auto* window = static_cast<DesktopWindow*>(self);
    if (!window->drag_inside_ || !offers_files(context)) return;
    g_signal_stop_emission_by_name(widget, "drag-leave");
    // GTK sends a leave before every drop as well: tell the page only when
    // no drop follows.
    window->leave_pending_ = true;
    window->shell_.post_to_gtk([window] {
        if (!window->leave_pending_) return;
        window->leave_pending_ = false;
        window->drag_inside_ = false;
        window->deliver_event(kDragLeave, nullptr);
    });
}

gboolean DesktopWindow::on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time,
                                     gpointer self) {
    if (!offers_files(context)) return FALSE;
    auto* window = static_cast<DesktopWindow*>(self);
    window->leave_pending_ = false;
    window->drop_pending_ = true;
    gtk_drag_get_data(widget, context, gdk_atom_intern_static_string(kUriListTarget.data()), time);
    return TRUE;
}

void DesktopWindow::on_drag_data(GtkWidget* widget, GdkDragContext* context, gint x, gint y,
                                 GtkSelectionData* selection, guint, guint time, gpointer self) {
    auto* window = static_cast<DesktopWindow*>(self);
    if (!window->drop_pending_) return;
    g_signal_stop_emission_by_name(widget, "drag-data-received");
    window->drop_pending_ = false;
    window->drag_inside_ = false;
    Json paths = Json::array();
    for (auto& path : dropped_paths(selection)) paths.push_back(std::move(path));
    const bool any = !paths.empty();
    window->deliver_event(kDragDrop, Json{{"paths", std::move(paths)}, {"position", {{"x", x}, {"y", y}}}});
    gtk_drag_finish(context, any, FALSE, time);
}

}  // namespace tolvane::platform::gtk
