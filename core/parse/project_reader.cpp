#include "core/parse/project_reader.h"

#include <fmt/format.h>

#include "base/error.h"
#include "base/text.h"
#include "core/files/paths.h"
#include "core/parse/file_bytes.h"
#include "core/parse/media_ref.h"
#include "core/parse/readers.h"
#include "core/parse/reaper_reader.h"
#include "platform/file_io.h"

namespace tolvane {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void no_reader(DawKind kind) { fail("No project reader for {} yet", daw_info(kind).name); }

}  // namespace

ParsedSession read_project_file(const fs::path& path, DawKind kind) {
    // Some readers hand the path to a library that opens it itself; a pipe
    // or a device would hold that open (and the command) forever.
    with_context(fmt::format("reading {}", path_to_text(path)), [&] { platform::refuse_special_file(path); });
    switch (kind) {
        case DawKind::Reaper: {
            FileBytes file = read_session_file(path, "reading");
            // Replaced only when needed: a copy of valid text would double its memory.
            if (!is_valid_utf8(file.bytes())) file.bytes() = to_valid_utf8(file.bytes());
            return read_reaper_project(file.bytes(), session_folder(path));
        }
        case DawKind::Resolve: return read_resolve_archive(path);
        case DawKind::StudioPro: return read_studio_pro_song(path);
        case DawKind::Cubase: return read_cubase_project(path);
        case DawKind::Bitwig: return read_bitwig_project(path);
        case DawKind::Logic:
        case DawKind::GarageBand: return read_logic_bundle(path);
        case DawKind::Audition:
            return read_audition_session(read_session_file(path, "opening").bytes(), session_folder(path));
        case DawKind::Ableton: return read_ableton_session(path);
        case DawKind::Audacity: return read_audacity_project(path);
        case DawKind::Ardour:
            return read_ardour_session(read_session_file(path, "opening").bytes(), session_folder(path));
        case DawKind::FlStudio: return read_fl_project(path);
        case DawKind::ProTools: no_reader(kind);
    }
    no_reader(kind);
}

}  // namespace tolvane
