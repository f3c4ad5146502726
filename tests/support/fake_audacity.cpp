/*
 * Serves a command pipe and a reply pipe from one background thread, which cuts the incoming bytes
 * into lines and answers them in order. A line goes first to the label keeper, then to the test's
 * answer function, and a plain OK stands in when there is neither. The answer function, received
 * bytes, held replies and labels are shared with the test under one mutex, while the descriptors
 * and the unanswered bytes belong to the thread alone. Commands wait unanswered until a client has
 * opened the reply pipe for reading.
 */
#include "tests/support/fake_audacity.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <regex>
#include <stdexcept>
#include <thread>

#include "base/json.h"

namespace tolvane::testing {

namespace {

using namespace std::chrono_literals;

void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    // The serving loop takes -1 as "open it again", and a second close then does nothing.
    fd = -1;
}

void write_text(int fd, const std::string& text) {
    std::size_t done = 0;
    while (fd >= 0 && done < text.size()) {
        // The pipe does not block, so a long reply may go out in pieces; a full pipe is waited on
        // and the rest is tried again.
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EAGAIN) {
            pollfd out{fd, POLLOUT, 0};
            ::poll(&out, 1, 100);
        } else if (!(n < 0 && errno == EINTR)) {
            return;  // the client has gone
        }
    }
}

std::string reply_text(const FakeAudacityReply& reply) {
    if (reply.raw) return *reply.raw;
    std::string text;
    for (const auto& line : reply.lines) text += line + "\n";
    // The empty line marks the end of a reply: one line "[]" with status OK becomes
    // "[]\nBatchCommand finished: OK\n\n".
    return text + "BatchCommand finished: " + reply.status + "\n\n";
}

}  // namespace

FakeAudacity::FakeAudacity(const std::filesystem::path& folder, Answer answer, std::optional<unsigned> uid)
    : to_(folder / ("audacity_script_pipe.to." + std::to_string(uid.value_or(::getuid())))),
      from_(folder / ("audacity_script_pipe.from." + std::to_string(uid.value_or(::getuid())))),
      answer_(std::move(answer)) {
    std::filesystem::create_directories(folder);
    if (!make_pipes()) throw std::runtime_error("cannot make the fake Audacity's pipes");
    // Listening before the constructor returns, as a running Audacity is.
    const int in = ::open(to_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // The thread takes over the descriptor and closes it; the object keeps no copy.
    server_ = std::jthread([this, in](const std::stop_token& stop) { serve(stop, in); });
}

FakeAudacity::~FakeAudacity() {
    server_.request_stop();
    // Joined before the pipes are removed, because a closing reply makes the thread create them
    // anew.
    server_.join();
    std::error_code ignored;
    std::filesystem::remove(to_, ignored);
    std::filesystem::remove(from_, ignored);
}

// Fresh pipes: a client still holding the old ones finds nobody there.
bool FakeAudacity::make_pipes() {
    for (const auto& pipe : {to_, from_}) {
        std::error_code ignored;
        // mkfifo fails on a name that exists, so a leftover goes first; a missing one is no error.
        std::filesystem::remove(pipe, ignored);
        if (::mkfifo(pipe.c_str(), 0600) != 0) return false;
    }
    return true;
}

void FakeAudacity::set_answer(Answer answer) {
    std::lock_guard lock(mutex_);
    answer_ = std::move(answer);
}

std::string FakeAudacity::received() const {
    std::lock_guard lock(mutex_);
    return received_;
}

std::vector<std::string> FakeAudacity::commands() const {
    std::vector<std::string> lines;
    const std::string all = received();
    std::size_t start = 0;
    // Only finished lines count: "A\nB\nC" gives A and B, and C waits for its line feed.
    for (std::size_t end; (end = all.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(all.substr(start, end - start));
    }
    return lines;
}

std::size_t FakeAudacity::command_count(const std::string& command) const {
    std::size_t count = 0;
    for (const auto& line : commands()) count += line == command ? 1 : 0;
    return count;
}

bool FakeAudacity::wait_for_commands(std::size_t count, std::chrono::milliseconds limit) const {
    const auto until = std::chrono::steady_clock::now() + limit;
    // Counts arrival, not answers: the bytes are recorded before the thread replies to them.
    while (commands().size() < count) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

void FakeAudacity::release_held() {
    std::lock_guard lock(mutex_);
    // Only a flag, since the thread owns the reply pipe. Its next pass with that pipe open writes
    // what is held and clears the flag, so a reply held after that pass needs a release of its
    // own.
    release_ = true;
}

void FakeAudacity::hold_labels(std::vector<FakeAudacityLabel> labels, double cursor) {
    std::lock_guard lock(mutex_);
    labels_ = std::move(labels);
    cursor_ = cursor;
}

std::vector<FakeAudacityLabel> FakeAudacity::labels() const {
    std::lock_guard lock(mutex_);
    return labels_.value_or(std::vector<FakeAudacityLabel>{});
}

std::optional<FakeAudacityReply> FakeAudacity::label_reply(const std::string& command) {
    std::lock_guard lock(mutex_);
    // No value means labels are not kept here and the answer function decides; an empty list is
    // kept and listed as empty.
    if (!labels_) return std::nullopt;
    auto& labels = *labels_;
    if (command == "GetInfo: Type=Labels Format=JSON") {
        Json list = Json::array();
        // The start stands for the end too, as these labels have no length. One label "a" at 2.5
        // is listed as [[1,[[2.5,2.5,"a"]]]].
        for (const auto& label : labels) list.push_back(Json::array({label.start, label.start, label.text}));
        return FakeAudacityReply{.lines = {Json::array({Json::array({1, list})}).dump()}};
    }
    if (command == "AddLabel:") {
        // Finds the first label past the cursor, which needs the list sorted by start. With starts
        // 1, 2, 2, 5 and the cursor at 2, the new label goes in at index 3.
        const auto after = std::find_if(labels.begin(), labels.end(),
                                        [&](const FakeAudacityLabel& label) { return label.start > cursor_; });
        labels.insert(after, FakeAudacityLabel{cursor_, ""});
        return FakeAudacityReply{};
    }
    // The whole command has to match, and the greedy text runs to the last quote, so a name may
    // contain quotes itself.
    static const std::regex set_label(R"re(SetLabel: Label=(\d+) Text="(.*)")re");
    std::smatch match;
    if (std::regex_match(command, match, set_label)) {
        const std::size_t position = std::stoul(match[1]);
        // Positions count from 0: with two labels, Label=2 already fails.
        if (position >= labels.size()) return FakeAudacityReply{.status = "Failed!"};
        labels[position].text = match[2];
        return FakeAudacityReply{};
    }
    return std::nullopt;
}

FakeAudacityReply FakeAudacity::tracks(const std::vector<std::string>& kinds) {
    std::string json = "[";
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        if (i > 0) json += ",";
        // Names count from 1, and the kind is pasted in without escaping, so it has to be a plain
        // word.
        json += "{ \"name\":\"Track " + std::to_string(i + 1) + "\", \"kind\":\"" + kinds[i] + "\" }";
    }
    return {.lines = {json + "]"}};
}

void FakeAudacity::serve(const std::stop_token& stop, int in) {
    // A client that goes away must not end the test with SIGPIPE.
    sigset_t pipe_signal;
    // Blocked for this thread alone; a write to a closed pipe then returns an error, which
    // write_text takes as its end.
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);

    int out = -1;
    std::string pending;
    while (!stop.stop_requested()) {
        if (in < 0) {
            // Listening, as Audacity waits for a client on its command pipe.
            in = ::open(to_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            // Half a command left by the last client must not run into the first one of the next.
            pending.clear();
        }
        // Without a reader this open fails and out stays -1, so it is tried again on each pass.
        if (out < 0) out = ::open(from_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        bool holding = false;
        {
            std::lock_guard lock(mutex_);
            // Held replies go out before any new command is answered, which keeps the replies in
            // command order.
            if (release_ && out >= 0) {
                for (const auto& text : held_) write_text(out, text);
                held_.clear();
                release_ = false;
            }
            holding = !held_.empty();
        }
        // Audacity answers one command at a time, once the client reads its
        // reply pipe: while a reply is held back, later commands wait their turn.
        for (std::size_t end; !holding && out >= 0 && (end = pending.find('\n')) != std::string::npos;) {
            const std::string command = pending.substr(0, end);
            pending.erase(0, end + 1);
            Answer answer;
            {
                std::lock_guard lock(mutex_);
                // Copied so that the function runs without the mutex and may itself call
                // set_answer, received or release_held.
                answer = answer_;
            }
            std::optional<FakeAudacityReply> from_labels = label_reply(command);
            const FakeAudacityReply reply = from_labels ? *from_labels : answer ? answer(command) : FakeAudacityReply{};
            if (reply.close) {
                // New pipes are there, and listened on, before the client
                // can notice the old ones close.
                int old_in = in;
                // make_pipes only takes the names away; the old pipes live on until these
                // descriptors close.
                int old_out = out;
                if (!make_pipes()) return;
                in = ::open(to_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
                out = -1;
                close_fd(old_in);
                close_fd(old_out);
                // Commands the client sent after this one are dropped with the old pipes.
                pending.clear();
                break;
            }
            if (reply.silent) continue;
            if (reply.held) {
                std::lock_guard lock(mutex_);
                held_.push_back(reply_text(reply));
                // Ends the loop over pending commands; they are kept until the release.
                holding = true;
                continue;
            }
            write_text(out, reply_text(reply));
        }
        if (in < 0) continue;
        pollfd fds{in, POLLIN, 0};
        // The short timeout bounds how long a release, a stop or a client opening the reply pipe
        // goes unnoticed.
        if (::poll(&fds, 1, 5) <= 0) continue;
        char buffer[4096];
        const ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (got <= 0) {
            // The client closed its end: wait for the next one.
            close_fd(in);
            close_fd(out);
            continue;
        }
        {
            // received_ keeps the full record, while pending holds just what has not been answered
            // yet.
            std::lock_guard lock(mutex_);
            received_.append(buffer, static_cast<std::size_t>(got));
        }
        pending.append(buffer, static_cast<std::size_t>(got));
    }
    close_fd(in);
    close_fd(out);
}

}  // namespace tolvane::testing
