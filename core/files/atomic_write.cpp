/*
 * Writes whole files through a hidden temporary in the target's own folder, so the last step is a
 * rename within one folder. NewFileWriter holds the shared state: the temporary's path, its open
 * file, and named_, which tells the destructor whether the temporary must still be removed. The
 * writing functions fill one, then end in replace, which overwrites, or take_name, which refuses
 * an existing target. Both close first, so the content is synced before the name appears.
 */
#include "core/files/atomic_write.h"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "base/diagnostics.h"
#include "base/error.h"
#include "platform/no_follow_folder.h"
#include "platform/fs_ops.h"
#include "platform/random.h"

namespace tolvane {

namespace fs = std::filesystem;

namespace {

// Longest file name most file systems take, in bytes.
constexpr std::size_t kMaxNameBytes = 255;
constexpr int kTemporaryNameAttempts = 8;
constexpr std::string_view kTemporaryExtension = ".tmp";
constexpr std::size_t kRandomTagBytes = 8;

// Taken when the program is loaded: a temporary file written since then may
// be one of this run's, whatever its lock says.
const fs::file_time_type kProgramStart = fs::file_time_type::clock::now();

// Gives 16 lower-case hex digits for 8 random bytes. is_random_temporary_name accepts just this
// form, so the two must change together.
std::string random_tag() {
    unsigned char random[kRandomTagBytes];
    platform::random_bytes(random, sizeof random);
    std::string tag;
    for (unsigned char b : random) tag += fmt::format("{:02x}", b);
    return tag;
}

// A bare file name has an empty parent path, which cannot be opened as a folder; "." stands for
// the same place.
fs::path folder_of(const fs::path& target) {
    return target.parent_path().empty() ? fs::path(".") : target.parent_path();
}

// Best effort: if either step fails, the copy keeps the time it was written and still counts as
// done.
void carry_mtime(const fs::path& source, const fs::path& destination) noexcept {
    std::error_code ec;
    const auto time = fs::last_write_time(source, ec);
    if (!ec) fs::last_write_time(destination, time, ec);
}

}  // namespace

void remove_quietly(const fs::path& file) noexcept {
    std::error_code ignored;
    fs::remove(file, ignored);
}

fs::path temporary_sibling(const fs::path& target, std::string_view tag) {
    const std::string suffix = fmt::format(".{}{}", tag, kTemporaryExtension);
    std::string name = target.filename().native();
    // With a 16-digit tag the suffix takes 21 bytes, so names up to 255 - 1 - 21 = 233 bytes stay
    // whole and longer ones are cut there. Long names alike in those bytes share a temporary if
    // the tag is also the same.
    if (1 + name.size() + suffix.size() > kMaxNameBytes) name.resize(kMaxNameBytes - 1 - suffix.size());
    return target.parent_path() / ("." + name + suffix);
}

bool is_random_temporary_name(std::string_view name) {
    constexpr std::size_t tag_size = 2 * kRandomTagBytes;
    // 1 + 16 + 4 = 21 bytes, so the shortest match has 23, as in ".a.0123456789abcdef.tmp". The
    // length test must come first: it keeps the offsets below inside the name.
    constexpr std::size_t tail = 1 + tag_size + kTemporaryExtension.size();
    // "." + at least one byte of the name + "." + tag + ".tmp"
    if (name.size() < 2 + tail || name.front() != '.' || !name.ends_with(kTemporaryExtension)) return false;
    const std::string_view tag = name.substr(name.size() - kTemporaryExtension.size() - tag_size, tag_size);
    if (name[name.size() - tail] != '.') return false;
    return std::all_of(tag.begin(), tag.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

void remove_leftover_temporaries(const fs::path& folder) noexcept {
    try {
        std::error_code ec;
        const platform::NoFollowFolder open = platform::NoFollowFolder::open(folder, ec);
        if (ec) return;
        std::vector<platform::FolderEntry> entries;
        open.list(entries);
        for (const auto& entry : entries) {
            if (entry.type != platform::EntryType::File || !is_random_temporary_name(entry.name)) continue;
            // A result that tests false means success here, so the message is given only for a
            // file that was removed.
            if (!open.remove_unused_file(entry.name, kProgramStart)) {
                diagnose("removed {}, a temporary file a stopped run left", (folder / entry.name).string());
            }
        }
    } catch (...) {
        // A sweep that cannot finish leaves hidden files only; the writer goes on.
    }
}

namespace {

void write_replacing(NewFileWriter& out, const fs::path& target, std::string_view bytes) {
    out.write_all(bytes);
    std::error_code status_ec;
    const auto status = fs::status(target, status_ec);
    // Read before the rename, while the old file still has its name. A new target keeps the bits
    // its temporary was created with.
    if (!status_ec && fs::exists(status)) out.set_permissions(status.permissions());
    out.replace(target);
}

}  // namespace

void write_atomic(const fs::path& target, std::string_view bytes) {
    remove_leftover_temporaries(folder_of(target));
    NewFileWriter out(target);
    write_replacing(out, target, bytes);
}

void write_atomic(const fs::path& target, std::string_view bytes, std::string_view tag) {
    NewFileWriter out(target, tag);
    write_replacing(out, target, bytes);
}

NewFileWriter::NewFileWriter(const fs::path& target, std::string_view tag)
    : temporary_(temporary_sibling(target, tag)) {
    // Creation is exclusive and would fail on a stale file. Two live writers must therefore not
    // share both target and tag: the second would remove the first one's temporary.
    remove_quietly(temporary_);
    file_ = platform::ExclusiveFile::create(temporary_);
}

NewFileWriter::NewFileWriter(const fs::path& target) {
    std::error_code ec;
    for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
        temporary_ = temporary_sibling(target, random_tag());
        file_ = platform::ExclusiveFile::create(temporary_, ec);
        if (!ec) return;
        // Only a name already in use is worth another random tag. Any other error ends the loop at
        // once, and after eight collisions the last one is thrown.
        if (ec != std::errc::file_exists) break;
    }
    throw Error::system(ec);
}

NewFileWriter::~NewFileWriter() {
    // Covers every early exit, such as a throw from write_all. Once named, the temporary path is
    // no longer this writer's to remove.
    if (!named_) remove_quietly(temporary_);
}

void NewFileWriter::write_all(std::string_view bytes) { file_.write_all(bytes); }

void NewFileWriter::copy_from(const fs::path& source) { file_.copy_from(source); }

void NewFileWriter::set_permissions(fs::perms perms) noexcept {
    try {
        // Only Error is swallowed; since the method is noexcept, any other exception would end the
        // program.
        file_.set_permissions(perms);
    } catch (const Error&) {
        // The content matters more than its permission bits.
    }
}

void NewFileWriter::close() {
    // Lets callers close early, to set the file's time, and still end in replace or take_name,
    // which close again.
    if (!file_.is_open()) return;
    file_.sync();
    file_.close();
}

void NewFileWriter::replace(const fs::path& target) {
    close();
    std::error_code ec;
    fs::rename(temporary_, target, ec);
    if (ec) throw Error::system(ec);
    // Set before the folder is synced: the rename has happened, whatever the sync does.
    named_ = true;
    platform::sync_folder_entries(folder_of(target));
}

bool NewFileWriter::take_name(const fs::path& target) {
    close();
    const auto ec = platform::rename_no_replace(temporary_, target);
    // The temporary stays in place and named_ stays false, so the caller can try another name or
    // let the destructor clean up.
    if (ec == std::errc::file_exists) return false;
    if (ec) throw Error::system(ec);
    named_ = true;
    // Makes the rename itself last through a power cut; the content already does.
    platform::sync_folder_entries(folder_of(target));
    return true;
}

namespace {

void copy_into(NewFileWriter& out, const fs::path& source, const fs::path& target) {
    std::error_code ec;
    const auto status = fs::status(source, ec);
    if (ec) throw Error::system(ec);
    out.copy_from(source);
    out.set_permissions(status.permissions());
    out.close();
    // After the last write, which would change the time again, and before the rename, so the
    // target never appears with a wrong time.
    carry_mtime(source, out.temporary_path());
    if (!out.take_name(target)) throw Error::system(std::make_error_code(std::errc::file_exists));
}

}  // namespace

void copy_file_atomic(const fs::path& source, const fs::path& target) {
    NewFileWriter out(target);
    copy_into(out, source, target);
}

void copy_file_atomic(const fs::path& source, const fs::path& target, std::string_view tag) {
    NewFileWriter out(target, tag);
    copy_into(out, source, target);
}

void write_new_file_atomic(const fs::path& target, std::string_view bytes, std::string_view tag) {
    NewFileWriter out(target, tag);
    out.write_all(bytes);
    if (!out.take_name(target)) throw Error::system(std::make_error_code(std::errc::file_exists));
}

void replace_with_copy_atomic(const fs::path& source, const fs::path& target) {
    std::error_code ec;
    // Checked before the writer exists, so a bad source creates no temporary. The bits come from
    // the source here, whereas write_atomic keeps the target's.
    const auto status = fs::status(source, ec);
    if (ec) throw Error::system(ec);
    NewFileWriter out(target);
    out.copy_from(source);
    out.set_permissions(status.permissions());
    out.close();
    carry_mtime(source, out.temporary_path());
    out.replace(target);
}

bool name_finished_file(const fs::path& temporary, const fs::path& target) {
    // The file was written elsewhere, so it is synced by path. No destructor stands behind this
    // function: on false or an error the temporary remains, and the caller must retry or remove
    // it.
    platform::sync_file(temporary);
    const auto ec = platform::rename_no_replace(temporary, target);
    if (ec == std::errc::file_exists) return false;
    if (ec) throw Error::system(ec);
    platform::sync_folder_entries(folder_of(target));
    return true;
}

// Only makes up the name; no file is created or reserved.
fs::path random_temporary_sibling(const fs::path& target) { return temporary_sibling(target, random_tag()); }

void remove_temporary_sibling(const fs::path& target, std::string_view tag) noexcept {
    try {
        // The name is worked out afresh, so target and tag must be the ones the writer was given.
        remove_quietly(temporary_sibling(target, tag));
    } catch (...) {
        // Making the name can only fail for want of memory; nothing to remove then.
    }
}

}  // namespace tolvane
