#include "tests/support/daw_process.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <stdexcept>
#include <string_view>

namespace tolvane::testing {

namespace fs = std::filesystem;

namespace {

// Linux gives ids up to 2^22, so these never name a real process.
std::atomic<int> g_next_pid{5'000'000};

void write_file(const fs::path& file, std::string_view content) {
    std::ofstream out(file, std::ios::binary);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out.flush()) throw std::runtime_error("cannot write " + file.string());
}

// The stat line of /proc: the short name in parentheses, then fields from
// the third on; the start time (the twenty-second) counts clock ticks since
// the machine started, which this table puts at 1970.
std::string stat_line(int pid, const std::string& name) {
    const long ticks_per_second = ::sysconf(_SC_CLK_TCK);
    const auto now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    std::string line = std::to_string(pid) + " (" + name.substr(0, 15) + ") S";
    for (int field = 4; field < 22; ++field) line += " 0";
    line += " " + std::to_string(static_cast<long long>(now) * (ticks_per_second > 0 ? ticks_per_second : 100));
    return line + " 0 0\n";
}

}  // namespace

fs::path process_table(const fs::path& home) {
    const fs::path table = home / "processes";
    fs::create_directories(table);
    if (!fs::exists(table / "stat")) write_file(table / "stat", "cpu 0 0 0 0\nbtime 0\n");
    return table;
}

DawProcess::DawProcess(const fs::path& table, const std::string& name, const std::optional<std::string>& argv0)
    : table_(table), pid_(g_next_pid++) {
    const std::string id = std::to_string(pid_);
    // Written aside and renamed in, so a listing never sees half an entry.
    const fs::path draft = table_ / (".draft-" + id);
    fs::create_directories(draft);
    const fs::path executable = table_ / "bin" / name;
    write_file(draft / "stat", stat_line(pid_, name));
    const std::string first = argv0.value_or(executable.string());
    write_file(draft / "cmdline", first + std::string(1, '\0') + "3600" + std::string(1, '\0'));
    fs::create_symlink(executable, draft / "exe");
    fs::rename(draft, table_ / id);
}

DawProcess::~DawProcess() { stop(); }

void DawProcess::stop() {
    if (pid_ <= 0) return;
    const std::string id = std::to_string(pid_);
    const fs::path gone = table_ / (".gone-" + id);
    std::error_code ec;
    fs::rename(table_ / id, gone, ec);
    fs::remove_all(gone, ec);
    pid_ = -1;
}

}  // namespace tolvane::testing
