#pragma once
// Writing ZIP archives through minizip: deflated and stored entries with
// UTF-8 names, every entry dated 1980-01-01 00:00:00.

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace tolvane {

// Sizes at or above this need the large-file (ZIP64) form.
inline constexpr std::uint64_t kZip32Limit = 0xFFFFFFFFull;

class ZipWriter {
public:
    // Creates (or truncates) the archive file. Throws Error "creating {}".
    explicit ZipWriter(const std::filesystem::path& path);
    // Abandons an archive that was not closed; the file stays as it is.
    ~ZipWriter();
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    // One whole entry compressed with Deflate at `level`.
    void add_deflated(std::string_view name, std::string_view bytes, int level);
    // A stored (uncompressed) entry whose content follows through `write`.
    // `large` marks it for the ZIP64 form, needed for 4 GiB and more.
    void begin_stored(std::string_view name, bool large);
    void write(const void* data, std::size_t size);
    void end_entry();

    // Writes the central directory and closes the file. Throws Error.
    void close();

private:
    void begin(std::string_view name, int method, int level, bool large);
    [[noreturn]] void fail(std::string_view what, int code) const;

    std::filesystem::path path_;
    void* zip_ = nullptr;
    bool in_entry_ = false;
    bool entry_large_ = false;
    std::uint64_t entry_bytes_ = 0;
};

}  // namespace tolvane
