// The desktop host's pages: the bridge between a page and the back end
// (calls checked against the permission table, answers and events by
// script), the shell's built-in commands, and where a page may go.
#include <memory>

#include <fmt/format.h>

#include "base/diagnostics.h"
#include "platform/desktop/shell_acl.h"
#include "platform/linux/gtk_desktop.h"

namespace tolvane::platform::gtk {

namespace {

std::string not_offered_text(std::string_view name) {
    return fmt::format("The desktop window doesn't offer {}", name);
}

}  // namespace

void DesktopWindow::connect_page_signals() {
    g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(view_, "create", G_CALLBACK(on_create), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
}

void DesktopWindow::deliver_event(std::string_view event, const Json& payload) {
    if (destroyed_ || !registrations_.wants(std::string(event))) return;
    evaluate(bridge_event_script(event, payload));
}

void DesktopWindow::evaluate(const std::string& script) {
    if (destroyed_) return;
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

Responder DesktopWindow::responder_for(const BridgeCall& call) {
    const std::uint64_t generation = page_generation_;
    const std::int64_t id = call.id;
    DesktopShell* shell = &shell_;
    DesktopWindow* self = this;
    return Responder(call.command, [shell, self, generation, id](CommandAnswer answer) {
        // Answers of asynchronous commands come from other threads; a page
        // that loaded anew since the call does not get the old answer.
        shell->post_to_gtk([self, generation, id, answer = std::move(answer)] {
            if (self->page_generation() != generation) return;
            self->evaluate(bridge_answer_script(id, answer));
        });
    });
}

void DesktopWindow::handle_call(BridgeCall call) {
    const char* uri = webkit_web_view_get_uri(view_);
    const CallOrigin origin{std::string(config_.label), uri && is_own_page_uri(uri)};
    Responder responder = responder_for(call);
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
    command.responder = responder;
    bool taken = false;
    try {
        taken = shell_.handlers().on_command && shell_.handlers().on_command(command);
    } catch (...) {
        return responder.reject(current_error().text());
    }
    if (!taken) responder.reject(command_not_found_text(call.command));
}

void DesktopWindow::answer_builtin(const BridgeCall& call, const Responder& responder) {
    const std::string& name = call.command;
    const Json& args = call.args;
    auto text_arg = [&](const char* key) -> std::string {
        const auto it = args.find(key);
        if (it == args.end() || !it->is_string()) throw Error(fmt::format("{} needs the text `{}`", name, key));
        return it->get<std::string>();
    };
    // Window commands act on the calling window unless they name another.
    auto target = [&]() -> DesktopWindow& {
        const auto it = args.find("label");
        if (it == args.end() || !it->is_string()) return *this;
        auto other = std::dynamic_pointer_cast<DesktopWindow>(shell_.window(it->get<std::string>()));
        if (!other) throw Error(fmt::format("window {} not found", it->get<std::string>()));
        return *other;
    };

    if (name == "plugin:event|listen") {
        return responder.resolve(Json(registrations_.listen(text_arg("event"))));
    }
    if (name == "plugin:event|unlisten") {
        const std::string event = text_arg("event");
        const auto id = args.find("id");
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
        if (target_label != args.end() && target_label->is_string()) label = target_label->get<std::string>();
        if (target_label != args.end() && target_label->is_object() && target_label->contains("label") &&
            (*target_label)["label"].is_string()) {
            label = (*target_label)["label"].get<std::string>();
        }
        shell_.deliver_to(label, text_arg("event"), payload == args.end() ? Json(nullptr) : *payload);
        return responder.resolve(nullptr);
    }
    if (name == "plugin:dialog|open") {
        const auto options = args.find("options");
        return open_dialog_for_page(options == args.end() ? Json::object() : *options, responder);
    }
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
    responder.reject(not_offered_text(name));
}

void DesktopWindow::open_dialog_for_page(const Json& options, const Responder& responder) {
    OpenDialogOptions chosen;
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
    auto* pending = new Pending{responder, chosen.multiple};
    g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
                         std::unique_ptr<Pending> waiting(static_cast<Pending*>(data));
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
                         g_object_unref(dialog);
                     }),
                     pending);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

// ---- Signals of the page ------------------------------------------------------------

gboolean DesktopWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                         gpointer) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        return FALSE;
    }
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri && is_own_page_uri(uri)) return FALSE;
    // Anywhere else, and any new window, is refused: only our pages get
    // the bridge, and nothing else is shown in these windows.
    diagnose("refused to open {} in a window", uri ? uri : "(no address)");
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

GtkWidget* DesktopWindow::on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

void DesktopWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    if (event != WEBKIT_LOAD_STARTED) return;
    auto* window = static_cast<DesktopWindow*>(self);
    // A new page: the old page's listeners and calls are gone with it.
    window->registrations_.clear();
    ++window->page_generation_;
}

void DesktopWindow::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                              gpointer self) {
    auto* window = static_cast<DesktopWindow*>(self);
    diagnose("the page of window {} stopped ({}); loading it again", window->config_.label,
             reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "out of memory" : "it crashed");
    window->load_page();
}

void DesktopWindow::on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
    auto* window = static_cast<DesktopWindow*>(self);
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    gchar* json = value ? jsc_value_to_json(value, 0) : nullptr;
    if (!json) return;
    std::optional<BridgeCall> call = read_bridge_message(json, window->shell_.options().invoke_key);
    g_free(json);
    // A message without the invoke key is dropped unanswered.
    if (call) window->handle_call(std::move(*call));
}

}  // namespace tolvane::platform::gtk
