/*
 * Starts the program under test with a prepared command line and environment, reads what it prints
 * and talks to it over HTTP. The free functions build, rewrite or probe a ProcessOptions, which
 * the TolvaneProcess constructor turns into a child with a pipe on its standard output and a file
 * for its errors. A line from read_line() can be parsed into a BrowserAddress, which call_ipc()
 * needs. A stored exit code marks the child as already waited for, and both wait_exit() and the
 * destructor rely on it.
 */
#include "tests/support/tolvane_process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <stdexcept>
#include <thread>

#include <httplib.h>

#include "app/startup/test_places.h"
#include "tests/support/daw_process.h"

extern char** environ;

namespace tolvane::testing {

ProcessOptions browser_host_options(const std::filesystem::path& executable, const std::filesystem::path& home,
                                    const std::filesystem::path& stderr_file) {
    // Every folder the program looks at lies in the test's own folder, so a
    // test never reads or watches the real user's files. With test commands
    // on, so do the machine's places: the running DAWs are those the test
    // writes to its process table, Audacity's pipes are looked for in its
    // "tmp" and Resolve in its "opt/resolve".
    const std::filesystem::path runtime = home / "run";
    const std::filesystem::path user = home / "user";
    const std::filesystem::path config = home / "config";
    // Only these three are created here; "tmp" and "opt/resolve" are merely named below.
    for (const auto& folder : {runtime, user, config}) std::filesystem::create_directories(folder);
    ProcessOptions options;
    options.executable = executable;
    // Port 0 lets the system pick a free one, so the real port is known only from the line that
    // from_line() parses.
    options.args = {"--browser", "--port", "0"};
    options.env = {{"XDG_DATA_HOME", home.string()},
                   {"XDG_RUNTIME_DIR", runtime.string()},
                   {"HOME", user.string()},
                   {"XDG_CONFIG_HOME", config.string()},
                   {std::string(kTestProcessesVariable), process_table(home).string()},
                   {std::string(kTestAudacityPipesVariable), (home / "tmp").string()},
                   {std::string(kTestResolveVariable), (home / "opt" / "resolve").string()},
                   // Debug lines would stamp every line tests read.
                   {"TOLVANE_DEBUG", std::nullopt}};
    options.stderr_file = stderr_file;
    return options;
}

ProcessOptions in_private_namespaces(ProcessOptions options, const std::string& setup) {
    // There the program finds Audacity and Resolve where they are on a
    // machine, which the setup can make the test's own.
    options.env[std::string(kTestAudacityPipesVariable)] = std::nullopt;
    options.env[std::string(kTestResolveVariable)] = std::nullopt;
    // With -c, sh takes the word after the script as $0 and the rest as $@, so the program's path
    // and arguments pass through without any quoting. The -e stops the shell when a setup command
    // fails, before the program starts. The exec puts the program in the shell's place, so the
    // spawned process id is the program's own and signals reach it.
    std::vector<std::string> args = {"--user",
                                     "--map-root-user",
                                     "--mount",
                                     "sh",
                                     "-ec",
                                     setup + "\nexec \"$0\" \"$@\"",
                                     options.executable.string()};
    args.insert(args.end(), options.args.begin(), options.args.end());
    // Replaced last, because the lines above still read the program's own path and arguments.
    options.executable = kUnshare;
    options.args = std::move(args);
    return options;
}

bool private_namespaces_allow(const ProcessOptions& options, const std::string& setup) {
    const std::filesystem::path script = options.stderr_file.string() + ".probe.sh";
    {
        // The block closes the stream, so the whole script is on disk before the shell reads it.
        std::ofstream out(script);
        for (const auto& [name, value] : options.env) {
            if (value) out << "export " << name << "='" << *value << "'\n";
        }
        out << setup << "\n";
    }
    const std::string command =
        std::string(kUnshare) + " --user --map-root-user --mount sh -e '" + script.string() + "' >/dev/null 2>&1";
    // Zero means that unshare was allowed and the setup ran through under -e; a shell that cannot
    // be started gives another value and so counts as no.
    return std::system(command.c_str()) == 0;
}

TolvaneProcess::TolvaneProcess(const ProcessOptions& options) : stderr_file_(options.stderr_file) {
    int out[2];
    // Both ends close on exec, while the copy that dup2 makes as the child's standard output stays
    // open. Without the flag, other programs started by the test could hold the write end and
    // delay the end of the stream.
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    out_ = out[0];
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, options.stderr_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    std::vector<std::string> argv_text{options.executable.string()};
    argv_text.insert(argv_text.end(), options.args.begin(), options.args.end());
    std::vector<char*> argv;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);

    // Merging through a map keeps one entry per name, so a value from the options replaces the
    // inherited one instead of standing beside it.
    std::map<std::string, std::string> vars;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        // Splits at the first equals sign only: "A=b=c" gives the name "A" and the value "b=c".
        auto eq = entry.find('=');
        if (eq != std::string::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const auto& [name, value] : options.env) {
        if (value) {
            vars[name] = *value;
        } else {
            vars.erase(name);
        }
    }
    std::vector<std::string> env_text;
    for (const auto& [name, value] : vars) env_text.push_back(name + "=" + value);
    // env_text is complete by now; adding to it later could leave these pointers dangling.
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);

    // Taken before the spawn, so times measured from started() include the cost of starting the
    // process.
    started_ = std::chrono::steady_clock::now();
    const int rc = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
    // The parent's write end is closed next: while it stayed open, read() would never report the
    // end of the stream after the child is gone.
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (rc != 0) throw std::runtime_error(std::string("cannot start tolvane: ") + std::strerror(rc));
}

TolvaneProcess::~TolvaneProcess() {
    // A child already waited for must not be signalled, as its id may belong to another process by
    // now.
    if (!exit_code_) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    ::close(out_);
}
std::optional<std::string> TolvaneProcess::read_line(std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        // The buffer comes first, so a line already received is returned even with a wait of zero.
        // One read may bring several lines: after "a\nb\nc" the calls give "a" and "b", and "c"
        // stays until its newline arrives.
        auto nl = buffer_.find('\n');
        if (nl != std::string::npos) {
            std::string line = buffer_.substr(0, nl);
            buffer_.erase(0, nl + 1);
            return line;
        }
        // Worked out anew on each round, since a wake-up may bring only part of a line. Less than
        // a whole millisecond left counts as none.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd p{out_, POLLIN, 0};
        // A time-out and an interrupted call both go back to the deadline check above.
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        char chunk[4096];
        const auto got = ::read(out_, chunk, sizeof chunk);
        // At the end of the stream, text without a closing newline stays in the buffer and is not
        // returned.
        if (got <= 0) return std::nullopt;
        buffer_.append(chunk, static_cast<std::size_t>(got));
    }
}

std::optional<int> TolvaneProcess::wait_exit(std::chrono::milliseconds wait) {
    // The system hands out a child's status only once, so later calls answer from the stored code.
    if (exit_code_) return exit_code_;
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            // For example, exit(3) gives 3, and an end by SIGKILL (9) gives 137.
            exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return exit_code_;
        }
        // Checked after waitpid, so even a wait of zero looks at the process once.
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void TolvaneProcess::signal(int signo) { ::kill(pid_, signo); }

std::string TolvaneProcess::stderr_text() const {
    // Reads whatever the file holds at this moment, also while the process runs; a file that
    // cannot be opened gives an empty text.
    std::FILE* f = std::fopen(stderr_file_.c_str(), "rb");
    if (!f) return {};
    std::string text;
    char chunk[4096];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) text.append(chunk, got);
    std::fclose(f);
    return text;
}

std::optional<BrowserAddress> BrowserAddress::from_line(const std::string& line) {
    static const std::regex pattern(R"(^tolvane: open http://127\.0\.0\.1:(\d+)/#key=([A-Za-z0-9%._~-]+)$)");
    std::smatch m;
    // The whole line has to match, so any other output gives none, and a caller can try line after
    // line.
    if (!std::regex_match(line, m, pattern)) return std::nullopt;
    // The key is percent-encoded in the address but sent as it is in a header, so it is decoded
    // here: "a%2Fb" becomes "a/b".
    return BrowserAddress{std::stoi(m[1]), httplib::detail::decode_url(m[2], false)};
}

namespace {

// Long enough for the slowest command a test sends (reading two 512 MiB
// sessions side by side) on a machine busy with other suites; a command that
// never answers still ends well before the test's own time-out.
constexpr std::chrono::seconds kIpcAnswerWait{120};

}  // namespace

HttpAnswer call_ipc(const BrowserAddress& at, const std::string& command, const Json& args, HttpHeaders extra,
                    std::optional<std::string> key) {
    httplib::Client client("127.0.0.1", at.port);
    client.set_read_timeout(kIpcAnswerWait);
    httplib::Headers headers(extra.begin(), extra.end());
    // A key given by the caller takes the place of the announced one; an empty string counts as
    // given.
    headers.emplace("Tolvane-Key", key.value_or(at.key));
    auto res = client.Post(("/ipc/" + command).c_str(), headers, json_compact(args), "application/json");
    // Status 0, which no HTTP answer carries, marks a request that got none, such as a refused
    // connection or a time-out. The body is then plain text, not JSON.
    if (!res) return HttpAnswer{0, "no answer", ""};
    return HttpAnswer{res->status, res->body, res->get_header_value("Content-Type")};
}

}  // namespace tolvane::testing
