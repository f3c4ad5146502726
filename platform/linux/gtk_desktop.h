#pragma once
// Inside the desktop host (GTK 3, WebKitGTK 4.1): the shell and its two
// windows. Only the gtk_*.cpp files include this. Everything that touches
// GTK, GDK, Xlib or WebKit runs on the GTK thread (the thread that runs
// run_desktop_host); the Shell and ShellWindow methods may be called from
// any thread and are carried over to it, waiting for the outcome.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <vector>

#include "base/error.h"
#include "platform/desktop/bridge_protocol.h"
#include "platform/desktop/desktop_host.h"
#include "platform/linux/x11_key_grab.h"

namespace tolvane::platform::gtk {

// One window as the application configuration has it; written with
// designated initializers, so each switch is named where it is set.
struct WindowConfig {
    std::string_view label;
    std::string_view page;
    std::string_view title;
    LogicalSize size{800, 600};
    std::optional<LogicalSize> min_size;
    bool centred = false;
    bool shown = true;
    bool resizable = true;
    bool decorated = true;
    bool transparent = false;
    bool always_on_top = false;
    bool in_taskbar = true;
};

extern const WindowConfig kMainConfig;
extern const WindowConfig kAssistantConfig;

// Logical sizes to GTK's application pixels.
int to_app_pixels(double logical);
// Physical pixels to GTK's application pixels (rounded down, also below 0).
int physical_to_app(int physical, int scale);
std::optional<MonitorInfo> monitor_info(GdkMonitor* monitor);

class DesktopShell;

class DesktopWindow final : public ShellWindow {
public:
    DesktopWindow(DesktopShell& shell, const WindowConfig& config) : shell_(shell), config_(config) {}

    // GTK thread.
    void build(WebKitWebContext* context);
    void load_page();
    void deliver_event(std::string_view event, const Json& payload);
    void evaluate(const std::string& script);
    void handle_call(BridgeCall call);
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

    // One of the shell's built-in calls: its name, and how the calling
    // window answers it.
    struct BuiltinCall {
        std::string_view name;
        void (DesktopWindow::*answer)(const Json& args, const Responder& responder);
    };
    // Every built-in call a page may make; nothing else is granted.
    static std::span<const BuiltinCall> builtin_calls();

private:
    // gtk_window.cpp: the window itself, on the GTK thread.
    void require_alive() const;
    void apply_geometry();
    bool focused_now();
    std::optional<MonitorInfo> monitor_now();
    void start_dragging();
    void toggle_maximize();
    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
    static void on_active_changed(GObject*, GParamSpec*, gpointer self);
    static void on_title_changed(GObject*, GParamSpec*, gpointer self);

    // gtk_page.cpp: its page, the bridge and the built-in commands.
    void connect_page_signals();
    void listen_call(const Json& args, const Responder& responder);
    void unlisten_call(const Json& args, const Responder& responder);
    void open_dialog_call(const Json& args, const Responder& responder);
    void is_visible_call(const Json& args, const Responder& responder);
    void start_dragging_call(const Json& args, const Responder& responder);
    void toggle_maximize_call(const Json& args, const Responder& responder);
    void open_dialog_for_page(const Json& options, const Responder& responder);
    Responder responder_for(const BridgeCall& call);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer self);
    static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
    static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);
    static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self);

    // gtk_drops.cpp: files dragged onto the page.
    void connect_drop_signals();
    static gboolean on_drag_motion(GtkWidget*, GdkDragContext*, gint x, gint y, guint time, gpointer self);
    static void on_drag_leave(GtkWidget*, GdkDragContext*, guint time, gpointer self);
    static gboolean on_drag_drop(GtkWidget*, GdkDragContext*, gint x, gint y, guint time, gpointer self);
    static void on_drag_data(GtkWidget*, GdkDragContext*, gint x, gint y, GtkSelectionData*, guint info, guint time,
                             gpointer self);

    DesktopShell& shell_;
    WindowConfig config_;
    GtkWindow* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    bool resizable_ = true;
    std::optional<LogicalSize> min_size_;
    std::optional<LogicalSize> max_size_;
    EventRegistrations registrations_;
    std::uint64_t page_generation_ = 0;
    // Set on the GTK thread, read by window lookups on any thread.
    std::atomic<bool> destroyed_{false};
    // A drag of files over the page: whether it is inside, whether a drop
    // was asked for its data, and a leave that waits to see if a drop follows.
    bool drag_inside_ = false;
    bool drop_pending_ = false;
    bool leave_pending_ = false;
};

class DesktopShell final : public Shell {
public:
    DesktopShell(DesktopHostOptions options, ShellHandlers handlers)
        : options_(std::move(options)), handlers_(std::move(handlers)) {}

    [[noreturn]] void run();

    // Runs `fn` on the GTK thread and hands back its result or failure.
    template <typename F>
    std::invoke_result_t<F&> call_on_gtk(F&& fn) {
        using Result = std::invoke_result_t<F&>;
        if (on_loop_thread()) return fn();
        auto task = std::make_shared<std::packaged_task<Result()>>(std::forward<F>(fn));
        std::future<Result> outcome = task->get_future();
        // The task lives only in the queued item: an item dropped unrun
        // breaks the promise instead of leaving the caller waiting.
        if (!post_to_gtk([task = std::move(task)] { (*task)(); })) throw Error("the desktop window has closed");
        try {
            return outcome.get();
        } catch (const std::future_error&) {
            throw Error("the desktop window has closed");
        }
    }

    // Queues `work` for the GTK thread, after what is queued already; false
    // once the loop has ended.
    bool post_to_gtk(std::function<void()> work);

    // ---- Shell
    std::shared_ptr<ShellWindow> window(std::string_view label) override;
    std::vector<std::shared_ptr<ShellWindow>> windows() override;
    std::optional<MonitorInfo> primary_monitor() override;
    void emit_all(std::string_view event, const Json& payload) override;
    void register_shortcut(const std::string& shortcut) override;
    void unregister_all_shortcuts() override;
    std::optional<std::string> open_dialog(const OpenDialogOptions& options) override;
    void post(std::function<void()> work) override { post_to_gtk(std::move(work)); }
    bool on_loop_thread() const override { return std::this_thread::get_id() == gtk_thread_; }
    bool request_exit(int code) override;
    [[noreturn]] void exit_now(int code) override;
    std::optional<std::filesystem::path> resource_dir() override;

    // ---- For the windows (GTK thread)
    const DesktopHostOptions& options() const { return options_; }
    const ShellHandlers& handlers() const { return handlers_; }
    void window_event(DesktopWindow& window, WindowEvent& event);
    void window_destroyed();
    GtkWindow* main_gtk_window();
    static GtkFileChooserNative* make_chooser(const OpenDialogOptions& options, GtkWindow* parent);

private:
    X11KeyGrabs& key_grabs();
    WebKitWebContext* make_web_context();

    DesktopHostOptions options_;
    ShellHandlers handlers_;
    std::thread::id gtk_thread_;
    std::atomic<bool> loop_ended_{false};
    int exit_code_ = 0;
    std::mutex windows_mutex_;
    std::vector<std::shared_ptr<DesktopWindow>> windows_;
    std::unique_ptr<X11KeyGrabs> key_grabs_;
};

// gtk_scheme.cpp: serves the pages of our scheme to the web views.
void register_page_scheme(WebKitWebContext* context, const DesktopHostOptions& options);

}  // namespace tolvane::platform::gtk
