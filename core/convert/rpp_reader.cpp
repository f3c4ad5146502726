/*
 * Builds the conversion model from REAPER project text. The text is parsed into a tree, whose
 * first top-level block supplies the settings and the tracks; each track reads its items, and each
 * item the source of one take. ConvProject is passed down this path so that any step can record a
 * warning about what is not carried over. Tracks arrive as a flat list and are nested by
 * FolderStack, while markers come from a separate pass of the session reader over the same text.
 */
#include "core/convert/rpp_reader.h"

#include <cmath>
#include <limits>
#include <optional>

#include <fmt/format.h>

#include "core/convert/number_text.h"
#include "core/parse/numbers.h"
#include "core/convert/rpp_midi_reader.h"
#include "core/convert/rpp_tree.h"
#include "core/convert/session_paths.h"
#include "core/parse/reaper_reader.h"

namespace tolvane {

namespace fs = std::filesystem;

namespace {

using NodeId = RppTree::NodeId;

constexpr std::string_view kSeveralTakes = "Items with several takes keep only their active take.";
constexpr std::string_view kMidiFiles = "MIDI items that reference .mid files were skipped.";
constexpr std::string_view kVideo = "Video items were skipped.";
constexpr std::string_view kPlayRate = "Items with a changed playback rate play at normal speed.";

// Value `index` of a line (the key is value 0), when present.
const std::string* value_at(const std::vector<std::string>* line, std::size_t index) {
    if (!line || index >= line->size()) return nullptr;
    return &(*line)[index];
}

// Missing and unreadable values are treated alike: both give the fallback, so a damaged number
// does not stop the conversion.
double number_or(const std::string* token, double fallback) {
    if (!token) return fallback;
    return parse_decimal_float(*token).value_or(fallback);
}

double line_number(const RppTree& tree, NodeId block, std::string_view key, std::size_t index, double fallback) {
    return number_or(value_at(tree.find_line(block, key), index), fallback);
}

bool line_value_is(const RppTree& tree, NodeId block, std::string_view key, std::size_t index,
                   std::string_view expected) {
    const std::string* value = value_at(tree.find_line(block, key), index);
    return value && *value == expected;
}

void read_project_settings(const RppTree& tree, NodeId project_block, ConvProject& project) {
    // A TEMPO line without values leaves the model's own defaults in place. Once a value is
    // present, unreadable parts fall back to 120 and 4/4 one by one.
    if (const auto* tempo = tree.find_line(project_block, "TEMPO"); tempo && tempo->size() > 1) {
        project.tempo = number_or(value_at(tempo, 1), 120);
        const std::string* num = value_at(tempo, 2);
        const std::string* den = value_at(tempo, 3);
        project.time_sig_num = num ? parse_u32_decimal(*num).value_or(4) : 4;
        project.time_sig_den = den ? parse_u32_decimal(*den).value_or(4) : 4;
    }
    if (const std::string* rate = value_at(tree.find_line(project_block, "SAMPLERATE"), 1)) {
        const auto value = parse_decimal_float(*rate);
        // Not-a-number fails this comparison and leaves the rate unset. Larger values are capped
        // before the cast, which would be undefined for a number outside the 32-bit range.
        if (value && *value > 0) {
            constexpr double kMax = std::numeric_limits<std::uint32_t>::max();
            project.sample_rate = static_cast<std::uint32_t>(*value >= kMax ? kMax : std::trunc(*value));
        }
    }
    if (const NodeId* envelope = tree.find_block(project_block, "TEMPOENVEX")) {
        int points = 0;
        for (NodeId child : tree.children(*envelope)) {
            if (!tree.is_block(child) && !tree.tokens(child).empty() && tree.tokens(child)[0] == "PT") ++points;
        }
        // One point describes no change of tempo, so the warning needs at least two.
        if (points > 1) add_warning(project, conv_warning::kTempoFlattened);
    }
}

std::optional<std::string> peakcol_color(const RppTree& tree, NodeId track) {
    const std::string* value = value_at(tree.find_line(track, "PEAKCOL"), 1);
    if (!value) return std::nullopt;
    const double number = parse_decimal_float(*value).value_or(std::nan(""));
    // Saturating like a cast of the float; not-a-number gives 0.
    std::int64_t bits = 0;
    if (!std::isnan(number)) {
        // The bounds are checked first because casting a double outside the 64-bit range is
        // undefined.
        bits = number >= 9.2233720368547758e18    ? std::numeric_limits<std::int64_t>::max()
               : number <= -9.2233720368547758e18 ? std::numeric_limits<std::int64_t>::min()
                                                  : static_cast<std::int64_t>(number);
    }
    // Bit 24 marks a colour as set; without it the track has none. Red is the lowest byte:
    // 16777471 is 0x10000FF and gives "#ff0000".
    if ((bits & 0x1000000) == 0) return std::nullopt;
    return fmt::format("#{:02x}{:02x}{:02x}", bits & 0xFF, (bits >> 8) & 0xFF, (bits >> 16) & 0xFF);
}

// One take as gathered from an item's lines. `source` stays empty when no SOURCE block followed,
// and then the item yields no clip.
struct Take {
    std::string name;
    double source_offset = 0;
    bool selected = false;
    std::optional<NodeId> source;
};

std::vector<Take> read_takes(const RppTree& tree, NodeId item) {
    // The first take has no TAKE line of its own, so it exists from the start. A TAKE line opens
    // the next one, and the lines and SOURCE blocks after it belong to that take until another
    // TAKE. This makes the order of the children significant.
    std::vector<Take> takes(1);
    for (NodeId child : tree.children(item)) {
        if (tree.is_block(child)) {
            if (tree.block_name(child) == "SOURCE") takes.back().source = child;
            continue;
        }
        const auto& tokens = tree.tokens(child);
        if (tokens.empty()) continue;
        if (tokens[0] == "TAKE") {
            takes.push_back(Take{});
            takes.back().selected = tokens.size() > 1 && tokens[1] == "SEL";
        } else if (tokens[0] == "NAME") {
            takes.back().name = tokens.size() > 1 ? tokens[1] : std::string();
        } else if (tokens[0] == "SOFFS") {
            takes.back().source_offset = number_or(value_at(&tokens, 1), 0);
        }
    }
    return takes;
}

// The clip content of a take's source, none when the item yields no clip.
std::optional<ClipContent> read_source(const RppTree& tree, NodeId source, double source_offset,
                                       const fs::path& project_folder, ConvProject& project) {
    // Token 0 is the block's name and token 1 the source type.
    if (tree.tokens(source).size() < 2) return std::nullopt;
    std::string type = tree.tokens(source)[1];
    // A SECTION wraps the real source and shifts its beginning: STARTPOS 2 with a take offset of
    // 0.5 gives an offset of 2.5. One level is unwrapped, and from here on `source` and `type`
    // refer to the inner block.
    if (type == "SECTION") {
        const double start = line_number(tree, source, "STARTPOS", 1, 0);
        const NodeId* inner = tree.find_block(source, "SOURCE");
        if (!inner || tree.tokens(*inner).size() < 2) return std::nullopt;
        source_offset += start;
        source = *inner;
        type = tree.tokens(source)[1];
    }
    if (type.empty() || type == "EMPTY") return std::nullopt;
    if (type == "MIDI") {
        // A FILE line means that the events live in a separate .mid file; without one they are
        // inline and can be read from the tree.
        if (tree.find_line(source, "FILE")) {
            add_warning(project, kMidiFiles);
            return std::nullopt;
        }
        return MidiContent{read_rpp_midi_notes(tree, source)};
    }
    if (type == "VIDEO") {
        add_warning(project, kVideo);
        return std::nullopt;
    }
    // Other types are taken as audio, whatever they are called, provided that they name a file.
    const std::string* file = value_at(tree.find_line(source, "FILE"), 1);
    if (!file) return std::nullopt;
    return AudioContent{resolve_session_path(project_folder, *file), source_offset};
}

// Reads position, fades and mute from the item and its content from the active take. Returns none
// when that take has no usable source; warnings added before that point remain in the project.
std::optional<ConvClip> read_item(const RppTree& tree, NodeId item, const fs::path& project_folder,
                                  ConvProject& project) {
    ConvClip clip;
    clip.position = line_number(tree, item, "POSITION", 1, 0);
    clip.length = line_number(tree, item, "LENGTH", 1, 0);
    // The fade lengths are value 2 of their lines, not value 1.
    clip.fade_in = line_number(tree, item, "FADEIN", 2, 0);
    clip.fade_out = line_number(tree, item, "FADEOUT", 2, 0);
    clip.mute = line_value_is(tree, item, "MUTE", 1, "1");

    const std::vector<Take> takes = read_takes(tree, item);
    if (takes.size() > 1) add_warning(project, kSeveralTakes);
    // Without a selected take the first one counts as active; with several marked, the first
    // marked one wins.
    const Take* active = &takes.front();
    for (const auto& take : takes) {
        if (take.selected) {
            active = &take;
            break;
        }
    }
    clip.name = active->name;
    if (!active->source) return std::nullopt;
    auto content = read_source(tree, *active->source, active->source_offset, project_folder, project);
    if (!content) return std::nullopt;
    clip.content = std::move(*content);

    // Checked after the content, so an item that was dropped does not warn about its rate. The
    // tolerance lets rounding in the file pass: 1.0000005 is accepted silently, 1.5 is not.
    if (const std::string* rate = value_at(tree.find_line(item, "PLAYRATE"), 1)) {
        const auto value = parse_decimal_float(*rate);
        if (value && std::abs(*value - 1.0) > 0.000001) add_warning(project, kPlayRate);
    }
    return clip;
}

ConvTrack read_track(const RppTree& tree, NodeId block, const fs::path& project_folder, ConvProject& project) {
    ConvTrack track;
    if (const std::string* name = value_at(tree.find_line(block, "NAME"), 1)) track.name = *name;
    track.color = peakcol_color(tree, block);
    // VOLPAN carries both numbers. The fallbacks are a factor of 1 for the volume and 0 for the
    // pan.
    track.volume = line_number(tree, block, "VOLPAN", 1, 1);
    track.pan = line_number(tree, block, "VOLPAN", 2, 0);
    track.mute = line_value_is(tree, block, "MUTESOLO", 1, "1");
    const std::string* solo = value_at(tree.find_line(block, "MUTESOLO"), 2);
    // Mute requires exactly "1", but solo accepts any value other than "0", so a value such as "2"
    // also counts as solo.
    track.solo = solo && *solo != "0";

    if (const NodeId* chain = tree.find_block(block, "FXCHAIN")) {
        for (NodeId child : tree.children(*chain)) {
            // A chain block may hold plain lines alone; a nested block is what signals a plug-in,
            // and one is enough for the warning.
            if (tree.is_block(child)) {
                add_warning(project, conv_warning::kPlugins);
                break;
            }
        }
    }
    if (tree.find_block(block, "VOLENV2") || tree.find_block(block, "PANENV2")) {
        add_warning(project, conv_warning::kAutomation);
    }
    for (NodeId child : tree.children(block)) {
        if (!tree.is_block(child) || tree.block_name(child) != "ITEM") continue;
        if (auto clip = read_item(tree, child, project_folder, project)) track.clips.push_back(std::move(*clip));
    }
    return track;
}

// REAPER lists tracks flat; ISBUS says where folders open and close.
class FolderStack {
public:
    // open_[0] is a nameless root that is not closed, so open_.back() is valid throughout. The
    // entries above it are the folders still open, outermost first.
    FolderStack() : open_(1) {}

    void place(ConvTrack track, std::int32_t folder, std::int32_t depth_change) {
        // A folder track is held on the stack rather than added to its parent at once, since its
        // children are still to come. It joins the parent when it is closed.
        if (folder == 1) {
            open_.push_back(std::move(track));
            return;
        }
        open_.back().children.push_back(std::move(track));
        if (folder == 2) {
            // The last track of a folder closes at least one level, and more when the change says
            // so: "2 -2" closes two. Widening to 64 bits comes before the negation, as the lowest
            // 32-bit value has no positive counterpart. Surplus closings stop at the root.
            const std::int64_t closings = std::max<std::int64_t>(1, -static_cast<std::int64_t>(depth_change));
            for (std::int64_t i = 0; i < closings && open_.size() > 1; ++i) close_one();
        }
    }

    // Folders that the file leaves open are closed here, so their tracks are kept. The result is
    // moved out, so the stack is not to be used afterwards.
    std::vector<ConvTrack> finish() {
        while (open_.size() > 1) close_one();
        return std::move(open_.front().children);
    }

private:
    void close_one() {
        // The folder is moved out before the pop, which makes its parent the last entry.
        ConvTrack done = std::move(open_.back());
        open_.pop_back();
        open_.back().children.push_back(std::move(done));
    }
    std::vector<ConvTrack> open_;
};

}  // namespace

ConvProject read_rpp_model(std::string_view text, const fs::path& project_folder) {
    ConvProject project;
    const RppTree tree = RppTree::parse(text);
    std::optional<NodeId> project_block;
    for (NodeId child : tree.children(tree.root())) {
        if (tree.is_block(child)) {
            project_block = child;
            break;
        }
    }
    // Done before the check for a project block, so the markers are set even when the tree offers
    // no block to read.
    project.markers = read_reaper_project(text, project_folder).markers;
    if (!project_block) return project;
    read_project_settings(tree, *project_block, project);

    FolderStack folders;
    // File order matters, because each track's ISBUS values are relative to the folders opened by
    // those before it. Three tracks with "1 1", "0 0" and "2 -1" become one folder with two
    // children.
    for (NodeId child : tree.children(*project_block)) {
        if (!tree.is_block(child) || tree.block_name(child) != "TRACK") continue;
        ConvTrack track = read_track(tree, child, project_folder, project);
        const auto* isbus = tree.find_line(child, "ISBUS");
        const std::string* a = value_at(isbus, 1);
        const std::string* b = value_at(isbus, 2);
        // Without a readable ISBUS line both values are 0, which places the track in the current
        // folder and closes nothing.
        folders.place(std::move(track), a ? parse_i32(*a).value_or(0) : 0, b ? parse_i32(*b).value_or(0) : 0);
    }
    project.tracks = folders.finish();
    return project;
}

}  // namespace tolvane
