#include "core/files/atomic_write.h"

#include <fmt/format.h>

#include "base/error.h"
#include "platform/file_io.h"
#include "platform/random.h"

namespace tolvane {

namespace fs = std::filesystem;

namespace {

// Longest file name most file systems take, in bytes.
constexpr std::size_t kMaxNameBytes = 255;
constexpr int kTemporaryNameAttempts = 8;

fs::path temporary_name_for(const fs::path& target) {
    unsigned char random[8];
    platform::random_bytes(random, sizeof random);
    std::string suffix = ".";
    for (unsigned char b : random) suffix += fmt::format("{:02x}", b);
    suffix += ".tmp";
    std::string name = target.filename().native();
    if (name.size() + suffix.size() > kMaxNameBytes) name.resize(kMaxNameBytes - suffix.size());
    return target.parent_path() / (name + suffix);
}

}  // namespace

void write_atomic(const fs::path& target, std::string_view bytes) {
    fs::path temporary;
    platform::ExclusiveFile file;
    std::error_code ec;
    for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
        temporary = temporary_name_for(target);
        file = platform::ExclusiveFile::create(temporary, ec);
        if (ec != std::errc::file_exists) break;
    }
    if (ec) throw Error::system(ec);

    try {
        file.write_all(bytes);
        std::error_code status_ec;
        auto status = fs::status(target, status_ec);
        if (!status_ec && fs::exists(status)) {
            try {
                file.set_permissions(status.permissions());
            } catch (const Error&) {
                // The new content matters more than its permission bits.
            }
        }
        file.sync();
        file.close();
        fs::rename(temporary, target, ec);
        if (ec) throw Error::system(ec);
    } catch (...) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        throw;
    }
    // Makes the rename itself last through a power cut; the content already does.
    platform::sync_folder_entries(target.parent_path());
}

}  // namespace tolvane
