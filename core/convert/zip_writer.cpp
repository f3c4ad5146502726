/*
 * Writes a ZIP archive entry by entry through minizip. Both kinds of entry start in one shared
 * routine, take their content in chunks and are then ended; starting an entry first ends one still
 * open. The byte count and large-file mark belong to the current entry and are reset with each new
 * one. Callers finish with close, the only place where a failure to complete the archive is
 * reported.
 */
#include "core/convert/zip_writer.h"

#include <cerrno>
#include <string>

#include <minizip/zip.h>

#include "base/error.h"
#include "core/files/paths.h"

namespace tolvane {

namespace {

// DOS date of 1980-01-01 (day 1, month 1, year 0) in the high half; time 0.
constexpr uLong kDosEpoch = 0x00210000ul;
// General-purpose flag bit 11: the name is UTF-8.
constexpr uLong kUtf8NameFlag = 0x0800;

zipFile handle(void* zip) { return static_cast<zipFile>(zip); }

}  // namespace

ZipWriter::ZipWriter(const std::filesystem::path& path) : path_(path) {
    errno = 0;
    zip_ = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    if (!zip_) {
        const Error cause = errno != 0 ? Error::from_errno(errno) : Error("the archive cannot be created");
        throw cause.context("creating " + path_to_text(path));
    }
}

ZipWriter::~ZipWriter() {
    // Null after close(), so nothing is left to do. Otherwise the return codes are ignored, as a
    // destructor must not throw.
    if (!zip_) return;
    if (in_entry_) zipCloseFileInZip(handle(zip_));
    zipClose(handle(zip_), nullptr);
}

// The system's reason is used only when minizip blames errno, so callers zero errno before each
// library call to keep a stale value out of the message.
void ZipWriter::fail(std::string_view what, int code) const {
    if (code == ZIP_ERRNO && errno != 0) throw Error::from_errno(errno).context(std::string(what));
    throw Error(std::string(what) + ": the archive library reported error " + std::to_string(code));
}

void ZipWriter::begin(std::string_view name, int method, int level, bool large) {
    if (in_entry_) end_entry();
    zip_fileinfo info{};
    info.dosDate = kDosEpoch;
    const std::string entry(name);
    errno = 0;
    // Negative window bits select raw Deflate without a zlib header, as ZIP entries require.
    const int rc = zipOpenNewFileInZip4_64(handle(zip_), entry.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                           method, level, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr,
                                           0, 0, kUtf8NameFlag, large ? 1 : 0);
    if (rc != ZIP_OK) fail("adding " + entry + " to the archive", rc);
    in_entry_ = true;
    entry_large_ = large;
    entry_bytes_ = 0;
}

void ZipWriter::add_deflated(std::string_view name, std::string_view bytes, int level) {
    begin(name, Z_DEFLATED, level, false);
    write(bytes.data(), bytes.size());
    end_entry();
}

void ZipWriter::begin_stored(std::string_view name, bool large) { begin(name, 0, 0, large); }

void ZipWriter::write(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        // minizip takes at most an unsigned int per call.
        const unsigned chunk = size > (1u << 30) ? (1u << 30) : static_cast<unsigned>(size);
        // Checked before each chunk is written, so earlier chunks are already in the file when
        // this throws. With full 1 GiB chunks, three pass and the fourth, reaching 4294967296, is
        // refused.
        if (!entry_large_ && entry_bytes_ + chunk >= kZip32Limit) {
            throw Error("an entry of 4 GiB or more needs the large-file form of the archive");
        }
        errno = 0;
        const int rc = zipWriteInFileInZip(handle(zip_), bytes, chunk);
        if (rc != ZIP_OK) fail("writing the archive", rc);
        entry_bytes_ += chunk;
        bytes += chunk;
        size -= chunk;
    }
}

void ZipWriter::end_entry() {
    if (!in_entry_) return;
    // Cleared first, so a failed close is not tried again by the destructor.
    in_entry_ = false;
    errno = 0;
    const int rc = zipCloseFileInZip(handle(zip_));
    if (rc != ZIP_OK) fail("writing the archive", rc);
}

void ZipWriter::close() {
    end_entry();
    errno = 0;
    const int rc = zipClose(handle(zip_), nullptr);
    // minizip frees the handle even when closing fails, so it is dropped before the throw.
    zip_ = nullptr;
    if (rc != ZIP_OK) fail("writing " + path_to_text(path_), rc);
}

}  // namespace tolvane
