#pragma once
// Reading a root's folders ahead of the walk that writes their rows.
//
// A first walk spends about as long asking the file system (listing folders,
// looking at every session file) as it spends writing rows. A thread of its
// own lists the folders, in the order the walk goes through them, and looks
// at the session files while the walk writes the rows of the folders before.
// Which folders are entered is decided here, once, so the walk and the
// reader cannot fall out of step when the disk changes under them.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <variant>
#include <vector>

#include "base/error.h"
#include "core/model/daw.h"
#include "core/model/project_meta.h"
#include "platform/folder_listing.h"

namespace tolvane {

// What the walk does with an entry of a folder.
enum class EntryTurn : std::uint8_t {
    Pass,     // a link, a special file or a file that is no session: counted only
    Skip,     // a folder the walk stays out of: not even counted
    Bundle,   // a session bundle folder: one row, not entered
    Enter,    // a folder the walk goes into: its own ReadFolder follows
    Session,  // a session file: one row
};

struct ReadEntry {
    std::string name;
    EntryTurn turn = EntryTurn::Pass;
    std::optional<DawKind> kind;               // of a Bundle or Session
    std::optional<platform::FileFacts> facts;  // of a Session, looked at once
};

// A project folder's record as the reader found it: the record, or why it
// could not be read.
using ReadProject = std::variant<ProjectMeta, Error>;

struct ReadFolder {
    std::filesystem::path path;
    int depth = 0;                   // below the root
    bool listed = false;             // false for a folder at the depth limit, never entered
    std::error_code list_error;      // opening or listing it failed (entries read before stay)
    bool lists_marker = false;       // its listing shows a project marker folder (or a link there)
    std::vector<ReadEntry> entries;  // in name order
    // Read by the reader for a folder that was listed whole: the folder
    // holds the project marker and this is its record. Otherwise the walk
    // looks itself.
    bool marker_read = false;
    std::optional<ReadProject> project;
};

class FolderReadAhead {
public:
    // Starts reading `root` (already in the walk's spelling), a folder that
    // is not itself a bundle. Below the root, links are never followed.
    FolderReadAhead(std::filesystem::path root, std::vector<std::filesystem::path> library_roots);
    // Stops the reader wherever it is.
    ~FolderReadAhead();
    FolderReadAhead(const FolderReadAhead&) = delete;
    FolderReadAhead& operator=(const FolderReadAhead&) = delete;

    // The next folder in walk order: the root first, then each folder whose
    // Enter entry the walk has come to. Throws what stopped the reader.
    ReadFolder next();
    // Drops the folders read inside the one the walk just took at `depth`,
    // which it decided not to enter after all.
    void drop_inside(int depth);

private:
    void read(const std::stop_token& stop);
    // False when the walk is gone.
    bool hand_over(ReadFolder folder, const std::stop_token& stop);
    // Waits for a folder or the reader's end; false at the end.
    bool wait_for_folder(std::unique_lock<std::mutex>& lock);

    const std::filesystem::path root_;
    const std::vector<std::filesystem::path> library_roots_;

    std::mutex mutex_;
    std::condition_variable_any changed_;
    std::deque<ReadFolder> ready_;
    bool finished_ = false;
    std::exception_ptr failure_;

    std::jthread reader_;  // last: it stops and joins before the members above go
};

}  // namespace tolvane
