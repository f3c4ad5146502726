#include "core/parse/reaper_reader.h"

#include <array>
#include <unordered_map>
#include <string>
#include <vector>

#include "base/text.h"
#include "core/parse/media_ref.h"
#include "core/parse/numbers.h"
#include "core/parse/rpp_line.h"

namespace tolvane {

namespace {

constexpr std::array<std::string_view, 7> kPluginTags = {"<VST", "<AU", "<CLAP", "<JS", "<LV2", "<DX", "<VIDEO_EFFECT"};

struct PendingRegion {
    std::string name;
    double start = 0;
};

// Skips leading white space of the REAPER set (Unicode White_Space).
std::string_view trim_start(std::string_view line) {
    std::size_t i = 0;
    while (i < line.size()) {
        const auto byte = static_cast<unsigned char>(line[i]);
        if (byte < 0x80) {
            if (!is_rpp_white_space(byte)) break;
            ++i;
            continue;
        }
        // The non-ASCII white space characters are all two or three bytes long.
        const std::size_t width = byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
        if (i + width > line.size()) break;
        char32_t c = width == 2 ? (byte & 0x1F) : width == 3 ? (byte & 0x0F) : (byte & 0x07);
        for (std::size_t k = 1; k < width; ++k) c = (c << 6) | (static_cast<unsigned char>(line[i + k]) & 0x3F);
        if (!is_rpp_white_space(c)) break;
        i += width;
    }
    return line.substr(i);
}

constexpr std::array<std::string_view, 5> kKeywords = {"FILE", "<REAPER_PROJECT", "TEMPO", "SAMPLERATE", "MARKER"};

// Whether the text starts with a white space character of well-formed
// UTF-8 (an ill-formed byte is no separator: it reads as U+FFFD).
bool starts_with_white_space(std::string_view text) {
    if (text.empty()) return false;
    const auto byte = static_cast<unsigned char>(text[0]);
    if (byte < 0x80) return is_rpp_white_space(byte);
    for (std::string_view space : {"\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\xA8", "\xE2\x80\xA9",
                                   "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"}) {
        if (text.starts_with(space)) return true;
    }
    // U+2000 to U+200A
    return text.size() >= 3 && text[0] == '\xE2' && text[1] == '\x80' && static_cast<unsigned char>(text[2]) >= 0x80 &&
           static_cast<unsigned char>(text[2]) <= 0x8A;
}

// Whether the first token of a trimmed line can be one of the keywords:
// the line opens with a quote (a quoted token may be one), or with a
// keyword that ends the token.
bool may_start_with_keyword(std::string_view line) {
    if (line.empty()) return false;
    const char first = line[0];
    if (first == '"' || first == '\'' || first == '`') return true;
    for (std::string_view keyword : kKeywords) {
        if (keyword[0] != first || !line.starts_with(keyword)) continue;
        const std::string_view rest = line.substr(keyword.size());
        return rest.empty() || starts_with_white_space(rest);
    }
    return false;
}

// Far longer than any keyword line REAPER writes.
constexpr std::size_t kMaxTokenizedLineBytes = std::size_t{1} << 20;

// The build a project header names ("7.27/win64", "5.70/x64",
// "7.0/macOS-arm64", "6.80/linux-x86_64"): whether it ran on Windows.
bool is_windows_build(std::string_view version) {
    const auto slash = version.rfind('/');
    if (slash == std::string_view::npos) return false;
    const std::string_view build = version.substr(slash + 1);
    return build.starts_with("win") || build == "x64";
}

class ReaperReader {
public:
    explicit ReaperReader(const std::filesystem::path& folder) : folder_(folder) {
        session_ = ParsedSession::fresh(kSecondsUnit);
    }

    void line(std::string_view raw) {
        const std::string_view line = trim_start(raw);
        if (line.empty()) return;
        const bool opens_chunk = line[0] == '<';
        if (opens_chunk && line.starts_with("<TRACK")) {
            ++tracks_;
            return;
        }
        // The lines read here are short. A longer one (binary data, or a
        // file made to hurt) is not split: its tokens would copy it whole.
        if (line.size() > kMaxTokenizedLineBytes) return;
        if (opens_chunk) {
            for (std::string_view tag : kPluginTags) {
                if (!line.starts_with(tag)) continue;
                plugin_line(line.substr(tag.size()));
                return;
            }
        }
        // Most lines hold nothing read here; only a line whose first token
        // is a keyword read below is split.
        if (!may_start_with_keyword(line)) return;
        const std::vector<std::string_view>& tokens = split(line);
        if (tokens.empty()) return;
        const std::string_view keyword = tokens[0];
        if (keyword == "FILE") {
            if (tokens.size() >= 2 && !tokens[1].empty()) {
                session_.media.push_back(
                    resolve_project_media(folder_, relative_text_separators(tokens[1], made_on_windows_)));
            }
        } else if (keyword == "<REAPER_PROJECT") {
            if (tokens.size() >= 3) made_on_windows_ = is_windows_build(tokens[2]);
        } else if (keyword == "TEMPO") {
            if (!session_.tempo && tokens.size() >= 2) session_.tempo = parse_finite_decimal(tokens[1]);
        } else if (keyword == "SAMPLERATE") {
            if (!session_.sample_rate && tokens.size() >= 2) {
                auto rate = parse_u32_decimal(tokens[1]);
                if (rate && *rate != 0) session_.sample_rate = rate;
            }
        } else if (keyword == "MARKER") {
            marker_line(tokens);
        }
    }

    ParsedSession finish() {
        session_.track_count = tracks_;
        sort_markers(session_.markers, MarkerOrder::Numeric);
        return finish_parsed_session(std::move(session_));
    }

private:
    void plugin_line(std::string_view after_tag) {
        if (after_tag.empty() || after_tag.front() != ' ') return;
        const std::vector<std::string_view>& tokens = split(after_tag.substr(1));
        if (!tokens.empty()) push_plugin_name(session_, tokens[0]);
    }

    // The tokens of a line, as views into it or into a well-formed copy;
    // they last until the next line is split.
    const std::vector<std::string_view>& split(std::string_view line) {
        std::string_view valid = line;
        if (!is_valid_utf8(line)) {
            replaced_ = to_valid_utf8(line);
            valid = replaced_;
        }
        split_valid_rpp_line(valid, tokens_);
        return tokens_;
    }

    void marker_line(const std::vector<std::string_view>& tokens) {
        std::string id(tokens.size() > 1 ? tokens[1] : std::string_view());
        const double position = tokens.size() > 2 ? parse_decimal_float(tokens[2]).value_or(0.0) : 0.0;
        std::string name(tokens.size() > 3 ? tokens[3] : std::string_view());
        std::optional<std::uint32_t> flags;
        if (tokens.size() > 4 && !tokens[4].empty()) flags = parse_u32_decimal(tokens[4]);
        if (!flags || (*flags & 1u) == 0) {
            session_.markers.push_back(Marker{std::move(name), position, std::nullopt});
            return;
        }
        // A second region line of an id closes the open one, so an id has
        // at most one open region.
        auto open = pending_.find(id);
        if (open != pending_.end()) {
            session_.markers.push_back(Marker{std::move(open->second.name), open->second.start, position});
            pending_.erase(open);
            return;
        }
        pending_.emplace(std::move(id), PendingRegion{std::move(name), position});
    }

    const std::filesystem::path& folder_;
    ParsedSession session_;
    std::uint32_t tracks_ = 0;
    bool made_on_windows_ = false;
    std::vector<std::string_view> tokens_;
    std::string replaced_;
    // Region starts not closed yet, by id.
    std::unordered_map<std::string, PendingRegion> pending_;
};

}  // namespace

ParsedSession read_reaper_project(std::string_view text, const std::filesystem::path& folder) {
    ReaperReader reader(folder);
    while (!text.empty()) {
        const std::size_t newline = text.find('\n');
        std::string_view line = text.substr(0, newline);
        if (newline != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        reader.line(line);
        if (newline == std::string_view::npos) break;
        text.remove_prefix(newline + 1);
    }
    return reader.finish();
}

}  // namespace tolvane
