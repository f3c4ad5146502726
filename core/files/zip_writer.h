#pragma once
// Writing ZIP archives through minizip: stored and deflated entries, every
// entry dated 1980-01-01 00:00:00, names flagged as UTF-8 when they are not
// plain ASCII. The archive file is created exclusively, so an archive that
// is already there is never truncated.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace tolvane {

// Sizes at or above this need the large-file (ZIP64) form.
inline constexpr std::uint64_t kZip32Limit = 0xFFFFFFFFull;

// How every entry of one archive is marked in the central directory.
struct ZipStyle {
    // "Version made by": host system in the high byte, ZIP version × 10 in
    // the low one; 0 leaves minizip's default.
    std::uint16_t made_by = 0;
    // External file attributes (a Unix mode goes in the high 16 bits).
    std::uint32_t external_attributes = 0;
    // Flags every name as UTF-8, plain ASCII ones too.
    bool utf8_flag_always = false;
};

// Made by a Unix host, ZIP 4.5; regular files with mode rw-r--r--.
inline constexpr ZipStyle kUnixZipStyle{(3u << 8) | 45u, 0100644u << 16};

class ZipWriter {
public:
    // Creates the archive file where nothing is yet; none when something
    // (a file, folder or link) is already at `path`. Other failures throw
    // Error "creating {path}: {cause}".
    static std::optional<ZipWriter> create_new(const std::filesystem::path& path, ZipStyle style = {});

    // An archive left unfinished is closed and its file removed.
    ~ZipWriter();
    ZipWriter(ZipWriter&& other) noexcept;
    ZipWriter& operator=(ZipWriter&&) = delete;
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // One whole entry compressed with Deflate at `level`.
    void add_deflated(std::string_view name, std::string_view bytes, int level);
    // A stored entry with the content of `file`, read from disk a piece at
    // a time. `large` writes it in the ZIP64 form, which 4 GiB and more need.
    void add_stored_file(std::string_view name, const std::filesystem::path& file, bool large);

    // Writes the central directory and closes the file. Throws Error.
    void finish();

private:
    ZipWriter(std::filesystem::path path, void* zip, ZipStyle style)
        : path_(std::move(path)), zip_(zip), style_(style) {}
    void begin(std::string_view name, int method, int level, bool large);
    void write(const char* data, std::size_t size);
    void end_entry();
    [[noreturn]] void fail(std::string_view what, int code) const;

    std::filesystem::path path_;
    void* zip_ = nullptr;
    ZipStyle style_;
    bool in_entry_ = false;
    bool entry_large_ = false;
    std::uint64_t entry_bytes_ = 0;
};

}  // namespace tolvane
