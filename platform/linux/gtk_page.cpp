// The desktop host's pages: the bridge between a page and the back end
// (calls checked against the permission table, answers and events by
// script), the shell's built-in commands, and where a page may go.
#include <memory>
#include <span>
#include <vector>

#include <fmt/format.h>

#include "base/diagnostics.h"
#include "platform/linux/gtk_desktop.h"
#include "platform/shell/builtin_calls.h"

namespace tolvane::platform::gtk {

namespace {

// Carries traffic between a window's page and the back end. A script message enters at
// on_script_message, is parsed and goes to handle_call, which checks it and passes it to a
// built-in member function or to the shell's command handler; the answer returns through a
// Responder as a script run in the page. Events take the shorter way from deliver_event to
// evaluate. registrations_ and page_generation_ tie listeners and answers to one load of the page,
// so both change when a load starts. The other signal handlers refuse foreign addresses and reload
// a page whose process has ended.
std::string text_arg(const Json& args, std::string_view call, const char* key) {
    const auto it = args.find(key);
    if (it == args.end() || !it->is_string()) throw Error(fmt::format("{} needs the text `{}`", call, key));
    return it->get<std::string>();
}

}  // namespace

// The shell's built-in calls the pages use (see web/src/shared/shell/desktop.ts),
// each acting on the calling window; the permission check grants exactly these.
std::span<const DesktopWindow::BuiltinCall> DesktopWindow::builtin_calls() {
    // A call added here also shows up in desktop_builtin_names, which reads this table. The array
    // is static because the returned span only points at it.
    static constexpr BuiltinCall kCalls[] = {
        {"plugin:event|listen", &DesktopWindow::listen_call},
        {"plugin:event|unlisten", &DesktopWindow::unlisten_call},
        {"plugin:dialog|open", &DesktopWindow::open_dialog_call},
        {"plugin:window|is_visible", &DesktopWindow::is_visible_call},
        {"plugin:window|start_dragging", &DesktopWindow::start_dragging_call},
        {"plugin:window|internal_toggle_maximize", &DesktopWindow::toggle_maximize_call},
    };
    return kCalls;
}

// build calls this before the first load_page, so that the first load already passes through
// on_load_changed. The handlers that use their last argument get `this` in it, so the window
// object must live as long as the view can emit signals.
void DesktopWindow::connect_page_signals() {
    g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(view_, "create", G_CALLBACK(on_create), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
}

// Drops an event the page has not registered for, which saves a script run. emit brings other
// threads here through call_on_gtk, so registrations_ is read on the thread whose signal handlers
// change it.
void DesktopWindow::deliver_event(std::string_view event, const Json& payload) {
    if (destroyed_ || !registrations_.wants(std::string(event))) return;
    evaluate(bridge_event_script(event, payload));
}

// Starts the script and returns at once; the script's own result is thrown away. An answer posted
// before the window closed but run afterwards ends at the destroyed_ check, as the view must not
// be used then.
void DesktopWindow::evaluate(const std::string& script) {
    if (destroyed_) return;
    // The null world name runs the script in the page's main script world, where the page's own
    // code can see its effects.
    webkit_web_view_evaluate_javascript(
        view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer) {
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
            if (value) g_object_unref(value);
            if (error) g_error_free(error);  // a page that went away meanwhile
        },
        nullptr);
}

// Binds the call's id and the present page generation into the answer function. A call made in
// generation 3 and answered when page_generation_ is 4 is discarded. The comparison runs on the
// GTK thread and not where the answer is given, so a load that starts in between is noticed too.
Responder DesktopWindow::responder_for(const BridgeCall& call) {
    const std::uint64_t generation = page_generation_;
    const std::int64_t id = call.id;
    DesktopShell* shell = &shell_;
    DesktopWindow* self = this;
    // Shell and window are captured as plain pointers, so both must outlive each call still
    // waiting for its answer. The result of post_to_gtk is ignored: once the loop has ended, the
    // answer is dropped.
    return Responder(call.command, [shell, self, generation, id](CommandAnswer answer) {
        // Answers of asynchronous commands come from other threads; a page
        // that loaded anew since the call does not get the old answer.
        shell->post_to_gtk([self, generation, id, answer = std::move(answer)] {
            if (self->page_generation() != generation) return;
            self->evaluate(bridge_answer_script(id, answer));
        });
    });
}

// Each path ends in a rejection or hands the responder on to whoever answers. The responder is
// made before the check so that a refusal reaches the page as well.
void DesktopWindow::handle_call(BridgeCall call) {
    const char* uri = webkit_web_view_get_uri(view_);
    // The origin is judged by the view's current address; a null address counts as not our own.
    const CallOrigin origin{std::string(config_.label), uri && is_own_page_uri(uri)};
    Responder responder = responder_for(call);
    const auto builtins = builtin_calls();
    // The decision's entry is an index into the very span passed here, which is why builtins is
    // kept and indexed again below.
    const CallDecision decision = check_call(call.command, origin, builtins);
    if (decision.refusal) return responder.reject(*decision.refusal);
    if (decision.route == CallRoute::builtin) {
        // This runs inside a GTK signal callback, through which no C++ exception may pass. An
        // Error from text_arg thus becomes a rejection.
        try {
            (this->*builtins[*decision.entry].answer)(call.args, responder);
        } catch (...) {
            responder.reject(current_error().text());
        }
        return;
    }
    // The responder is copied into the command, not moved, because it is still needed here to
    // reject when the handler throws or declines.
    CommandCall command;
    command.name = call.command;
    command.args = std::move(call.args);
    command.window = std::string(config_.label);
    command.responder = responder;
    bool taken = false;
    try {
        // A handler that is not set counts as not taken, so the page gets the command-not-found
        // text instead of waiting.
        taken = shell_.handlers().on_command && shell_.handlers().on_command(command);
    } catch (...) {
        return responder.reject(current_error().text());
    }
    if (!taken) responder.reject(command_not_found_text(call.command));
}

// Registers first and answers afterwards; the answer is posted to the loop, so the registration
// already stands when the page hears of it.
void DesktopWindow::listen_call(const Json& args, const Responder& responder) {
    responder.resolve(Json(registrations_.listen(text_arg(args, "plugin:event|listen", "event"))));
}

// A missing or non-integer `id` removes nothing and is still answered with null, while a missing
// or non-text `event` is rejected.
void DesktopWindow::unlisten_call(const Json& args, const Responder& responder) {
    const std::string event = text_arg(args, "plugin:event|unlisten", "event");
    const auto id = args.find("id");
    if (id != args.end() && id->is_number_integer()) registrations_.unlisten(event, id->get<std::int64_t>());
    responder.resolve(nullptr);
}

void DesktopWindow::open_dialog_call(const Json& args, const Responder& responder) {
    const auto options = args.find("options");
    open_dialog_for_page(options == args.end() ? Json::object() : *options, responder);
}

void DesktopWindow::is_visible_call(const Json&, const Responder& responder) { responder.resolve(Json(is_visible())); }

// Resolves whether or not a drag began, since start_dragging can give up without telling.
void DesktopWindow::start_dragging_call(const Json&, const Responder& responder) {
    start_dragging();
    responder.resolve(nullptr);
}

void DesktopWindow::toggle_maximize_call(const Json&, const Responder& responder) {
    toggle_maximize();
    responder.resolve(nullptr);
}

// Shows the chooser and returns without blocking; the response handler answers the page later.
// Options of the wrong type are ignored, not rejected: {"multiple": "yes"} leaves multiple at its
// default.
void DesktopWindow::open_dialog_for_page(const Json& options, const Responder& responder) {
    OpenDialogOptions chosen;
    if (options.is_object()) {
        if (auto t = options.find("title"); t != options.end() && t->is_string()) chosen.title = t->get<std::string>();
        if (auto d = options.find("directory"); d != options.end() && d->is_boolean())
            chosen.directory = d->get<bool>();
        if (auto m = options.find("multiple"); m != options.end() && m->is_boolean()) chosen.multiple = m->get<bool>();
    }
    GtkFileChooserNative* chooser = DesktopShell::make_chooser(chosen, window_);
    struct Pending {
        Responder responder;
        bool multiple;
    };
    // The response handler takes ownership of this through `waiting`, so it must run only once for
    // each chooser.
    auto* pending = new Pending{responder, chosen.multiple};
    g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
                         std::unique_ptr<Pending> waiting(static_cast<Pending*>(data));
                         // Null stands for a dialog that was cancelled. With multiple set, one
                         // chosen file still comes as an array, ["/a"]; otherwise it is the plain
                         // text "/a".
                         Json answer = nullptr;
                         if (response == GTK_RESPONSE_ACCEPT) {
                             GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
                             Json list = Json::array();
                             for (GSList* f = files; f; f = f->next) list.push_back(static_cast<const char*>(f->data));
                             g_slist_free_full(files, g_free);
                             if (waiting->multiple) {
                                 answer = std::move(list);
                             } else if (!list.empty()) {
                                 answer = list.front();
                             }
                         }
                         waiting->responder.resolve(std::move(answer));
                         // Releases the reference that make_chooser handed over, which keeps the
                         // chooser alive until the user has answered.
                         g_object_unref(dialog);
                     }),
                     pending);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

// ---- Signals of the page ------------------------------------------------------------

gboolean DesktopWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                         gpointer) {
    // Other decisions, such as those about responses, are left to WebKit: FALSE means not handled
    // here, so its default applies.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        return FALSE;
    }
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    // A null address fails this test and is refused like a foreign one.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri && is_own_page_uri(uri)) return FALSE;
    // Anywhere else, and any new window, is refused: only our pages get
    // the bridge, and nothing else is shown in these windows.
    diagnose("refused to open {} in a window", uri ? uri : "(no address)");
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

// Null tells WebKit that no view is provided, so a request for a new window comes to nothing here
// too.
GtkWidget* DesktopWindow::on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

void DesktopWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    // One load reports several stages. Counting more than the first would make calls from early in
    // the load look stale.
    if (event != WEBKIT_LOAD_STARTED) return;
    auto* window = static_cast<DesktopWindow*>(self);
    // A new page: the old page's listeners and calls are gone with it.
    window->registrations_.clear();
    // Without this step, answers still pending for the old page would pass the comparison in
    // responder_for.
    ++window->page_generation_;
}

// Any reason but the memory limit is reported as a crash. The new load passes through
// on_load_changed, which ends the old listeners and calls.
void DesktopWindow::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self) {
    auto* window = static_cast<DesktopWindow*>(self);
    diagnose("the page of window {} stopped ({}); loading it again", window->config_.label,
             reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "out of memory" : "it crashed");
    window->load_page();
}

void DesktopWindow::on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
    auto* window = static_cast<DesktopWindow*>(self);
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    // A value that yields no JSON text is dropped. The text is newly allocated and must be freed
    // here.
    gchar* json = value ? jsc_value_to_json(value, 0) : nullptr;
    if (!json) return;
    std::optional<BridgeCall> call = read_bridge_message(json, window->shell_.options().invoke_key);
    g_free(json);
    // A message without the invoke key is dropped unanswered.
    if (call) window->handle_call(std::move(*call));
}

}  // namespace tolvane::platform::gtk

namespace tolvane::platform {

// Reads the table that handle_call dispatches from, so the list cannot drift from what is
// answered.
std::vector<std::string> desktop_builtin_names() {
    std::vector<std::string> names;
    for (const auto& call : gtk::DesktopWindow::builtin_calls()) names.emplace_back(call.name);
    return names;
}

}  // namespace tolvane::platform
