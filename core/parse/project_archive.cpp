/*
 * Unpacks a ZIP archive entry by entry and hands each file's name and content to a callback. The
 * path is opened as a stream, wrapped in a libzip source and opened read-only; entries are then
 * read in chunks, in index order. An entry beyond its own limit is cut short, while passing a
 * whole-archive limit throws, by which time the callback may have seen earlier entries.
 */
#include "core/parse/project_archive.h"

#include <cerrno>
#include <cstdio>
#include <memory>

#include <fmt/format.h>
#include <zip.h>

#include "base/error.h"
#include "base/text.h"
#include "core/files/paths.h"
#include "platform/file_io.h"

namespace tolvane {

namespace {

constexpr std::size_t kReadChunk = std::size_t{1} << 20;

// Discards rather than closes, since nothing is to be written back; this also frees the source and
// with it the stream.
struct ArchiveCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct EntryCloser {
    void operator()(zip_file_t* entry) const { zip_fclose(entry); }
};

// A libzip error record that is always released.
class ZipError {
public:
    ZipError() { zip_error_init(&error_); }
    ~ZipError() { zip_error_fini(&error_); }
    ZipError(const ZipError&) = delete;
    ZipError& operator=(const ZipError&) = delete;
    zip_error_t* get() { return &error_; }
    // Copies the message, because libzip's pointer is valid only as long as the record.
    std::string text() { return zip_error_strerror(&error_); }

private:
    zip_error_t error_;
};

std::unique_ptr<zip_t, ArchiveCloser> open_archive(const std::filesystem::path& path) {
    std::FILE* file = with_context(fmt::format("opening {}", path_to_text(path)),
                                   [&] { return platform::open_regular_stream(path); });
    ZipError error;
    // Start 0 and length -1 take the whole stream. The source owns the stream only once created,
    // so on failure it must be closed here.
    zip_source_t* source = zip_source_filep_create(file, 0, -1, error.get());
    if (!source) {
        std::fclose(file);
        throw Error(error.text()).context("reading the project archive");
    }
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, error.get());
    if (!archive) {
        zip_source_free(source);  // closes the file
        throw Error(error.text()).context("reading the project archive");
    }
    return std::unique_ptr<zip_t, ArchiveCloser>(archive);
}

}  // namespace

void read_project_archive(const std::filesystem::path& path, const std::function<void(ArchiveEntry&&)>& visit,
                          const ArchiveLimits& limits) {
    auto archive = open_archive(path);
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    if (count < 0) throw Error(zip_strerror(archive.get())).context("reading the project archive");
    if (static_cast<std::uint64_t>(count) > limits.entries) {
        throw Error(
            fmt::format("The project archive holds more than {} entries, more than Tolvane reads.", limits.entries));
    }
    std::uint64_t total = 0;
    for (zip_int64_t index = 0; index < count; ++index) {
        const auto at = static_cast<zip_uint64_t>(index);
        std::unique_ptr<zip_file_t, EntryCloser> entry(zip_fopen_index(archive.get(), at, 0));
        if (!entry) throw Error(zip_strerror(archive.get()));
        const char* raw_name = zip_get_name(archive.get(), at, ZIP_FL_ENC_RAW);
        if (!raw_name) throw Error(zip_strerror(archive.get()));
        std::string name = to_valid_utf8(raw_name);
        if (name.ends_with('/') || name.ends_with('\\')) continue;
        std::string content;
        // A limit of 2.5 MiB gives full reads of 1, 1 and 0.5 MiB, then stops; a shorter entry
        // ends at the read that returns 0.
        while (content.size() < limits.entry_bytes) {
            const std::size_t before = content.size();
            const std::size_t want = std::min(kReadChunk, limits.entry_bytes - before);
            content.resize(before + want);
            const zip_int64_t got = zip_fread(entry.get(), content.data() + before, want);
            if (got < 0) throw Error(zip_file_strerror(entry.get()));
            content.resize(before + static_cast<std::size_t>(got));
            // Counts bytes really unpacked, not sizes the directory states. The check follows each
            // chunk, so the sum overshoots by at most one chunk; reaching the limit exactly is
            // allowed.
            total += static_cast<std::uint64_t>(got);
            if (total > limits.total_bytes) {
                throw Error(fmt::format("The project archive unpacks to more than {} bytes, more than Tolvane reads.",
                                        limits.total_bytes));
            }
            if (got == 0) break;
        }
        visit(ArchiveEntry{std::move(name), std::move(content)});
    }
}

}  // namespace tolvane
