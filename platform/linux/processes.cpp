#include "platform/processes.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <string_view>

#include "base/test_seam.h"
#include "platform/linux/unique_fd.h"

namespace tolvane::platform {

namespace {

constexpr std::string_view kDeletedSuffix = " (deleted)";
constexpr const char* kProc = "/proc";

TestSeam<std::filesystem::path()>& process_table_seam() {
    static TestSeam<std::filesystem::path()> seam;
    return seam;
}

// The folder processes are read from: /proc, or a test's stand-in.
std::string table_folder() {
    if (auto replacement = process_table_seam().current()) return replacement().string();
    return kProc;
}

// A small file of /proc read whole; none when it cannot be opened.
std::optional<std::string> read_small(int dir_fd, const char* name) {
    const UniqueFd fd(::openat(dir_fd, name, O_RDONLY | O_CLOEXEC));
    if (!fd) return std::nullopt;
    std::string text;
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (n == 0) return text;
        text.append(chunk, static_cast<std::size_t>(n));
    }
}

std::string_view base_name(std::string_view path) {
    const auto cut = path.find_last_of("/\\");
    return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

// Seconds since 1970 at which the machine started, from the "btime" line of
// the table's "stat".
std::int64_t read_boot_time(int table_fd) {
    const auto text = read_small(table_fd, "stat");
    if (!text) return 0;
    const auto at = text->find("\nbtime ");
    if (at == std::string::npos) return 0;
    std::int64_t value = 0;
    const char* begin = text->data() + at + 7;
    std::from_chars(begin, text->data() + text->size(), value);
    return value;
}

// The machine's start does not move, so /proc's is read once; a test's
// table is read each time.
std::int64_t boot_time(int table_fd, bool real_proc) {
    if (!real_proc) return read_boot_time(table_fd);
    static const std::int64_t boot = read_boot_time(table_fd);
    return boot;
}

std::int64_t clock_ticks() {
    static const std::int64_t ticks = [] {
        const long value = ::sysconf(_SC_CLK_TCK);
        return value > 0 ? static_cast<std::int64_t>(value) : std::int64_t{100};
    }();
    return ticks;
}

// The short command name and the start time from /proc/<pid>/stat: the name
// stands in parentheses and may hold any character, so the fields are
// counted from the last ")".
bool read_stat(int dir_fd, std::int64_t boot_secs, std::string& comm, std::int64_t& start_secs) {
    const auto text = read_small(dir_fd, "stat");
    if (!text) return false;
    const auto open = text->find('(');
    const auto close = text->rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) return false;
    comm = text->substr(open + 1, close - open - 1);
    // Fields after the name start with the third, the state; the start time
    // is the twenty-second.
    std::size_t at = close + 1;
    for (int field = 3; field < 22; ++field) {
        at = text->find(' ', at + 1);
        if (at == std::string::npos) return false;
    }
    std::uint64_t ticks = 0;
    const char* begin = text->data() + at + 1;
    const auto [end, ec] = std::from_chars(begin, text->data() + text->size(), ticks);
    if (ec != std::errc{} || end == begin) return false;
    start_secs = boot_secs + static_cast<std::int64_t>(ticks) / clock_ticks();
    return true;
}

// One open process table: its folder and the machine's start time it gives.
struct Table {
    UniqueFd fd;
    std::int64_t boot_secs = 0;
};

std::optional<Table> open_table() {
    const std::string folder = table_folder();
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) return std::nullopt;
    const std::int64_t boot = boot_time(fd.get(), folder == kProc);
    return Table{std::move(fd), boot};
}

std::optional<ProcessInfo> read_process_at(const Table& table, const char* pid_text, int pid) {
    const UniqueFd dir(::openat(table.fd.get(), pid_text, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir) return std::nullopt;
    ProcessInfo info;
    info.pid = pid;
    std::string comm;
    if (!read_stat(dir.get(), table.boot_secs, comm, info.start_secs)) return std::nullopt;

    char target[4096];
    const ssize_t length = ::readlinkat(dir.get(), "exe", target, sizeof target);
    if (length > 0) {
        std::string_view exe(target, static_cast<std::size_t>(length));
        if (exe.ends_with(kDeletedSuffix)) exe.remove_suffix(kDeletedSuffix.size());
        info.name = std::string(base_name(exe));
    } else {
        info.name = comm;
    }
    if (const auto cmdline = read_small(dir.get(), "cmdline")) {
        const std::string_view argv0(cmdline->data(), ::strnlen(cmdline->data(), cmdline->size()));
        const std::string_view name = base_name(argv0);
        if (!name.empty() && name != info.name) info.argv0_name = std::string(name);
    }
    return info;
}

std::optional<int> pid_of(const char* name) {
    int pid = 0;
    const char* end = name + std::strlen(name);
    const auto [last, ec] = std::from_chars(name, end, pid);
    if (ec != std::errc{} || last != end || pid <= 0) return std::nullopt;
    return pid;
}

}  // namespace

std::vector<ProcessInfo> list_processes() {
    std::vector<ProcessInfo> processes;
    const auto table = open_table();
    if (!table) return processes;
    // fdopendir takes the descriptor it is given, so the table keeps its own.
    DIR* dir = ::fdopendir(::fcntl(table->fd.get(), F_DUPFD_CLOEXEC, 0));
    if (!dir) return processes;
    while (const dirent* entry = ::readdir(dir)) {
        const auto pid = pid_of(entry->d_name);
        if (!pid) continue;
        if (auto info = read_process_at(*table, entry->d_name, *pid)) processes.push_back(std::move(*info));
    }
    ::closedir(dir);
    return processes;
}

std::optional<ProcessInfo> read_process(int pid) {
    if (pid <= 0) return std::nullopt;
    const auto table = open_table();
    if (!table) return std::nullopt;
    const std::string text = std::to_string(pid);
    return read_process_at(*table, text.c_str(), pid);
}

int own_process_id() { return static_cast<int>(::getpid()); }

ScopedProcessTableOverride::ScopedProcessTableOverride(std::filesystem::path folder)
    : previous_(process_table_seam().replace([folder = std::move(folder)] { return folder; })) {}

ScopedProcessTableOverride::~ScopedProcessTableOverride() { process_table_seam().replace(std::move(previous_)); }

}  // namespace tolvane::platform
