/*
 * Renders a ConvProject as DAWproject XML and packs it, with the audio it embeds, into a ZIP
 * archive. The work has two stages: a builder makes both XML texts in memory and lists the files
 * to embed, then the archive writer copies those files in. Inside the builder the tracks come
 * first, because the arrangement's lanes refer to the track ids handed out there, and writing the
 * audio clips is what fills the list of embedded files. The archive is written to a pending output
 * and gets its final name after it is finished. Warnings from both stages are returned together,
 * the builder's first.
 */
#include "core/convert/dawproject_writer.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <map>
#include <optional>
#include <set>

#include <fmt/format.h>

#include "base/error.h"
#include "core/convert/clip_audio.h"
#include "core/convert/number_text.h"
#include "core/convert/pending_output.h"
#include "core/convert/session_paths.h"
#include "core/convert/tree_walk.h"
#include "core/convert/xml_writer.h"
#include "core/files/paths.h"
#include "core/files/zip_writer.h"
#include "core/parse/audio_header.h"
#include "platform/path_rules.h"

namespace tolvane {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
// For the two XML entries; audio files are stored uncompressed.
constexpr int kDeflateLevel = 6;

std::string num(double value) { return format_xml_number(value); }
std::string flag(bool value) { return value ? "true" : "false"; }

// The path's components as one comparison key, so "a//b" and "a/./b" name
// the same file as "a/b".
std::string component_key(std::string_view path) {
    std::string key;
    for (const auto& component : platform::PathRules::for_text(path).components(path)) {
        key += component.text;
        // The terminator keeps component borders in the key, so "a/b" and "ab" differ. A path
        // can't contain this character itself.
        key += '\0';
    }
    return key;
}

// Chooses archive entry names for embedded files, one per source file.
class EntryNames {
public:
    // Asking again for the same source, even spelled differently, returns the name it already has
    // and adds no second entry. The entry keeps the path as it was first spelled.
    std::string entry_for(const std::string& source) {
        const std::string key = component_key(source);
        if (auto found = by_source_.find(key); found != by_source_.end()) return found->second;
        // A path with no last component still needs a name, hence the fallback.
        const std::string base =
            platform::PathRules::for_text(source).file_name(source).value_or(std::string("audio.wav"));
        const auto dot = base.rfind('.');
        const std::string stem = dot == std::string::npos ? base : base.substr(0, dot);
        const std::string extension = dot == std::string::npos ? std::string() : base.substr(dot);
        std::string candidate = "audio/" + base;
        // Different sources may share a file name: x/kick.wav becomes "audio/kick.wav" and
        // y/kick.wav then "audio/kick (2).wav". The number goes before the last dot, so the
        // extension survives.
        for (std::uint64_t n = 2; taken_.count(candidate) != 0; ++n) {
            candidate = fmt::format("audio/{} ({}){}", stem, n, extension);
        }
        taken_.insert(candidate);
        by_source_.emplace(key, candidate);
        entries_.push_back({candidate, source});
        return candidate;
    }

    // Entry names are unique, so sorting by name gives one fixed order, whatever order the clips
    // used the files in.
    std::vector<DawprojectEntry> sorted_entries() const {
        std::vector<DawprojectEntry> entries = entries_;
        std::sort(entries.begin(), entries.end(),
                  [](const DawprojectEntry& a, const DawprojectEntry& b) { return a.name < b.name; });
        return entries;
    }

private:
    std::map<std::string, std::string> by_source_;
    std::set<std::string> taken_;
    std::vector<DawprojectEntry> entries_;
};

// Good for one build: build() moves the text and warnings out, and the id counter and track list
// aren't reset. The project is held by reference and must outlive the builder.
class ProjectXmlBuilder {
public:
    ProjectXmlBuilder(const ConvProject& project, bool embed_audio) : project_(project), embed_(embed_audio) {}

    DawprojectDocument build() {
        writer_.text = kDeclaration;
        xml_open(writer_, "Project", {{"version", "1.0"}});
        xml_empty(writer_, "Application", {{"name", "Tolvane"}, {"version", "0.1.0"}});
        xml_open(writer_, "Transport", {});
        xml_empty(writer_, "Tempo",
                  {{"unit", "bpm"},
                   {"value", num(project_.tempo)},
                   {"min", "20"},
                   {"max", "999"},
                   {"id", next_id()},
                   {"name", "Tempo"}});
        xml_empty(writer_, "TimeSignature",
                  {{"numerator", std::to_string(project_.time_sig_num)},
                   {"denominator", std::to_string(project_.time_sig_den)},
                   {"id", next_id()}});
        xml_close(writer_, "Transport");
        // The master is written last, but its ids are drawn now because top-level tracks name its
        // channel as their destination. Tempo and TimeSignature took id1 and id2, so these are id3
        // and id4.
        const std::string master_track = next_id();
        const std::string master_channel = next_id();
        xml_open(writer_, "Structure", {});
        write_tracks(master_channel);
        xml_open(writer_, "Track",
                 {{"contentType", "audio notes"}, {"loaded", "true"}, {"id", master_track}, {"name", "Master"}});
        // A default track supplies the master's volume, pan, mute and solo. With no destination
        // its Channel gets no such attribute.
        ConvTrack master;
        write_channel(master, master_channel, std::nullopt, "master");
        xml_close(writer_, "Track");
        xml_close(writer_, "Structure");
        write_arrangement();
        xml_close(writer_, "Project");

        DawprojectDocument document;
        document.project_xml = std::move(writer_.text);
        document.metadata_xml = write_dawproject_metadata(project_.name);
        // Complete only after write_arrangement, since entries are added as audio clips are
        // written.
        document.embedded = entries_.sorted_entries();
        document.warnings = std::move(warnings_);
        return document;
    }

private:
    // One counter serves all elements, so no id occurs twice in the document.
    std::string next_id() { return fmt::format("id{}", ++ids_); }

    void write_channel(const ConvTrack& track, const std::string& id, const std::optional<std::string>& destination,
                       std::string_view role) {
        XmlAttributes attributes{{"audioChannels", "2"}};
        if (destination) attributes.emplace_back("destination", *destination);
        attributes.emplace_back("role", std::string(role));
        attributes.emplace_back("solo", flag(track.solo));
        attributes.emplace_back("id", id);
        xml_open(writer_, "Channel", attributes);
        xml_empty(writer_, "Mute", {{"value", flag(track.mute)}, {"id", next_id()}, {"name", "Mute"}});
        // The model's -1 to 1 becomes 0 to 1: 0 gives 0.5 and -0.5 gives 0.25. Values beyond the
        // ends are clamped to the min and max declared here.
        xml_empty(writer_, "Pan",
                  {{"unit", "normalized"},
                   {"value", num(std::clamp((track.pan + 1) / 2, 0.0, 1.0))},
                   {"min", "0"},
                   {"max", "1"},
                   {"id", next_id()},
                   {"name", "Pan"}});
        // Clamped to the declared range, so a volume of 3 is written as 2.
        xml_empty(writer_, "Volume",
                  {{"unit", "linear"},
                   {"value", num(std::clamp(track.volume, 0.0, 2.0))},
                   {"min", "0"},
                   {"max", "2"},
                   {"id", next_id()},
                   {"name", "Volume"}});
        xml_close(writer_, "Channel");
    }

    // Tracks nest inside their parent's Track element, after its Channel.
    void write_tracks(const std::string& master_channel) {
        // The channel each open folder's members send to.
        std::vector<std::string> destinations{master_channel};
        // The back of the stack is the channel that the track being entered sends to: the master's
        // at top level, otherwise the enclosing folder's. The Track element stays open until the
        // leaving step, so members land inside it.
        walk_depth_first(
            project_.tracks, [](const ConvTrack& track) -> const std::vector<ConvTrack>& { return track.children; },
            [&](const ConvTrack& track, WalkStep) {
                const std::string track_id = next_id();
                const std::string channel_id = next_id();
                // Having members decides first: a folder is written as "tracks" and "submix" even
                // if it holds clips itself. Otherwise one MIDI clip is enough for "notes".
                const bool folder = !track.children.empty();
                XmlAttributes attributes{{"contentType", folder                  ? "tracks"
                                                         : track.has_midi_clip() ? "notes"
                                                                                 : "audio"},
                                         {"loaded", "true"},
                                         {"id", track_id},
                                         {"name", track.name}};
                if (track.color) attributes.emplace_back("color", *track.color);
                xml_open(writer_, "Track", attributes);
                // Has to come before this track's own channel is pushed, or the track would send
                // to itself.
                write_channel(track, channel_id, destinations.back(), folder ? "submix" : "regular");
                // Kept for write_arrangement, which needs the id again to tie clips to this track.
                track_ids_.emplace_back(track_id, &track);
                destinations.push_back(channel_id);
                return true;
            },
            [&](const ConvTrack&) {
                destinations.pop_back();
                xml_close(writer_, "Track");
            });
    }

    void write_arrangement() {
        xml_open(writer_, "Arrangement", {{"id", next_id()}});
        // The unit set here is seconds, and the model's clip positions are written without
        // conversion. The inner Lanes name a track and set no unit of their own.
        xml_open(writer_, "Lanes", {{"timeUnit", "seconds"}, {"id", next_id()}});
        // The track list is in display order, parents before members, which
        // is the order the lanes are written in.
        for (const auto& [track_id, track] : track_ids_) {
            // A track without clips gets no lane, though it still appears in Structure.
            if (track->clips.empty()) continue;
            xml_open(writer_, "Lanes", {{"track", track_id}, {"id", next_id()}});
            write_clips(*track);
            xml_close(writer_, "Lanes");
        }
        xml_close(writer_, "Lanes");
        if (!project_.markers.empty()) {
            xml_open(writer_, "Markers", {{"timeUnit", "seconds"}, {"id", next_id()}});
            for (const auto& marker : project_.markers) {
                xml_empty(writer_, "Marker", {{"time", num(marker.position)}, {"name", marker.name}});
            }
            xml_close(writer_, "Markers");
        }
        xml_close(writer_, "Arrangement");
    }

    void write_clips(const ConvTrack& track) {
        xml_open(writer_, "Clips", {{"id", next_id()}});
        // Seconds in one beat, needed because a MIDI clip's place is in seconds but its content in
        // beats.
        const double beat = seconds_per_beat(project_.tempo);
        for (const auto& clip : track.clips) {
            // The file states whether a clip is enabled, the opposite of the model's mute.
            XmlAttributes attributes{{"time", num(clip.position)},        {"duration", num(clip.length)},
                                     {"fadeTimeUnit", "seconds"},         {"fadeInTime", num(clip.fade_in)},
                                     {"fadeOutTime", num(clip.fade_out)}, {"enable", clip.mute ? "false" : "true"}};
            if (!clip.name.empty()) attributes.emplace_back("name", clip.name);
            if (const auto* midi = std::get_if<MidiContent>(&clip.content)) {
                attributes.emplace_back("contentTimeUnit", "beats");
                attributes.emplace_back("playStart", "0");
                // The clip's length in beats: 4 seconds at 0.5 seconds per beat is 8.
                attributes.emplace_back("playStop", num(clip.length / beat));
                xml_open(writer_, "Clip", attributes);
                write_notes(*midi);
            } else {
                // Content that isn't MIDI must be audio here: std::get throws for another
                // alternative, so a new kind of content needs its own branch.
                const auto& audio = std::get<AudioContent>(clip.content);
                attributes.emplace_back("contentTimeUnit", "seconds");
                attributes.emplace_back("playStart", num(audio.source_offset));
                // Both ends are positions in the source file: an offset of 1.5 and a length of 4
                // play from 1.5 to 5.5.
                attributes.emplace_back("playStop", num(audio.source_offset + clip.length));
                xml_open(writer_, "Clip", attributes);
                write_audio(clip, audio);
            }
            xml_close(writer_, "Clip");
        }
        xml_close(writer_, "Clips");
    }

    void write_notes(const MidiContent& midi) {
        xml_open(writer_, "Notes", {{"id", next_id()}});
        for (const auto& note : midi.notes) {
            // Start and length go out as they are, so they must already be in beats, the unit
            // write_clips declared. The note's one velocity serves as release velocity too.
            xml_empty(writer_, "Note",
                      {{"time", num(note.start)},
                       {"duration", num(note.length)},
                       {"channel", std::to_string(note.channel)},
                       {"key", std::to_string(note.key)},
                       {"vel", num(note.velocity)},
                       {"rel", num(note.velocity)}});
        }
        xml_close(writer_, "Notes");
    }

    void write_audio(const ConvClip& clip, const AudioContent& audio) {
        const fs::path file(audio.path);
        // If the header can't be read, the element is still written, with 2 channels, the
        // project's sample rate and the point where the clip stops in the source as duration:
        // offset 1.5 plus length 4 gives 5.5.
        const std::optional<AudioInfo> facts = read_audio_header(file);
        xml_open(writer_, "Audio",
                 {{"channels", std::to_string(facts ? facts->channels : 2)},
                  {"sampleRate", std::to_string(facts ? facts->sample_rate : project_.sample_rate)},
                  {"duration", num(facts ? facts->duration : audio.source_offset + clip.length)},
                  {"id", next_id()}});
        // With embedding off, may_embed isn't called, so no file is checked and no warning arises.
        if (embed_ && may_embed(audio.path, facts.has_value())) {
            // entry_for also puts the file on the list to be copied, so it must be called just for
            // files that are really embedded.
            xml_empty(writer_, "File", {{"path", entries_.entry_for(audio.path)}});
        } else {
            xml_empty(writer_, "File", {{"path", audio.path}, {"external", "true"}});
        }
        xml_close(writer_, "Audio");
    }

    // Only audio goes into an archive that the user may send on: anything
    // else a project names stays a reference, and the user is told.
    bool may_embed(const std::string& path, bool header_read) {
        // The result is kept per file, so a file used by ten clips is checked once and warned
        // about at most once.
        const std::string key = component_key(path);
        auto known = checks_.find(key);
        if (known == checks_.end()) {
            const EmbedCheck check = check_embeddable_audio(fs::path(path), header_read);
            known = checks_.emplace(key, check).first;
            if (check == EmbedCheck::NotAudio) {
                warnings_.push_back(fmt::format("{} isn't an audio file, so it was left out of the archive.", path));
            } else if (check == EmbedCheck::CannotOpen) {
                warnings_.push_back(fmt::format("{} couldn't be opened, so it was left out of the archive.", path));
            }
        }
        // The other results send write_audio to the external reference, so the clip keeps its
        // path.
        return known->second == EmbedCheck::Audio;
    }

    const ConvProject& project_;
    const bool embed_;
    XmlWriter writer_;
    std::uint32_t ids_ = 0;
    // In the order the tracks were entered; the pointers lead into project_, whose track lists
    // must not change during the build.
    std::vector<std::pair<std::string, const ConvTrack*>> track_ids_;
    EntryNames entries_;
    std::map<std::string, EmbedCheck> checks_;
    std::vector<std::string> warnings_;
};

// Copies one file into a stored entry; false when it cannot be opened.
bool copy_into_entry(ZipWriter& zip, const DawprojectEntry& entry) {
    const fs::path source(entry.source);
    // Tried before the entry is begun, so a file that has vanished since the build costs a warning
    // and not the whole archive.
    if (!std::ifstream(source, std::ios::binary)) return false;
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(source, ec);
    // The large-file choice is made before the data is added. file_size returns the highest value
    // on failure, so without the !ec test an unknown size would count as large.
    zip.add_stored_file(entry.name, source, !ec && size >= kZip32Limit);
    return true;
}

// The archive takes the place of the empty file reserved for it; the
// writer creates its file exclusively, so nothing can slip in between.
ZipWriter open_archive(const fs::path& file) {
    // Removing a file that isn't there is no error, but a failed removal throws. If the name is
    // taken again before create_new runs, that gives no writer and the error below follows.
    fs::remove(file);
    if (auto zip = ZipWriter::create_new(file, ZipStyle{.utf8_flag_always = true})) return std::move(*zip);
    throw Error("creating " + path_to_text(file) + ": something else took the archive's place");
}

}  // namespace

// Writes no files, though it reads audio headers. With embed_audio false the list of embedded
// files stays empty.
DawprojectDocument build_dawproject(const ConvProject& project, bool embed_audio) {
    return ProjectXmlBuilder(project, embed_audio).build();
}

std::string write_dawproject_metadata(std::string_view project_name) {
    XmlWriter writer;
    writer.text = kDeclaration;
    xml_open(writer, "MetaData", {});
    // The element that the reader takes the project's name from.
    xml_text_element(writer, "Title", project_name);
    xml_text_element(writer, "Comment", "Converted with Tolvane");
    xml_close(writer, "MetaData");
    // A member of a local isn't moved on return by itself; std::move saves copying the text.
    return std::move(writer.text);
}

std::vector<std::string> write_dawproject_archive(const DawprojectDocument& document, const fs::path& file) {
    std::vector<std::string> warnings;
    ZipWriter zip = open_archive(file);
    zip.add_deflated("project.xml", document.project_xml, kDeflateLevel);
    zip.add_deflated("metadata.xml", document.metadata_xml, kDeflateLevel);
    for (const auto& entry : document.embedded) {
        if (!copy_into_entry(zip, entry)) {
            warnings.push_back(fmt::format("{} couldn't be opened, so it is missing from the archive.", entry.source));
        }
    }
    // A ZIP's directory follows its entries, so the archive can't be read properly until this has
    // run.
    zip.finish();
    return warnings;
}

std::vector<std::string> write_dawproject(const ConvProject& project, const fs::path& path, bool embed_audio) {
    // Built before the output is reserved, so a failure here leaves no pending file behind.
    DawprojectDocument document = build_dawproject(project, embed_audio);
    PendingOutput output(folder_of(path), path);
    // Must precede the writing, since open_archive deletes the reserved file and creates its own
    // at the same path.
    output.release();
    std::vector<std::string> warnings = std::move(document.warnings);
    for (auto& warning : output.writing([&] { return write_dawproject_archive(document, output.path()); })) {
        warnings.push_back(std::move(warning));
    }
    // Reached only when the archive was finished; if writing throws, nothing is published under
    // the final name.
    output.publish_as(path);
    return warnings;
}

}  // namespace tolvane
