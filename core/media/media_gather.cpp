/*
 * Brings media from outside a REAPER project folder into its media folder and keeps the projects'
 * FILE lines pointing at it; copies, moves and rewrites go through the journal. A gather reads the
 * session texts, builds the media report from them and settles the rewrite targets before the
 * first copy or move, so a failure in those steps leaves the media where it was. It then maps the
 * old key of a gathered file to its new path, and the session rewrites look references up in that
 * map. The same line rewriter serves projects whose whole folder moved. A separate check on the
 * live REAPER state refuses gathers that would clash with an open project.
 */
#include "core/media/media_gather.h"

#include <array>
#include <fstream>
#include <map>
#include <system_error>

#include <fmt/format.h>

#include "base/error.h"
#include "base/json.h"
#include "core/files/paths.h"
#include "core/files/rewrite_target.h"
#include "core/journal/file_ops.h"
#include "core/media/media_paths.h"
#include "core/media/media_report.h"
#include "core/model/daw.h"
#include "core/parse/file_bytes.h"
#include "core/parse/media_ref.h"
#include "core/parse/rpp_file_lines.h"
#include "platform/fs_ops.h"

namespace tolvane {

namespace fs = std::filesystem;

namespace {

// Identical-content tests read both files in chunks of this size.
constexpr std::size_t kCompareChunkBytes = 64 * 1024;
// Projects inside a moved folder are looked for this deep.
constexpr int kMovedProjectDepth = 3;
// The name of a gathered file whose path has none.
constexpr std::string_view kUnnamedMedia = "media";

// Returns one text per session in the same order, because later steps pair texts[i] with
// sessions[i]. The first session that fails ends the gather, and the error names it and carries
// the original error as its cause.
std::vector<std::string> read_every_session(const std::vector<fs::path>& sessions) {
    std::vector<std::string> texts;
    texts.reserve(sessions.size());
    for (const auto& session : sessions) {
        try {
            texts.push_back(read_utf8_text(session).take());
        } catch (...) {
            throw Error(fmt::format("{} can't be read, so nothing was gathered", path_to_text(session)),
                        current_error());
        }
    }
    return texts;
}

// The gathered media's name in the media folder cannot be quoted in a FILE line.
bool unquotable(const MediaReport& report, const MediaFile& file) {
    const auto file_name = file_name_of(fs::path(file.resolved));
    const std::string name = file_name ? path_to_text(*file_name) : std::string(kUnnamedMedia);
    // The reference is written as folder, slash and name, so quote characters in the media
    // folder's own name count as well as those in the file name.
    return holds_every_rpp_quote(report.media_dir + "/" + name);
}

// The file each session's rewrite will replace (its link's target for a
// linked session), found before anything is gathered: a session that can't
// be rewritten so stops the gather while nothing is done yet. Sessions that
// name no gathered file keep their own path; they are not written.
std::vector<fs::path> rewrite_targets(const std::vector<fs::path>& sessions, const std::vector<std::string>& texts,
                                      const MediaReport& report) {
    // Holds the files that pass the same three conditions as the gather loop: existing, outside
    // and quotable. If the two drifted apart, a session could be written without its target having
    // been resolved here.
    std::set<std::string> gathered;
    for (const auto& file : report.files) {
        if (file.exists && !file.inside && !unquotable(report, file))
            gathered.insert(media_key(fs::path(file.resolved)));
    }
    // Starting from the sessions' own paths keeps the list aligned by index, so targets[i] belongs
    // to sessions[i] even where nothing is rewritten.
    std::vector<fs::path> targets = sessions;
    for (std::size_t i = 0; i < sessions.size(); ++i) {
        const fs::path folder = session_folder(sessions[i]);
        bool rewritten = false;
        for (const auto& reference : rpp_file_refs(texts[i])) {
            if (gathered.contains(media_key(resolve_media_path(folder, reference)))) {
                rewritten = true;
                break;
            }
        }
        if (!rewritten) continue;
        try {
            targets[i] = rewrite_target(sessions[i]);
        } catch (...) {
            throw Error(fmt::format("{} can't be rewritten, so nothing was gathered", path_to_text(sessions[i])),
                        current_error());
        }
    }
    return targets;
}

}  // namespace

// The spelling must match exactly, case included: "Copy" is refused.
GatherMode gather_mode_from_text(std::string_view text) {
    if (text == "copy") return GatherMode::Copy;
    if (text == "moveUnshared") return GatherMode::MoveUnshared;
    fail("unknown variant `{}`, expected `copy` or `moveUnshared`", text);
}

void to_json(Json& out, const GatherResult& result) {
    out = Json::object();
    out["copied"] = result.copied;
    out["moved"] = result.moved;
    out["reused"] = result.reused;
    out["rewrittenSessions"] = result.rewritten_sessions;
    out["referencesUpdated"] = result.references_updated;
    out["skipped"] = result.skipped;
}

// A failure along the way gives false, so a file that can't be read counts as different and the
// gather tries another name instead of reusing it. The type is asked of the entry itself, not of
// what it leads to, so a link is not taken as identical.
bool same_file_content(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(a, ec)) || !fs::is_regular_file(fs::symlink_status(b, ec))) {
        return false;
    }
    const auto size_a = fs::file_size(a, ec);
    if (ec) return false;
    const auto size_b = fs::file_size(b, ec);
    // Differing sizes settle the answer before either file is opened.
    if (ec || size_a != size_b) return false;
    std::ifstream in_a(a, std::ios::binary);
    std::ifstream in_b(b, std::ios::binary);
    if (!in_a || !in_b) return false;
    std::vector<char> chunk_a(kCompareChunkBytes);
    std::vector<char> chunk_b(kCompareChunkBytes);
    for (;;) {
        in_a.read(chunk_a.data(), static_cast<std::streamsize>(chunk_a.size()));
        in_b.read(chunk_b.data(), static_cast<std::streamsize>(chunk_b.size()));
        const auto got_a = in_a.gcount();
        const auto got_b = in_b.gcount();
        if (in_a.bad() || in_b.bad() || got_a != got_b) return false;
        if (!std::equal(chunk_a.begin(), chunk_a.begin() + got_a, chunk_b.begin())) return false;
        // The counts are equal here, so a short chunk is the end of both files. With 150,000 bytes
        // the reads give 65,536, 65,536 and 18,928; a file of exactly 65,536 bytes needs a second
        // read of 0 bytes to get this far.
        if (got_a < static_cast<std::streamsize>(chunk_a.size())) return in_a.eof() && in_b.eof();
    }
}

GatherTarget choose_gather_target(const fs::path& media_folder, const std::string& name, const fs::path& source,
                                  const std::set<fs::path>& planned) {
    // Only the last dot splits the name: "kick.01.wav" gives the stem "kick.01" and the extension
    // ".wav", so the second try is "kick.01 (2).wav". A name without a dot gets the number at its
    // end.
    const auto dot = name.rfind('.');
    const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    const std::string extension = dot == std::string::npos ? std::string() : name.substr(dot);
    fs::path candidate = media_folder / name;
    for (unsigned n = 2;; ++n) {
        // A dangling link counts as something there: a write never follows it.
        if (!platform::entry_exists(candidate)) {
            // A name given out earlier in the run counts as taken even when nothing lies there on
            // disk, and the next number is tried.
            if (!planned.contains(candidate)) return GatherTarget{candidate, false};
        } else if (same_file_content(source, candidate)) {
            return GatherTarget{candidate, true};
        }
        candidate = media_folder / fmt::format("{} ({}){}", stem, n, extension);
    }
}

GatherResult gather_reaper_media(const std::vector<fs::path>& sessions, const SessionMediaIndex& index,
                                 const std::vector<fs::path>& roots, GatherMode mode, Journal& journal) {
    const std::vector<std::string> texts = read_every_session(sessions);
    // An empty session list is refused in here, which is what makes sessions.front() on the next
    // line valid.
    const MediaReport report = media_report_of_texts(sessions, texts, index, roots);
    const fs::path project_dir = session_folder(sessions.front());
    const fs::path media_folder = project_dir / report.media_dir;
    const std::vector<fs::path> targets = rewrite_targets(sessions, texts, report);

    GatherResult result;
    std::set<fs::path> planned;
    // Key of a gathered file's old path -> its new path, relative to the
    // project folder when it lies inside.
    std::map<std::string, std::string> new_references;
    for (const auto& file : report.files) {
        if (!file.exists || file.inside) continue;
        const fs::path source(file.resolved);
        if (unquotable(report, file)) {
            ++result.skipped;
            continue;
        }
        const auto file_name = file_name_of(source);
        const std::string name = file_name ? path_to_text(*file_name) : std::string(kUnnamedMedia);
        const GatherTarget target = choose_gather_target(media_folder, name, source, planned);
        planned.insert(target.path);
        // Reuse is tested before the mode, so even a moving gather leaves the source in place when
        // an identical file already lies in the media folder.
        if (target.reused) {
            ++result.reused;
        } else if (mode == GatherMode::MoveUnshared && file.shared_with.empty() && file.movable) {
            journal_move(journal, source, target.path);
            ++result.moved;
        } else {
            journal_copy(journal, source, target.path);
            ++result.copied;
        }
        // Reused files are entered too, so their references are re-pointed like those of copied
        // ones. Keying by the old path's key lets differently written references to one file find
        // the same entry.
        new_references[media_key(source)] = text_relative_if_within(target.path, project_dir);
    }
    if (new_references.empty()) return result;

    for (std::size_t i = 0; i < sessions.size(); ++i) {
        const fs::path folder = session_folder(sessions[i]);
        const auto rewritten = rewrite_rpp_file_lines(texts[i], [&](const std::string& reference) {
            std::optional<std::string> out;
            const auto found = new_references.find(media_key(resolve_media_path(folder, reference)));
            if (found != new_references.end()) {
                // The stored path is made whole first, then relative to this session's folder;
                // joining an absolute path simply yields that path. For the project folder /S/Song
                // and the stored "Audio/kick.wav", a session in /S/Song gets "Audio/kick.wav",
                // while one in /S/Song/Old gets the absolute /S/Song/Audio/kick.wav, as the file
                // does not lie below its folder.
                out = text_relative_if_within(project_dir / fs::path(found->second), folder);
            }
            return out;
        });
        // Sessions without a changed line are not written; their entry in targets is just their
        // own path, not a resolved one.
        if (rewritten.lines == 0) continue;
        journal_write_file(journal, targets[i], rewritten.text);
        ++result.rewritten_sessions;
        result.references_updated += static_cast<std::uint32_t>(rewritten.lines);
    }
    return result;
}

// Works in two passes: it collects the REAPER projects below the new folder, then rewrites them
// one at a time. An error in the second pass leaves the projects before it already rewritten
// through the journal.
void rewrite_rpp_media_paths(Journal& journal, const fs::path& new_folder, const fs::path& old_folder) {
    // Listed first: the rewrites below add and rename files in these folders.
    std::vector<fs::path> projects;
    std::error_code ec;
    fs::recursive_directory_iterator it(new_folder, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code entry_ec;
        const auto status = it->symlink_status(entry_ec);
        if (entry_ec) continue;
        if (fs::is_directory(status)) {
            // Direct children have depth 0, so a folder at depth 2 is the first not entered:
            // new/a/b/song.rpp is found, new/a/b/c/song.rpp is not.
            if (it.depth() + 1 >= kMovedProjectDepth) it.disable_recursion_pending();
            continue;
        }
        if (daw_from_extension(it->path()) == DawKind::Reaper) projects.push_back(it->path());
    }
    for (const auto& project : projects) {
        const FileBytes file = read_utf8_text(project);
        const std::string& text = file.bytes();
        const fs::path folder = session_folder(project);
        const auto rewritten = rewrite_rpp_file_lines(text, [&](const std::string& reference) {
            std::optional<std::string> out;
            // A relative reference to media inside the folder still holds, since project and media
            // moved together.
            if (!is_absolute_path_text(reference)) return out;
            if (const auto below = below_as_written(fs::path(reference), old_folder)) {
                // With /A/Song moved to /B/Song, "/A/Song/Audio/x.wav" leaves "Audio/x.wav" below
                // the old folder, and a project directly in /B/Song gets "Audio/x.wav". An empty
                // rest means the reference names the old folder itself; joining it would only add
                // a trailing separator.
                out = text_relative_if_within(below->empty() ? new_folder : new_folder / *below, folder);
            }
            return out;
        });
        if (rewritten.lines > 0) journal_write_file(journal, rewrite_target(project), rewritten.text);
    }
}

// With bridge data, the open project is matched against the sessions; without it, only the fact
// that REAPER runs is known. REAPER having no project open, or one that is not among the sessions,
// lets the gather go ahead.
std::optional<OpenReaperProject> check_gather_against_reaper(const LiveState& live,
                                                             const std::vector<fs::path>& sessions, GatherMode mode) {
    std::optional<OpenReaperProject> open;
    bool open_without_bridge = false;
    if (live.reaper) {
        if (const auto& project = live.reaper->project) {
            // Compared by key rather than by text, since the bridge may write the same path
            // differently from the session list.
            const std::string key = media_key(fs::path(project->path));
            for (const auto& session : sessions) {
                if (media_key(session) == key) {
                    open = OpenReaperProject{project->path, project->dirty};
                    break;
                }
            }
        }
    } else {
        open_without_bridge = live.runs(daw_key(DawKind::Reaper));
    }
    if (open && open->dirty) throw Error("Save the project in REAPER first, then gather again.");
    // A copy leaves the originals where an open project expects them, so only a move is refused
    // when that project is unknown.
    if (open_without_bridge && mode == GatherMode::MoveUnshared) {
        throw Error(
            "REAPER is open, and without the Tolvane bridge Tolvane can't see which project it has open. Close the "
            "project in REAPER (or gather by copying), then try again.");
    }
    return open;
}

}  // namespace tolvane
