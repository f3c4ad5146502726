/*
 * Finds, reads and writes the record file in a project's marker folder, with project_json_path as
 * the one place that builds its path. Reading keeps file errors and parse errors apart and adds
 * the path to both. Writing stores the record first and then renews the folder's tip from the same
 * data.
 */
#include "core/scan/project_marker.h"

#include <fstream>
#include <iterator>
#include <string>

#include "base/error.h"
#include "core/files/atomic_write.h"
#include "core/files/paths.h"
#include "core/scan/folder_meta.h"

namespace tolvane {

namespace fs = std::filesystem;

namespace {

std::string read_whole_file(const fs::path& file) {
    // Binary mode hands the parser the bytes as stored, without line-end conversion.
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::error_code ec;
        // Name the real reason (missing, not allowed, a folder) rather than
        // a bare "cannot open".
        if (!fs::exists(file, ec)) throw Error::system(std::make_error_code(std::errc::no_such_file_or_directory));
        if (fs::is_directory(file, ec)) throw Error::system(std::make_error_code(std::errc::is_a_directory));
        throw Error::system(std::make_error_code(std::errc::permission_denied));
    }
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw Error::system(std::make_error_code(std::errc::io_error));
    return bytes;
}

}  // namespace

fs::path project_json_path(const fs::path& project_dir) {
    return project_dir / fs::path(std::string(kProjectMarkerFolder)) / fs::path(std::string(kProjectFileName));
}

ProjectMeta read_project_meta(const fs::path& project_dir) {
    const fs::path file = project_json_path(project_dir);
    std::string bytes;
    try {
        bytes = read_whole_file(file);
    } catch (const Error& e) {
        throw e.context("reading " + path_to_text(file));
    }
    try {
        // Everything thrown here is caught, not just Error, so each parse failure leaves with the
        // file's path in its context.
        return parse_project_meta(bytes);
    } catch (...) {
        throw current_error().context("parsing " + path_to_text(file));
    }
}

void write_project_meta(const fs::path& project_dir, const ProjectMeta& meta) {
    const fs::path file = project_json_path(project_dir);
    std::error_code ec;
    // A marker folder that already exists is no error, so first and later writes take the same
    // way.
    fs::create_directories(file.parent_path(), ec);
    if (ec) throw Error::system(ec);
    write_atomic(file, project_meta_pretty(meta));
    write_folder_meta(project_dir, meta);
}

// A link in place of the record file does not count, as symlink_status does not follow it. A
// missing or unreadable path gives false rather than an error.
bool holds_project_marker(const fs::path& folder) {
    std::error_code ec;
    return fs::symlink_status(project_json_path(folder), ec).type() == fs::file_type::regular;
}

}  // namespace tolvane
