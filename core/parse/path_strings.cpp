#include "core/parse/path_strings.h"

#include <algorithm>
#include <array>
#include <cstring>

#include <fmt/format.h>

#include "base/regex.h"
#include "base/text.h"
#include "core/files/paths.h"
#include "core/parse/media_ref.h"
#include "core/parse/text_decode.h"

namespace tolvane {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kAudioExtensions = "wav|wave|aif|aiff|aifc|flac|mp3|m4a|ogg|caf|w64|rf64|sd2|bwf";
constexpr std::string_view kVideoExtensions = "mov|mp4|mxf|m4v|avi|braw|r3d|mts";
constexpr std::size_t kMaxRunCharacters = 400;
constexpr std::size_t kMinUtf16Run = 5;
constexpr std::size_t kMaxFileNameBytes = 255;
constexpr std::size_t kMaxPathRunCharacters = 300;
constexpr std::array<std::string_view, 5> kPathRunPrefixes = {"/Users/", "/Volumes/", "/home/", "/media/", "/mnt/"};
constexpr std::array<std::string_view, 9> kPathPrefixes = {"/Users/", "/Volumes/", "/home/", "/media/", "/mnt/",
                                                           "/tmp/",   "/private/", "/var/",  "/opt/"};

std::string extension_alternatives(PathPattern pattern) {
    if (pattern == PathPattern::AudioFiles) return std::string(kAudioExtensions);
    return fmt::format("{}|{}", kAudioExtensions, kVideoExtensions);
}

// "." and an extension followed by a word boundary: where a match can end.
const Regex& extension_regex(PathPattern pattern) {
    static const Regex audio(fmt::format("(?i)\\.(?:{})\\b", extension_alternatives(PathPattern::AudioFiles)),
                             Regex::InvalidUtf);
    static const Regex media(fmt::format("(?i)\\.(?:{})\\b", extension_alternatives(PathPattern::MediaFiles)),
                             Regex::InvalidUtf);
    return pattern == PathPattern::AudioFiles ? audio : media;
}

const Regex& drive_regex() {
    static const Regex regex("[A-Za-z]:[\\\\/]");
    return regex;
}

// Whether a character belongs to the pattern's run class [ -~\x80-\xff]
// with letter case ignored: the class itself and the other cases of its
// letters that lie outside it.
bool in_run_class(char32_t c) {
    if ((c >= 0x20 && c <= 0x7E) || (c >= 0x80 && c <= 0xFF)) return true;
    switch (c) {
        case 0x017F:  // long s (s)
        case 0x0178:  // Y with diaeresis (y with diaeresis)
        case 0x039C:  // Greek capital mu (micro sign)
        case 0x03BC:  // Greek small mu (micro sign)
        case 0x1E9E:  // capital sharp s (sharp s)
        case 0x212A:  // Kelvin sign (k)
        case 0x212B:  // Angstrom sign (a with ring)
            return true;
        default: return false;
    }
}

// The well-formed UTF-8 character that ends right before `end`, as its
// start offset and value; none when the bytes there are ill-formed.
std::optional<std::pair<std::size_t, char32_t>> character_before(std::string_view data, std::size_t end) {
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(data[i]); };
    const unsigned char last = at(end - 1);
    if (last < 0x80) return std::pair{end - 1, static_cast<char32_t>(last)};
    if (last >= 0xC0) return std::nullopt;
    std::size_t start = end - 1;
    while (start > 0 && end - start < 4 && at(start) >= 0x80 && at(start) < 0xC0) --start;
    const unsigned char lead = at(start);
    const std::size_t width = end - start;
    std::size_t expected;
    char32_t c;
    if (lead >= 0xC2 && lead <= 0xDF) expected = 2, c = lead & 0x1F;
    else if (lead >= 0xE0 && lead <= 0xEF) expected = 3, c = lead & 0x0F;
    else if (lead >= 0xF0 && lead <= 0xF4) expected = 4, c = lead & 0x07;
    else return std::nullopt;
    if (width != expected) return std::nullopt;
    for (std::size_t i = start + 1; i < end; ++i) c = (c << 6) | (at(i) & 0x3F);
    const char32_t minimum = expected == 2 ? 0x80 : expected == 3 ? 0x800 : 0x10000;
    if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
    return std::pair{start, c};
}

// Where the earliest run reaching the "." at `dot` can start: at most 400
// class characters back, never before `floor`; none when not even one
// class character stands before it.
std::optional<std::size_t> run_start(std::string_view data, std::size_t dot, std::size_t floor) {
    std::size_t start = dot;
    std::size_t characters = 0;
    while (characters < kMaxRunCharacters && start > floor) {
        auto before = character_before(data, start);
        if (!before || before->first < floor || !in_run_class(before->second)) break;
        start = before->first;
        ++characters;
    }
    if (characters == 0) return std::nullopt;
    return start;
}

std::size_t find_byte(std::string_view data, char byte, std::size_t from) {
    if (from >= data.size()) return std::string_view::npos;
    const void* hit = std::memchr(data.data() + from, byte, data.size() - from);
    return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - data.data()) : std::string_view::npos;
}

bool in_run_range(const unsigned char* bytes, std::size_t at) {
    const unsigned unit = bytes[at] | (static_cast<unsigned>(bytes[at + 1]) << 8);
    return unit >= 0x20 && unit <= 0xD7FF;
}

// The UTF-16LE runs of the data, as (byte offset, unit count): even offsets
// first, then odd ones; runs open at the end are dropped.
template <typename Visit>
void for_each_utf16_run(std::string_view data, Visit&& visit) {
    if (data.size() < 2) return;
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    for (std::size_t phase = 0; phase < 2; ++phase) {
        std::size_t start = phase;
        std::size_t units = 0;
        for (std::size_t i = phase; i + 1 < data.size(); i += 2) {
            if (in_run_range(bytes, i)) {
                if (units == 0) start = i;
                ++units;
                continue;
            }
            if (units >= kMinUtf16Run) visit(start, units);
            units = 0;
        }
    }
}

// The same runs, but only those holding one of the given ASCII characters
// as a unit, found by searching for the characters rather than walking
// every unit: a scan that needs a "." or a ":" skips the rest of the data.
template <typename Visit>
void for_each_utf16_run_holding(std::string_view data, std::string_view ascii, Visit&& visit) {
    if (data.size() < 2) return;
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    const std::size_t end = data.size();
    for (std::size_t phase = 0; phase < 2; ++phase) {
        // The next unit of each character at this phase, from `from` on.
        const auto next_unit = [&](char c, std::size_t from) {
            for (std::size_t at = find_byte(data, c, from); at != std::string_view::npos;
                 at = find_byte(data, c, at + 1)) {
                if (at % 2 == phase && at + 1 < end && bytes[at + 1] == 0) return at;
            }
            return std::string_view::npos;
        };
        std::vector<std::size_t> next(ascii.size());
        for (std::size_t k = 0; k < ascii.size(); ++k) next[k] = next_unit(ascii[k], phase);
        for (;;) {
            const std::size_t hit = *std::min_element(next.begin(), next.end());
            if (hit == std::string_view::npos) break;
            std::size_t first = hit;
            while (first >= 2 && in_run_range(bytes, first - 2)) first -= 2;
            std::size_t last = hit;  // offset of the run's last unit
            while (last + 3 < end && in_run_range(bytes, last + 2)) last += 2;
            const bool closed = last + 3 < end;  // a unit outside the range follows
            const std::size_t units = (last - first) / 2 + 1;
            if (closed && units >= kMinUtf16Run) visit(first, units);
            for (std::size_t k = 0; k < ascii.size(); ++k) {
                if (next[k] != std::string_view::npos && next[k] <= last) next[k] = next_unit(ascii[k], last + 2);
            }
        }
    }
}

// A run as UTF-8 followed by one NUL, as the extraction writes it.
std::string run_text(std::string_view data, std::size_t offset, std::size_t units) {
    std::string text = utf16le_to_utf8(data.substr(offset, 2 * units));
    text.push_back('\0');
    return text;
}

std::string_view file_name_part(std::string_view text) {
    const std::size_t slash = text.find_last_of("/\\");
    return slash == std::string_view::npos ? text : text.substr(slash + 1);
}

// Whether the candidate's file name looks like one: a ".", not first, with a
// letter or digit before it, and at most 255 bytes.
bool acceptable_file_name(std::string_view candidate) {
    const std::string_view name = file_name_part(candidate);
    if (name.size() > kMaxFileNameBytes) return false;
    const std::size_t dot = name.find('.');
    if (dot == std::string_view::npos || dot == 0) return false;
    return contains_alphanumeric(name.substr(0, dot));
}

// The path inside one matched text, or none.
std::optional<std::string> candidate_path(std::string_view matched) {
    std::string text = to_valid_utf8(matched);
    // Only the part after the last quote, angle bracket, bar or U+FFFD.
    std::size_t cut = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"' || c == '<' || c == '>' || c == '|') cut = i + 1;
        if (text.compare(i, 3, "\xEF\xBF\xBD") == 0) cut = i + 3;
    }
    std::string_view rest = std::string_view(text).substr(cut);
    std::size_t begin = 0;
    if (auto drive = drive_regex().match(rest)) {
        begin = drive->groups[0]->begin;
    } else {
        std::size_t earliest = std::string_view::npos;
        for (std::string_view prefix : kPathPrefixes) earliest = std::min(earliest, rest.find(prefix));
        if (earliest != std::string_view::npos) begin = earliest;
    }
    const std::string_view candidate = trim_unicode(rest.substr(begin));
    if (!acceptable_file_name(candidate)) return std::nullopt;
    return std::string(candidate);
}

void collect_paths(std::string_view data, PathPattern pattern, FoundPathSet& found) {
    for (const auto& [begin, end] : path_pattern_matches(data, pattern)) {
        if (auto path = candidate_path(data.substr(begin, end - begin))) found.insert(std::move(*path));
    }
}

bool is_ascii_letter_byte(char c) {
    const char lower = static_cast<char>(c | 0x20);
    return lower >= 'a' && lower <= 'z';
}

// The length of the path-run start at `at`: a drive ("C:\" or "C:/") or a
// known top folder; 0 when there is none.
std::size_t path_run_prefix(std::string_view data, std::size_t at) {
    const std::string_view rest = data.substr(at);
    if (rest.size() >= 3 && is_ascii_letter_byte(rest[0]) && rest[1] == ':' && (rest[2] == '\\' || rest[2] == '/')) {
        return 3;
    }
    for (std::string_view prefix : kPathRunPrefixes) {
        if (rest.starts_with(prefix)) return prefix.size();
    }
    return 0;
}

// The end of the longest run of at most 300 characters from `from` in the
// class [ -~\x80-\xff] of well-formed UTF-8: printable ASCII, or U+0080 to
// U+00FF, which are the two-byte forms led by 0xC2 or 0xC3.
std::size_t path_run_end(std::string_view data, std::size_t from) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    const std::size_t size = data.size();
    std::size_t at = from;
    for (std::size_t characters = 0; characters < kMaxPathRunCharacters && at < size; ++characters) {
        const unsigned char c = bytes[at];
        if (c >= 0x20 && c <= 0x7E) {
            ++at;
        } else if ((c == 0xC2 || c == 0xC3) && at + 1 < size && (bytes[at + 1] & 0xC0) == 0x80) {
            at += 2;
        } else {
            break;
        }
    }
    return at;
}

// The matches of the path-run pattern, leftmost first and not overlapping.
// Every match holds a ":" or a "/" at a fixed place, so only those bytes
// are looked at, found by memchr; the rest of the data costs no more than
// that search.
void visit_path_runs(std::string_view data, const std::function<void(std::string_view)>& visit) {
    std::size_t floor = 0;  // where the last match ended
    // A "/" starts a match where it stands; a ":" one byte before.
    std::size_t slash = find_byte(data, '/', 0);
    std::size_t colon = find_byte(data, ':', 1);
    while (slash != std::string_view::npos || colon != std::string_view::npos) {
        std::size_t start;
        if (colon == std::string_view::npos || (slash != std::string_view::npos && slash < colon)) {
            start = slash;
            slash = find_byte(data, '/', slash + 1);
        } else {
            start = colon - 1;
            colon = find_byte(data, ':', colon + 1);
        }
        const std::size_t prefix = path_run_prefix(data, start);
        if (prefix == 0) continue;
        const std::size_t end = path_run_end(data, start + prefix);
        if (end == start + prefix) continue;
        visit(data.substr(start, end - start));
        floor = end;
        if (slash != std::string_view::npos && slash < floor) slash = find_byte(data, '/', floor);
        if (colon != std::string_view::npos && colon < floor + 1) colon = find_byte(data, ':', floor + 1);
    }
}

}  // namespace

std::string path_pattern_source(PathPattern pattern) {
    return fmt::format("(?i)[ -~\\x80-\\xff]{{1,400}}?\\.(?:{})\\b", extension_alternatives(pattern));
}

std::vector<std::pair<std::size_t, std::size_t>> path_pattern_matches(std::string_view data, PathPattern pattern) {
    std::vector<std::pair<std::size_t, std::size_t>> matches;
    const Regex& extension = extension_regex(pattern);
    std::size_t floor = 0;   // where the last match ended
    std::size_t search = 0;  // where the next extension is looked for
    while (search < data.size()) {
        auto found = extension.match(data, search);
        if (!found) break;
        const auto ext = *found->groups[0];
        search = ext.end;
        if (ext.begin < floor) continue;
        auto start = run_start(data, ext.begin, floor);
        if (!start) continue;
        matches.emplace_back(*start, ext.end);
        floor = ext.end;
    }
    return matches;
}

std::string extract_utf16_strings(std::string_view data) {
    std::string out;
    for_each_utf16_run(data, [&](std::size_t offset, std::size_t units) { out += run_text(data, offset, units); });
    return out;
}

FoundPathSet find_path_strings(std::string_view data, PathPattern pattern) {
    FoundPathSet found;
    collect_paths(data, pattern, found);
    // A match never spans a NUL, so each run can be scanned by itself; a run
    // without a "." holds no match.
    for_each_utf16_run_holding(data, ".", [&](std::size_t offset, std::size_t units) {
        collect_paths(run_text(data, offset, units), pattern, found);
    });
    return found;
}

void for_each_path_run(std::string_view data, const std::function<void(std::string_view)>& visit) {
    visit_path_runs(data, visit);
    for_each_utf16_run_holding(data, ":/", [&](std::size_t offset, std::size_t units) {
        visit_path_runs(run_text(data, offset, units), visit);
    });
}

std::vector<MediaRef> resolve_path_strings(const FoundPathSet& found, const std::vector<fs::path>& search_folders,
                                           const std::optional<fs::path>& fallback_folder) {
    std::vector<MediaRef> refs;
    for (const std::string& text : found) {
        if (is_absolute_path_text(text) || second_character_is_colon(text)) {
            refs.push_back(media_ref_for(fs::path(text)));
            continue;
        }
        const std::string name(file_name_part(text));
        std::string normalised = text;
        std::replace(normalised.begin(), normalised.end(), '\\', '/');
        std::optional<fs::path> hit;
        for (const fs::path& folder : search_folders) {
            for (const fs::path& candidate : {folder / normalised, folder / name}) {
                if (is_regular_file_path(candidate)) {
                    hit = candidate;
                    break;
                }
            }
            if (hit) break;
        }
        if (hit) {
            refs.push_back(MediaRef{path_to_text(*hit), true});
        } else if (fallback_folder) {
            refs.push_back(MediaRef{path_to_text(*fallback_folder / name), false});
        }
    }
    return refs;
}

std::string decode_flp_text(std::string_view bytes) {
    std::string text;
    const std::size_t units = bytes.size() / 2;
    bool wide = false;
    if (bytes.size() % 2 == 0 && units >= 1) {
        std::size_t zero_high = 0;
        for (std::size_t i = 0; i < units; ++i) zero_high += bytes[2 * i + 1] == 0;
        wide = 2 * zero_high >= units;
    }
    text = wide ? utf16le_to_utf8(bytes) : to_valid_utf8(bytes);
    while (!text.empty() && text.back() == '\0') text.pop_back();
    return text;
}

}  // namespace tolvane
