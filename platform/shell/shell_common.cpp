// Parts of the shell interface shared by both hosts.
#include <atomic>
#include <mutex>

#include <fmt/format.h>

#include "base/error.h"
#include "platform/shell.h"

namespace tolvane::platform {

// Shared by all copies of a Responder. The once flag lets the first answer through and ignores
// later ones, whichever thread they come from.
struct Responder::State {
    std::string command;
    Deliver deliver;
    std::once_flag once;
    std::atomic<bool> done{false};

    void answer(CommandAnswer answer) {
        std::call_once(once, [&] {
            done = true;
            if (deliver) deliver(std::move(answer));
        });
    }

    // Runs when the last copy goes, so a command that drops its responder still gets a failure
    // delivered to its caller.
    ~State() {
        if (!done) {
            answer(CommandAnswer::failure(fmt::format("command {} ended without an answer", command)));
        }
    }
};

Responder::Responder(std::string command, Deliver deliver) : state_(std::make_shared<State>()) {
    state_->command = std::move(command);
    state_->deliver = std::move(deliver);
}

void Responder::answer(CommandAnswer answer) const {
    if (state_) state_->answer(std::move(answer));
}

// A responder without state, such as one moved from, counts as answered.
bool Responder::answered() const { return !state_ || state_->done; }

// Throws Error when no window has this label, so nothing is emitted.
void Shell::emit_to(std::string_view label, std::string_view event, const Json& payload) {
    auto target = window(label);
    if (!target) throw Error(fmt::format("window {} not found", label));
    target->emit(event, payload);
}

std::string command_not_found_text(std::string_view name) { return fmt::format("Command {} not found", name); }

}  // namespace tolvane::platform
