/*
 * Reads archive entries one at a time through libzip. Opening an entry by name sets the current
 * handle and index, which reading and the size lookup then use, until the entry is closed or
 * another is opened. One way of closing reports libzip's error, the other ignores it for cleanup.
 * A whole-entry read runs the full cycle and collects the content under a size limit.
 */
#include "core/convert/zip_reader.h"

#include <fmt/format.h>
#include <zip.h>

#include "base/error.h"
#include "core/convert/number_text.h"

namespace tolvane {

namespace {

zip_t* archive_of(void* archive) { return static_cast<zip_t*>(archive); }
zip_file_t* entry_of(void* entry) { return static_cast<zip_file_t*>(entry); }

// The message is copied out before zip_error_fini releases the error that owns it.
std::string open_error_text(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

}  // namespace

ZipReader::ZipReader(const std::filesystem::path& path) {
    int code = 0;
    archive_ = zip_open(path.c_str(), ZIP_RDONLY, &code);
    if (!archive_) throw Error(open_error_text(code));
    const zip_int64_t count = zip_get_num_entries(archive_of(archive_), 0);
    if (count < 0 || static_cast<std::uint64_t>(count) > kMaxZipEntries) {
        // The destructor does not run when the constructor throws, so the archive is released
        // here.
        zip_discard(archive_of(archive_));
        throw Error(fmt::format("the archive lists more than {} entries", kMaxZipEntries));
    }
}

ZipReader::~ZipReader() {
    close_entry();
    zip_discard(archive_of(archive_));
}

bool ZipReader::open_entry(std::string_view name) {
    close_entry();
    const std::string wanted(name);
    // Raw bytes, letter case included: the first entry of that exact name.
    const zip_int64_t index = zip_name_locate(archive_of(archive_), wanted.c_str(), ZIP_FL_ENC_RAW);
    if (index < 0) return false;
    entry_index_ = static_cast<std::uint64_t>(index);
    entry_ = zip_fopen_index(archive_of(archive_), entry_index_, 0);
    return entry_ != nullptr;
}

std::optional<ZipEntrySizes> ZipReader::entry_sizes() const {
    if (!entry_) return std::nullopt;
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive_of(archive_), entry_index_, 0, &stat) != 0) return std::nullopt;
    // libzip flags the fields it filled in; unless both sizes are known, neither is returned.
    if ((stat.valid & ZIP_STAT_SIZE) == 0 || (stat.valid & ZIP_STAT_COMP_SIZE) == 0) return std::nullopt;
    return ZipEntrySizes{stat.comp_size, stat.size};
}

std::size_t ZipReader::read(void* buffer, std::size_t size) {
    const zip_int64_t got = zip_fread(entry_of(entry_), buffer, size);
    if (got < 0) throw Error(zip_file_strerror(entry_of(entry_)));
    return static_cast<std::size_t>(got);
}

void ZipReader::finish_entry() {
    if (!entry_) return;
    const int code = zip_fclose(entry_of(entry_));
    // Cleared before the throw, so the destructor does not close the same entry again.
    entry_ = nullptr;
    if (code != 0) throw Error(open_error_text(code));
}

void ZipReader::close_entry() {
    if (!entry_) return;
    zip_fclose(entry_of(entry_));
    entry_ = nullptr;
}

std::optional<std::string> ZipReader::read_entry(std::string_view name, std::size_t max_bytes) {
    if (!open_entry(name)) return std::nullopt;
    std::string content;
    char buffer[64 * 1024];
    for (;;) {
        const std::size_t got = read(buffer, sizeof buffer);
        if (got == 0) break;
        // Checked before appending, so the content never passes the limit, yet an entry of exactly
        // max_bytes is accepted. With a limit of 100000, a first read of 65536 bytes fits; a
        // second of the same size would make 131072 and throws.
        if (content.size() + got > max_bytes) {
            close_entry();
            throw Error(fmt::format("{} is larger than {}, more than Tolvane reads", name, byte_size_text(max_bytes)));
        }
        content.append(buffer, got);
    }
    finish_entry();
    return content;
}

}  // namespace tolvane
