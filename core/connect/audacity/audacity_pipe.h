#pragma once
// Audacity's scripting pipes (its mod-script-pipe module): the link, one
// command and its reply, quoting values, and naming a new label.
//
// A reply is any number of output lines, a status line beginning
// "BatchCommand finished:" and an empty line. A command that gave up
// waiting leaves its reply owed: the link skips it before it reads the next
// reply, so no command ever receives an earlier command's answer.

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/channel.h"
#include "platform/daw_paths.h"
#include "platform/named_pipe.h"

namespace tolvane {

inline constexpr std::string_view kAudacityPipeNotOpen =
    "Audacity's scripting pipe isn't open. Turn on mod-script-pipe in Audacity › Preferences › Modules, then "
    "restart Audacity.";
inline constexpr std::string_view kAudacityNoAnswer = "Audacity didn't answer in time";

// Each of the four commands that add and name a label waits this long.
inline constexpr std::chrono::milliseconds kAudacityLabelTimeout{20'000};

// One open link: the command pipe and the lines its reader thread receives
// from the reply pipe. Dropping it closes the command pipe and stops the reader.
class AudacityPipe {
public:
    AudacityPipe(platform::PipeWriter commands, std::filesystem::path replies);

private:
    friend std::string audacity_command(AudacityPipe& pipe, std::string_view command,
                                        std::chrono::milliseconds timeout);

    platform::PipeWriter commands_;
    std::shared_ptr<Channel<std::string>> lines_ = std::make_shared<Channel<std::string>>();
    // Replies still owed to commands that gave up waiting; the status line
    // of the first of them may have been read already.
    std::size_t owed_ = 0;
    bool owed_status_seen_ = false;
    // A command that could not be written whole leaves the link unusable.
    bool broken_ = false;
    std::jthread reader_;
};

// Opens the command pipe for writing and starts the reader of the reply
// pipe. Fails with kAudacityPipeNotOpen when Audacity does not serve the
// command pipe; a reply pipe that cannot be opened shows at the first
// command, as no answer.
AudacityPipe connect_audacity_pipe(const platform::ScriptPipePaths& paths = platform::audacity_pipe_paths());

// Sends one command (a line feed ends it) and gives the output lines of its
// reply joined by line feeds when its status ends in "OK". Fails with
// "command must be one line" (nothing sent), "Audacity closed its scripting
// pipe", kAudacityNoAnswer, or "Audacity: " and the output (or the status).
std::string audacity_command(AudacityPipe& pipe, std::string_view command, std::chrono::milliseconds timeout);

// A text as a command's value: double quotes become apostrophes, and the
// whole goes between double quotes.
std::string audacity_quote(std::string_view text);

// "Import2: Filename=…" and "SaveProject2: Filename=… AddToHistory=1".
// A path with a double quote in it is refused with a sentence: quoting
// would turn it into another file than the one meant.
std::string audacity_import_command(std::string_view path);
std::string audacity_save_project_command(std::string_view path);

struct AudacityLabel {
    double start = 0;  // seconds
    std::string text;

    bool operator==(const AudacityLabel&) const = default;
};

// The labels of a "GetInfo: Type=Labels Format=JSON" reply in reply order;
// anything unreadable counts as no labels.
std::vector<AudacityLabel> parse_audacity_labels(std::string_view reply);

// Adds a label at Audacity's cursor and names it `text` (line breaks become
// spaces, as a command is one line).
void audacity_add_label(AudacityPipe& pipe, std::string_view text);

}  // namespace tolvane
