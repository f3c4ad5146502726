/*
 * Writes a ZIP archive entry by entry through a minizip handle. create_new opens the file, the add
 * methods each run begin, write and end_entry, and finish closes the archive. The writer owns the
 * handle until finish clears it; if it is destroyed before that, the destructor removes the file.
 * errno is zeroed ahead of library calls so that fail doesn't report a stale cause.
 */
#include "core/files/zip_writer.h"

#include <cerrno>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <minizip/zip.h>

#include "base/diagnostics.h"
#include "base/error.h"
#include "platform/file_io.h"
#include "base/text.h"
#include "core/files/paths.h"

namespace tolvane {

namespace {

// DOS date of 1980-01-01 (day 1, month 1, year 0) in the high half; time 0.
constexpr uLong kDosEpoch = 0x00210000ul;
// General-purpose flag bit 11: the name is UTF-8.
constexpr uLong kUtf8NameFlag = 0x0800;
// minizip takes at most an unsigned int per write; files are copied in
// pieces of this size.
constexpr std::size_t kCopyPiece = std::size_t{1} << 20;

// The class keeps the handle as void*, so its header needs no minizip include.
zipFile handle(void* zip) { return static_cast<zipFile>(zip); }

// minizip's own stdio file functions, except that the archive is opened
// only where nothing is yet ("x": O_EXCL, so not through a link either).
voidpf ZCALLBACK open_exclusive(voidpf, const void* filename, int mode) {
    if ((mode & ZLIB_FILEFUNC_MODE_CREATE) == 0) return nullptr;
    std::FILE* file = std::fopen(static_cast<const char*>(filename), "w+bx");
    platform::mark_in_use(file);
    return file;
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

std::optional<ZipWriter> ZipWriter::create_new(const std::filesystem::path& path, ZipStyle style) {
    zlib_filefunc64_def functions;
    fill_fopen64_filefunc(&functions);
    // Only the open function is replaced; reading, writing, seeking and closing stay with
    // minizip's stdio versions.
    functions.zopen64_file = open_exclusive;
    errno = 0;
    zipFile zip = zipOpen2_64(path.c_str(), APPEND_STATUS_CREATE, nullptr, &functions);
    if (zip == nullptr) {
        // Saved at once, before later calls can change errno. EEXIST comes from the exclusive
        // fopen and is an expected answer, not an error.
        const int cause = errno;
        if (cause == EEXIST) return std::nullopt;
        const Error error = cause != 0 ? Error::from_errno(cause) : Error("the archive cannot be created");
        throw error.context("creating " + path_to_text(path));
    }
    return ZipWriter(path, zip, style);
}

ZipWriter::ZipWriter(ZipWriter&& other) noexcept
    : path_(std::move(other.path_)),
      zip_(other.zip_),
      style_(other.style_),
      in_entry_(other.in_entry_),
      entry_large_(other.entry_large_),
      entry_bytes_(other.entry_bytes_) {
    // Without this the moved-from writer's destructor would close the shared handle and delete the
    // archive.
    other.zip_ = nullptr;
}

ZipWriter::~ZipWriter() {
    if (zip_ == nullptr) return;
    if (in_entry_) zipCloseFileInZip(handle(zip_));
    zipClose(handle(zip_), nullptr);
    // The file is this writer's own (created exclusively): half an archive
    // is worth nothing to anyone.
    ignore_failure("removing an unfinished archive", [&] { std::filesystem::remove(path_); });
}

void ZipWriter::fail(std::string_view what, int code) const {
    // errno is meaningful only for ZIP_ERRNO; other codes are reported by number.
    if (code == ZIP_ERRNO && errno != 0) throw Error::from_errno(errno).context(std::string(what));
    throw Error(fmt::format("{}: the archive library reported error {}", what, code));
}

void ZipWriter::begin(std::string_view name, int method, int level, bool large) {
    end_entry();
    zip_fileinfo info{};
    info.dosDate = kDosEpoch;
    info.external_fa = style_.external_attributes;
    const std::string entry(name);
    errno = 0;
    // Negative window bits give raw Deflate data without a zlib header, as ZIP requires. The flag
    // condition groups as (always or not ASCII) ? flag : 0.
    const int rc =
        zipOpenNewFileInZip4_64(handle(zip_), entry.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, method, level, 0,
                                -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, style_.made_by,
                                style_.utf8_flag_always || !is_ascii(name) ? kUtf8NameFlag : 0, large ? 1 : 0);
    if (rc != ZIP_OK) fail("adding " + entry + " to the archive", rc);
    // Set after the open succeeded, so a failed begin leaves no entry for end_entry or the
    // destructor to close.
    in_entry_ = true;
    entry_large_ = large;
    entry_bytes_ = 0;
}

void ZipWriter::write(const char* data, std::size_t size) {
    while (size > 0) {
        const auto piece = static_cast<unsigned>(std::min(size, kCopyPiece));
        // Checked before writing: after 4095 full pieces an entry holds 4293918720 bytes, and
        // another 1 MiB would reach 4294967296, over the limit, so it throws.
        if (!entry_large_ && entry_bytes_ + piece >= kZip32Limit) {
            throw Error("an entry of 4 GiB or more needs the large-file form of the archive");
        }
        errno = 0;
        const int rc = zipWriteInFileInZip(handle(zip_), data, piece);
        if (rc != ZIP_OK) fail("writing " + path_to_text(path_), rc);
        entry_bytes_ += piece;
        data += piece;
        size -= piece;
    }
}

void ZipWriter::end_entry() {
    if (!in_entry_) return;
    // Cleared before the close, so a failed close isn't tried again by the destructor.
    in_entry_ = false;
    errno = 0;
    const int rc = zipCloseFileInZip(handle(zip_));
    if (rc != ZIP_OK) fail("writing " + path_to_text(path_), rc);
}

void ZipWriter::add_deflated(std::string_view name, std::string_view bytes, int level) {
    // The entry is opened without the large form, so bytes of kZip32Limit or more make write
    // throw.
    begin(name, Z_DEFLATED, level, false);
    write(bytes.data(), bytes.size());
    end_entry();
}

void ZipWriter::add_stored_file(std::string_view name, const std::filesystem::path& file, bool large) {
    errno = 0;
    // Opened before begin, so an unreadable source adds no entry to the archive.
    std::unique_ptr<std::FILE, FileCloser> in(std::fopen(file.c_str(), "rb"));
    if (!in) throw Error::from_errno(errno == 0 ? EIO : errno).context("reading " + path_to_text(file));
    begin(name, 0, 0, large);
    std::vector<char> piece(kCopyPiece);
    for (;;) {
        errno = 0;
        const std::size_t got = std::fread(piece.data(), 1, piece.size(), in.get());
        if (got > 0) write(piece.data(), got);
        // A short read means the end or an error, and ferror tells which. A file of exactly 1 MiB
        // takes a second read that returns 0.
        if (got < piece.size()) {
            if (std::ferror(in.get())) {
                throw Error::from_errno(errno == 0 ? EIO : errno).context("reading " + path_to_text(file));
            }
            break;
        }
    }
    end_entry();
}

void ZipWriter::finish() {
    end_entry();
    errno = 0;
    const int rc = zipClose(handle(zip_), nullptr);
    // Cleared whatever the result, so the destructor neither closes the handle twice nor removes a
    // finished archive.
    zip_ = nullptr;
    if (rc != ZIP_OK) {
        ignore_failure("removing an unfinished archive", [&] { std::filesystem::remove(path_); });
        fail("writing " + path_to_text(path_), rc);
    }
}

}  // namespace tolvane
