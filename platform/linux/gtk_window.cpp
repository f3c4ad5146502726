// The desktop host's windows: building them as configured, and the window
// requests and queries, each carried out on the GTK thread.
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

#include <cmath>

#include <fmt/format.h>

#include "platform/linux/gtk_desktop.h"
#include "platform/linux/x11_front_window.h"

namespace tolvane::platform::gtk {

// Turns a WindowConfig into a GTK window holding a web view and then serves requests on it. build
// must come before the other methods that use window_ and view_; it sets up scripts, settings and
// signals before it loads the page. Requests from any thread go through call_on_gtk, call
// require_alive there and then touch the widgets. focused_now, monitor_now, start_dragging and
// toggle_maximize do neither and expect to be on the GTK thread already. on_delete and
// on_active_changed report to the shell, and on_delete sets destroyed_, after which those requests
// throw.
void DesktopWindow::build(WebKitWebContext* context) {
    window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    g_object_ref_sink(window_);  // the shell keeps every window for the whole run
    gtk_window_set_title(window_, std::string(config_.title).c_str());
    gtk_window_set_role(window_, std::string(config_.label).c_str());
    gtk_window_set_default_size(window_, to_app_pixels(config_.size.width), to_app_pixels(config_.size.height));
    gtk_window_set_decorated(window_, config_.decorated);
    gtk_window_set_keep_above(window_, config_.always_on_top);
    gtk_window_set_skip_taskbar_hint(window_, !config_.in_taskbar);
    gtk_window_set_skip_pager_hint(window_, !config_.in_taskbar);
    // A window configured as hidden does not ask for the focus just by appearing later; set_focus
    // does that explicitly.
    gtk_window_set_focus_on_map(window_, config_.shown);
    gtk_window_set_accept_focus(window_, TRUE);
    if (config_.centred) gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
    if (config_.transparent) {
        GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(window_));
        // The visual has to be chosen before the window is realized. Where the screen offers none
        // with alpha, the window keeps its ordinary one.
        if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(GTK_WIDGET(window_), visual);
        gtk_widget_set_app_paintable(GTK_WIDGET(window_), TRUE);
    }
    min_size_ = config_.min_size;
    if (!config_.resizable) {
        // A window that cannot be resized keeps exactly its configured size.
        min_size_ = max_size_ = config_.size;
    }
    resizable_ = config_.resizable;
    // Reads min_size_ and max_size_, so both must be settled first. For a fixed window they are
    // equal and leave no other size.
    apply_geometry();
    gtk_window_set_resizable(window_, resizable_);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // The scripts are injected only into pages whose address matches this null-terminated list, so
    // a page from elsewhere would not get the bridge script.
    const gchar* own_pages[] = {"tolvane://localhost/*", nullptr};
    auto add_script = [&](const std::string& source) {
        // Document start comes before the page's own scripts, so the bridge is there when they
        // first call it. Frames inside the page do not get it.
        WebKitUserScript* script =
            webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, own_pages, nullptr);
        webkit_user_content_manager_add_script(content, script);
        webkit_user_script_unref(script);
    };
    add_script(bridge_bootstrap_script(shell_.options().invoke_key));
    if (shell_.options().page_title_probe) add_script(page_title_probe_script());
    // The part after "::" limits the signal to messages for this handler name. It is connected
    // before the handler is registered, so no message can arrive unheard.
    const std::string handler_signal = fmt::format("script-message-received::{}", kBridgeHandlerName);
    g_signal_connect(content, handler_signal.c_str(), G_CALLBACK(on_script_message), this);
    webkit_user_content_manager_register_script_message_handler(content, std::string(kBridgeHandlerName).c_str());

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    if (shell_.options().page_title_probe) webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);

    // The context and the content manager are construct-only properties, so they must be given
    // here and cannot be set on a finished view.
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                                         "settings", settings, nullptr));
    // The view holds its own references to both from here on.
    g_object_unref(settings);
    g_object_unref(content);
    if (config_.transparent) {
        // A clear window is not enough: the view paints a background of its own behind the page,
        // which would hide the transparency.
        const GdkRGBA clear{0, 0, 0, 0};
        webkit_web_view_set_background_color(view_, &clear);
    }
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    // Shown even inside a hidden window, where it stays unseen; show and hide then need to deal
    // with the window alone.
    gtk_widget_show(GTK_WIDGET(view_));

    g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
    g_signal_connect(window_, "notify::is-active", G_CALLBACK(on_active_changed), this);
    if (shell_.options().page_title_probe) g_signal_connect(view_, "notify::title", G_CALLBACK(on_title_changed), this);
    connect_page_signals();
    connect_drop_signals();

    load_page();
    if (config_.shown) {
        gtk_widget_show(GTK_WIDGET(window_));
        gtk_window_present(window_);
    } else {
        // Realizing creates the GdkWindow without showing anything, so queries such as
        // is_minimized have something to ask before the window first appears.
        gtk_widget_realize(GTK_WIDGET(window_));
    }
}

// Also used after the web process has ended; the window then returns to its configured page.
void DesktopWindow::load_page() { webkit_web_view_load_uri(view_, page_uri(config_.page).c_str()); }

// Applies both limits together from min_size_ and max_size_. Callers change the field first and
// then call this.
void DesktopWindow::apply_geometry() {
    // The minimum is the window's size request: a minimum given as a
    // geometry hint makes GTK size an unresizable window by its content's
    // natural size instead of the size asked for.
    if (min_size_) {
        gtk_widget_set_size_request(GTK_WIDGET(window_), to_app_pixels(min_size_->width),
                                    to_app_pixels(min_size_->height));
    } else {
        // -1 withdraws an earlier size request, so lifting the minimum takes effect.
        gtk_widget_set_size_request(GTK_WIDGET(window_), -1, -1);
    }
    GdkGeometry geometry{};
    // The mask tells GTK which members of geometry count. Without a maximum it stays 0, which
    // lifts a limit set before.
    int hints = 0;
    if (max_size_) {
        geometry.max_width = to_app_pixels(max_size_->width);
        geometry.max_height = to_app_pixels(max_size_->height);
        hints |= GDK_HINT_MAX_SIZE;
    }
    gtk_window_set_geometry_hints(window_, nullptr, &geometry, static_cast<GdkWindowHints>(hints));
}

// Call this inside the call_on_gtk work, not before it. on_delete sets destroyed_ on the GTK
// thread, so there the window cannot close between the check and the use.
void DesktopWindow::require_alive() const {
    if (destroyed_) throw Error(fmt::format("window {} is closed", config_.label));
}

// ---- DesktopWindow: requests and queries -------------------------------------

void DesktopWindow::show() {
    shell_.call_on_gtk([this] {
        require_alive();
        gtk_widget_show(GTK_WIDGET(window_));
    });
}

void DesktopWindow::hide() {
    shell_.call_on_gtk([this] {
        require_alive();
        gtk_widget_hide(GTK_WIDGET(window_));
    });
}

void DesktopWindow::minimize() {
    shell_.call_on_gtk([this] {
        require_alive();
        gtk_window_iconify(window_);
    });
}

void DesktopWindow::unminimize() {
    shell_.call_on_gtk([this] {
        require_alive();
        gtk_window_deiconify(window_);
    });
}

void DesktopWindow::set_focus() {
    shell_.call_on_gtk([this] {
        require_alive();
        // A current server time lets the window manager see that the
        // request is fresh, not a window stealing the focus later.
        GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
        // Asking for the server time needs a GdkWindow and a round trip to the X server.
        // GDK_CURRENT_TIME stands in while there is no such window.
        const guint32 time = gdk_window ? gdk_x11_get_server_time(gdk_window) : GDK_CURRENT_TIME;
        gtk_window_present_with_time(window_, time);
    });
}

void DesktopWindow::set_resizable(bool resizable) {
    shell_.call_on_gtk([this, resizable] {
        require_alive();
        // Kept beside GTK's own flag because toggle_maximize consults it. The size limits are not
        // touched: a window built as fixed keeps its equal minimum and maximum until set_min_size
        // and set_max_size change them.
        resizable_ = resizable;
        gtk_window_set_resizable(window_, resizable);
    });
}

void DesktopWindow::set_size(LogicalSize size) {
    shell_.call_on_gtk([this, size] {
        require_alive();
        // Written as a negated test so that NaN, for which every comparison is false, is refused
        // along with zero and negative values.
        if (!(size.width > 0 && size.height > 0)) throw Error("a window size must be positive");
        // GTK keeps the result within the limits that apply_geometry has set.
        gtk_window_resize(window_, to_app_pixels(size.width), to_app_pixels(size.height));
    });
}

// nullopt lifts the minimum. apply_geometry sends the unchanged maximum again, so the two limits
// can be set in either order.
void DesktopWindow::set_min_size(std::optional<LogicalSize> size) {
    shell_.call_on_gtk([this, size] {
        require_alive();
        min_size_ = size;
        apply_geometry();
    });
}

void DesktopWindow::set_max_size(std::optional<LogicalSize> size) {
    shell_.call_on_gtk([this, size] {
        require_alive();
        max_size_ = size;
        apply_geometry();
    });
}

void DesktopWindow::set_position(PhysicalPosition position) {
    shell_.call_on_gtk([this, position] {
        require_alive();
        // Positions come in physical pixels and gtk_window_move takes application pixels: at scale
        // 2, (300, 101) becomes (150, 50).
        const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
        gtk_window_move(window_, physical_to_app(position.x, scale), physical_to_app(position.y, scale));
    });
}

void DesktopWindow::set_always_on_top(bool on_top) {
    shell_.call_on_gtk([this, on_top] {
        require_alive();
        gtk_window_set_keep_above(window_, on_top);
    });
}

// Tells whether the window is shown, not whether the user can see it; a minimized or covered
// window still counts as visible.
bool DesktopWindow::is_visible() {
    return shell_.call_on_gtk([this] {
        require_alive();
        return gtk_widget_get_visible(GTK_WIDGET(window_)) != FALSE;
    });
}

bool DesktopWindow::is_minimized() {
    return shell_.call_on_gtk([this] {
        require_alive();
        GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
        // This is the state GDK last heard from the window manager, so it may lag just behind a
        // call to minimize.
        return gdk_window && (gdk_window_get_state(gdk_window) & GDK_WINDOW_STATE_ICONIFIED) != 0;
    });
}

bool DesktopWindow::is_focused() {
    return shell_.call_on_gtk([this] {
        require_alive();
        return focused_now();
    });
}

bool DesktopWindow::focused_now() {
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
    // A hidden or unrealized window cannot have the focus, and returning here saves the trip to
    // the X server.
    if (!gdk_window || !gtk_widget_get_visible(GTK_WIDGET(window_))) return false;
    // The window manager's word (EWMH) is what the user sees; GTK's own
    // notion serves where the window manager does not publish it.
    GdkDisplay* display = gdk_window_get_display(gdk_window);
    Display* x11 = GDK_DISPLAY_XDISPLAY(display);
    gdk_x11_display_error_trap_push(display);
    // Asked apart from the front window because an empty `front` has two causes. If nothing is
    // published, GTK is asked instead; if it is published but no front window was read, the answer
    // is false.
    const bool published = publishes_active_window(x11);
    const auto front = published ? read_front_window(x11) : std::nullopt;
    gdk_x11_display_error_trap_pop_ignored(display);
    if (!published) return gtk_window_is_active(window_) != FALSE;
    // Compares X window ids, since the front window may belong to another program.
    return front && front->window_id == GDK_WINDOW_XID(gdk_window);
}

std::optional<MonitorInfo> DesktopWindow::current_monitor() {
    return shell_.call_on_gtk([this] {
        require_alive();
        return monitor_now();
    });
}

std::optional<MonitorInfo> DesktopWindow::monitor_now() {
    // Realizing does not show the window, so a hidden one gets an answer too.
    if (!gtk_widget_get_realized(GTK_WIDGET(window_))) gtk_widget_realize(GTK_WIDGET(window_));
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
    if (!gdk_window) return std::nullopt;
    return monitor_info(gdk_display_get_monitor_at_window(gdk_window_get_display(gdk_window), gdk_window));
}

// Throws for a closed window, but an event without a listener is dropped silently in
// deliver_event.
void DesktopWindow::emit(std::string_view event, const Json& payload) {
    shell_.call_on_gtk([&] {
        require_alive();
        deliver_event(event, payload);
    });
}

// Hands the move over to the window manager, which then follows the pointer by itself. Each early
// return leaves the window where it is.
void DesktopWindow::start_dragging() {
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
    if (!gdk_window) return;
    GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(gdk_window));
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return;
    // The page asks once its press has crossed the bridge; a button let go
    // meanwhile would leave the window manager moving the window with the
    // pointer until the next click.
    GdkModifierType buttons{};
    gdk_device_get_state(pointer, gdk_window, nullptr, &buttons);
    if ((buttons & GDK_BUTTON1_MASK) == 0) return;
    gint x = 0;
    gint y = 0;
    // The move needs root coordinates, and this call gives them for the whole screen instead of
    // relative to the window.
    gdk_device_get_position(pointer, nullptr, &x, &y);
    // Button 1 is the one whose mask was tested above; the window manager ends the move when it is
    // released.
    gtk_window_begin_move_drag(window_, 1, x, y, gtk_get_current_event_time());
}

// A window of fixed size ignores the request. The state is read from GTK, so maximizing done
// through the window manager counts too.
void DesktopWindow::toggle_maximize() {
    if (!resizable_) return;
    if (gtk_window_is_maximized(window_)) {
        gtk_window_unmaximize(window_);
    } else {
        gtk_window_maximize(window_);
    }
}

// ---- Signals of the window ------------------------------------------------------

gboolean DesktopWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
    auto* window = static_cast<DesktopWindow*>(self);
    WindowEvent event;
    event.kind = WindowEvent::Kind::close_requested;
    // The handler runs before the window is marked as destroyed, so it can still query or hide it.
    window->shell_.window_event(*window, event);
    // TRUE stops GTK's default, which would destroy the window. destroyed_ stays false and the
    // window remains usable.
    if (event.close_prevented) return TRUE;
    // From here on require_alive throws and the shell's lookups skip this window.
    window->destroyed_ = true;
    window->shell_.window_destroyed();
    return FALSE;  // GTK destroys the window
}

void DesktopWindow::on_active_changed(GObject*, GParamSpec*, gpointer self) {
    auto* window = static_cast<DesktopWindow*>(self);
    WindowEvent event;
    event.kind = WindowEvent::Kind::focus_changed;
    // This is GTK's own flag, while is_focused prefers the window manager's word, so the two are
    // separate tests.
    event.focused = gtk_window_is_active(window->window_) != FALSE;
    window->shell_.window_event(*window, event);
}

// Connected only when page_title_probe is set. A missing or empty page title leaves the window's
// title as it was.
void DesktopWindow::on_title_changed(GObject*, GParamSpec*, gpointer self) {
    auto* window = static_cast<DesktopWindow*>(self);
    const gchar* title = webkit_web_view_get_title(window->view_);
    if (title && *title) gtk_window_set_title(window->window_, title);
}

}  // namespace tolvane::platform::gtk
