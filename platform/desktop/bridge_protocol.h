#pragma once
// The desktop host's side of the page bridge. Before any script of one of
// our pages runs, the host defines
//   window.__TOLVANE_BRIDGE__ = { key: "<invoke key>" }
// and the page's shell adapter posts each call to the script message handler
// "tolvane" as { key, id, cmd, args }. The host answers by evaluating
//   window.__TOLVANE_BRIDGE__.answer(id, ok, value)
// and delivers an event by evaluating
//   window.__TOLVANE_BRIDGE__.event(name, payload)
// This file holds the texts and the message reading; it knows nothing of
// GTK or WebKit.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "base/json.h"
#include "platform/shell.h"

namespace tolvane::platform {

// The name of the script message handler the pages post to.
inline constexpr std::string_view kBridgeHandlerName = "tolvane";
// The host's own scheme; only its pages get the bridge.
inline constexpr std::string_view kPageScheme = "tolvane";
inline constexpr std::string_view kPageOrigin = "tolvane://localhost";

// The script that defines the bridge object with the invoke key.
std::string bridge_bootstrap_script(std::string_view invoke_key);

// The script that hands one answer to the page.
std::string bridge_answer_script(std::int64_t id, const CommandAnswer& answer);

// The script that hands one event to the page.
std::string bridge_event_script(std::string_view event, const Json& payload);

// For end-to-end tests: a script that keeps the page's title to a summary
// of what the page did with the answers it got, e.g.
//   "answered=3 failed=0 dialog=Set up Tolvane theme=dark view=372x72
//    policy=on calls=-1:acl,-2:acl,-3:missing,-5:ok(true)"
// (calls answered and failed as the page's own adapter received them, the
// label of the open dialog or "-", the applied theme, the size of the page
// once it has been laid out at that size, whether the page's content
// security policy refuses to make code from a string, and the outcomes of
// the probe's own calls: refused by the permission table, unknown, a call
// without the invoke key that must never be answered (-4), and an allowed
// one).
std::string page_title_probe_script();

// One call as the page posted it.
struct BridgeCall {
    std::int64_t id = 0;
    std::string command;
    Json args = Json::object();
};

// Reads a posted message (its JSON text). None when it is malformed or
// does not carry exactly the invoke key: such a message is dropped without
// an answer.
std::optional<BridgeCall> read_bridge_message(std::string_view json_text, std::string_view invoke_key);

// The page URI of an embedded asset path ("/index.html").
std::string page_uri(std::string_view asset_path);

// The asset path a URI of our scheme asks for ("/" is "/index.html"); none
// for a URI outside our origin.
std::optional<std::string> asset_path_of(std::string_view uri);

// True for URIs of our origin, the only place a page may navigate to.
bool is_own_page_uri(std::string_view uri);

// The event registrations of one page: which events it listens to, each
// registration with its own id. Cleared when the page loads anew.
class EventRegistrations {
public:
    std::int64_t listen(const std::string& event);
    void unlisten(const std::string& event, std::int64_t id);
    bool wants(const std::string& event) const;
    void clear();

private:
    std::int64_t next_id_ = 1;
    std::map<std::string, std::set<std::int64_t>, std::less<>> by_event_;
};

}  // namespace tolvane::platform
