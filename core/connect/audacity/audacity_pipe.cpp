#include "core/connect/audacity/audacity_pipe.h"

#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "base/json.h"
#include "base/text.h"

namespace tolvane {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kStatusPrefix = "BatchCommand finished:";

// Also the prefix alone, with an empty status.
bool is_status_line(std::string_view line) { return line.starts_with(kStatusPrefix); }

bool is_blank(std::string_view line) { return trim_unicode(line).empty(); }

// Reads the reply pipe until it ends, a line is not UTF-8, or the link goes.
void read_audacity_pipe(const std::stop_token& stop, const std::filesystem::path& replies,
                        const std::shared_ptr<Channel<std::string>>& lines) {
    try {
        platform::PipeReader reader = platform::open_named_pipe_for_reading(replies);
        reader.read_lines(stop, [&](std::string line) {
            if (!is_valid_utf8(line)) return false;
            lines->send(std::move(line));
            return true;
        });
    } catch (const Error&) {
        // No reply pipe: the closed channel is the first command's "no answer".
    }
    lines->close();
}

// The next line before `deadline`; fails with kAudacityNoAnswer when none
// comes in time or the reply pipe has closed.
std::string next_line(Channel<std::string>& lines, Clock::time_point deadline) {
    std::string line;
    if (lines.receive_until(deadline, line) != Channel<std::string>::Receive::Message) {
        throw Error(std::string(kAudacityNoAnswer));
    }
    return line;
}

std::string join(const std::vector<std::string>& lines, std::string_view separator) {
    return fmt::format("{}", fmt::join(lines, separator));
}

std::string refuse_quote_in_path(std::string_view path) {
    if (path.find('"') != std::string_view::npos) {
        fail("Audacity can't take a path with a double quote (\") in it: {}. Rename it first, then try again.",
             shorten_for_message(path));
    }
    return audacity_quote(path);
}

}  // namespace

AudacityPipe::AudacityPipe(platform::PipeWriter commands, std::filesystem::path replies)
    : commands_(std::move(commands)),
      reader_([lines = lines_, replies = std::move(replies)](const std::stop_token& stop) {
          read_audacity_pipe(stop, replies, lines);
      }) {}

AudacityPipe connect_audacity_pipe(const platform::ScriptPipePaths& paths) {
    platform::PipeWriter commands;
    try {
        commands = platform::open_named_pipe_for_writing(paths.commands);
    } catch (const Error&) {
        throw Error(std::string(kAudacityPipeNotOpen));
    }
    return AudacityPipe(std::move(commands), paths.replies);
}

std::string audacity_command(AudacityPipe& pipe, std::string_view command, std::chrono::milliseconds timeout) {
    if (command.find_first_of("\r\n") != std::string_view::npos) throw Error("command must be one line");
    if (pipe.broken_) throw Error(std::string(kAudacityNoAnswer));
    const auto deadline = Clock::now() + timeout;
    bool written = false;
    try {
        written = pipe.commands_.write_all(std::string(command) + "\n", deadline);
    } catch (const Error& e) {
        throw Error("Audacity closed its scripting pipe", e);
    }
    if (!written) {
        // Part of the command may be in the pipe: nothing sent later can be
        // told apart from it.
        pipe.broken_ = true;
        throw Error(std::string(kAudacityNoAnswer));
    }
    // This command's reply comes after those owed: while any is owed, a
    // time-out leaves one more owed.
    Channel<std::string>& lines = *pipe.lines_;
    ++pipe.owed_;
    while (pipe.owed_ > 1) {
        if (!pipe.owed_status_seen_) {
            while (!is_status_line(next_line(lines, deadline))) {
            }
            pipe.owed_status_seen_ = true;
        }
        while (!is_blank(next_line(lines, deadline))) {
        }
        --pipe.owed_;
        pipe.owed_status_seen_ = false;
    }
    std::vector<std::string> output;
    std::string status;
    for (;;) {
        std::string line = next_line(lines, deadline);
        if (is_status_line(line)) {
            status = std::string(trim_unicode(std::string_view(line).substr(kStatusPrefix.size())));
            break;
        }
        output.push_back(std::move(line));
    }
    pipe.owed_status_seen_ = true;
    while (!is_blank(next_line(lines, deadline))) {
    }
    pipe.owed_ = 0;
    pipe.owed_status_seen_ = false;
    if (status.ends_with("OK")) return join(output, "\n");
    const std::string said = join(output, " ");
    throw Error(fmt::format("Audacity: {}", trim_unicode(said).empty() ? status : said));
}

std::string audacity_quote(std::string_view text) {
    std::string quoted = "\"";
    for (const char c : text) quoted += c == '"' ? '\'' : c;
    quoted += '"';
    return quoted;
}

std::string audacity_import_command(std::string_view path) { return "Import2: Filename=" + refuse_quote_in_path(path); }

std::string audacity_save_project_command(std::string_view path) {
    return "SaveProject2: Filename=" + refuse_quote_in_path(path) + " AddToHistory=1";
}

std::vector<AudacityLabel> parse_audacity_labels(std::string_view reply) {
    std::vector<AudacityLabel> labels;
    Json tracks;
    try {
        tracks = parse_json_strict(trim_unicode(reply));
    } catch (const Error&) {
        return labels;
    }
    if (!tracks.is_array()) return labels;
    for (const Json& track : tracks) {
        if (!track.is_array() || track.size() < 2 || !track[1].is_array()) continue;
        for (const Json& entry : track[1]) {
            AudacityLabel label;
            if (entry.is_array() && !entry.empty() && entry[0].is_number()) label.start = entry[0].get<double>();
            if (entry.is_array() && entry.size() > 2 && entry[2].is_string()) label.text = entry[2].get<std::string>();
            labels.push_back(std::move(label));
        }
    }
    return labels;
}

void audacity_add_label(AudacityPipe& pipe, std::string_view text) {
    // A line break would make the naming command fail after the label was
    // added, leaving an unnamed one behind.
    std::string name;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        name += text[i] == '\r' || text[i] == '\n' ? ' ' : text[i];
    }
    constexpr std::string_view kLabels = "GetInfo: Type=Labels Format=JSON";
    const auto before = parse_audacity_labels(audacity_command(pipe, kLabels, kAudacityLabelTimeout));
    audacity_command(pipe, "AddLabel:", kAudacityLabelTimeout);
    const auto after = parse_audacity_labels(audacity_command(pipe, kLabels, kAudacityLabelTimeout));
    // The new label is the one that makes After hold more unnamed labels at
    // its place than Before did, counting After's up to it: with one unnamed
    // label already there, the second one found there is the new one.
    const auto unnamed_at = [](const std::vector<AudacityLabel>& labels, std::size_t end, double start) {
        std::size_t count = 0;
        for (std::size_t i = 0; i < end; ++i) {
            if (labels[i].text.empty() && std::abs(labels[i].start - start) <= 1e-9) ++count;
        }
        return count;
    };
    for (std::size_t position = 0; position < after.size(); ++position) {
        const AudacityLabel& label = after[position];
        if (!label.text.empty()) continue;
        if (unnamed_at(after, position + 1, label.start) > unnamed_at(before, before.size(), label.start)) {
            audacity_command(pipe, fmt::format("SetLabel: Label={} Text={}", position, audacity_quote(name)),
                             kAudacityLabelTimeout);
            return;
        }
    }
}

}  // namespace tolvane
