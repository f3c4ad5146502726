/*
 * Reads a gzip-compressed Live Set as a stream of XML events and gathers a ParsedSession from it.
 * The file is unpacked up to a cap, then tags with attributes go to tag() and end tags to end().
 * The parts of a file reference or locator collect in fields until its end tag turns them into a
 * media reference or a marker and clears them. finish() comes last, because the choice of tempo
 * needs the whole document.
 */
#include "core/parse/readers.h"

#include <array>
#include <string>

#include <fmt/format.h>

#include "base/error.h"
#include "core/parse/gzip_file.h"
#include "core/parse/live_file_ref.h"
#include "core/parse/media_ref.h"
#include "core/parse/numbers.h"
#include "core/parse/xml_attr.h"
#include "core/parse/xml_tokenizer.h"

namespace tolvane {

namespace fs = std::filesystem;

namespace {

bool is_counted_track(std::string_view name) {
    return name == "MidiTrack" || name == "AudioTrack" || name == "GroupTrack" || name == "ReturnTrack";
}

// Return tracks are counted by is_counted_track but not named here, so track_names can be shorter
// than track_count.
bool is_named_track(std::string_view name) {
    return name == "MidiTrack" || name == "AudioTrack" || name == "GroupTrack";
}

// Turns an empty attribute into an absent one, so later code has a single case for "no value".
std::optional<std::string> non_empty(std::optional<std::string> value) {
    if (value && value->empty()) return std::nullopt;
    return value;
}

class LiveSetReader {
public:
    explicit LiveSetReader(const fs::path& folder) : folder_(folder) {}

    void tag(const XmlEvent& event, const XmlTokenizer& xml) {
        // Holds the ancestors of this tag and not the tag itself: the last entry is the parent and
        // open[n - 2] the grandparent.
        const auto open = xml.open_elements();
        const std::string_view parent = xml.parent();
        const std::string_view name = event.name;
        if (parent == "Tracks" && is_counted_track(name)) ++tracks_;
        if (name == "Path") {
            if (xml.inside("FileRef")) file_.path = non_empty(xml_value_attr(event));
        } else if (name == "RelativePath") {
            if (xml.inside("FileRef")) {
                file_.relative_path = non_empty(xml_value_attr(event));
                // Folders gathered from an earlier RelativePath of the same FileRef must not run
                // into this one's.
                file_.relative_dirs.clear();
            }
        } else if (name == "RelativePathElement") {
            if (parent == "RelativePath" && xml.inside("FileRef")) {
                // An element without a Dir still adds an empty entry, so the number of levels is
                // kept.
                file_.relative_dirs.push_back(xml_exact_attr(event, "Dir").value_or(""));
            }
        } else if (name == "RelativePathType" || name == "HasRelativePath") {
            // Only direct children of the FileRef count here, while Path and RelativePath are
            // taken at any depth inside it.
            if (parent == "FileRef") {
                (name == "HasRelativePath" ? file_.has_relative_path : file_.relative_type) = xml_value_attr(event);
            }
        } else if (name == "Name") {
            // What a Name means depends on its parent: a plug-in, a locator or a file reference.
            // Under any other parent it is ignored.
            if (parent == "AuPluginInfo" || parent == "Vst3PluginInfo")
                push_plugin_name(session_, xml_value_attr(event));
            else if (parent == "Locator") locator_name_ = xml_value_attr(event);
            else if (parent == "FileRef") file_.name = non_empty(xml_value_attr(event));
        } else if (name == "Time") {
            if (parent == "Locator") locator_time_ = number(event);
        } else if (name == "Manual") {
            // A tempo that is no finite number is passed over like one that is no number.
            if (parent == "Tempo" && !session_.tempo) session_.tempo = number(event);
        } else if (name == "FloatEvent") {
            // Live 8 keeps the tempo only as its envelope's first event,
            // far before the start; later events are changes.
            const std::size_t n = open.size();
            // Matches Tempo > ArrangerAutomation > Events > FloatEvent; n >= 3 keeps the lookups
            // in range. An event without a finite value leaves the field empty, so the next one is
            // tried.
            if (!automation_tempo_ && n >= 3 && parent == "Events" && open[n - 2] == "ArrangerAutomation" &&
                open[n - 3] == "Tempo") {
                automation_tempo_ = finite_number(xml_exact_attr(event, "Value"));
            }
        } else if (name == "PlugName") {
            push_plugin_name(session_, xml_value_attr(event));
        } else if (name == "EffectiveName") {
            const std::size_t n = open.size();
            // Matches Tracks > track > Name > EffectiveName only, so an EffectiveName nested
            // deeper in a track is not taken for the track's name.
            if (parent == "Name" && n >= 3 && open[n - 3] == "Tracks" && is_named_track(open[n - 2])) {
                if (auto value = xml_value_attr(event)) session_.track_names.push_back(std::move(*value));
            }
        }
    }

    void end(std::string_view name) {
        if (name == "FileRef") {
            if (auto target = live_file_ref_target(file_, folder_)) session_.media.push_back(media_ref_for(*target));
            // Cleared even when no target was found, or the next reference would inherit this
            // one's path and folders.
            file_ = LiveFileRef{};
        } else if (name == "Locator") {
            // A locator without a usable time gives no marker; one without a name gives a marker
            // with an empty name.
            if (locator_time_) session_.markers.push_back(Marker{locator_name_.value_or(""), *locator_time_, {}});
            locator_name_.reset();
            locator_time_.reset();
        }
    }

    ParsedSession finish() {
        session_.track_count = tracks_;
        // The Manual tempo wins; the envelope's value only fills in when there was none.
        if (!session_.tempo) session_.tempo = automation_tempo_;
        return finish_parsed_session(std::move(session_));
    }

private:
    static std::optional<double> number(const XmlEvent& event) { return finite_number(xml_value_attr(event)); }
    static std::optional<double> finite_number(const std::optional<std::string>& value) {
        return value ? parse_finite_decimal(*value) : std::nullopt;
    }

    // A reference and not a copy: the folder must outlive the reader.
    const fs::path& folder_;
    ParsedSession session_ = ParsedSession::fresh(kBeatsUnit);
    std::uint32_t tracks_ = 0;
    LiveFileRef file_;
    std::optional<double> automation_tempo_;
    std::optional<std::string> locator_name_;
    std::optional<double> locator_time_;
};

}  // namespace

ParsedSession read_ableton_session(const fs::path& path, std::size_t cap) {
    const GunzipResult set = gunzip_file(path, cap, "decompressing .als");
    // A set over the cap is refused whole rather than parsed from its first part.
    if (set.over_cap) fail("Live Set is larger than {} bytes uncompressed", cap);
    // Kept in a named local declared before the reader, which holds a reference to it.
    const fs::path folder = session_folder(path);
    LiveSetReader reader(folder);
    XmlTokenizer xml(set.bytes);
    with_context("reading Live Set XML", [&] {
        for (XmlEvent event = xml.next(); event.kind != XmlEventKind::EndOfInput; event = xml.next()) {
            if (event.is_tag_with_attributes()) reader.tag(event, xml);
            else if (event.kind == XmlEventKind::EndTag) reader.end(event.name);
        }
    });
    return reader.finish();
}

}  // namespace tolvane
