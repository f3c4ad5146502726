// The desktop host on GTK 3 and WebKitGTK 4.1. Everything that touches GTK,
// GDK, Xlib or WebKit runs on the GTK thread (the thread that runs
// run_desktop_host); the Shell and ShellWindow methods may be called from
// any thread and are carried over to it, waiting for the outcome.
#include "platform/desktop/desktop_host.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

#include <fmt/format.h>

#include "base/error.h"
#include "platform/desktop/bridge_protocol.h"
#include "platform/desktop/shell_acl.h"
#include "platform/folders.h"
#include "platform/linux/x11_front_window.h"
#include "platform/linux/x11_key_grab.h"
#include "platform/shell/exit_signals.h"
#include "platform/shell/process_paths.h"

namespace tolvane::platform {

namespace {

// The two windows as the application configuration has them.
struct WindowConfig {
    // These are views, and the copy a window keeps of its configuration copies only the views. The
    // text behind them has to outlive every window, as the string literals used below do.
    std::string_view label;
    std::string_view page;
    std::string_view title;
    int width = 800;
    int height = 600;
    // Counts only for a resizable window; for the other kind build() puts the configured width and
    // height in its place.
    std::optional<LogicalSize> min_size;
    bool centred = false;
    // With false, build() realizes the window without showing it: it exists for GDK but stays off
    // the screen until show() or set_focus().
    bool shown = true;
    bool resizable = true;
    bool decorated = true;
    bool transparent = false;
    bool always_on_top = false;
    bool in_taskbar = true;
};

// The values go by position, and the last seven are all bools, so a swapped pair or a field
// inserted in the struct still compiles and silently changes the window. Check them against the
// order of the fields: centred, shown, resizable, decorated, transparent, always_on_top,
// in_taskbar.
const WindowConfig kMainConfig{kMainWindow, "/index.html", "Tolvane", 1360, 860, LogicalSize{900, 600},
                               true,        true,          true,      true, false, false, true};
// Starts hidden, without decoration, transparent, above other windows and out of the taskbar.
// Because it is not resizable, 372 by 72 becomes both its minimum and its maximum in build().
const WindowConfig kAssistantConfig{kAssistantWindow, "/assistant.html", "Tolvane Assistant", 372, 72, std::nullopt,
                                    false,            false,             false,               false, true, true, false};

constexpr std::string_view kUriListTarget = "text/uri-list";

// Events of dropped files, as the pages' shell adapter listens for them.
constexpr std::string_view kDragEnter = "tolvane://drag-enter";
constexpr std::string_view kDragOver = "tolvane://drag-over";
constexpr std::string_view kDragDrop = "tolvane://drag-drop";
constexpr std::string_view kDragLeave = "tolvane://drag-leave";

std::string not_offered_text(std::string_view name) {
    return fmt::format("The desktop window doesn't offer {}", name);
}

// Rounds to the nearest whole pixel, halves away from zero: 371.4 gives 371 and 371.5 gives 372.
int to_app_pixels(double logical) { return static_cast<int>(std::lround(logical)); }

// Physical pixels to GTK's application pixels (rounded down, also below 0).
int physical_to_app(int physical, int scale) {
    // A scale of 1 or less leaves the value as it is, which also keeps a zero out of the division
    // below.
    if (scale <= 1) return physical;
    // Integer division cuts towards zero, so a negative value is made positive, rounded up and
    // negated again. With scale 2, 5 gives 2, and -5 gives -((5 + 1) / 2) = -3, where a plain -5 /
    // 2 would give -2. Negative positions occur on monitors left of or above the origin.
    return physical >= 0 ? physical / scale : -((-physical + scale - 1) / scale);
}

std::optional<MonitorInfo> monitor_info(GdkMonitor* monitor) {
    if (!monitor) return std::nullopt;
    GdkRectangle geometry{};
    gdk_monitor_get_geometry(monitor, &geometry);
    // GDK gives the geometry in application pixels, while the result is in physical ones, so
    // position and size are both multiplied. A monitor of 1920 by 1080 at x 1920 with scale 2
    // comes out as 3840 by 2160 at x 3840. The lower bound of 1 keeps a zero factor from wiping
    // out the whole geometry.
    const int scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
    MonitorInfo info;
    info.x = geometry.x * scale;
    info.y = geometry.y * scale;
    // Negative sizes are cut to 0 before the cast, as they would otherwise wrap round to huge
    // unsigned numbers. The position stays signed.
    info.width = static_cast<unsigned>(std::max(0, geometry.width) * scale);
    info.height = static_cast<unsigned>(std::max(0, geometry.height) * scale);
    info.scale_factor = scale;
    return info;
}

Json monitor_json(const std::optional<MonitorInfo>& monitor) {
    // An unknown monitor reaches the page as JSON null and not as an object with empty fields.
    if (!monitor) return nullptr;
    return Json{{"position", {{"x", monitor->x}, {"y", monitor->y}}},
                {"size", {{"width", monitor->width}, {"height", monitor->height}}},
                {"scaleFactor", monitor->scale_factor}};
}

// The files of a drop, as local paths; other URIs are left out.
std::vector<std::string> dropped_paths(GtkSelectionData* selection) {
    std::vector<std::string> paths;
    gchar** uris = gtk_selection_data_get_uris(selection);
    // Null means that the selection holds no URIs. The empty list then makes on_drag_data() report
    // the drop to its source as failed.
    if (!uris) return paths;
    for (gchar** uri = uris; *uri; ++uri) {
        // This also decodes percent escapes, so a name written a%20b.txt comes out as "a b.txt".
        // It gives null for a URI that names no file. Each result is an allocation of its own,
        // freed once the string has copied it.
        gchar* file = g_filename_from_uri(*uri, nullptr, nullptr);
        if (!file) continue;
        paths.emplace_back(file);
        g_free(file);
    }
    g_strfreev(uris);
    return paths;
}

bool offers_files(GdkDragContext* context) {
    // The list belongs to the drag context and must not be freed here. The atom names are copies,
    // so each one is freed, after the comparison has used it.
    for (GList* t = gdk_drag_context_list_targets(context); t; t = t->next) {
        gchar* name = gdk_atom_name(GDK_POINTER_TO_ATOM(t->data));
        const bool match = name && std::string_view(name) == kUriListTarget;
        g_free(name);
        if (match) return true;
    }
    return false;
}

class DesktopShell;

// ---- Windows ----------------------------------------------------------------

class DesktopWindow final : public ShellWindow {
public:
    // Only stores its arguments: window_ and view_ stay null until build() has run on the GTK
    // thread.
    DesktopWindow(DesktopShell& shell, const WindowConfig& config) : shell_(shell), config_(config) {}

    // GTK thread.
    void build(WebKitWebContext* context);
    void load_page();
    void deliver_event(std::string_view event, const Json& payload);
    void evaluate(const std::string& script);
    void handle_call(BridgeCall call);
    // The pointer stays valid after the window has closed, since build() holds a reference of its
    // own, but the widget behind it is destroyed by then. Look at destroyed() before using it.
    GtkWindow* gtk_window() const { return window_; }
    std::uint64_t page_generation() const { return page_generation_; }
    bool destroyed() const { return destroyed_; }

    std::string label() const override { return std::string(config_.label); }
    void show() override;
    void hide() override;
    void minimize() override;
    void unminimize() override;
    void set_focus() override;
    void set_resizable(bool resizable) override;
    void set_size(LogicalSize size) override;
    void set_min_size(std::optional<LogicalSize> size) override;
    void set_max_size(std::optional<LogicalSize> size) override;
    void set_position(PhysicalPosition position) override;
    void set_always_on_top(bool on_top) override;
    bool is_visible() override;
    bool is_minimized() override;
    bool is_focused() override;
    std::optional<MonitorInfo> current_monitor() override;
    void emit(std::string_view event, const Json& payload) override;

private:
    // GTK-thread bodies of the requests and queries.
    void require_alive() const;
    void apply_geometry();
    bool focused_now();
    std::optional<MonitorInfo> monitor_now();
    void answer_builtin(const BridgeCall& call, const Responder& responder);
    void open_dialog_for_page(const Json& options, const Responder& responder);
    void start_dragging();
    void toggle_maximize();
    Responder responder_for(const BridgeCall& call);

    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
    static void on_active_changed(GObject*, GParamSpec*, gpointer self);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer self);
    static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
    static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);
    static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self);
    static void on_title_changed(GObject*, GParamSpec*, gpointer self);
    static gboolean on_drag_motion(GtkWidget*, GdkDragContext*, gint x, gint y, guint time, gpointer self);
    static void on_drag_leave(GtkWidget*, GdkDragContext*, guint time, gpointer self);
    static gboolean on_drag_drop(GtkWidget*, GdkDragContext*, gint x, gint y, guint time, gpointer self);
    static void on_drag_data(GtkWidget*, GdkDragContext*, gint x, gint y, GtkSelectionData*, guint info, guint time,
                             gpointer self);

    DesktopShell& shell_;
    WindowConfig config_;
    GtkWindow* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    // Kept beside GTK's own flag for toggle_maximize() and the page's is_resizable query. Whatever
    // changes one has to change the other, as build() and set_resizable() do.
    bool resizable_ = true;
    // The limits as last asked for, in logical pixels; empty means no limit. They are stored
    // because apply_geometry() sets both anew whenever one of them changes.
    std::optional<LogicalSize> min_size_;
    std::optional<LogicalSize> max_size_;
    // What the page now loaded listens for. deliver_event() asks it first, so an event without a
    // listener costs no script run.
    EventRegistrations registrations_;
    // Goes up with each page load. Responders remember the value at the time of their call and
    // compare it before they answer.
    std::uint64_t page_generation_ = 0;
    bool destroyed_ = false;
    // A drag of files over the page: whether it is inside, whether a drop
    // was asked for its data, and a leave that waits to see if a drop follows.
    bool drag_inside_ = false;
    // While this is set, the next drag data to arrive is the answer to our own request and not to
    // one made by the web view.
    bool drop_pending_ = false;
    bool leave_pending_ = false;
};

// ---- The shell --------------------------------------------------------------

class DesktopShell final : public Shell {
public:
    DesktopShell(DesktopHostOptions options, ShellHandlers handlers)
        : options_(std::move(options)), handlers_(std::move(handlers)) {}

    [[noreturn]] void run();

    // Runs `fn` on the GTK thread and hands back its result or failure.
    template <typename F>
    std::invoke_result_t<F&> call_on_gtk(F&& fn) {
        using Result = std::invoke_result_t<F&>;
        // Running directly is a must here and no mere shortcut: queueing and then waiting on the
        // GTK thread would block the very loop that has to run the item. It also lets the setup
        // hook use the shell before gtk_main() has started.
        if (on_loop_thread()) return fn();
        // The packaged task catches what `fn` throws and stores it in the future, so the failure
        // is thrown again in the calling thread. The shared_ptr is needed because std::function
        // wants a copyable callable and a packaged task can only be moved.
        auto task = std::make_shared<std::packaged_task<Result()>>(std::forward<F>(fn));
        std::future<Result> outcome = task->get_future();
        // The task lives only in the queued item: an item dropped unrun
        // breaks the promise instead of leaving the caller waiting.
        if (!post_to_gtk([task = std::move(task)] { (*task)(); })) throw Error("the desktop window has closed");
        try {
            // Blocks until the item has run, which is why callers may capture their locals by
            // reference. A caller must not hold a lock that the GTK thread may want,
            // windows_mutex_ included, or both would wait for each other.
            return outcome.get();
        } catch (const std::future_error&) {
            throw Error("the desktop window has closed");
        }
    }

    bool post_to_gtk(std::function<void()> work) {
        if (loop_ended_) return false;
        // GLib gets the work as a plain pointer and the source owns it from here on: the destroy
        // notify deletes it, whether the work ran or the source was dropped. The default priority,
        // above that of idle sources, keeps the work from waiting behind redraws, and items of
        // equal priority run in the order they were queued.
        auto* item = new std::function<void()>(std::move(work));
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                // An exception must not unwind through GLib's C frames, so it ends here as a log
                // line and the loop goes on. Work from call_on_gtk() has its exceptions caught by
                // the packaged task before this point.
                try {
                    (*static_cast<std::function<void()>*>(data))();
                } catch (...) {
                    std::fprintf(stderr, "tolvane: event loop: %s\n", current_error().text().c_str());
                }
                return G_SOURCE_REMOVE;
            },
            item, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
        return true;
    }

    // ---- Shell
    std::shared_ptr<ShellWindow> window(std::string_view label) override {
        std::lock_guard lock(windows_mutex_);
        for (auto& w : windows_) {
            // Closed windows stay in the list and are passed over here, so a caller gets null for
            // a closed window just as for an unknown label.
            if (w->label() == label && !w->destroyed()) return w;
        }
        return nullptr;
    }
    std::vector<std::shared_ptr<ShellWindow>> windows() override {
        std::lock_guard lock(windows_mutex_);
        // The copy lets callers go through the windows without holding the mutex. emit_all()
        // depends on this: each emit() waits for the GTK thread, which may itself be waiting for
        // the mutex in window().
        std::vector<std::shared_ptr<ShellWindow>> list;
        for (auto& w : windows_) {
            if (!w->destroyed()) list.push_back(w);
        }
        return list;
    }
    std::optional<MonitorInfo> primary_monitor() override {
        return call_on_gtk([] {
            GdkDisplay* display = gdk_display_get_default();
            // X11 need not have a primary monitor; the first one then takes its place. With no
            // monitor at all the pointer stays null and monitor_info() returns an empty result.
            GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
            if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
            return monitor_info(monitor);
        });
    }
    void emit_all(std::string_view event, const Json& payload) override {
        for (auto& w : windows()) w->emit(event, payload);
    }
    void register_shortcut(const std::string& shortcut) override {
        // An exception thrown by grab() comes back to the caller through call_on_gtk(), so the
        // caller learns that the shortcut was not taken.
        call_on_gtk([&] { key_grabs().grab(shortcut); });
    }
    void unregister_all_shortcuts() override {
        call_on_gtk([&] { key_grabs().release_all(); });
    }
    std::optional<std::string> open_dialog(const OpenDialogOptions& options) override {
        return call_on_gtk([&]() -> std::optional<std::string> {
            GtkFileChooserNative* chooser = make_chooser(options, main_gtk_window());
            // This runs a nested main loop until the user answers. The calling thread waits that
            // long, but the GTK thread goes on handling events and queued work, so other calls can
            // run in the middle of this one.
            const gint response = gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser));
            std::optional<std::string> chosen;
            if (response == GTK_RESPONSE_ACCEPT) {
                // A choice without a local path gives null here, and the caller sees it as it sees
                // a cancelled dialog: an empty result.
                if (gchar* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser))) {
                    chosen = file;
                    g_free(file);
                }
            }
            g_object_unref(chooser);
            return chosen;
        });
    }
    void post(std::function<void()> work) override { post_to_gtk(std::move(work)); }
    // gtk_thread_ is set by run(); until then it holds the id of no thread, and this is false
    // everywhere.
    bool on_loop_thread() const override { return std::this_thread::get_id() == gtk_thread_; }
    bool request_exit(int code) override {
        // The return value tells only whether the request was queued. The handler decides later,
        // on the GTK thread, whether the program really ends.
        return post_to_gtk([this, code] {
            RunEvent event;
            event.kind = RunEvent::Kind::exit_requested;
            event.exit_code = code;
            try {
                if (handlers_.on_run_event) handlers_.on_run_event(event);
            } catch (...) {
                std::fprintf(stderr, "tolvane: exit request: %s\n", current_error().text().c_str());
            }
            // A refusal leaves the loop and the exit code untouched, so a later request starts
            // afresh. A handler that throws without having set the flag does not stop the exit.
            if (event.exit_prevented) return;
            exit_code_ = code;
            // Set before the loop is asked to quit, so that from here on post_to_gtk() turns work
            // away instead of queueing it for a loop that is about to stop.
            loop_ended_ = true;
            gtk_main_quit();
        });
    }
    [[noreturn]] void exit_now(int code) override {
        // _exit() does not flush the stdio buffers, so output still waiting there would be lost.
        // It also skips static destructors and atexit handlers, which could pull objects from
        // under threads that are still running.
        std::fflush(stdout);
        std::fflush(stderr);
        ::_exit(code);
    }
    std::optional<std::filesystem::path> resource_dir() override { return executable_dir(); }

    // ---- For the windows (GTK thread)
    const DesktopHostOptions& options() const { return options_; }
    const ShellHandlers& handlers() const { return handlers_; }
    void window_event(DesktopWindow& window, WindowEvent& event) {
        try {
            // The event goes in by reference because the handler answers through it, for example
            // by setting close_prevented. After an exception the caller goes on with whatever the
            // handler had set by then.
            if (handlers_.on_window_event) handlers_.on_window_event(window, event);
        } catch (...) {
            std::fprintf(stderr, "tolvane: window event: %s\n", current_error().text().c_str());
        }
    }
    void window_destroyed() {
        // Hidden windows count too: the program goes on as long as one window has not been closed,
        // even if none can be seen. on_delete() marks its window as destroyed before it calls
        // this; otherwise the list would never be empty.
        if (windows().empty()) request_exit(0);
    }
    GtkWindow* main_gtk_window() {
        auto main = std::dynamic_pointer_cast<DesktopWindow>(window(kMainWindow));
        // Null once the main window has closed. A file dialog then opens without a parent.
        return main ? main->gtk_window() : nullptr;
    }
    void deliver_to_all(std::string_view event, const Json& payload) {
        // For the GTK thread only: unlike emit_all(), it goes straight to deliver_event(), neither
        // queueing nor waiting. The cast holds because windows_ contains nothing but DesktopWindow
        // objects.
        for (auto& w : windows()) static_cast<DesktopWindow&>(*w).deliver_event(event, payload);
    }
    void deliver_to(std::string_view label, std::string_view event, const Json& payload) {
        if (auto target = std::dynamic_pointer_cast<DesktopWindow>(window(label))) target->deliver_event(event, payload);
    }
    static GtkFileChooserNative* make_chooser(const OpenDialogOptions& options, GtkWindow* parent) {
        // An empty title is passed as null, which leaves the choice of title to GTK, and the
        // parent may be null as well. The caller owns the chooser and must release it with
        // g_object_unref() once it has been answered.
        GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
            options.title.empty() ? nullptr : options.title.c_str(), parent,
            options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
        gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), options.multiple ? TRUE : FALSE);
        gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
        return chooser;
    }

private:
    X11KeyGrabs& key_grabs() {
        // Made on first use. There is no lock, because both callers reach this through
        // call_on_gtk() and so stay on the GTK thread.
        if (!key_grabs_) {
            key_grabs_ = std::make_unique<X11KeyGrabs>([this](const std::string& shortcut, bool pressed) {
                ShortcutEvent event{shortcut, pressed ? ShortcutEvent::State::pressed : ShortcutEvent::State::released};
                try {
                    if (handlers_.on_shortcut) handlers_.on_shortcut(event);
                } catch (...) {
                    std::fprintf(stderr, "tolvane: shortcut: %s\n", current_error().text().c_str());
                }
            });
        }
        return *key_grabs_;
    }
    WebKitWebContext* make_web_context();
    static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self);

    DesktopHostOptions options_;
    ShellHandlers handlers_;
    std::thread::id gtk_thread_;
    std::atomic<bool> loop_ended_{false};
    // Written by request_exit() just before the loop ends and read by run() after it, both on the
    // GTK thread, so it needs no lock.
    int exit_code_ = 0;
    // Guards the list, not the windows in it. It is not recursive, so window() and windows() must
    // not be called while it is held.
    std::mutex windows_mutex_;
    // Filled by run(), with nothing ever taken out: GTK signal handlers, responders and queued
    // work hold plain pointers to these windows and may use them after a window has closed.
    std::vector<std::shared_ptr<DesktopWindow>> windows_;
    std::unique_ptr<X11KeyGrabs> key_grabs_;
};

// ---- DesktopWindow: building ------------------------------------------------

void DesktopWindow::build(WebKitWebContext* context) {
    window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    g_object_ref_sink(window_);  // the shell keeps every window for the whole run
    gtk_window_set_title(window_, std::string(config_.title).c_str());
    gtk_window_set_role(window_, std::string(config_.label).c_str());
    gtk_window_set_default_size(window_, config_.width, config_.height);
    gtk_window_set_decorated(window_, config_.decorated);
    gtk_window_set_keep_above(window_, config_.always_on_top);
    gtk_window_set_skip_taskbar_hint(window_, !config_.in_taskbar);
    gtk_window_set_skip_pager_hint(window_, !config_.in_taskbar);
    // A window that starts hidden does not ask for the focus when it is mapped later; set_focus()
    // has to request it.
    gtk_window_set_focus_on_map(window_, config_.shown);
    gtk_window_set_accept_focus(window_, TRUE);
    if (config_.centred) gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
    if (config_.transparent) {
        // The visual with an alpha channel must be chosen before the window is realized, as it
        // cannot change afterwards. Without such a visual the window keeps the default one. Making
        // it app-paintable stops GTK from drawing its own background over the transparent area.
        GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(window_));
        if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(GTK_WIDGET(window_), visual);
        gtk_widget_set_app_paintable(GTK_WIDGET(window_), TRUE);
    }
    min_size_ = config_.min_size;
    if (!config_.resizable) {
        // A window that cannot be resized keeps exactly its configured size.
        min_size_ = max_size_ = LogicalSize{static_cast<double>(config_.width), static_cast<double>(config_.height)};
    }
    resizable_ = config_.resizable;
    apply_geometry();
    gtk_window_set_resizable(window_, resizable_);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    const gchar* own_pages[] = {"tolvane://localhost/*", nullptr};
    // Adds a script that runs at document start, before the page's own scripts, so these find the
    // bridge in place. It goes into the top frame alone and only into addresses that match
    // own_pages; a frame inside the page does not get it. The script must be added before the page
    // loads.
    auto add_script = [&](const std::string& source) {
        WebKitUserScript* script =
            webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, own_pages, nullptr);
        webkit_user_content_manager_add_script(content, script);
        webkit_user_script_unref(script);
    };
    add_script(bridge_bootstrap_script(shell_.options().invoke_key));
    if (shell_.options().page_title_probe) add_script(page_title_probe_script());
    // The signal's detail has to be the very name registered below, as WebKit sends the messages
    // of each handler under its own detail. Connecting before registering leaves no moment in
    // which a message could arrive unheard.
    const std::string handler_signal = fmt::format("script-message-received::{}", kBridgeHandlerName);
    g_signal_connect(content, handler_signal.c_str(), G_CALLBACK(on_script_message), this);
    webkit_user_content_manager_register_script_message_handler(content, std::string(kBridgeHandlerName).c_str());

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    if (shell_.options().page_title_probe) webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);

    // Context and content manager can be given to a web view only while it is constructed, hence
    // g_object_new() with properties. The view takes references of its own, so ours to the
    // settings and the content manager are dropped right after.
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                                         "settings", settings, nullptr));
    g_object_unref(settings);
    g_object_unref(content);
    if (config_.transparent) {
        // The web view paints a background of its own, which would cover the transparent window
        // unless it is cleared as well.
        const GdkRGBA clear{0, 0, 0, 0};
        webkit_web_view_set_background_color(view_, &clear);
    }
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    gtk_widget_show(GTK_WIDGET(view_));

    // The handlers get `this` as a plain pointer, which holds because the shell never lets go of a
    // window. They are connected before load_page(), so the start of the first load already
    // reaches on_load_changed().
    g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
    g_signal_connect(window_, "notify::is-active", G_CALLBACK(on_active_changed), this);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(view_, "create", G_CALLBACK(on_create), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
    g_signal_connect(view_, "drag-motion", G_CALLBACK(on_drag_motion), this);
    g_signal_connect(view_, "drag-leave", G_CALLBACK(on_drag_leave), this);
    g_signal_connect(view_, "drag-drop", G_CALLBACK(on_drag_drop), this);
    g_signal_connect(view_, "drag-data-received", G_CALLBACK(on_drag_data), this);
    if (shell_.options().page_title_probe) g_signal_connect(view_, "notify::title", G_CALLBACK(on_title_changed), this);

    load_page();
    if (config_.shown) {
        gtk_widget_show(GTK_WIDGET(window_));
        gtk_window_present(window_);
    } else {
        // Realizing creates the GDK window without putting it on the screen. Queries that need
        // one, such as those for the monitor or the minimized state, then work before the window
        // is first shown.
        gtk_widget_realize(GTK_WIDGET(window_));
    }
}

void DesktopWindow::load_page() { webkit_web_view_load_uri(view_, page_uri(config_.page).c_str()); }

void DesktopWindow::apply_geometry() {
    // The minimum is the window's size request: a minimum given as a
    // geometry hint makes GTK size an unresizable window by its content's
    // natural size instead of the size asked for.
    if (min_size_) {
        gtk_widget_set_size_request(GTK_WIDGET(window_), to_app_pixels(min_size_->width),
                                    to_app_pixels(min_size_->height));
    } else {
        // A request of -1 by -1 takes back an earlier minimum; simply leaving the call out would
        // keep the old one in force.
        gtk_widget_set_size_request(GTK_WIDGET(window_), -1, -1);
    }
    GdkGeometry geometry{};
    int hints = 0;
    if (max_size_) {
        geometry.max_width = to_app_pixels(max_size_->width);
        geometry.max_height = to_app_pixels(max_size_->height);
        hints |= GDK_HINT_MAX_SIZE;
    }
    // Each call replaces all hints set before. With no maximum the hints are 0, which lifts an
    // earlier one.
    gtk_window_set_geometry_hints(window_, nullptr, &geometry, static_cast<GdkWindowHints>(hints));
}

void DesktopWindow::require_alive() const {
    // Has to run inside the queued work and not in the calling thread, because the window may
    // close between the call and its turn on the GTK thread. The error travels back through
    // call_on_gtk().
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
        // The server time can be asked for only through a GDK window; without one the call falls
        // back to GDK_CURRENT_TIME. Presenting also shows a hidden window and restores a minimized
        // one.
        const guint32 time = gdk_window ? gdk_x11_get_server_time(gdk_window) : GDK_CURRENT_TIME;
        gtk_window_present_with_time(window_, time);
    });
}

void DesktopWindow::set_resizable(bool resizable) {
    shell_.call_on_gtk([this, resizable] {
        require_alive();
        resizable_ = resizable;
        gtk_window_set_resizable(window_, resizable);
    });
}

void DesktopWindow::set_size(LogicalSize size) {
    shell_.call_on_gtk([this, size] {
        require_alive();
        // Written as a negated "greater than" so that NaN is refused too: every comparison with
        // NaN is false, and a test for `<= 0` would let it through.
        if (!(size.width > 0 && size.height > 0)) throw Error("a window size must be positive");
        gtk_window_resize(window_, to_app_pixels(size.width), to_app_pixels(size.height));
    });
}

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
        // gtk_window_move() takes application pixels. With scale 2, a physical x of 2881 becomes
        // 1440 and one of -1 becomes -1, as physical_to_app() rounds down on both sides of zero.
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

bool DesktopWindow::is_visible() {
    return shell_.call_on_gtk([this] {
        require_alive();
        // This is GTK's own flag, which minimizing does not clear: a minimized window still counts
        // as visible.
        return gtk_widget_get_visible(GTK_WIDGET(window_)) != FALSE;
    });
}

bool DesktopWindow::is_minimized() {
    return shell_.call_on_gtk([this] {
        require_alive();
        GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
        // A window that was never realized has no GDK window and so no state; it counts as not
        // minimized.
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
    if (!gdk_window || !gtk_widget_get_visible(GTK_WIDGET(window_))) return false;
    // The window manager's word (EWMH) is what the user sees; GTK's own
    // notion serves where the window manager does not publish it.
    GdkDisplay* display = gdk_window_get_display(gdk_window);
    Display* x11 = GDK_DISPLAY_XDISPLAY(display);
    // The front window belongs to another program as a rule and may vanish between two X requests.
    // Without the trap, the resulting X error would end this process. Both reads have to stay
    // between push and pop.
    gdk_x11_display_error_trap_push(display);
    const bool published = publishes_active_window(x11);
    const auto front = published ? read_front_window(x11) : std::nullopt;
    gdk_x11_display_error_trap_pop_ignored(display);
    // Tells two cases apart: a window manager that publishes no active window leaves GTK's view as
    // the only source, while one that publishes it but yields no readable window means "not
    // focused" below.
    if (!published) return gtk_window_is_active(window_) != FALSE;
    return front && front->window_id == GDK_WINDOW_XID(gdk_window);
}

std::optional<MonitorInfo> DesktopWindow::current_monitor() {
    return shell_.call_on_gtk([this] {
        require_alive();
        return monitor_now();
    });
}

std::optional<MonitorInfo> DesktopWindow::monitor_now() {
    // The monitor is found by way of the GDK window, so a hidden window is realized first. This
    // does not show it.
    if (!gtk_widget_get_realized(GTK_WIDGET(window_))) gtk_widget_realize(GTK_WIDGET(window_));
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
    if (!gdk_window) return std::nullopt;
    return monitor_info(gdk_display_get_monitor_at_window(gdk_window_get_display(gdk_window), gdk_window));
}

void DesktopWindow::emit(std::string_view event, const Json& payload) {
    shell_.call_on_gtk([&] {
        require_alive();
        // Returning without an error does not mean that the page has the event: deliver_event()
        // drops it if the page has no listener for it, and evaluate() only starts the script.
        deliver_event(event, payload);
    });
}

// ---- DesktopWindow: the page --------------------------------------------------

void DesktopWindow::deliver_event(std::string_view event, const Json& payload) {
    // The check for a destroyed window comes first here and in evaluate(), since queued work and
    // late answers can arrive after closing, when view_ may no longer be used.
    if (destroyed_ || !registrations_.wants(std::string(event))) return;
    evaluate(bridge_event_script(event, payload));
}

void DesktopWindow::evaluate(const std::string& script) {
    if (destroyed_) return;
    webkit_web_view_evaluate_javascript(
        view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer) {
            // The script's value is of no use, but the call has to be finished to collect either
            // the value or the error, and each must be released.
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
            if (value) g_object_unref(value);
            if (error) g_error_free(error);  // a page that went away meanwhile
        },
        nullptr);
}

Responder DesktopWindow::responder_for(const BridgeCall& call) {
    // Id and generation are copied because the responder may outlive the call it answers. The
    // plain pointers to shell and window hold because neither is freed while the program runs.
    const std::uint64_t generation = page_generation_;
    const std::int64_t id = call.id;
    DesktopShell* shell = &shell_;
    DesktopWindow* self = this;
    return Responder(call.command, [shell, self, generation, id](CommandAnswer answer) {
        // Answers of asynchronous commands come from other threads; a page
        // that loaded anew since the call does not get the old answer.
        shell->post_to_gtk([self, generation, id, answer = std::move(answer)] {
            // For example, a call made in generation 1 is answered after a reload has raised the
            // counter to 2: the two differ and the answer is dropped. Otherwise it could settle a
            // call of the new page that happens to have the same id. The check runs on the GTK
            // thread, where the counter is written, so it needs no lock.
            if (self->page_generation() != generation) return;
            self->evaluate(bridge_answer_script(id, answer));
        });
    });
}

void DesktopWindow::handle_call(BridgeCall call) {
    const char* uri = webkit_web_view_get_uri(view_);
    // The origin is taken from the web view and the window's configuration, not from the message,
    // so a page cannot claim to be another one. A view without an address counts as foreign.
    const CallOrigin origin{std::string(config_.label), uri && is_own_page_uri(uri)};
    Responder responder = responder_for(call);
    // The decision comes before any handler sees the call. It yields either a refusal, which goes
    // back to the page as its text, or the route: answered in this class or passed to the
    // application.
    const CallDecision decision = check_call(call.command, origin);
    if (decision.refusal) return responder.reject(*decision.refusal);
    if (decision.route == CallRoute::builtin) {
        try {
            answer_builtin(call, responder);
        } catch (...) {
            responder.reject(current_error().text());
        }
        return;
    }
    CommandCall command;
    command.name = call.command;
    command.args = std::move(call.args);
    command.window = std::string(config_.label);
    // A copy goes along with the command, which may answer later and from another thread. The
    // local responder stays here for the failures below.
    command.responder = responder;
    bool taken = false;
    try {
        // The handler returns true when it has taken the command, and then the answer is its
        // business. False, or no handler at all, leads to the "not found" rejection below.
        taken = shell_.handlers().on_command && shell_.handlers().on_command(command);
    } catch (...) {
        return responder.reject(current_error().text());
    }
    if (!taken) responder.reject(command_not_found_text(call.command));
}

void DesktopWindow::answer_builtin(const BridgeCall& call, const Responder& responder) {
    const std::string& name = call.command;
    const Json& args = call.args;
    // Reads a required text argument. A missing key or another type throws, and handle_call()
    // turns that into a rejection, so the branches below need no error paths of their own.
    auto text_arg = [&](const char* key) -> std::string {
        const auto it = args.find(key);
        if (it == args.end() || !it->is_string()) throw Error(fmt::format("{} needs the text `{}`", name, key));
        return it->get<std::string>();
    };
    // Window commands act on the calling window unless they name another.
    auto target = [&]() -> DesktopWindow& {
        const auto it = args.find("label");
        // A label that is missing or not a text means the calling window. One that names no open
        // window is an error and does not fall back to the caller.
        if (it == args.end() || !it->is_string()) return *this;
        auto other = std::dynamic_pointer_cast<DesktopWindow>(shell_.window(it->get<std::string>()));
        if (!other) throw Error(fmt::format("window {} not found", it->get<std::string>()));
        return *other;
    };

    if (name == "plugin:event|listen") {
        // The page gets the registration's id and must send it back to unlisten.
        return responder.resolve(Json(registrations_.listen(text_arg("event"))));
    }
    if (name == "plugin:event|unlisten") {
        const std::string event = text_arg("event");
        const auto id = args.find("id");
        // A missing or non-integer id removes nothing, and the call still resolves with null.
        if (id != args.end() && id->is_number_integer()) registrations_.unlisten(event, id->get<std::int64_t>());
        return responder.resolve(nullptr);
    }
    if (name == "plugin:event|emit") {
        const auto payload = args.find("payload");
        shell_.deliver_to_all(text_arg("event"), payload == args.end() ? Json(nullptr) : *payload);
        return responder.resolve(nullptr);
    }
    if (name == "plugin:event|emit_to") {
        const auto payload = args.find("payload");
        const auto target_label = args.find("target");
        std::string label;
        // The target may be a plain text or an object with a `label` text; both forms end up as
        // the same label.
        if (target_label != args.end() && target_label->is_string()) label = target_label->get<std::string>();
        if (target_label != args.end() && target_label->is_object() && target_label->contains("label") &&
            (*target_label)["label"].is_string()) {
            label = (*target_label)["label"].get<std::string>();
        }
        // If no open window has this label, nobody gets the event and the call resolves all the
        // same.
        shell_.deliver_to(label, text_arg("event"), payload == args.end() ? Json(nullptr) : *payload);
        return responder.resolve(nullptr);
    }
    if (name == "plugin:dialog|open") {
        const auto options = args.find("options");
        // Nothing is resolved here: the responder goes along with the dialog and answers once the
        // user has chosen.
        return open_dialog_for_page(options == args.end() ? Json::object() : *options, responder);
    }
    // This whole method runs on the GTK thread, so public queries such as this one run directly
    // inside call_on_gtk(), and the private fields and GTK calls further down may be used without
    // it.
    if (name == "plugin:window|is_visible") return responder.resolve(Json(target().is_visible()));
    if (name == "plugin:window|is_focused") return responder.resolve(Json(target().focused_now()));
    if (name == "plugin:window|is_minimized") return responder.resolve(Json(target().is_minimized()));
    if (name == "plugin:window|is_maximized") {
        return responder.resolve(Json(gtk_window_is_maximized(target().window_) != FALSE));
    }
    if (name == "plugin:window|is_resizable") return responder.resolve(Json(target().resizable_));
    if (name == "plugin:window|is_decorated") return responder.resolve(Json(target().config_.decorated));
    if (name == "plugin:window|title") {
        const gchar* title = gtk_window_get_title(target().window_);
        return responder.resolve(Json(std::string(title ? title : "")));
    }
    if (name == "plugin:window|scale_factor") {
        return responder.resolve(Json(gtk_widget_get_scale_factor(GTK_WIDGET(target().window_))));
    }
    if (name == "plugin:window|current_monitor") return responder.resolve(monitor_json(target().monitor_now()));
    if (name == "plugin:window|primary_monitor") return responder.resolve(monitor_json(shell_.primary_monitor()));
    if (name == "plugin:window|show") {
        target().show();
        return responder.resolve(nullptr);
    }
    if (name == "plugin:window|hide") {
        target().hide();
        return responder.resolve(nullptr);
    }
    if (name == "plugin:window|set_focus") {
        target().set_focus();
        return responder.resolve(nullptr);
    }
    if (name == "plugin:window|start_dragging") {
        target().start_dragging();
        return responder.resolve(nullptr);
    }
    if (name == "plugin:window|internal_toggle_maximize") {
        target().toggle_maximize();
        return responder.resolve(nullptr);
    }
    // Reached when check_call() routes a command here that has no branch above, so the page gets a
    // rejection and is not left waiting. A new built-in command needs both: the routing and a
    // branch.
    responder.reject(not_offered_text(name));
}

void DesktopWindow::open_dialog_for_page(const Json& options, const Responder& responder) {
    OpenDialogOptions chosen;
    // Options of the wrong type are passed over without an error and keep the defaults of
    // OpenDialogOptions.
    if (options.is_object()) {
        if (auto t = options.find("title"); t != options.end() && t->is_string()) chosen.title = t->get<std::string>();
        if (auto d = options.find("directory"); d != options.end() && d->is_boolean()) chosen.directory = d->get<bool>();
        if (auto m = options.find("multiple"); m != options.end() && m->is_boolean()) chosen.multiple = m->get<bool>();
    }
    GtkFileChooserNative* chooser = DesktopShell::make_chooser(chosen, window_);
    struct Pending {
        Responder responder;
        bool multiple;
    };
    // Handed to the signal handler as a plain pointer; the unique_ptr there takes it over and
    // frees it. This relies on the dialog sending one response, after which the handler releases
    // it.
    auto* pending = new Pending{responder, chosen.multiple};
    g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
                         std::unique_ptr<Pending> waiting(static_cast<Pending*>(data));
                         Json answer = nullptr;
                         if (response == GTK_RESPONSE_ACCEPT) {
                             GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
                             Json list = Json::array();
                             for (GSList* f = files; f; f = f->next) list.push_back(static_cast<const char*>(f->data));
                             g_slist_free_full(files, g_free);
                             // The shape of the answer follows what was asked, not how many files
                             // were picked: with `multiple` one file still comes as a list of one,
                             // without it as a bare text. A cancelled dialog gives null in both
                             // cases.
                             if (waiting->multiple) {
                                 answer = std::move(list);
                             } else if (!list.empty()) {
                                 answer = list.front();
                             }
                         }
                         waiting->responder.resolve(std::move(answer));
                         // Releases the reference that make_chooser() handed out. It was kept
                         // until now because the dialog is shown without waiting, and this method
                         // has long returned when the answer comes.
                         g_object_unref(dialog);
                     }),
                     pending);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

void DesktopWindow::start_dragging() {
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
    if (!gdk_window) return;
    GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(gdk_window));
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return;
    gint x = 0;
    gint y = 0;
    // The position is read in root-window coordinates, as gtk_window_begin_move_drag() expects
    // them. From there the window manager moves the window, with button 1 as the one held down.
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(window_, 1, x, y, gtk_get_current_event_time());
}

void DesktopWindow::toggle_maximize() {
    // Kept from maximizing because a window of fixed size has its minimum and maximum set to the
    // same value. The call from the page still resolves.
    if (!resizable_) return;
    if (gtk_window_is_maximized(window_)) {
        gtk_window_unmaximize(window_);
    } else {
        gtk_window_maximize(window_);
    }
}

// ---- DesktopWindow: signals ---------------------------------------------------

gboolean DesktopWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
    auto* window = static_cast<DesktopWindow*>(self);
    WindowEvent event;
    event.kind = WindowEvent::Kind::close_requested;
    window->shell_.window_event(*window, event);
    // TRUE marks the event as handled, so GTK does not destroy the window. It stays open and
    // destroyed_ stays false.
    if (event.close_prevented) return TRUE;
    // Must be set before window_destroyed(), which counts the windows still open, and before GTK
    // destroys the widgets, so that work queued earlier finds the mark and leaves them alone.
    window->destroyed_ = true;
    window->shell_.window_destroyed();
    return FALSE;  // GTK destroys the window
}

void DesktopWindow::on_active_changed(GObject*, GParamSpec*, gpointer self) {
    auto* window = static_cast<DesktopWindow*>(self);
    WindowEvent event;
    event.kind = WindowEvent::Kind::focus_changed;
    event.focused = gtk_window_is_active(window->window_) != FALSE;
    window->shell_.window_event(*window, event);
}

gboolean DesktopWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                         gpointer) {
    // Only these two kinds are navigation decisions, so the cast below would be wrong for others,
    // such as decisions about a response. FALSE leaves those to WebKit's own handling.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        return FALSE;
    }
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    // Both conditions are needed: one of our own pages may load in the present view, but may not
    // open in a new window.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri && is_own_page_uri(uri)) return FALSE;
    // Anywhere else, and any new window, is refused: only our pages get
    // the bridge, and nothing else is shown in these windows.
    std::fprintf(stderr, "tolvane: refused to open %s in a window\n", uri ? uri : "(no address)");
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

// Null tells WebKit that no view is provided, so a page's request for a new window opens nothing.
GtkWidget* DesktopWindow::on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

void DesktopWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    if (event != WEBKIT_LOAD_STARTED) return;
    auto* window = static_cast<DesktopWindow*>(self);
    // A new page: the old page's listeners and calls are gone with it.
    window->registrations_.clear();
    // The first load raises it from 0 to 1, and a reload or a restart after a crash raises it
    // again. Clearing the listeners in the same step keeps events and answers from reaching a page
    // that never asked for them.
    ++window->page_generation_;
}

void DesktopWindow::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                              gpointer self) {
    auto* window = static_cast<DesktopWindow*>(self);
    std::fprintf(stderr, "tolvane: the page of window %s stopped (%s); loading it again\n",
                 std::string(window->config_.label).c_str(),
                 reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "out of memory" : "it crashed");
    // The new load passes through on_load_changed(), which clears the listeners and the open calls
    // of the page that stopped; nothing has to be reset here.
    window->load_page();
}

void DesktopWindow::on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
    auto* window = static_cast<DesktopWindow*>(self);
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    // Null for a value that has no JSON form, such as undefined; such a message is ignored. The
    // text is ours to free, which happens as soon as it has been read.
    gchar* json = value ? jsc_value_to_json(value, 0) : nullptr;
    if (!json) return;
    std::optional<BridgeCall> call = read_bridge_message(json, window->shell_.options().invoke_key);
    g_free(json);
    // A message without the invoke key is dropped unanswered.
    if (call) window->handle_call(std::move(*call));
}

void DesktopWindow::on_title_changed(GObject*, GParamSpec*, gpointer self) {
    auto* window = static_cast<DesktopWindow*>(self);
    const gchar* title = webkit_web_view_get_title(window->view_);
    // An empty title is skipped, so the configured title stays up while a new page has not set its
    // own.
    if (title && *title) gtk_window_set_title(window->window_, title);
}

gboolean DesktopWindow::on_drag_motion(GtkWidget*, GdkDragContext* context, gint x, gint y, guint time,
                                       gpointer self) {
    if (!offers_files(context)) return FALSE;  // the page handles its own drags
    auto* window = static_cast<DesktopWindow*>(self);
    // A motion after a leave means the drag came back, so the queued leave must find nothing to
    // report.
    window->leave_pending_ = false;
    const Json position{{"x", x}, {"y", y}};
    if (!window->drag_inside_) {
        window->drag_inside_ = true;
        // The paths are empty here and for drag-over, because the files are asked for only when
        // they are dropped. The page learns of the drag and its position first, and of the names
        // with the drop.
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
    // Our handler runs before the web view's own. Stopping the signal keeps the view from handling
    // the end of a drag whose motions it never saw.
    g_signal_stop_emission_by_name(widget, "drag-leave");
    // GTK sends a leave before every drop as well: tell the page only when
    // no drop follows.
    window->leave_pending_ = true;
    // Waiting for the next turn of the loop is the whole point here, so call_on_gtk(), which would
    // run at once on this thread, cannot take its place. With a drop, on_drag_drop() clears the
    // flag first and this does nothing; without one, the flag still stands and the page is told.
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
    // The data comes later, through on_drag_data(), which drop_pending_ prepares for. Passing
    // data() is fine because the view covers a whole string literal: it ends in a null and lives
    // as long as the atom needs it.
    gtk_drag_get_data(widget, context, gdk_atom_intern_static_string(kUriListTarget.data()), time);
    return TRUE;
}

void DesktopWindow::on_drag_data(GtkWidget* widget, GdkDragContext* context, gint x, gint y,
                                 GtkSelectionData* selection, guint, guint time, gpointer self) {
    auto* window = static_cast<DesktopWindow*>(self);
    // Data that we did not ask for belongs to a request of the web view and passes on to it
    // untouched.
    if (!window->drop_pending_) return;
    g_signal_stop_emission_by_name(widget, "drag-data-received");
    window->drop_pending_ = false;
    window->drag_inside_ = false;
    Json paths = Json::array();
    for (auto& path : dropped_paths(selection)) paths.push_back(std::move(path));
    // Taken before the list is moved into the event, after which it could no longer be asked.
    const bool any = !paths.empty();
    window->deliver_event(kDragDrop, Json{{"paths", std::move(paths)}, {"position", {{"x", x}, {"y", y}}}});
    // Every drop accepted in on_drag_drop() has to be finished, or its source goes on waiting. It
    // counts as a success if at least one file was found; FALSE tells the source not to delete its
    // originals, as this is a copy.
    gtk_drag_finish(context, any, FALSE, time);
}

// ---- DesktopShell: pages and running ----------------------------------------------

void DesktopShell::on_scheme_request(WebKitURISchemeRequest* request, gpointer self) {
    auto* shell = static_cast<DesktopShell*>(self);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    std::optional<PageFile> file;
    if (auto path = asset_path_of(uri ? uri : "")) {
        try {
            // A failure to read the file is logged and leaves `file` empty, so it ends in the same
            // "not found" as an unknown path or a missing serve_file. Each request must be
            // finished one way or the other, or the page would wait for it.
            if (shell->options_.serve_file) file = shell->options_.serve_file(*path);
        } catch (...) {
            std::fprintf(stderr, "tolvane: serving %s: %s\n", path->c_str(), current_error().text().c_str());
        }
    }
    if (!file) {
        GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found: %s", uri ? uri : "");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    const gsize size = file->body.size();
    // Copies the body, so the response does not depend on `file`, which is gone when this function
    // returns while WebKit may still be reading.
    GBytes* bytes = g_bytes_new(file->body.data(), size);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
    // WebKit wants the bare type here: "text/html; charset=utf-8" becomes "text/html". Without a
    // semicolon find() returns npos and the whole text is kept. The full value goes into the
    // Content-Type header below.
    const std::string mime = file->media_type.substr(0, file->media_type.find(';'));
    webkit_uri_scheme_response_set_content_type(response, mime.c_str());
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", file->media_type.c_str());
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    // Lets a page be stored, but it must be checked again before it is reused, so a changed file
    // is not hidden by an old copy.
    soup_message_headers_append(headers, "Cache-Control", "no-cache");
    if (!file->content_security_policy.empty()) {
        soup_message_headers_append(headers, "Content-Security-Policy", file->content_security_policy.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

WebKitWebContext* DesktopShell::make_web_context() {
    // The pages' local storage (the theme) stays with the program's data;
    // without a data folder it lasts for this run only.
    WebKitWebsiteDataManager* data = nullptr;
    try {
        const std::filesystem::path base = data_dir() / "webview";
        const std::filesystem::path cache = std::filesystem::path(g_get_user_cache_dir()) / kAppIdentifier / "webview";
        data = webkit_website_data_manager_new("base-data-directory", base.c_str(), "base-cache-directory",
                                               cache.c_str(), nullptr);
    } catch (...) {
        data = webkit_website_data_manager_new_ephemeral();
    }
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
    // The context holds its own reference to the data manager. The scheme handler then gets
    // `this`, which stays valid because the shell is never deleted.
    g_object_unref(data);
    webkit_web_context_register_uri_scheme(context, std::string(kPageScheme).c_str(), &DesktopShell::on_scheme_request,
                                           this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    // Marks the scheme as secure, so that its pages count as a secure context, and then as one
    // that cross-origin requests may use. WebKit does neither for a custom scheme by itself.
    webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kPageScheme).c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(kPageScheme).c_str());
    return context;
}

void DesktopShell::run() {
    // Xlib is used from more than one thread (the GTK thread and the front
    // window reader): it must know before its first call.
    XInitThreads();
    // The host speaks X11; under Wayland it runs through XWayland.
    ::setenv("GDK_BACKEND", "x11", 1);
    // The environment variable above must be set before GTK starts, since GDK picks its backend
    // when it opens the display.
    g_set_prgname("tolvane");
    g_set_application_name("Tolvane");
    // Unlike gtk_init(), this returns when no display can be opened, which leaves room for a hint
    // to the user and an exit code of its own.
    if (!gtk_init_check(nullptr, nullptr)) {
        const char* display = std::getenv("DISPLAY");
        std::fprintf(stderr,
                     "error while building Tolvane: cannot open the X11 display %s\n"
                     "tolvane: run `tolvane --browser` to use Tolvane in your web browser\n",
                     display && *display ? display : "(DISPLAY is not set)");
        std::fflush(stderr);
        ::_exit(kDisplayUnavailableExitCode);
    }
    // Must come before the windows and the setup hook: with no thread recorded, call_on_gtk()
    // would queue their work and wait for a loop that has not started.
    gtk_thread_ = std::this_thread::get_id();
    gtk_window_set_default_icon_name(std::string(kAppIdentifier).c_str());

    WebKitWebContext* context = make_web_context();
    for (const WindowConfig* config : {&kMainConfig, &kAssistantConfig}) {
        auto window = std::make_shared<DesktopWindow>(*this, *config);
        // Built before it is listed, so a window found through window() or windows() already has
        // its GTK window and its web view.
        window->build(context);
        std::lock_guard lock(windows_mutex_);
        windows_.push_back(std::move(window));
    }
    set_front_window_source([this] {
        return call_on_gtk([]() -> std::optional<FrontWindow> {
            GdkDisplay* display = gdk_display_get_default();
            // As in focused_now(), the window being read may disappear meanwhile, and the trap
            // turns the X error into a result that can be ignored.
            gdk_x11_display_error_trap_push(display);
            auto front = read_front_window(GDK_DISPLAY_XDISPLAY(display));
            gdk_x11_display_error_trap_pop_ignored(display);
            return front;
        });
    });

    // The setup hook runs before the loop does, so no call or window event
    // can come before it.
    try {
        // Both windows exist by now, and calls made from this thread run at once. A call to the
        // windows from another thread would wait until gtk_main() runs, so the hook must not wait
        // for such a thread.
        if (handlers_.setup) handlers_.setup(*this);
    } catch (...) {
        std::fprintf(stderr, "Failed to setup app: %s\n", current_error().text().c_str());
        std::fflush(stderr);
        ::_exit(1);
    }
    // This goes the same way as closing the last window: the request is queued and the
    // application's handler can still refuse it.
    on_exit_signals([this] { request_exit(0); });
    gtk_main();
    // Covers a loop that ended without request_exit(), which sets the flag itself.
    loop_ended_ = true;
    exit_now(exit_code_);
}

}  // namespace

void run_desktop_host(DesktopHostOptions options, ShellHandlers handlers) {
    // Lives until the process ends: detached threads may still reach it.
    auto* shell = new DesktopShell(std::move(options), std::move(handlers));
    // The calling thread becomes the GTK thread and does not come back: run() ends the process.
    shell->run();
}

}  // namespace tolvane::platform
