#include "app/startup/run.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/app.h"
#include "app/commands/test_commands.h"
#include "app/context/assets.h"
#include "app/dispatch/command_catalogue.h"
#include "app/dispatch/dispatcher.h"
#include "app/exit/window_events.h"
#include "app/startup/invoke_key.h"
#include "app/startup/setup_app.h"
#include "app/startup/test_places.h"
#include "app/subsystems.h"
#include "app/windows/window_requests.h"
#include "base/diagnostics.h"
#include "base/error.h"
#include "base/fnv1a.h"
#include "core/index/database.h"
#include "platform/allocator.h"
#include "platform/desktop/desktop_host.h"
#include "platform/folders.h"
#include "platform/shell/browser_host.h"
#include "platform/shell/display.h"
#include "platform/shell/single_instance.h"

namespace tolvane {

namespace {

namespace fs = std::filesystem;

// The wait for a request's head when the program runs for end-to-end tests.
constexpr std::chrono::milliseconds kTestRequestHeadWait{2'000};

constexpr std::string_view kUsage =
    "usage: tolvane [--browser [--port N]]\n"
    "  --browser   serve Tolvane on 127.0.0.1 and open it in a web browser\n"
    "  --port N    the port for --browser (default: any free port)\n";

struct CommandLine {
    bool browser = false;
    std::uint16_t port = 0;
    std::vector<std::string> args;
};

[[noreturn]] void usage_error(const std::string& message) {
    diagnose(message);
    diagnose_verbatim(kUsage.substr(0, kUsage.size() - 1));  // the text ends in its own line feed
    std::exit(kUsageExitCode);
}

std::uint16_t parse_port(const std::string& text) {
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) {
        usage_error(fmt::format("--port needs a number from 0 to 65535, not \"{}\"", text));
    }
    const unsigned long value = std::stoul(text);
    if (value > 65535) usage_error(fmt::format("--port needs a number from 0 to 65535, not \"{}\"", text));
    return static_cast<std::uint16_t>(value);
}

CommandLine read_command_line(int argc, char** argv) {
    CommandLine line;
    bool port_given = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        line.args.push_back(arg);
        if (arg == "--browser") {
            line.browser = true;
        } else if (arg == "--port") {
            if (i + 1 >= argc) usage_error("--port needs a number");
            line.port = parse_port(argv[++i]);
            line.args.push_back(argv[i]);
            port_given = true;
        } else if (arg.starts_with("--port=")) {
            line.port = parse_port(arg.substr(7));
            port_given = true;
        } else if (arg == "--help" || arg == "-h") {
            std::fwrite(kUsage.data(), 1, kUsage.size(), stdout);
            std::exit(0);
        } else if (arg.starts_with("-")) {
            usage_error(fmt::format("unknown option {}", arg));
        }
        // Other arguments (paths handed over by the desktop) are passed on
        // to a running instance and otherwise ignored.
    }
    if (port_given && !line.browser) usage_error("--port goes with --browser");
    return line;
}

[[noreturn]] void refuse_desktop() {
    diagnose(
        "no display found (DISPLAY and WAYLAND_DISPLAY are not set). "
        "Run `tolvane --browser` to use Tolvane in your web browser.");
    std::exit(kUsageExitCode);
}

// The instance socket: one per user and data folder, in the run-time folder
// when the system has one, else in the data folder.
std::optional<fs::path> instance_socket_path() {
    fs::path data_dir;
    try {
        data_dir = platform::data_dir();
    } catch (...) {
        return std::nullopt;  // the setup hook reports it
    }
    const std::uint64_t hash = fnv1a64(data_dir.string());
    if (auto runtime = platform::runtime_dir()) {
        return *runtime / fmt::format("{}-{:016x}.sock", platform::kAppIdentifier, hash);
    }
    return data_dir / "instance.sock";
}

// What a later launch learns from this instance, and how it reaches it.
struct LaunchRelay {
    std::mutex mutex;
    std::string announce_line;
};

}  // namespace

void run(int argc, char** argv) {
    platform::bound_allocator_arenas();
    set_up_sqlite_library();
    const CommandLine line = read_command_line(argc, argv);
    if (!line.browser && !platform::display_available()) refuse_desktop();

    // 1. A fresh invoke key; the application with its command table, in the
    // places an end-to-end test gave it.
    const std::string invoke_key = make_invoke_key();
    const auto test_places = take_test_places();
    AppHandle app = App::create();
    install_subsystems(*app);

    // 2. Single instance: a later launch only brings this one's main window
    // forward (and, for the browser host, learns its address).
    auto relay = std::make_shared<LaunchRelay>();
    if (auto socket = instance_socket_path()) {
        std::error_code ec;
        const std::string cwd = fs::current_path(ec).string();
        platform::InstanceClaim claim;
        try {
            claim = platform::claim_single_instance(
                *socket, line.args, cwd, [app, relay](const std::vector<std::string>&, const std::string&) {
                    if (app->has_shell()) {
                        app->shell().post([app] {
                            ignore_failure("bringing the main window forward", [&] { show_main_window(app); });
                        });
                    }
                    std::lock_guard lock(relay->mutex);
                    return relay->announce_line;
                });
        } catch (...) {
            // Another instance holds the claim but cannot be reached: a
            // second copy beside it would share its data folder.
            diagnose_verbatim("error while building Tolvane: " + current_error().text());
            std::exit(1);
        }
        if (const auto& second = claim.second_launch) {
            if (!second->reply.empty()) {
                std::fputs((second->reply + "\n").c_str(), stdout);
                std::fflush(stdout);
            }
            std::exit(0);
        }
        if (claim.server.joinable()) app->threads().adopt(std::move(claim.server));
    }

    // 3-7. Services and handlers.
    platform::ShellHandlers handlers;
    handlers.on_second_instance = [app](const std::vector<std::string>&, const std::string&) {
        ignore_failure("bringing the main window forward", [&] { show_main_window(app); });
    };
    handlers.on_shortcut = [app](const platform::ShortcutEvent& event) {
        app->services().on_assistant_shortcut(app, event);
    };
    handlers.setup = [app](platform::Shell& shell) {
        app->attach_shell(shell);
        setup_app(app);
    };
    handlers.on_window_event = [app](platform::ShellWindow& window, platform::WindowEvent& event) {
        handle_window_event(app, window, event);
    };
    handlers.on_command = [app](platform::CommandCall& call) { return dispatch_command(app, call); };
    handlers.on_run_event = [app](platform::RunEvent& event) { handle_run_event(app, event); };

    // 8-10. The context is the embedded table; build the host and run it.
    if (!line.browser) {
        platform::DesktopHostOptions desktop;
        desktop.invoke_key = invoke_key;
        desktop.serve_file = context::serve_asset;
        // The end-to-end tests read the pages' state from the window titles.
        desktop.page_title_probe = test_commands_enabled();
        platform::run_desktop_host(std::move(desktop), std::move(handlers));
    }
    platform::BrowserHostOptions options;
    options.port = line.port;
    options.invoke_key = invoke_key;
    options.serve_file = context::serve_asset;
    options.reserved_command = [tests = test_commands_enabled()](std::string_view name) {
        return command_has_reserve(name) || (tests && test_command_has_reserve(name));
    };
    // End-to-end tests see a head that never ends dropped without waiting long.
    if (test_commands_enabled()) options.head_wait = kTestRequestHeadWait;
    options.on_announce = [relay](const std::string& text) {
        std::lock_guard lock(relay->mutex);
        relay->announce_line = text;
    };
    platform::run_browser_host(std::move(options), std::move(handlers));
}

}  // namespace tolvane
