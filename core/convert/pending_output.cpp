/*
 * Keeps a conversion's output under a random temporary name until it is moved to its final one.
 * The constructor creates the file, write_all or an outside writer fills it after release, and
 * publish or publish_as renames it without replacing anything. The flag published_ records that
 * move and decides whether the destructor deletes the temporary file.
 */
#include "core/convert/pending_output.h"

#include <fmt/format.h>

#include "base/diagnostics.h"
#include "base/error.h"
#include "core/files/paths.h"
#include "platform/fs_ops.h"
#include "platform/random.h"

namespace tolvane {

namespace fs = std::filesystem;

namespace {

constexpr int kTemporaryNameAttempts = 8;
// A folder with this many converted copies of one file is not going to get
// another; the bound keeps a hostile folder from looping forever.
constexpr std::uint32_t kMaxCandidates = 100000;

fs::path temporary_name_in(const fs::path& folder) {
    unsigned char random[8];
    platform::random_bytes(random, sizeof random);
    std::string name = ".tolvane-convert-";
    for (unsigned char b : random) name += fmt::format("{:02x}", b);
    return folder / (name + ".tmp");
}

}  // namespace

PendingOutput::PendingOutput(const fs::path& folder, fs::path output) : output_(std::move(output)) {
    std::error_code ec;
    for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
        path_ = temporary_name_in(folder);
        file_ = platform::ExclusiveFile::create(path_, ec);
        // A name clash alone is worth another random name; success and other errors both leave the
        // loop. If `ec` is still set, the throw skips the destructor, so a file that belongs to
        // someone else is not removed.
        if (ec != std::errc::file_exists) break;
    }
    if (ec) throw Error::system(ec).context("creating " + path_to_text(output_));
}

// Rewrites each message of the error chain so that it shows the output's path, then rebuilds the
// chain from its last entry outwards. "writing …" is added only when no message names the output.
Error PendingOutput::as_output_failure(const Error& error) const {
    const std::string hidden = path_to_text(path_);
    const std::string shown = path_to_text(output_);
    bool named = false;
    std::vector<std::string> chain = error.chain();
    for (std::string& message : chain) {
        // The search resumes after the inserted text, so it ends even if the shown path contains
        // the hidden one.
        for (auto at = message.find(hidden); at != std::string::npos; at = message.find(hidden, at + shown.size())) {
            message.replace(at, hidden.size(), shown);
        }
        named = named || message.find(shown) != std::string::npos;
    }
    Error renamed(chain.back());
    for (auto it = chain.rbegin() + 1; it != chain.rend(); ++it) renamed = renamed.context(*it);
    return named ? renamed : renamed.context("writing " + shown);
}

PendingOutput::~PendingOutput() {
    if (published_) return;
    // Closed before removal, because some platforms refuse to delete an open file. Failures are
    // swallowed, as a destructor must not throw.
    ignore_failure("closing an abandoned conversion output", [&] { file_.close(); });
    std::error_code ignored;
    fs::remove(path_, ignored);
}

void PendingOutput::write_all(std::string_view bytes) {
    writing([&] {
        file_.write_all(bytes);
        file_.sync();
        file_.close();
    });
}

void PendingOutput::release() { file_.close(); }

// `candidate` should be repeatable: it is called again with 1 to name the folder when every name
// is taken.
fs::path PendingOutput::publish(const std::function<fs::path(std::uint32_t)>& candidate) {
    if (file_.is_open()) file_.close();
    for (std::uint32_t n = 1; n <= kMaxCandidates; ++n) {
        const fs::path target = candidate(n);
        // Trying the rename itself, rather than testing for the name first, leaves no gap in which
        // another process could take it.
        const std::error_code ec = platform::rename_no_replace(path_, target);
        if (!ec) {
            published_ = true;
            // A bare file name such as "song.rpp" has an empty parent path, which stands for the
            // current folder.
            platform::sync_folder_entries(target.parent_path().empty() ? fs::path(".") : target.parent_path());
            return target;
        }
        if (ec != std::errc::file_exists) throw Error::system(ec).context("writing " + path_to_text(target));
    }
    throw Error(
        fmt::format("No free name is left for the converted file in {}", path_to_text(candidate(1).parent_path())));
}

// Makes a single attempt; unlike publish, a taken name is an error here and the temporary file
// stays for the destructor to remove.
fs::path PendingOutput::publish_as(const fs::path& target) {
    if (file_.is_open()) file_.close();
    const std::error_code ec = platform::rename_no_replace(path_, target);
    if (ec) throw Error::system(ec).context("creating " + path_to_text(target));
    published_ = true;
    platform::sync_folder_entries(target.parent_path().empty() ? fs::path(".") : target.parent_path());
    return target;
}

}  // namespace tolvane
