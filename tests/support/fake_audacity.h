#pragma once
// A fake Audacity for tests: a pair of named pipes in a folder of the
// test's, served as Audacity's mod-script-pipe serves them. It reads one
// command per line, keeps every byte it received, and answers each command
// as the test's answer function says: output lines and a status, silence,
// a reply held back until the test releases it, or a closed pipe (after
// which it waits for the next client). Asked to, it keeps a project's labels
// itself and answers the label commands as Audacity does.

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tolvane::testing {

struct FakeAudacityReply {
    std::vector<std::string> lines{};
    std::string status = "OK";
    // Written as it is in place of the lines and status, when set.
    std::optional<std::string> raw{};
    bool silent = false;  // no answer at all
    bool held = false;    // answered only at release_held()
    bool close = false;   // closes both pipes instead of answering
};

struct FakeAudacityLabel {
    double start = 0;  // seconds
    std::string text{};

    bool operator==(const FakeAudacityLabel&) const = default;
};

class FakeAudacity {
public:
    using Answer = std::function<FakeAudacityReply(const std::string& command)>;

    // Creates the pipes under Audacity's own names in `folder` and serves
    // them; the names carry `uid` (this user's by default, 0 for a program
    // run as root in a namespace of its own).
    FakeAudacity(const std::filesystem::path& folder, Answer answer, std::optional<unsigned> uid = std::nullopt);
    ~FakeAudacity();
    FakeAudacity(const FakeAudacity&) = delete;
    FakeAudacity& operator=(const FakeAudacity&) = delete;

    const std::filesystem::path& commands_path() const { return to_; }
    const std::filesystem::path& replies_path() const { return from_; }

    void set_answer(Answer answer);
    // Every byte received, in order.
    std::string received() const;
    // The commands received, one per line, without the line feed.
    std::vector<std::string> commands() const;
    std::size_t command_count(const std::string& command) const;
    // Waits until `count` commands have arrived.
    bool wait_for_commands(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(20)) const;
    // Writes the replies held back so far.
    void release_held();

    // From now on answers the label commands itself, ahead of the answer
    // function: "GetInfo: Type=Labels Format=JSON" lists `labels` (one label
    // track), "AddLabel:" adds an unnamed label at `cursor` after those that
    // start there, "SetLabel: Label=N Text=\"…\"" names the N-th.
    void hold_labels(std::vector<FakeAudacityLabel> labels, double cursor = 0);
    std::vector<FakeAudacityLabel> labels() const;

    // The answer of a "GetInfo: Type=Tracks Format=JSON" listing tracks of
    // these kinds ("wave", "label", ...).
    static FakeAudacityReply tracks(const std::vector<std::string>& kinds);

private:
    bool make_pipes();
    std::optional<FakeAudacityReply> label_reply(const std::string& command);
    void serve(const std::stop_token& stop, int in);

    std::filesystem::path to_;
    std::filesystem::path from_;
    mutable std::mutex mutex_;
    Answer answer_;
    std::string received_;
    std::vector<std::string> held_;
    bool release_ = false;
    std::optional<std::vector<FakeAudacityLabel>> labels_;
    double cursor_ = 0;
    std::jthread server_;
};

}  // namespace tolvane::testing
