#include "platform/desktop/bridge_protocol.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/text.h"

namespace tolvane::platform {

namespace {

// JavaScript's exactly representable integers, the only ids a page makes.
constexpr std::int64_t kMaxSafeInteger = (std::int64_t{1} << 53) - 1;

}  // namespace

std::string bridge_bootstrap_script(std::string_view invoke_key) {
    // The object itself cannot be replaced by page code; the adapter adds
    // its answer and event functions to it.
    return fmt::format(
        "Object.defineProperty(window,\"__TOLVANE_BRIDGE__\",{{value:{{key:{}}},writable:false,configurable:false}});",
        json_compact(Json(std::string(invoke_key))));
}

std::string bridge_answer_script(std::int64_t id, const CommandAnswer& answer) {
    const std::string value = answer.ok ? *answer.text() : json_compact(Json(answer.error));
    return fmt::format(
        "(function(b){{if(b&&typeof b.answer===\"function\")b.answer({},{},{});}})(window.__TOLVANE_BRIDGE__);", id,
        answer.ok ? "true" : "false", value);
}

std::string bridge_event_script(std::string_view event, const Json& payload) {
    return fmt::format(
        "(function(b){{if(b&&typeof b.event===\"function\")b.event({},{});}})(window.__TOLVANE_BRIDGE__);",
        json_compact(Json(std::string(event))), json_compact(payload));
}

std::string page_title_probe_script() {
    // The adapter installs its answer function on the bridge object; the
    // probe sits between, counting what reaches the adapter. It also makes
    // a few calls of its own with negative ids (the adapter's are positive),
    // which it keeps to itself: two the permission table refuses, one of a
    // command that does not exist, one without the invoke key (never
    // answered) and one that is allowed. Only the body and the root
    // element's attributes are watched, so setting the title never wakes
    // the observer again.
    return R"JS((function () {
  var bridge = window.__TOLVANE_BRIDGE__;
  if (!bridge) return;
  var handler = null, answered = 0, failed = 0, policy = "?";
  var own = [
    { id: -1, cmd: "plugin:window|set_size", args: { width: 10, height: 10 } },
    { id: -2, cmd: "plugin:global-shortcut|register", args: { shortcut: "Control+K" } },
    { id: -3, cmd: "no_such_command", args: {} },
    { id: -4, cmd: "app_info", args: {}, key: "not the key" },
    { id: -5, cmd: "plugin:window|is_visible", args: {} }
  ];
  var outcomes = {};
  function outcome(call, ok, value) {
    if (ok) return "ok(" + JSON.stringify(value) + ")";
    if (value === "Command " + call.cmd + " not allowed by ACL") return "acl";
    if (value === "Command " + call.cmd + " not found") return "missing";
    return "error(" + value + ")";
  }
  function report() {
    var root = document.documentElement;
    if (!root || !document.body) return;
    var dialog = document.querySelector('[role="dialog"][aria-label]');
    var calls = own.filter(function (c) { return c.id in outcomes; })
      .map(function (c) { return c.id + ":" + outcomes[c.id]; }).join(",");
    var text = "answered=" + answered + " failed=" + failed +
      " dialog=" + (dialog ? dialog.getAttribute("aria-label") : "-") +
      " theme=" + (root.getAttribute("data-theme") || "-") +
      " view=" + window.innerWidth + "x" + window.innerHeight + " policy=" + policy +
      " calls=" + (calls || "-");
    if (document.title !== text) document.title = text;
  }
  function answer(id, ok, value) {
    if (id < 0) {
      for (var i = 0; i < own.length; i++) {
        if (own[i].id === id) outcomes[id] = outcome(own[i], ok, value);
      }
    } else if (handler) {
      handler(id, ok, value);
      if (ok) answered++; else failed++;
    }
    report();
  }
  Object.defineProperty(bridge, "answer", {
    configurable: true,
    enumerable: true,
    get: function () { return answer; },
    set: function (fn) { handler = fn; }
  });
  window.addEventListener("resize", function () {
    requestAnimationFrame(report);
  });
  document.addEventListener("DOMContentLoaded", function () {
    // The page's policy allows scripts from its own origin only: a string
    // made into code must be refused.
    try {
      new Function("return 1")();
      policy = "off";
    } catch (e) {
      policy = "on";
    }
    report();
    var observer = new MutationObserver(report);
    observer.observe(document.body, { subtree: true, childList: true, attributes: true });
    observer.observe(document.documentElement, { attributes: true });
    var post = window.webkit.messageHandlers.tolvane;
    own.forEach(function (c) {
      post.postMessage({ key: c.key || bridge.key, id: c.id, cmd: c.cmd, args: c.args });
    });
  });
})();)JS";
}

std::optional<BridgeCall> read_bridge_message(std::string_view json_text, std::string_view invoke_key) {
    Json message;
    try {
        message = parse_json_strict(json_text);
    } catch (...) {
        return std::nullopt;
    }
    if (!message.is_object()) return std::nullopt;
    const auto key = message.find("key");
    if (key == message.end() || !key->is_string() || !secrets_equal(key->get_ref<const std::string&>(), invoke_key)) {
        return std::nullopt;
    }
    const auto id = message.find("id");
    const auto cmd = message.find("cmd");
    if (id == message.end() || !id->is_number_integer() || cmd == message.end() || !cmd->is_string()) {
        return std::nullopt;
    }
    BridgeCall call;
    if (id->is_number_unsigned()) {
        const auto value = id->get<std::uint64_t>();
        if (value > static_cast<std::uint64_t>(kMaxSafeInteger)) return std::nullopt;
        call.id = static_cast<std::int64_t>(value);
    } else {
        call.id = id->get<std::int64_t>();
        if (call.id < -kMaxSafeInteger) return std::nullopt;
    }
    call.command = cmd->get<std::string>();
    if (call.command.empty()) return std::nullopt;
    const auto args = message.find("args");
    if (args != message.end() && !args->is_null()) call.args = *args;
    return call;
}

std::string page_uri(std::string_view asset_path) { return fmt::format("{}{}", kPageOrigin, asset_path); }

std::optional<std::string> asset_path_of(std::string_view uri) {
    if (!is_own_page_uri(uri)) return std::nullopt;
    std::string_view path = uri.substr(kPageOrigin.size());
    // The query and fragment are not part of the file's name.
    if (const auto cut = path.find_first_of("?#"); cut != std::string_view::npos) path = path.substr(0, cut);
    if (path.empty() || path == "/") return std::string("/index.html");
    return std::string(path);
}

bool is_own_page_uri(std::string_view uri) {
    if (!uri.starts_with(kPageOrigin)) return false;
    const std::string_view rest = uri.substr(kPageOrigin.size());
    // "tolvane://localhost.evil" or "tolvane://localhost:8080" is another origin.
    return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

std::int64_t EventRegistrations::listen(const std::string& event) {
    const std::int64_t id = next_id_++;
    by_event_[event].insert(id);
    return id;
}

void EventRegistrations::unlisten(const std::string& event, std::int64_t id) {
    const auto it = by_event_.find(event);
    if (it == by_event_.end()) return;
    it->second.erase(id);
    if (it->second.empty()) by_event_.erase(it);
}

bool EventRegistrations::wants(const std::string& event) const { return by_event_.contains(event); }

void EventRegistrations::clear() { by_event_.clear(); }

}  // namespace tolvane::platform
