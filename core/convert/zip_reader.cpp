#include "core/convert/zip_reader.h"

#include <fstream>
#include <vector>

#include <fmt/format.h>
#include <minizip/unzip.h>

#include "base/error.h"
#include "core/convert/number_text.h"

namespace tolvane {

namespace {

unzFile handle(void* zip) { return static_cast<unzFile>(zip); }

constexpr std::size_t kMaxNameBytes = 65535;

[[noreturn]] void damaged(int rc) {
    if (rc == UNZ_CRCERROR) throw Error("the archive entry is damaged (its checksum does not match)");
    throw Error(fmt::format("the archive entry cannot be read (error {})", rc));
}

}  // namespace

ZipReader::ZipReader(const std::filesystem::path& path) {
    zip_ = unzOpen64(path.c_str());
    if (!zip_) throw Error("the file is not a ZIP archive, or it is damaged");
    std::vector<char> name(kMaxNameBytes + 1);
    int rc = unzGoToFirstFile(handle(zip_));
    while (rc == UNZ_OK) {
        if (positions_.size() >= kMaxZipEntries) {
            unzClose(handle(zip_));
            throw Error(fmt::format("the archive lists more than {} entries", kMaxZipEntries));
        }
        unz_file_info64 info{};
        if (unzGetCurrentFileInfo64(handle(zip_), &info, name.data(), name.size(), nullptr, 0, nullptr, 0) == UNZ_OK) {
            const std::string entry(name.data(), std::min<std::size_t>(info.size_filename, kMaxNameBytes));
            positions_.emplace(entry, unzGetOffset64(handle(zip_)));
        }
        rc = unzGoToNextFile(handle(zip_));
    }
    if (rc != UNZ_END_OF_LIST_OF_FILE) {
        unzClose(handle(zip_));
        throw Error("the archive's list of entries is damaged");
    }
}

ZipReader::~ZipReader() {
    close_entry();
    unzClose(handle(zip_));
}

bool ZipReader::open_entry(std::string_view name) {
    close_entry();
    const auto found = positions_.find(name);
    if (found == positions_.end()) return false;
    if (unzSetOffset64(handle(zip_), found->second) != UNZ_OK) return false;
    if (unzOpenCurrentFile(handle(zip_)) != UNZ_OK) return false;
    entry_open_ = true;
    return true;
}

std::size_t ZipReader::read(void* buffer, std::size_t size) {
    const unsigned chunk = size > (1u << 30) ? (1u << 30) : static_cast<unsigned>(size);
    const int got = unzReadCurrentFile(handle(zip_), buffer, chunk);
    if (got < 0) damaged(got);
    return static_cast<std::size_t>(got);
}

void ZipReader::close_entry() {
    if (!entry_open_) return;
    entry_open_ = false;
    unzCloseCurrentFile(handle(zip_));
}

std::optional<std::string> ZipReader::read_entry(std::string_view name, std::size_t max_bytes) {
    if (!open_entry(name)) return std::nullopt;
    std::string content;
    char buffer[64 * 1024];
    for (;;) {
        const std::size_t got = read(buffer, sizeof buffer);
        if (got == 0) break;
        if (content.size() + got > max_bytes) {
            close_entry();
            throw Error(fmt::format("{} is larger than {}, more than Tolvane reads", name, byte_size_text(max_bytes)));
        }
        content.append(buffer, got);
    }
    finish_entry();
    return content;
}

void ZipReader::finish_entry() {
    if (!entry_open_) return;
    entry_open_ = false;
    const int rc = unzCloseCurrentFile(handle(zip_));
    if (rc != UNZ_OK) damaged(rc);
}

}  // namespace tolvane
