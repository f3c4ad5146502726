// The instance socket is a Unix socket; the claim is an flock on a lock file
// next to it, which the system releases when the process ends however it
// ends, so a crashed instance never blocks the next start.
#include "platform/shell/single_instance.h"

#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "base/diagnostics.h"
#include "base/error.h"
#include "base/json.h"
#include "base/stop_wait.h"
#include "platform/linux/stop_wake.h"
#include "platform/linux/unique_fd.h"

namespace tolvane::platform {

namespace {

constexpr std::size_t kMaxMessage = 1u << 20;

bool make_address(const std::filesystem::path& path, sockaddr_un& addr) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    const std::string text = path.string();
    if (text.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, text.data(), text.size());
    return true;
}

bool send_all(int fd, std::string_view data) {
    while (!data.empty()) {
        const auto sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

enum class ReadUntil { closed, line_end };

// Reads until the peer closes its side, or up to the first line feed for a
// line (the message of a later launch); none on a failure, a message over
// the limit, when the wait runs out, or when `wake` becomes readable.
std::optional<std::string> read_message(int fd, std::chrono::milliseconds wait, ReadUntil until, int wake = -1) {
    std::string data;
    const auto deadline = std::chrono::steady_clock::now() + wait;
    char buffer[4096];
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd p[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
        const int ready = ::poll(p, 2, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0 || (p[1].revents & POLLIN) != 0) return std::nullopt;
        const auto got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::nullopt;
        if (got == 0) return until == ReadUntil::closed ? std::optional<std::string>(data) : std::nullopt;
        data.append(buffer, static_cast<std::size_t>(got));
        if (until == ReadUntil::line_end) {
            if (const auto end = data.find('\n'); end != std::string::npos) return data.substr(0, end);
        }
        if (data.size() > kMaxMessage) return std::nullopt;
    }
}

bool same_user(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
    return cred.uid == ::getuid();
}

// The message of a later launch: its arguments and working folder.
std::optional<std::pair<std::vector<std::string>, std::string>> read_launch(const std::string& line) {
    try {
        Json message = parse_json_strict(line);
        std::vector<std::string> args;
        for (const auto& a : message.at("args")) args.push_back(a.get<std::string>());
        return std::pair{std::move(args), message.at("cwd").get<std::string>()};
    } catch (...) {
        return std::nullopt;  // not a launch of ours: the connection is dropped
    }
}

void serve(std::stop_token stop, UniqueFd listener, OnLaunch on_launch) {
    StopWake wake(stop);
    while (!stop.stop_requested()) {
        pollfd p[2] = {{listener.get(), POLLIN, 0}, {wake.fd(), POLLIN, 0}};
        const int ready = ::poll(p, 2, -1);
        if (ready < 0 && errno == EINTR) continue;
        if ((p[1].revents & POLLIN) != 0) return;
        if (ready < 0) {
            wait_for_stop(stop, kSingleInstanceRetryStep);
            continue;
        }
        UniqueFd conn(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!conn) {
            if (errno != EINTR && errno != ECONNABORTED) wait_for_stop(stop, kSingleInstanceRetryStep);
            continue;
        }
        if (!same_user(conn.get())) continue;
        auto line = read_message(conn.get(), kSingleInstanceReplyWait, ReadUntil::line_end, wake.fd());
        if (!line) continue;
        auto launch = read_launch(*line);
        if (!launch) continue;
        std::string reply;
        report_failure("second launch", [&] {
            if (on_launch) reply = on_launch(launch->first, launch->second);
        });
        send_all(conn.get(), reply);
    }
}

std::optional<SecondLaunch> tell_running_instance(const sockaddr_un& addr, const std::vector<std::string>& args,
                                                  const std::string& cwd) {
    Json message{{"args", args}, {"cwd", cwd}};
    const std::string line = json_compact(message) + "\n";
    const auto deadline = std::chrono::steady_clock::now() + kSingleInstanceConnectWait;
    for (;;) {
        UniqueFd sock(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (!sock) throw Error::from_errno(errno).context("reaching the running Tolvane");
        if (::connect(sock.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) {
            if (!send_all(sock.get(), line)) throw Error("reaching the running Tolvane: the message was not taken");
            ::shutdown(sock.get(), SHUT_WR);
            auto reply = read_message(sock.get(), kSingleInstanceReplyWait, ReadUntil::closed);
            if (!reply) throw Error("reaching the running Tolvane: no answer");
            return SecondLaunch{*reply};
        }
        const int err = errno;
        // The first instance may hold the claim but not listen yet.
        if (std::chrono::steady_clock::now() >= deadline) {
            throw Error::from_errno(err).context("reaching the running Tolvane");
        }
        std::this_thread::sleep_for(kSingleInstanceRetryStep);
    }
}

}  // namespace

InstanceClaim claim_single_instance(const std::filesystem::path& socket_path, const std::vector<std::string>& args,
                                    const std::string& cwd, OnLaunch on_launch) {
    sockaddr_un addr{};
    std::error_code ec;
    std::filesystem::create_directories(socket_path.parent_path(), ec);
    const std::string lock_path = socket_path.string() + ".lock";
    UniqueFd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!lock || !make_address(socket_path, addr)) {
        diagnose("cannot claim the single instance at {}; going on alone", socket_path.string());
        return {};
    }
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK) {
            diagnose("cannot claim the single instance at {}; going on alone", socket_path.string());
            return {};
        }
        return InstanceClaim{tell_running_instance(addr, args, cwd), {}};
    }

    // This process is the instance: a socket left by an earlier one that
    // ended without cleaning up is replaced.
    ::unlink(socket_path.c_str());
    UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const mode_t old_mask = ::umask(0077);
    const bool bound = listener && ::bind(listener.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    ::umask(old_mask);
    // The claim is held until the process ends, however it ends.
    lock.release();
    if (!bound || ::listen(listener.get(), 8) != 0) {
        diagnose("cannot listen for later launches at {}: {}", socket_path.string(), std::strerror(errno));
        return {};
    }
    return InstanceClaim{std::nullopt, std::jthread(serve, std::move(listener), std::move(on_launch))};
}

}  // namespace tolvane::platform
