/*
 * Renders the results of one delivery twice, as an aligned text table and as a CSV, and writes
 * both into a folder. For the table, values are turned into short texts first and table_line then
 * pads them into columns. The CSV takes the numbers themselves through csv_number and leaves a
 * field empty where an optional figure is absent. Both formats take the wording of failed checks
 * from failed_checks_text, so they agree on it. Only write_delivery_sheets touches the disk; the
 * other functions build strings.
 */
#include "core/deliver/delivery_sheets.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "core/deliver/deliverable_names.h"
#include "core/files/atomic_write.h"

namespace tolvane {

namespace {

// The file column keeps this width even when all names are shorter; delivery_sheet_text widens it
// to the longest name.
constexpr std::size_t kLeastFileColumn = 10;
constexpr std::string_view kMiddleDot = " \u00b7 ";
constexpr std::string_view kFooter = "Loudness to ITU-R BS.1770-4 / EBU R128. Made with Tolvane.";
// The names and their order must match the arguments of the row format in delivery_sheet_csv,
// since nothing ties the two together.
constexpr std::string_view kCsvHeader =
    "file,item,title,format,sample_rate,bits,kbps,channels,seconds,lufs,lra,true_peak_dbtp,gain_db,ok,problems";

// Characters, not bytes: every byte that does not continue a UTF-8 sequence.
std::size_t char_count(std::string_view text) {
    // A continuation byte has the bits 10xxxxxx, so masking with 0xC0 leaves 0x80. An "é" stored
    // as C3 A9 counts once, for C3.
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::string pad_left_aligned(std::string_view text, std::size_t width) {
    const std::size_t n = char_count(text);
    std::string out(text);
    // Text at or over the width is returned whole, never cut, so a long value pushes the later
    // columns right. The test also keeps the unsigned width - n from wrapping round.
    if (n < width) out.append(width - n, ' ');
    return out;
}

std::string pad_right_aligned(std::string_view text, std::size_t width) {
    const std::size_t n = char_count(text);
    std::string out;
    if (n < width) out.append(width - n, ' ');
    out.append(text);
    return out;
}

std::string one_decimal(double value) { return fmt::format("{:.1f}", value); }

std::string csv_quoted(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        // A quote inside a quoted field is written twice: 7" mix becomes "7"" mix". Commas and
        // line breaks need no change within the quotes.
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

template <typename T>
std::string decimal_or_empty(const std::optional<T>& value) {
    return value ? fmt::format("{}", *value) : std::string();
}

// An absent figure gives an empty field, while one that is present but not finite gives "0"
// through csv_number.
std::string number_or_empty(const std::optional<double>& value) { return value ? csv_number(*value) : std::string(); }

struct Row {
    // Cells are held as finished text so that the heading line and the file lines pass through the
    // same table_line and stay aligned.
    std::string file, format, length, lufs, lra, dbtp, checks;
};

std::string table_line(const Row& row, std::size_t file_width) {
    // Checks come last and unpadded because their text can be of any length. Figures are
    // right-aligned, which lines up their decimal points as they all carry one decimal.
    return fmt::format("{}  {} {}  {}  {}  {}  {}\n", pad_left_aligned(row.file, file_width),
                       pad_left_aligned(row.format, 16), pad_right_aligned(row.length, 6),
                       pad_right_aligned(row.lufs, 6), pad_right_aligned(row.lra, 5), pad_right_aligned(row.dbtp, 6),
                       row.checks);
}

}  // namespace

std::string format_text(const FileResult& file) {
    const std::string rate = sample_rate_label(file.sample_rate);
    // A bit rate decides first, so a record with kbps reads as MP3 whatever its format and bits
    // say. With neither kbps nor bits, the format name stands alone without the rate.
    if (file.kbps) return fmt::format("MP3 {}k {}", *file.kbps, rate);
    if (file.bits) {
        const std::string bits = *file.bits == 32 ? std::string("32f") : fmt::format("{}", *file.bits);
        return fmt::format("{} {}/{}", file.format, bits, rate);
    }
    return file.format;
}

std::string length_text(double seconds) {
    // Casting NaN or a negative number to an unsigned integer is undefined, so such lengths become
    // 0 first. Rounding comes before the split into minutes: 59.6 becomes 60 and prints "1:00",
    // not "0:60". Minutes are not carried into hours, so 3725 prints "62:05".
    const double whole = std::isfinite(seconds) && seconds > 0 ? std::round(seconds) : 0.0;
    const auto total = static_cast<std::uint64_t>(whole);
    return fmt::format("{}:{:02}", total / 60, total % 60);
}

std::string failed_checks_text(const FileResult& file) {
    std::string out;
    for (const Check& c : file.checks) {
        if (c.ok) continue;
        if (!out.empty()) out += "; ";
        out += fmt::format("{}: {}", c.label, c.detail);
    }
    return out;
}

std::string checks_text(const FileResult& file) {
    // Tested before ok, which is true by default: a file that had no checks must show "-" rather
    // than "OK".
    if (file.checks.empty()) return "-";
    if (file.ok) return "OK";
    return failed_checks_text(file);
}

std::string csv_number(double value) {
    if (!std::isfinite(value)) return "0";
    // Fixed notation is longest for tiny values: 5e-324 takes 326 characters. The buffer therefore
    // holds any finite double and the conversion cannot run out of room. to_chars adds no
    // terminator, so the string is cut at result.ptr.
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    return std::string(buffer, result.ptr);
}

std::string delivery_sheet_text(const SheetHeading& heading, const std::vector<FileResult>& files) {
    std::size_t width = kLeastFileColumn;
    // The width must be known before the first line is built, as the heading and all rows share
    // it.
    for (const FileResult& f : files) width = std::max(width, char_count(f.name));

    std::string out = fmt::format("{} for {}\n", heading.project, heading.client);
    out += fmt::format("{}{}revision {}{}{}\n\n", heading.spec, kMiddleDot, heading.revision, kMiddleDot, heading.date);
    out += table_line(Row{"File", "Format", "Length", "LUFS", "LRA", "dBTP", "Checks"}, width);
    for (const FileResult& f : files) {
        // A missing integrated loudness prints as "silent" and a missing true peak as "-"; the
        // range is not optional and prints as a number.
        out += table_line(Row{f.name, format_text(f), length_text(f.seconds),
                              f.after.integrated ? one_decimal(*f.after.integrated) : std::string("silent"),
                              one_decimal(f.after.range),
                              f.after.true_peak ? one_decimal(*f.after.true_peak) : std::string("-"), checks_text(f)},
                          width);
    }
    out += fmt::format("\n{}\n", kFooter);
    return out;
}

std::string delivery_sheet_csv(const std::vector<FileResult>& files) {
    std::string out = fmt::format("{}\n", kCsvHeader);
    for (const FileResult& f : files) {
        out += fmt::format("{},{},{},{},{},{},{},{},{},{},{},{},{},{},{}\n", csv_quoted(f.name), csv_quoted(f.item),
                           csv_quoted(f.title), f.format, f.sample_rate, decimal_or_empty(f.bits),
                           decimal_or_empty(f.kbps), f.channels, csv_number(f.seconds),
                           number_or_empty(f.after.integrated), csv_number(f.after.range),
                           number_or_empty(f.after.true_peak), csv_number(f.gain_db), f.ok ? "true" : "false",
                           csv_quoted(failed_checks_text(f)));
    }
    return out;
}

SheetPaths write_delivery_sheets(const std::filesystem::path& folder, const SheetHeading& heading,
                                 const std::vector<FileResult>& files) {
    SheetPaths paths{folder / kSheetTextName, folder / kSheetCsvName};
    // The text sheet is on disk before the CSV is built, so a failure in the second step leaves
    // the text sheet behind.
    write_atomic(paths.text, delivery_sheet_text(heading, files));
    write_atomic(paths.csv, delivery_sheet_csv(files));
    return paths;
}

}  // namespace tolvane
