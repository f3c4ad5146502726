/*
 * Puts a first session file into a folder, either by copying a template or by writing a minimal
 * project in a format the DAW opens. The folder is created first, then the next free version name
 * is chosen in it, and that name with the right extension becomes the target. A given template
 * takes precedence over the DAW, so it is copied even for a DAW that has no generated form. The
 * copy routine serves single files and bundle folders alike.
 */
#include "core/templates/first_session.h"

#include <system_error>

#include <fmt/format.h>

#include "base/error.h"
#include "core/convert/dawproject_writer.h"
#include "core/files/copy.h"
#include "core/files/folders.h"
#include "core/files/new_file.h"
#include "core/files/paths.h"
#include "core/model/version.h"
#include "core/templates/reaper_template.h"

namespace tolvane {

namespace fs = std::filesystem;

namespace {

// The text after the last dot of the file name; none without a dot or when
// the only dot leads.
std::optional<std::string> template_extension(const fs::path& template_path) {
    const auto name = file_name_of(template_path);
    if (!name) return std::nullopt;
    const std::string text = path_to_text(*name);
    const auto dot = text.rfind('.');
    // "Song.v2.rpp" gives "rpp"; "Song" and ".rpp" give none.
    if (dot == std::string::npos || dot == 0) return std::nullopt;
    return text.substr(dot + 1);
}

// The project inside keeps the plain name: "Intro" is stored in a file called
// Intro_v001.dawproject. It starts at 120 in 4/4 with one track and no clips added.
ConvProject empty_dawproject(std::string_view name, std::uint32_t sample_rate) {
    ConvProject project;
    project.name = std::string(name);
    project.tempo = 120;
    project.time_sig_num = 4;
    project.time_sig_den = 4;
    project.sample_rate = sample_rate;
    ConvTrack track;
    track.name = "Audio 1";
    project.tracks.push_back(std::move(track));
    return project;
}

bool writes_dawproject(DawKind daw) {
    return daw == DawKind::StudioPro || daw == DawKind::Cubase || daw == DawKind::Bitwig;
}

}  // namespace

std::optional<InitialSession> create_initial_session(const fs::path& folder, std::string_view name, DawKind daw,
                                                     const std::optional<fs::path>& template_path,
                                                     std::uint32_t sample_rate) {
    create_folders(folder);
    // Needs the folder above to exist, and must run before the target is written, since the files
    // already there decide which version is free.
    const std::string base = next_version_name(folder, name);

    if (template_path) {
        const auto extension = template_extension(*template_path);
        if (!extension) throw Error("template has no extension");
        const fs::path target = folder / fmt::format("{}.{}", base, *extension);
        // The template may be a bundle, which is a folder, so a plain file copy would not be
        // enough here.
        copy_dir_all(*template_path, target);
        return InitialSession{target, std::string(kMadeFromTemplate)};
    }
    if (writes_dawproject(daw)) {
        const fs::path target = folder / (base + ".dawproject");
        write_dawproject(empty_dawproject(name, sample_rate), target, false);
        return InitialSession{target, std::string(kMadeDawproject)};
    }
    if (daw == DawKind::Reaper) {
        const fs::path target = folder / (base + ".rpp");
        // The name was free a moment ago; a file that appeared meanwhile is kept.
        write_new_file(target, write_template_rpp(ReaperSpec{sample_rate, 120, 4, {}}));
        return InitialSession{target, std::string(kMadeGenerated)};
    }
    // The folder stays created even though no session was written.
    return std::nullopt;
}

void copy_dir_all(const fs::path& source, const fs::path& destination) {
    std::error_code ec;
    if (!fs::is_directory(source, ec)) {  // the source itself is followed
        with_context(fmt::format("copying {}", path_to_text(source)),
                     [&] { copy_file_keep_mtime(source, destination); });
        return;
    }
    create_folders(destination);
    fs::directory_iterator it(source, ec);
    if (ec) throw Error::system(ec);
    // On an error, increment turns the iterator into the end one, so the loop stops quietly and
    // the check after it is what reports the failure.
    for (; it != fs::directory_iterator(); it.increment(ec)) copy_tree(it->path(), destination / it->path().filename());
    if (ec) throw Error::system(ec);
}

}  // namespace tolvane
