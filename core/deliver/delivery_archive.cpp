/*
 * Packs a finished delivery into a ZIP in two stages. write_delivery_archive fills and finishes an
 * archive under a temporary name, reading the files and sheets from disk, and name_archive then
 * looks for the first free numbered name. The files and both sheets must therefore be complete
 * before the call.
 */
#include "core/deliver/delivery_archive.h"

#include <fmt/format.h>

#include "core/files/atomic_write.h"
#include "core/files/zip_writer.h"
#include "core/model/file_names.h"
#include "core/parse/file_bytes.h"

namespace tolvane {

namespace {

constexpr int kSheetDeflateLevel = 6;

std::string archive_name(std::string_view base, std::uint64_t n) {
    return n == 1 ? fmt::format("{}.zip", base) : fmt::format("{} ({}).zip", base, n);
}

// The archive is written under a hidden temporary name of its own and takes
// its real name only once whole: a killed run leaves no archive that no
// reader opens under the delivery's name, and keeps the name free.
ZipWriter create_archive(const std::filesystem::path& folder, std::string_view base) {
    remove_leftover_temporaries(folder);
    const std::filesystem::path final_name = folder / archive_name(base, 1);
    for (;;) {
        // An empty result means no archive was created under that random name, so the loop draws
        // another one.
        if (auto zip = ZipWriter::create_new(random_temporary_sibling(final_name), kUnixZipStyle)) {
            return std::move(*zip);
        }
    }
}

std::filesystem::path name_archive(const std::filesystem::path& written, const std::filesystem::path& folder,
                                   std::string_view base) {
    try {
        for (std::uint64_t n = 1;; ++n) {
            const std::filesystem::path target = folder / archive_name(base, n);
            std::error_code ec;
            // The link itself is examined, not its target, so a dangling link also counts as
            // taken. This is only a first look: when name_finished_file answers false, the next
            // number is tried as well.
            if (std::filesystem::exists(std::filesystem::symlink_status(target, ec))) continue;
            if (name_finished_file(written, target)) return target;
        }
    } catch (...) {
        // The error_code overload keeps a failed removal from throwing, so the caller gets the
        // error that stopped the naming.
        std::error_code ignored;
        std::filesystem::remove(written, ignored);
        throw;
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
    // The archive has to be finished before it is named, because the real name promises a whole
    // file.
    zip.finish();
    return name_archive(zip.path(), folder, base);
}

}  // namespace tolvane
