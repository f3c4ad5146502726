#pragma once
// Reading entries of a ZIP archive through libzip, by exact name, streamed.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tolvane {

// Most entries an archive may list; more is refused as hostile.
inline constexpr std::uint64_t kMaxZipEntries = std::uint64_t{1} << 20;

// What the archive's directory says of an entry; a crafted archive may
// lie, so readers still count what they get.
struct ZipEntrySizes {
    std::uint64_t stored = 0;    // bytes in the archive
    std::uint64_t expanded = 0;  // bytes once decompressed
};

class ZipReader {
public:
    // Opens the archive. Throws Error with libzip's reason the file is not
    // a readable archive.
    explicit ZipReader(const std::filesystem::path& path);
    ~ZipReader();
    ZipReader(const ZipReader&) = delete;
    ZipReader& operator=(const ZipReader&) = delete;

    // Opens the first entry named exactly `name` for reading (closing the
    // one open before); false when there is none or it cannot be opened.
    bool open_entry(std::string_view name);
    // The sizes of the open entry; none when the directory does not give them.
    std::optional<ZipEntrySizes> entry_sizes() const;
    // Up to `size` decompressed bytes of the open entry; 0 at its end.
    // Throws Error when the data is damaged (checksums included).
    std::size_t read(void* buffer, std::size_t size);
    // Closes the open entry. Throws Error when closing reports damage.
    void finish_entry();
    // Closes the open entry without any check.
    void close_entry();

    // The whole content of an entry, none when it is absent or cannot be
    // opened. Throws Error when it is damaged or larger than `max_bytes`.
    std::optional<std::string> read_entry(std::string_view name, std::size_t max_bytes);

private:
    void* archive_ = nullptr;
    void* entry_ = nullptr;
    std::uint64_t entry_index_ = 0;
};

}  // namespace tolvane
