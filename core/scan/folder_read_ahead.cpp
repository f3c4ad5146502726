#include "core/scan/folder_read_ahead.h"

#include <algorithm>
#include <utility>

#include "base/error.h"
#include "core/scan/project_marker.h"
#include "core/scan/scan_paths.h"

namespace tolvane {

namespace fs = std::filesystem;

namespace {

// Folders read and not yet taken by the walk: enough to keep the reader
// busy while the walk commits, little enough to hold in memory.
constexpr std::size_t kFoldersAhead = 256;

// A folder the reader is inside: held open so that its subfolders are
// opened through it, never through their whole path.
struct OpenFolder {
    platform::FolderHandle handle;
    fs::path path;
    int depth = 0;
    std::vector<std::string> to_enter;  // in walk order
    std::size_t next = 0;
};

EntryTurn turn_of_folder(const fs::path& folder, const std::string& name, const std::vector<fs::path>& library_roots,
                         std::optional<DawKind>& kind) {
    if (skip_named_folder(folder / name, name, library_roots)) return EntryTurn::Skip;
    kind = daw_from_bundle_name(name);
    return kind ? EntryTurn::Bundle : EntryTurn::Enter;
}

// Lists `path` (through `parent` unless it is the root) and decides what the
// walk does with each entry. `handle` keeps the folder open for its
// subfolders.
ReadFolder read_folder(const platform::FolderHandle* parent, const std::string* name, fs::path path, int depth,
                       const std::vector<fs::path>& library_roots, platform::FolderHandle& handle) {
    ReadFolder folder;
    folder.path = std::move(path);
    folder.depth = depth;
    folder.listed = depth < kMaxWalkDepth;
    if (!folder.listed) return folder;

    std::vector<platform::FolderEntry> listing;
    handle = parent ? parent->open_folder(*name, folder.list_error)
                    : platform::FolderHandle::open(folder.path, folder.list_error);
    if (handle) folder.list_error = handle.list(listing);
    // Name order: the same rows in the same order on every walk, and rows
    // that land next to each other in the index's path order.
    std::sort(listing.begin(), listing.end(),
              [](const platform::FolderEntry& a, const platform::FolderEntry& b) { return a.name < b.name; });

    folder.entries.reserve(listing.size());
    for (auto& listed : listing) {
        ReadEntry entry;
        entry.name = std::move(listed.name);
        // A link to a folder leads to the marker as well as a folder does.
        if (entry.name == kProjectMarkerFolder && listed.type != platform::EntryType::File) folder.lists_marker = true;
        switch (listed.type) {
            case platform::EntryType::Folder:
                entry.turn = turn_of_folder(folder.path, entry.name, library_roots, entry.kind);
                break;
            case platform::EntryType::File:
                entry.kind = daw_from_file_name(entry.name);
                if (entry.kind) {
                    entry.turn = EntryTurn::Session;
                    entry.facts = handle.facts(entry.name);
                }
                break;
            case platform::EntryType::Link:
            case platform::EntryType::Other:
                // Links, junctions and special files are passed over.
                break;
        }
        folder.entries.push_back(std::move(entry));
    }
    // The project's record is read here, off the thread that writes rows.
    if (!folder.list_error) {
        folder.marker_read = true;
        if (folder.lists_marker && holds_project_marker(folder.path)) {
            try {
                folder.project.emplace(read_project_meta(folder.path));
            } catch (const Error& e) {
                folder.project.emplace(e);
            }
        }
    }
    return folder;
}

std::vector<std::string> folders_to_enter(const ReadFolder& folder) {
    std::vector<std::string> names;
    for (const auto& entry : folder.entries) {
        if (entry.turn == EntryTurn::Enter) names.push_back(entry.name);
    }
    return names;
}

}  // namespace

FolderReadAhead::FolderReadAhead(fs::path root, std::vector<fs::path> library_roots)
    : root_(std::move(root)), library_roots_(std::move(library_roots)) {
    reader_ = std::jthread([this](const std::stop_token& stop) { read(stop); });
}

FolderReadAhead::~FolderReadAhead() = default;

void FolderReadAhead::read(const std::stop_token& stop) {
    try {
        std::vector<OpenFolder> open;
        open.reserve(kMaxWalkDepth + 2);
        // Hands a folder read to the walk, and goes into it next when it
        // has folders to enter.
        auto hand_over_and_open = [&](ReadFolder folder, platform::FolderHandle handle) {
            OpenFolder next{std::move(handle), folder.path, folder.depth, folders_to_enter(folder)};
            if (!hand_over(std::move(folder), stop)) return false;
            if (next.handle && !next.to_enter.empty()) open.push_back(std::move(next));
            return true;
        };
        platform::FolderHandle root_handle;
        ReadFolder root = read_folder(nullptr, nullptr, root_, 0, library_roots_, root_handle);
        if (!hand_over_and_open(std::move(root), std::move(root_handle))) return;
        while (!open.empty()) {
            OpenFolder& top = open.back();
            if (top.next == top.to_enter.size()) {
                open.pop_back();
                continue;
            }
            const std::string name = top.to_enter[top.next++];
            platform::FolderHandle handle;
            ReadFolder folder = read_folder(&top.handle, &name, top.path / name, top.depth + 1, library_roots_, handle);
            if (!hand_over_and_open(std::move(folder), std::move(handle))) return;
        }
    } catch (...) {
        const std::lock_guard lock(mutex_);
        failure_ = std::current_exception();
    }
    const std::lock_guard lock(mutex_);
    finished_ = true;
    changed_.notify_all();
}

bool FolderReadAhead::hand_over(ReadFolder folder, const std::stop_token& stop) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait(lock, stop, [&] { return ready_.size() < kFoldersAhead; })) return false;
    ready_.push_back(std::move(folder));
    changed_.notify_all();
    return true;
}

bool FolderReadAhead::wait_for_folder(std::unique_lock<std::mutex>& lock) {
    changed_.wait(lock, [&] { return !ready_.empty() || finished_; });
    return !ready_.empty();
}

ReadFolder FolderReadAhead::next() {
    std::unique_lock lock(mutex_);
    if (!wait_for_folder(lock)) {
        if (failure_) std::rethrow_exception(failure_);
        throw Error("the walk's folder reader ended before the walk");
    }
    ReadFolder folder = std::move(ready_.front());
    ready_.pop_front();
    changed_.notify_all();
    return folder;
}

void FolderReadAhead::drop_inside(int depth) {
    std::unique_lock lock(mutex_);
    while (wait_for_folder(lock) && ready_.front().depth > depth) {
        ready_.pop_front();
        changed_.notify_all();
    }
}

}  // namespace tolvane
