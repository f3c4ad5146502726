/*
 * Builds a one-line tip from a project's record and hands it to the platform for the folder.
 * folder_tip_text collects the parts in a fixed order, leaving out optional facts that have no
 * value, then joins them and flattens line breaks. The helpers above it turn the due date and
 * sample rate into readable text. write_folder_meta ignores failures, so a caller that has just
 * saved a record is not disturbed by a tip that cannot be written.
 */
#include "core/scan/folder_meta.h"

#include <chrono>
#include <vector>

#include <fmt/format.h>

#include "base/diagnostics.h"
#include "base/text.h"
#include "platform/folder_tip.h"

namespace tolvane {

namespace {

constexpr std::string_view kTipSeparator = " \xC2\xB7 ";  // " · "
constexpr std::string_view kTipEnd = "Tolvane project";
constexpr std::string_view kMonthAbbreviations[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool all_digits(std::string_view text) {
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return !text.empty();
}

// Expects text that passed all_digits and is short enough for an int; here it gets at most four
// digits. "2025" builds up as 2, 20, 202, 2025.
int to_int(std::string_view digits) {
    int n = 0;
    for (char c : digits) n = n * 10 + (c - '0');
    return n;
}

// "2025-03-05…" as "5 Mar 2025"; the whole text when it does not begin with
// a valid date.
std::string due_text(const std::string& due) {
    const std::string_view head = std::string_view(due).substr(0, 10);
    // The length is tested first, because indexing a shorter head at 4 or 7 would read past its
    // end.
    if (head.size() == 10 && head[4] == '-' && head[7] == '-' && all_digits(head.substr(0, 4)) &&
        all_digits(head.substr(5, 2)) && all_digits(head.substr(8, 2))) {
        const int year = to_int(head.substr(0, 4));
        const unsigned month = static_cast<unsigned>(to_int(head.substr(5, 2)));
        const unsigned day = static_cast<unsigned>(to_int(head.substr(8, 2)));
        const std::chrono::year_month_day date{std::chrono::year{year}, std::chrono::month{month},
                                               std::chrono::day{day}};
        // Refuses dates such as 2025-02-30, which then come back unchanged. It also keeps the
        // month within 1 to 12, so the table index stays within 0 to 11.
        if (date.ok()) return fmt::format("{} {} {:04}", day, kMonthAbbreviations[month - 1], year);
    }
    return due;
}

// Whole kilohertz are shown without a decimal: 48000 gives "48 kHz", 44100 gives "44.1 kHz".
std::string sample_rate_text(std::uint32_t rate) {
    if (rate % 1000 == 0) return fmt::format("{} kHz", rate / 1000);
    return fmt::format("{:.1f} kHz", static_cast<double>(rate) / 1000.0);
}

}  // namespace

std::string folder_tip_text(const ProjectMeta& meta) {
    std::vector<std::string> parts;
    // A kind that is set wins over the category, even when its text is empty.
    const std::string& label = meta.kind ? *meta.kind : meta.category;
    const std::string_view client = trim_unicode(meta.client);
    // A client of nothing but blanks counts as none, and the project's name takes its place behind
    // a separator.
    if (!client.empty()) {
        parts.push_back(fmt::format("{} for {}", label, client));
    } else {
        parts.push_back(fmt::format("{}{}{}", label, kTipSeparator, meta.name));
    }
    if (!meta.units.empty()) {
        const std::size_t n = meta.units.size();
        // The plural is a plain "s": with the label "Song", one unit gives "1 song" and three give
        // "3 songs".
        parts.push_back(fmt::format("{} {}{}", n, unicode_lower(meta.unit_label), n == 1 ? "" : "s"));
    }
    if (meta.sample_rate) parts.push_back(sample_rate_text(*meta.sample_rate));
    if (meta.bit_depth) parts.push_back(fmt::format("{}-bit", *meta.bit_depth));
    if (meta.loudness && !meta.loudness->empty()) parts.push_back(*meta.loudness);
    if (meta.due && !meta.due->empty()) parts.push_back("due " + due_text(*meta.due));
    if (meta.status != kDefaultProjectStatus) parts.push_back(unicode_lower(meta.status));
    parts.emplace_back(kTipEnd);

    std::string tip;
    for (const auto& part : parts) {
        if (!tip.empty()) tip += kTipSeparator;
        tip += part;
    }
    // Runs over the joined tip, so it covers every part. Going byte by byte cannot damage UTF-8,
    // whose multi-byte characters contain no CR or LF bytes; a CR LF pair becomes two spaces.
    for (char& c : tip) {
        if (c == '\r' || c == '\n') c = ' ';
    }
    return tip;
}

void write_folder_meta(const std::filesystem::path& project_dir, const ProjectMeta& meta) {
    // A missing tip costs the user nothing but a tooltip.
    ignore_failure("writing the folder's tip", [&] { platform::write_folder_tip(project_dir, folder_tip_text(meta)); });
}

}  // namespace tolvane
