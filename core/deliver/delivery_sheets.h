#pragma once
// The delivery sheets: "Delivery sheet.txt", a fixed-width table to read or
// print, and "Delivery sheet.csv", the same facts in full precision for
// spreadsheets.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/deliver/file_result.h"

namespace tolvane {

inline constexpr std::string_view kSheetTextName = "Delivery sheet.txt";
inline constexpr std::string_view kSheetCsvName = "Delivery sheet.csv";

// What the text sheet's first two lines name.
struct SheetHeading {
    std::string project;
    std::string client;
    std::string spec;
    std::uint32_t revision = 1;
    std::string date;  // YYYY-MM-DD
};

// The derived texts of one file, as both sheets print them.
std::string format_text(const FileResult& file);  // "WAV 24/48k", "MP3 320k 44.1k"
std::string length_text(double seconds);          // "3:07"
std::string failed_checks_text(const FileResult& file);
std::string checks_text(const FileResult& file);  // "-", "OK" or the failed checks
// The shortest decimal that reads back as `value`, without exponent; whole
// numbers without a point ("-14"). A value that is not finite gives "0".
std::string csv_number(double value);

std::string delivery_sheet_text(const SheetHeading& heading, const std::vector<FileResult>& files);
std::string delivery_sheet_csv(const std::vector<FileResult>& files);

struct SheetPaths {
    std::filesystem::path text;
    std::filesystem::path csv;
};

// Writes both sheets into `folder`, replacing files of those names; the CSV
// only once the text sheet is written. Throws Error with the system's text.
SheetPaths write_delivery_sheets(const std::filesystem::path& folder, const SheetHeading& heading,
                                 const std::vector<FileResult>& files);

}  // namespace tolvane
