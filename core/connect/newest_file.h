#pragma once
// Picks the newest of the files a lookup offers in turn: the later one
// offered wins on equal times, so listing order settles ties the same way
// for every DAW's recent-files lookup.

#include <cstdint>
#include <filesystem>
#include <optional>

namespace tolvane {

class NewestFile {
public:
    void offer(const std::filesystem::path& path, std::int64_t time) {
        if (!path_ || time >= time_) {
            path_ = path;
            time_ = time;
        }
    }

    const std::optional<std::filesystem::path>& path() const { return path_; }
    std::int64_t time() const { return time_; }

private:
    std::optional<std::filesystem::path> path_;
    std::int64_t time_ = 0;
};

}  // namespace tolvane
