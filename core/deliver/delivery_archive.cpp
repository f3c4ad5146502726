#include "core/deliver/delivery_archive.h"

#include <fmt/format.h>

#include "core/files/zip_writer.h"
#include "core/model/file_names.h"
#include "core/parse/file_bytes.h"

namespace tolvane {

namespace {

constexpr int kSheetDeflateLevel = 6;

ZipWriter create_archive(const std::filesystem::path& folder, std::string_view base) {
    for (std::uint64_t n = 1;; ++n) {
        const std::string name = n == 1 ? fmt::format("{}.zip", base) : fmt::format("{} ({}).zip", base, n);
        if (auto zip = ZipWriter::create_new(folder / name, kUnixZipStyle)) return std::move(*zip);
    }
}

}  // namespace

std::string archive_base_name(std::string_view project, std::string_view spec, std::uint32_t revision) {
    return sanitize_file_name(fmt::format("{} - {} r{}", project, spec, revision));
}

std::filesystem::path write_delivery_archive(const std::filesystem::path& folder, std::string_view base,
                                             const std::filesystem::path& delivery_folder,
                                             const std::vector<FileResult>& files, const SheetPaths& sheets) {
    ZipWriter zip = create_archive(folder, base);
    for (const FileResult& f : files) zip.add_stored_file(f.name, delivery_folder / f.name, true);
    for (const auto& sheet : {sheets.text, sheets.csv}) {
        zip.add_deflated(sheet.filename().string(), read_file_bytes(sheet).bytes(), kSheetDeflateLevel);
    }
    zip.finish();
    return zip.path();
}

}  // namespace tolvane
