// The eight templates every installation has. They are kept as YAML texts of
// the same form as a user's file and read by the same reader on every load.

#include <array>
#include <string_view>

#include "core/templates/project_templates.h"

namespace tolvane {

namespace {

// Appended to each text below, so its keys must start at column zero and each text must end with a
// line break; otherwise `defaultBitDepth: 24` and `projectFolder:` would share a line. The quotes
// keep YAML from reading the brace in `{name}` as the start of a mapping.
constexpr std::string_view kCommonFolders = R"(projectFolder: "{name}"
sessionsFolder: Sessions
folders: [Sessions, Media, References, Bounces, Deliverables]
unitSubfolders: []
)";

// The size is written out: a ninth text would not compile, while a missing one would leave an
// empty view that is parsed as the common folders alone. Frame rates are quoted so that YAML takes
// them as text; a bare 25 would be a number.
constexpr std::array<std::string_view, 8> kBuiltinTexts = {
    R"(id: music-album
name: Album or EP
category: Music
kind: Album
unitLabel: Track
numStyle: digits
stages: [Writing, Tracking, Editing, Mixing, Mastering, Approved]
defaultSampleRate: 48000
defaultBitDepth: 24
)",
    R"(id: music-single
name: Single or remix
category: Music
kind: Single
unitLabel: Track
numStyle: digits
stages: [Writing, Tracking, Editing, Mixing, Mastering, Approved]
defaultSampleRate: 48000
defaultBitDepth: 24
)",
    R"(id: film-score
name: Film or series score
category: Film/TV
kind: Score
unitLabel: Cue
numStyle: cue
stages: [Spotted, Writing, Demo, Revisions, Approved, Recorded, Mixed, Delivered]
defaultSampleRate: 48000
defaultBitDepth: 24
defaultFrameRate: "23.976"
)",
    R"(id: tv-ad
name: TV, ad or promo
category: Film/TV
kind: Spot
unitLabel: Cutdown
numStyle: digits
stages: [Brief, Draft, Revisions, Approved, Delivered]
defaultSampleRate: 48000
defaultBitDepth: 24
defaultFrameRate: "25"
)",
    R"(id: podcast-season
name: Podcast season
category: Podcast
kind: Season
unitLabel: Episode
numStyle: episode
stages: [Booked, Recorded, Editing, Mixing, Approved, Published]
defaultSampleRate: 48000
defaultBitDepth: 24
defaultLoudness: "-16 LUFS-I"
)",
    R"(id: game-audio
name: Game audio
category: Game
kind: Game
unitLabel: Level
numStyle: digits
stages: [Planned, In progress, Implemented, Approved]
defaultSampleRate: 48000
defaultBitDepth: 24
)",
    R"(id: audiobook
name: Audiobook
category: Audiobook
kind: Audiobook
unitLabel: Chapter
numStyle: chapter
stages: [Recorded, Edited, Proofed, Mastered, Delivered]
defaultSampleRate: 44100
defaultBitDepth: 24
defaultLoudness: "-20 dB RMS"
)",
    R"(id: sound-design
name: Sound design
category: Sound design
kind: Library
unitLabel: Set
numStyle: digits
stages: [Recording, Editing, Mastering, Delivered]
defaultSampleRate: 96000
defaultBitDepth: 24
)",
};

}  // namespace

std::vector<Template> builtin_templates() {
    std::vector<Template> templates;
    templates.reserve(kBuiltinTexts.size());
    for (std::string_view text : kBuiltinTexts) {
        // A string_view cannot be appended to, so each text is copied before the shared folder
        // keys are added.
        std::string yaml(text);
        yaml += kCommonFolders;
        Template tmpl = parse_template_yaml(yaml);
        // The texts carry no such key, so the mark is set here after parsing.
        tmpl.builtin = true;
        templates.push_back(std::move(tmpl));
    }
    return templates;
}

}  // namespace tolvane
