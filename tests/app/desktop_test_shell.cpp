/*
 * Stands in for a desktop shell in tests: window requests change plain structs instead of real
 * windows. A ModelWindow holds just a label and a reference to its ModelShell, where states, log
 * and events sit behind one mutex. A request goes first through check, which logs it and throws if
 * the test marked it to fail, and only then changes the state, so a refused request leaves a log
 * entry but no change. The mutex is not recursive, so a helper such as check must have released it
 * before its caller locks again. AssistantFixture joins such a shell to an application with a
 * database.
 */
#include "tests/app/desktop_test_shell.h"

#include <fmt/format.h>

#include "app/commands/window_commands.h"
#include "app/windows/assistant_install.h"
#include "base/error.h"
#include "core/index/settings.h"
#include "tests/app/app_fixture.h"

namespace tolvane::testing {

namespace {

std::string size_text(const platform::LogicalSize& size) { return fmt::format("{}x{}", size.width, size.height); }

}  // namespace

// ---- ModelWindow --------------------------------------------------------------

void ModelWindow::show() {
    shell_.check(label_ + ":show");
    shell_.change(label_, [](ModelWindowState& s) { s.visible = true; });
}
void ModelWindow::hide() {
    shell_.check(label_ + ":hide");
    // Focus goes with visibility, while minimized stays as it was; a later show brings back
    // neither focus nor an unminimized state.
    shell_.change(label_, [](ModelWindowState& s) {
        s.visible = false;
        s.focused = false;
    });
}
void ModelWindow::minimize() {
    shell_.check(label_ + ":minimize");
    shell_.change(label_, [](ModelWindowState& s) {
        s.minimized = true;
        s.focused = false;
    });
}
void ModelWindow::unminimize() {
    shell_.check(label_ + ":unminimize");
    shell_.change(label_, [](ModelWindowState& s) { s.minimized = false; });
}
void ModelWindow::set_focus() {
    shell_.check(label_ + ":set-focus");
    shell_.change(label_, [](ModelWindowState& s) { s.focused = true; });
}
void ModelWindow::set_resizable(bool resizable) {
    shell_.check(fmt::format("{}:set-resizable {}", label_, resizable));
    shell_.change(label_, [&](ModelWindowState& s) { s.resizable = resizable; });
}
void ModelWindow::set_size(platform::LogicalSize size) {
    // The request is logged even when the size is then left alone. The limits play no part here:
    // with a minimum of 900x600, a request for 300x200 on a resizable window is stored as 300x200.
    shell_.check(fmt::format("{}:set-size {}", label_, size_text(size)));
    shell_.change(label_, [&](ModelWindowState& s) {
        // A fixed window keeps its size, as a window manager would see to.
        if (!s.resizable) return;
        s.size = size;
    });
}
void ModelWindow::set_min_size(std::optional<platform::LogicalSize> size) {
    shell_.check(fmt::format("{}:set-min-size {}", label_, size ? size_text(*size) : "none"));
    shell_.change(label_, [&](ModelWindowState& s) { s.min_size = size; });
}
void ModelWindow::set_max_size(std::optional<platform::LogicalSize> size) {
    shell_.check(fmt::format("{}:set-max-size {}", label_, size ? size_text(*size) : "none"));
    shell_.change(label_, [&](ModelWindowState& s) { s.max_size = size; });
}
void ModelWindow::set_position(platform::PhysicalPosition position) {
    shell_.check(fmt::format("{}:set-position {},{}", label_, position.x, position.y));
    shell_.change(label_, [&](ModelWindowState& s) { s.position = position; });
}
void ModelWindow::set_always_on_top(bool on_top) {
    shell_.check(fmt::format("{}:set-always-on-top {}", label_, on_top));
    shell_.change(label_, [&](ModelWindowState& s) { s.always_on_top = on_top; });
}
bool ModelWindow::is_visible() {
    shell_.check(label_ + ":is-visible?");
    return shell_.state(label_).visible;
}
bool ModelWindow::is_minimized() {
    shell_.check(label_ + ":is-minimized?");
    return shell_.state(label_).minimized;
}
bool ModelWindow::is_focused() {
    shell_.check(label_ + ":is-focused?");
    return shell_.state(label_).focused;
}
std::optional<platform::MonitorInfo> ModelWindow::current_monitor() {
    shell_.check(label_ + ":current-monitor?");
    // Taken only after check has returned, since check locks the same mutex. Both windows answer
    // with the one monitor that the test set.
    std::lock_guard lock(shell_.mutex_);
    return shell_.window_monitor_;
}
void ModelWindow::emit(std::string_view event, const Json& payload) {
    // A refused emit leaves no trace: check does not log emits, and its throw comes before the two
    // lists are written.
    shell_.check(fmt::format("{}:emit {}", label_, event));
    std::lock_guard lock(shell_.mutex_);
    shell_.events_.push_back(fmt::format("{} {} {}", label_, event, json_compact(payload)));
    shell_.log_.push_back(fmt::format("{}:event {} {}", label_, event, json_compact(payload)));
}

// ---- ModelShell ---------------------------------------------------------------

ModelShell::ModelShell() {
    // The shell is still under construction when the windows get their reference to it, which
    // works because their constructor only stores it.
    for (const char* label : {"main", "assistant"}) windows_.push_back(std::make_shared<ModelWindow>(*this, label));
    ModelWindowState main;
    main.visible = true;
    main.focused = true;
    main.size = {1360, 860};
    main.min_size = platform::LogicalSize{900, 600};
    states_["main"] = main;
    ModelWindowState assistant;
    // The struct's defaults leave this window hidden and unfocused. Being fixed, it ignores
    // set_size until set_resizable(true) has been called.
    assistant.resizable = false;
    assistant.always_on_top = true;
    assistant.size = platform::kAssistantPillSize;
    states_["assistant"] = assistant;
}

void ModelShell::record(const std::string& entry) {
    std::lock_guard lock(mutex_);
    log_.push_back(entry);
}

// The text up to the first space is the key that fail() must have named: "main:set-size 300x200"
// is looked up as "main:set-size", so one entry covers any arguments. A text ending in "?" is a
// query, which can fail but is not logged.
void ModelShell::check(const std::string& what) {
    const bool query = what.ends_with('?');
    bool failing = false;
    {
        std::lock_guard lock(mutex_);
        failing = failing_.contains(what.substr(0, what.find(' ')));
    }
    // Logging comes before the throw, so a test can see that a refused request was tried. record
    // locks the mutex itself, hence the closed block above.
    if (!query && what.find(":emit ") == std::string::npos) record(what);
    if (failing) throw Error(fmt::format("{} refused", what));
}

std::shared_ptr<platform::ShellWindow> ModelShell::window(std::string_view label) {
    std::lock_guard lock(mutex_);
    for (auto& w : windows_) {
        if (w->label() == label) return w;
    }
    return nullptr;
}

std::vector<std::shared_ptr<platform::ShellWindow>> ModelShell::windows() {
    std::lock_guard lock(mutex_);
    return {windows_.begin(), windows_.end()};
}

std::optional<platform::MonitorInfo> ModelShell::primary_monitor() {
    check("shell:primary-monitor?");
    std::lock_guard lock(mutex_);
    return primary_monitor_;
}

void ModelShell::emit_all(std::string_view event, const Json& payload) {
    std::lock_guard lock(mutex_);
    // One broadcast makes one entry under "*", not one for each window.
    events_.push_back(fmt::format("* {} {}", event, json_compact(payload)));
    log_.push_back(fmt::format("*:event {} {}", event, json_compact(payload)));
}

void ModelShell::register_shortcut(const std::string& shortcut) {
    // An attempt at a refused shortcut therefore shows in the log, though not in shortcuts().
    record("shell:register " + shortcut);
    std::lock_guard lock(mutex_);
    if (refused_shortcuts_.contains(shortcut)) throw Error(fmt::format("{} is held by another program", shortcut));
    shortcuts_.push_back(shortcut);
}

void ModelShell::unregister_all_shortcuts() {
    check("shell:unregister-all");
    std::lock_guard lock(mutex_);
    shortcuts_.clear();
}

void ModelShell::remove_window(const std::string& label) {
    std::lock_guard lock(mutex_);
    // Only the list entry goes. The state stays in states_, so a caller still holding the pointer
    // can use the window without at() throwing.
    std::erase_if(windows_, [&](const auto& w) { return w->label() == label; });
}

ModelWindowState ModelShell::state(const std::string& label) {
    std::lock_guard lock(mutex_);
    // Hands out a copy, which later requests do not alter; a label without a state throws
    // std::out_of_range.
    return states_.at(label);
}

std::vector<std::string> ModelShell::log() {
    std::lock_guard lock(mutex_);
    return log_;
}

std::vector<std::string> ModelShell::events() {
    std::lock_guard lock(mutex_);
    return events_;
}

std::vector<std::string> ModelShell::shortcuts() {
    std::lock_guard lock(mutex_);
    return shortcuts_;
}

void ModelShell::clear_log() {
    std::lock_guard lock(mutex_);
    log_.clear();
    events_.clear();
}

// ---- AssistantFixture --------------------------------------------------------------

AssistantFixture::AssistantFixture() : shell_(std::make_unique<ModelShell>()), app_(App::create()) {
    register_window_commands(app_->commands());
    install_assistant(*app_);
    app_->attach_shell(*shell_);
    // The database lies inside home_, which is declared first and so destroyed last, after the
    // application handle and the shell.
    app_->manage(std::make_unique<AppState>(AppPaths::in(home_.path()), open_index_db(home_ / "index.sqlite"),
                                            "127.0.0.1:31416"));
}

AssistantFixture::~AssistantFixture() {
    // Whatever still runs may reach the shell: kept then, as the process would.
    if (!end_app(app_)) static_cast<void>(shell_.release());
}

platform::CommandAnswer AssistantFixture::call(const std::string& name, Json args) {
    return call_command(app_, name, std::move(args));
}

void AssistantFixture::put_setting(std::string_view key, std::string_view value) {
    // The qualified name is needed: inside this class a plain put_setting would find the member
    // and hide the free function.
    state().db.with([&](Database& db) { tolvane::put_setting(db, key, value); });
}

std::optional<std::string> AssistantFixture::setting(std::string_view key) {
    return state().db.with([&](Database& db) { return get_setting(db, key); });
}

}  // namespace tolvane::testing
