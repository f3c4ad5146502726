// The desktop host's shell: the GTK thread and what reaches it from other
// threads, the services (shortcuts, dialog, exit), and the start.
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

#include "base/diagnostics.h"
#include "platform/folders.h"
#include "platform/linux/gtk_desktop.h"
#include "platform/linux/x11_front_window.h"
#include "platform/shell/exit_signals.h"
#include "platform/shell/process_paths.h"

namespace tolvane::platform::gtk {

// Runs the desktop program from start to exit. run prepares X11 and GTK, builds one window for
// each configuration below, calls the setup hook and enters gtk_main. Other threads reach the GTK
// thread through post_to_gtk, which only queues work, or call_on_gtk, which brings back a result.
// Leaving goes through request_exit, where a handler may prevent it. The window list is guarded by
// windows_mutex_, and closed windows stay in it, marked as destroyed.
const WindowConfig kMainConfig{
    .label = kMainWindow,
    .page = "/index.html",
    .title = "Tolvane",
    .size = {1360, 860},
    .min_size = LogicalSize{900, 600},
    .centred = true,
    .shown = true,
    .resizable = true,
    .decorated = true,
    .transparent = false,
    .always_on_top = false,
    .in_taskbar = true,
};
// Not resizable, so build replaces the missing minimum and sets the maximum too, both to
// kAssistantPillSize. As it starts hidden, build only realizes it.
const WindowConfig kAssistantConfig{
    .label = kAssistantWindow,
    .page = "/assistant.html",
    .title = "Tolvane Assistant",
    .size = kAssistantPillSize,
    .min_size = std::nullopt,
    .centred = false,
    .shown = false,
    .resizable = false,
    .decorated = false,
    .transparent = true,
    .always_on_top = true,
    .in_taskbar = false,
};

// Rounds to the nearest whole pixel, halves away from zero: 899.5 gives 900. No scale factor is
// applied, since GTK sizes are in application pixels.
int to_app_pixels(double logical) { return static_cast<int>(std::lround(logical)); }

// Physical pixels to GTK's application pixels (rounded down, also below 0).
int physical_to_app(int physical, int scale) {
    // Besides saving work at scale 1, this keeps a scale of 0 out of the division.
    if (scale <= 1) return physical;
    // Integer division cuts towards zero, so negative values need the detour. At scale 2, 5 gives
    // 2, and -5 gives -((5 + 1) / 2) = -3, where plain division would give -2.
    return physical >= 0 ? physical / scale : -((-physical + scale - 1) / scale);
}

// GDK reports application pixels and MonitorInfo holds physical ones: a width of 1920 at scale 2
// becomes 3840. Null gives nullopt, so callers can pass a GDK lookup straight in.
std::optional<MonitorInfo> monitor_info(GdkMonitor* monitor) {
    if (!monitor) return std::nullopt;
    GdkRectangle geometry{};
    gdk_monitor_get_geometry(monitor, &geometry);
    const int scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
    MonitorInfo info;
    info.x = geometry.x * scale;
    info.y = geometry.y * scale;
    // A negative width is raised to 0 first, as the cast to unsigned would turn it into a huge
    // number.
    info.width = static_cast<unsigned>(std::max(0, geometry.width) * scale);
    info.height = static_cast<unsigned>(std::max(0, geometry.height) * scale);
    info.scale_factor = scale;
    return info;
}

// ---- DesktopShell -------------------------------------------------------------

bool DesktopShell::post_to_gtk(std::function<void()> work) {
    // False tells the caller that the work was not queued. True means queued, not done.
    if (loop_ended_) return false;
    // GLib carries only a pointer, so the function goes on the heap. The destroy notify frees it
    // when the source is removed, whether or not it has run.
    auto* item = new std::function<void()>(std::move(work));
    // GLib lets any thread add an idle source. The default priority puts posted work level with
    // ordinary events; the usual idle priority would make it wait until the loop has nothing else
    // to do.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            report_failure("event loop", [&] { (*static_cast<std::function<void()>*>(data))(); });
            return G_SOURCE_REMOVE;
        },
        item, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    return true;
}

// A closed window's label gives null, like an unknown one. The shared pointer keeps the object
// alive after the lock is released, but the window may still close meanwhile, so its methods check
// again.
std::shared_ptr<ShellWindow> DesktopShell::window(std::string_view label) {
    std::lock_guard lock(windows_mutex_);
    for (auto& w : windows_) {
        if (w->label() == label && !w->destroyed()) return w;
    }
    return nullptr;
}

// Returns a copy, so that callers work without holding windows_mutex_. emit_all depends on this:
// emit goes through the GTK thread, which may itself want the lock in window_destroyed.
std::vector<std::shared_ptr<ShellWindow>> DesktopShell::windows() {
    std::lock_guard lock(windows_mutex_);
    std::vector<std::shared_ptr<ShellWindow>> list;
    for (auto& w : windows_) {
        if (!w->destroyed()) list.push_back(w);
    }
    return list;
}

std::optional<MonitorInfo> DesktopShell::primary_monitor() {
    return call_on_gtk([] {
        GdkDisplay* display = gdk_display_get_default();
        GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
        // X11 may have no primary monitor set; the first one then stands in. With no monitor at
        // all the result is nullopt.
        if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
        return monitor_info(monitor);
    });
}

void DesktopShell::emit_all(std::string_view event, const Json& payload) {
    for (auto& w : windows()) w->emit(event, payload);
}

// key_grabs creates its object on first use, so that too happens on the GTK thread. Capturing by
// reference relies on call_on_gtk returning only after the work is done.
void DesktopShell::register_shortcut(const std::string& shortcut) {
    call_on_gtk([&] { key_grabs().grab(shortcut); });
}

void DesktopShell::unregister_all_shortcuts() {
    call_on_gtk([&] { key_grabs().release_all(); });
}

// gtk_native_dialog_run spins a nested main loop, so windows and posted work carry on while the
// caller waits. Any response but accept gives nullopt.
std::optional<std::string> DesktopShell::open_dialog(const OpenDialogOptions& options) {
    return call_on_gtk([&]() -> std::optional<std::string> {
        GtkFileChooserNative* chooser = make_chooser(options, main_gtk_window());
        const gint response = gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser));
        std::optional<std::string> chosen;
        if (response == GTK_RESPONSE_ACCEPT) {
            if (gchar* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser))) {
                chosen = file;
                g_free(file);
            }
        }
        g_object_unref(chooser);
        return chosen;
    });
}

// The result says whether the request was queued, not whether the program will end; on_run_event
// decides that later on the GTK thread.
bool DesktopShell::request_exit(int code) {
    return post_to_gtk([this, code] {
        RunEvent event;
        event.kind = RunEvent::Kind::exit_requested;
        event.exit_code = code;
        report_failure("exit request", [&] {
            if (handlers_.on_run_event) handlers_.on_run_event(event);
        });
        // A handler that fails without having set this does not hold up the exit.
        if (event.exit_prevented) return;
        exit_code_ = code;
        // Set before quitting, so that post_to_gtk refuses new work while the loop winds down. run
        // reads exit_code_ once gtk_main has returned.
        loop_ended_ = true;
        gtk_main_quit();
    });
}

// _exit runs no destructors or exit handlers and flushes no streams, hence the flush by hand.
void DesktopShell::exit_now(int code) {
    std::fflush(stdout);  // the error stream is written line by line already
    ::_exit(code);
}

std::optional<std::filesystem::path> DesktopShell::resource_dir() { return executable_dir(); }

// The event is passed by reference because the handler answers in it: on_delete reads
// close_prevented after this call.
void DesktopShell::window_event(DesktopWindow& window, WindowEvent& event) {
    report_failure("window event", [&] {
        if (handlers_.on_window_event) handlers_.on_window_event(window, event);
    });
}

// on_delete must set destroyed_ before calling this, or the closing window would still be counted.
// A hidden window counts as open.
void DesktopShell::window_destroyed() {
    if (windows().empty()) request_exit(0);
}

// Null once the main window is closed; a dialog then opens without a parent.
GtkWindow* DesktopShell::main_gtk_window() {
    auto main = std::dynamic_pointer_cast<DesktopWindow>(window(kMainWindow));
    return main ? main->gtk_window() : nullptr;
}

// The caller owns the returned chooser and must unreference it.
GtkFileChooserNative* DesktopShell::make_chooser(const OpenDialogOptions& options, GtkWindow* parent) {
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
        options.title.empty() ? nullptr : options.title.c_str(), parent,
        options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), options.multiple ? TRUE : FALSE);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    return chooser;
}

X11KeyGrabs& DesktopShell::key_grabs() {
    if (!key_grabs_) {
        key_grabs_ = std::make_unique<X11KeyGrabs>([this](const std::string& shortcut, bool pressed) {
            ShortcutEvent event{shortcut, pressed ? ShortcutEvent::State::pressed : ShortcutEvent::State::released};
            report_failure("shortcut", [&] {
                if (handlers_.on_shortcut) handlers_.on_shortcut(event);
            });
        });
    }
    return *key_grabs_;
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
    // The context holds its own reference to the data manager.
    g_object_unref(data);
    register_page_scheme(context, options_);
    return context;
}

// The order matters: threading and GDK_BACKEND come before gtk_init_check, which opens the
// display, and the windows exist before the setup hook gets the shell. Each way out ends the
// process.
void DesktopShell::run() {
    // Xlib is used from more than one thread (the GTK thread and the front
    // window reader): it must know before its first call.
    XInitThreads();
    // The host speaks X11; under Wayland it runs through XWayland.
    ::setenv("GDK_BACKEND", "x11", 1);
    g_set_prgname("tolvane");
    g_set_application_name("Tolvane");
    // Unlike gtk_init, this returns on failure, which leaves room for the messages and an exit
    // code of our own.
    if (!gtk_init_check(nullptr, nullptr)) {
        const char* display = std::getenv("DISPLAY");
        diagnose_verbatim(fmt::format("error while building Tolvane: cannot open the X11 display {}",
                                      display && *display ? display : "(DISPLAY is not set)"));
        diagnose("run `tolvane --browser` to use Tolvane in your web browser");
        ::_exit(kDisplayUnavailableExitCode);
    }
    gtk_thread_ = std::this_thread::get_id();
    gtk_window_set_default_icon_name(std::string(kAppIdentifier).c_str());

    WebKitWebContext* context = make_web_context();
    for (const WindowConfig* config : {&kMainConfig, &kAssistantConfig}) {
        auto window = std::make_shared<DesktopWindow>(*this, *config);
        // Built before it joins the list, so another thread cannot find a half-built window. The
        // lock then covers the insertion alone.
        window->build(context);
        std::lock_guard lock(windows_mutex_);
        windows_.push_back(std::move(window));
    }
    set_front_window_source([this] {
        return call_on_gtk([]() -> std::optional<FrontWindow> {
            GdkDisplay* display = gdk_display_get_default();
            // A window can vanish while its properties are read. The trap absorbs the X error,
            // which GDK would otherwise treat as fatal.
            gdk_x11_display_error_trap_push(display);
            auto front = read_front_window(GDK_DISPLAY_XDISPLAY(display));
            gdk_x11_display_error_trap_pop_ignored(display);
            return front;
        });
    });

    // The setup hook runs before the loop does, so no call or window event
    // can come before it.
    try {
        if (handlers_.setup) handlers_.setup(*this);
    } catch (...) {
        diagnose_verbatim("Failed to setup app: " + current_error().text());
        ::_exit(1);
    }
    on_exit_signals([this] { request_exit(0); });
    gtk_main();
    // Covers a loop that ended by another way than request_exit.
    loop_ended_ = true;
    exit_now(exit_code_);
}

}  // namespace tolvane::platform::gtk

// The desktop module's entry (see run_desktop_host): the program hands over
// its options and handlers and the host runs until the process ends.
extern "C" [[noreturn]] __attribute__((visibility("default"))) void tolvane_run_desktop_host(
    tolvane::platform::DesktopHostOptions* options, tolvane::platform::ShellHandlers* handlers) {
    // run never returns (the process ends inside it), so the shell, owned
    // by this frame, outlives every thread that may reach it.
    tolvane::platform::gtk::DesktopShell shell(std::move(*options), std::move(*handlers));
    shell.run();
}
// With C linkage the symbol's name says nothing about its parameters, so this check is what
// catches a signature that no longer fits.
static_assert(std::is_same_v<decltype(&tolvane_run_desktop_host), tolvane::platform::DesktopModuleEntry>);
