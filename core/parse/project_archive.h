#pragma once
// Session files that are ZIP archives (Resolve project exports, Studio Pro
// songs): their entries, read one at a time so that a whole archive is
// never held in memory at once.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace tolvane {

struct ArchiveEntry {
    std::string name;     // as stored in the archive's directory, as text
    std::string content;  // uncompressed, cut at the per-entry limit
};

struct ArchiveLimits {
    // Bytes read of one entry; the rest is left unread.
    std::size_t entry_bytes = std::size_t{128} << 20;
    // Bytes read of all entries together, and entries an archive may hold:
    // beyond either the read fails, so a crafted archive cannot keep the
    // reader busy without end.
    std::uint64_t total_bytes = std::uint64_t{512} << 20;
    std::uint64_t entries = 65536;
};

// Calls `visit` with each file entry in the order of the archive's
// directory (folder entries, whose names end in "/" or "\", are skipped).
// Errors: "opening {path}" over the system's reason; "reading the project
// archive" over the ZIP reader's; the ZIP reader's own text when an entry
// cannot be opened or read; a sentence when a limit is passed.
void read_project_archive(const std::filesystem::path& path, const std::function<void(ArchiveEntry&&)>& visit,
                          const ArchiveLimits& limits = {});

}  // namespace tolvane
