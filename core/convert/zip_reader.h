#pragma once
// Reading entries of a ZIP archive through minizip, by exact name.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tolvane {

// Most entries an archive may list; more is refused as hostile.
inline constexpr std::size_t kMaxZipEntries = std::size_t{1} << 20;

class ZipReader {
public:
    // Opens the archive and indexes its entry names. Throws Error with the
    // reason the file is not a readable archive.
    explicit ZipReader(const std::filesystem::path& path);
    ~ZipReader();
    ZipReader(const ZipReader&) = delete;
    ZipReader& operator=(const ZipReader&) = delete;

    // Opens the first entry named exactly `name` for reading (closing the
    // one open before); false when there is none or it cannot be opened.
    bool open_entry(std::string_view name);
    // Up to `size` decompressed bytes of the open entry; 0 at its end.
    // Throws Error when the data is damaged.
    std::size_t read(void* buffer, std::size_t size);
    // Closes the open entry, checking that what was read matches its
    // checksum when it was read to the end. Throws Error.
    void finish_entry();
    // Closes the open entry without any check.
    void close_entry();

    // The whole content of an entry, none when it is absent or cannot be
    // opened. Throws Error when it is damaged or larger than `max_bytes`.
    std::optional<std::string> read_entry(std::string_view name, std::size_t max_bytes);

private:
    void* zip_ = nullptr;
    bool entry_open_ = false;
    std::map<std::string, std::uint64_t, std::less<>> positions_;  // first entry of each name
};

}  // namespace tolvane
