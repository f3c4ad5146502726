/*
 * Checks how a project template is parsed from YAML and how a folder of template files is merged
 * with the built-in ones. Most cases start from one small valid template and append a line, drop a
 * key or swap the id, so that a result can be traced to that one edit. Parsing a bad text throws,
 * while loading a folder skips the bad file and carries on. Results list the built-ins first and
 * the user's templates after them.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "base/json.h"
#include "core/templates/project_templates.h"
#include "tests/fixtures/temp_dir.h"

namespace tolvane {
namespace {

using testing::TempDir;

// The tests edit this text by position and by line. The id value fills characters 4 to 7, so
// replace(4, 4, "good") turns the first line into "id: good". The final newline lets a key be
// appended directly, and as that key is not indented it also ends the stages list.
constexpr std::string_view kMinimal = R"(id: mine
name: Mine
category: Music
unitLabel: Song
projectFolder: "{year} {name}"
sessionsFolder: Sessions
folders: [Sessions, Media]
stages:
  - Idea
  - Done
)";

std::vector<std::string> ids(const std::vector<Template>& templates) {
    std::vector<std::string> out;
    for (const auto& t : templates) out.push_back(t.id);
    return out;
}

// The order is part of what is tested: loading must return the built-ins in this sequence, and the
// checks by index below depend on it.
const std::vector<std::string> kBuiltinIds = {"music-album",    "music-single", "film-score", "tv-ad",
                                              "podcast-season", "game-audio",   "audiobook",  "sound-design"};

TEST(ProjectTemplates, MissingFolderGivesTheEightBuiltinsAsJson) {
    TempDir tmp("templates");
    // A folder that does not exist is not an error; it just adds no user templates.
    auto templates = load_project_templates(tmp / "absent");
    ASSERT_EQ(ids(templates), kBuiltinIds);
    for (const auto& t : templates) {
        EXPECT_TRUE(t.builtin);
        EXPECT_EQ(t.project_folder, "{name}");
        EXPECT_EQ(t.sessions_folder, "Sessions");
        EXPECT_EQ(t.folders, (std::vector<std::string>{"Sessions", "Media", "References", "Bounces", "Deliverables"}));
        EXPECT_EQ(t.default_bit_depth, 24);
    }
    // The indexes follow kBuiltinIds: 2 is film-score, 3 tv-ad, 4 podcast-season, 5 game-audio, 6
    // audiobook and 7 sound-design.
    EXPECT_EQ(templates[2].num_style, "cue");
    EXPECT_EQ(templates[2].default_frame_rate, "23.976");
    EXPECT_EQ(templates[3].default_frame_rate, "25");
    EXPECT_EQ(templates[4].default_loudness, "-16 LUFS-I");
    EXPECT_EQ(templates[5].stages, (std::vector<std::string>{"Planned", "In progress", "Implemented", "Approved"}));
    EXPECT_EQ(templates[6].default_sample_rate, 44100u);
    EXPECT_EQ(templates[7].default_sample_rate, 96000u);

    const std::string json = json_compact(Json(templates[0]));
    // Compared as exact text, so the key names, their order and the explicit nulls for unset
    // values are all fixed. Renaming or reordering a field breaks this test.
    EXPECT_EQ(json, R"({"id":"music-album","name":"Album or EP","category":"Music","kind":"Album","unitLabel":"Track",)"
                    R"("numStyle":"digits","projectFolder":"{name}","sessionsFolder":"Sessions",)"
                    R"("folders":["Sessions","Media","References","Bounces","Deliverables"],"unitSubfolders":[],)"
                    R"("stages":["Writing","Tracking","Editing","Mixing","Mastering","Approved"],)"
                    R"("defaultSampleRate":48000,"defaultBitDepth":24,"defaultFrameRate":null,"defaultLoudness":null,)"
                    R"("builtin":true})");
}

TEST(ProjectTemplates, DefaultsOfOptionalKeys) {
    Template t = parse_template_yaml(kMinimal);
    EXPECT_EQ(t.num_style, "digits");
    EXPECT_TRUE(t.unit_subfolders.empty());
    // An unset optional value stays empty instead of becoming zero or blank text, so "not given"
    // can be told from a given value.
    EXPECT_EQ(t.kind, std::nullopt);
    EXPECT_EQ(t.default_sample_rate, std::nullopt);
    EXPECT_EQ(t.stages, (std::vector<std::string>{"Idea", "Done"}));
    EXPECT_FALSE(t.builtin);
}

TEST(ProjectTemplates, InvalidFilesAreRefused) {
    struct Case {
        const char* what;
        std::string text;
    };
    // Removes one top-level key from the minimal template by matching the start of each line. For
    // "stages" it drops that line and then the two indented items, which would otherwise be left
    // hanging under the key before it and make the text wrong for another reason.
    auto without = [](std::string_view key) {
        std::string out;
        std::string_view rest = kMinimal;
        while (!rest.empty()) {
            auto nl = rest.find('\n');
            // The line keeps its newline, so the pieces can be joined again unchanged. This relies
            // on the text ending with a newline.
            std::string_view line = rest.substr(0, nl + 1);
            rest.remove_prefix(line.size());
            if (line.starts_with(key)) {
                // drop block list items that follow the key too
                while (rest.starts_with("  ")) rest.remove_prefix(rest.find('\n') + 1);
                continue;
            }
            out += line;
        }
        return out;
    };
    // Keys are removed before being added again with a bad value, since a repeated key is refused
    // by itself. The numeric cases sit one past the limit: 4294967296 is 2^32 and 65536 is 2^16.
    // Single quotes in YAML keep backslashes as they are, so the Windows paths reach the check
    // with theirs intact.
    const std::vector<Case> cases = {
        {"empty", ""},
        {"two documents", std::string(kMinimal) + "---\n" + std::string(kMinimal)},
        {"a list at the top", "- id: x\n"},
        {"not YAML", "id: [unclosed\n"},
        {"duplicate key", std::string(kMinimal) + "id: again\n"},
        {"duplicate unknown key", std::string(kMinimal) + "extra: 1\nextra: 2\n"},
        {"no stages", without("stages")},
        {"no folders", without("folders")},
        {"no sessionsFolder", without("sessionsFolder")},
        {"no id", without("id")},
        {"list as text", std::string(without("name")) + "name: [a, b]\n"},
        {"null name", std::string(without("name")) + "name:\n"},
        {"negative rate", std::string(kMinimal) + "defaultSampleRate: -1\n"},
        {"fraction rate", std::string(kMinimal) + "defaultSampleRate: 44100.5\n"},
        {"quoted rate", std::string(kMinimal) + "defaultSampleRate: \"48000\"\n"},
        {"rate past 32 bits", std::string(kMinimal) + "defaultSampleRate: 4294967296\n"},
        {"depth past 16 bits", std::string(kMinimal) + "defaultBitDepth: 65536\n"},
        {"text as stages", std::string(without("stages")) + "stages: Idea\n"},
        // Folders that would be made outside the project.
        {"absolute folder", std::string(without("folders")) + "folders: [Sessions, /etc/cron.d]\n"},
        {"folder stepping up", std::string(without("folders")) + "folders: [Media/../../..]\n"},
        {"drive-prefixed folder", std::string(without("folders")) + "folders: ['C:\\Windows']\n"},
        {"rooted Windows folder", std::string(without("folders")) + "folders: ['\\Temp']\n"},
        {"share folder", std::string(without("folders")) + "folders: ['\\\\server\\share']\n"},
        {"sessions folder up", std::string(without("sessionsFolder")) + "sessionsFolder: ..\n"},
        {"absolute sessions folder", std::string(without("sessionsFolder")) + "sessionsFolder: /tmp\n"},
        {"unit subfolder up", std::string(kMinimal) + "unitSubfolders: [Stems, ../../x]\n"},
    };
    for (const auto& c : cases) {
        EXPECT_THROW(parse_template_yaml(c.text), Error) << c.what;
    }
    // The edges that are accepted.
    Template t =
        parse_template_yaml(std::string(kMinimal) + "defaultSampleRate: 4294967295\ndefaultBitDepth: 65535\nkind: ~\n");
    // The largest values that fit 32 and 16 bits, one below the refused ones above.
    EXPECT_EQ(t.default_sample_rate, 4294967295u);
    EXPECT_EQ(t.default_bit_depth, 65535);
    // A tilde is null in YAML. For an optional key that means unset, whereas the required name was
    // refused when null.
    EXPECT_EQ(t.kind, std::nullopt);
    // Nested folders inside the project are fine.
    t = parse_template_yaml(std::string(kMinimal) + "unitSubfolders: [Audio/Stems, ..notes]\n");
    // "..notes" begins with two dots but is an ordinary folder name, so only a path part that is
    // exactly ".." may count as stepping up.
    EXPECT_EQ(t.unit_subfolders, (std::vector<std::string>{"Audio/Stems", "..notes"}));
}

TEST(ProjectTemplates, UserFilesAreReadInListingOrderAndReplaceById) {
    TempDir tmp("templates");
    const std::string album = std::string(kMinimal).replace(4, 4, "music-album");
    // The extension is matched without regard to case, and the id of this file replaces the
    // built-in music-album.
    tmp.write_file("Album.YAML", album);
    // A file cannot declare itself built-in: the key is accepted but the flag stays false, as
    // checked below. An unknown key is no reason to refuse the file either.
    tmp.write_file("mine.yml", std::string(kMinimal) + "builtin: true\nnumStyle: roman\nunknown: 1\n");
    // From here on nothing may be loaded: two wrong extensions, a name that is only an extension,
    // YAML that does not parse, a directory named like a template, and a byte that is not valid
    // UTF-8.
    tmp.write_file("notes.txt", kMinimal);
    tmp.write_file("mine.yml.bak", std::string(kMinimal).replace(4, 4, "bak"));
    tmp.write_file(".yml", std::string(kMinimal).replace(4, 4, "dot"));
    tmp.write_file("broken.yaml", "id: [\n");
    tmp.make_dir("folder.yml");
    tmp.write_file("latin1.yml", std::string(kMinimal).replace(4, 4, "bad\xe9"));

    auto templates = load_project_templates(tmp.path());
    auto got = ids(templates);
    // Seven built-ins keep their order; the two user templates follow.
    std::vector<std::string> builtins(got.begin(), got.begin() + 7);
    // The replaced built-in was the first one, so the remaining seven start at the second id. Its
    // replacement is listed among the user templates, not in the old place.
    EXPECT_EQ(builtins, std::vector<std::string>(kBuiltinIds.begin() + 1, kBuiltinIds.end()));
    // Eight built-ins less the replaced one, plus two user templates.
    ASSERT_EQ(got.size(), 9u);
    std::vector<std::string> users(got.begin() + 7, got.end());
    // The order in which a directory lists its files is not fixed, so the user ids are sorted
    // before comparing.
    std::sort(users.begin(), users.end());
    EXPECT_EQ(users, (std::vector<std::string>{"mine", "music-album"}));
    const Template* mine = find_template(templates, "mine");
    ASSERT_NE(mine, nullptr);
    EXPECT_FALSE(mine->builtin);
    EXPECT_EQ(mine->num_style, "roman");
    EXPECT_FALSE(find_template(templates, "music-album")->builtin);
    // Ids are looked up with their exact case.
    EXPECT_EQ(find_template(templates, "Music-Album"), nullptr);
}

// Files that made the YAML reader spin and allocate without end, or that
// would take memory out of proportion to a template: each is refused, and a
// folder holding them lists the built-ins and its good files as if they were
// not there.
std::vector<std::pair<std::string, std::string>> hostile_templates() {
    std::string deep(100'000, '[');
    // Well-formed YAML of about 40 KB under an unknown key, so neither syntax nor file size is the
    // reason for refusal, only the number of nodes.
    std::string wide = "extra: [";
    for (int i = 0; i < 20'000; ++i) wide += "a,";
    wide += "]\n";
    // The comma cases differ in what stands before the stray comma, since each puts the reader in
    // a different state when it meets it. In the oversized case the filler is a YAML comment,
    // which leaves the size as the only thing wrong.
    return {
        {"a comma alone", ","},
        {"a comma after a line", ",\n"},
        {"a comma after a comment", "# mine\n,"},
        {"a comma after an anchor", "&a ,"},
        {"a comma after a tag", "!!int ,"},
        {"a comma after a quoted text", "'a' ,"},
        {"a comma after a list", "[a] ,"},
        {"a comma after a mapping", "{a: b} ,"},
        {"a comma in a second document", std::string(kMinimal) + "---\n,"},
        {"a comma after the document start", "--- ,"},
        {"deep nesting", deep},
        {"too many nodes", std::string(kMinimal) + wide},
        {"an alias of its own collection", "a: &a [*a]\n"},
        {"an alias of nothing", std::string(kMinimal) + "extra: *nowhere\n"},
        {"over a mebibyte", std::string(kMinimal) + "# " + std::string(kMaxTemplateFileBytes, 'x') + "\n"},
    };
}

TEST(ProjectTemplates, HostileFilesAreRefusedAndSkippedWhole) {
    TempDir tmp("templates");
    tmp.write_file("good.yml", std::string(kMinimal).replace(4, 4, "good"));
    int n = 0;
    for (const auto& [what, text] : hostile_templates()) {
        // Each text is tried both ways: parsed directly it must throw, and as a file in the folder
        // it must be passed over. The counter gives every file its own name.
        EXPECT_THROW(parse_template_yaml(text), Error) << what;
        tmp.write_file(fmt::format("hostile-{}.yml", n++), text);
    }
    // Neither a pipe nor a device is opened as a template.
    ASSERT_EQ(::mkfifo((tmp / "pipe.yml").c_str(), 0600), 0);
    // Opening a pipe that has no writer would block, and reading this device would never reach an
    // end. The link has a template's extension, so the name alone does not rule it out.
    std::filesystem::create_symlink("/dev/zero", tmp / "zero.yaml");

    auto got = ids(load_project_templates(tmp.path()));
    std::vector<std::string> want = kBuiltinIds;
    want.push_back("good");
    EXPECT_EQ(got, want);
}

TEST(ProjectTemplates, AliasesShareWhatTheyName) {
    // What YAML allows stays allowed: a list named once, used twice.
    const Template t = parse_template_yaml(R"(id: shared
name: Shared
category: Music
unitLabel: Song
projectFolder: "{name}"
sessionsFolder: Sessions
folders: &both [Sessions, Media]
unitSubfolders: *both
stages: [Idea]
defaultSampleRate: !!int 44100
)");
    EXPECT_EQ(t.unit_subfolders, (std::vector<std::string>{"Sessions", "Media"}));
    // An explicit integer tag on a plain number is accepted, unlike the quoted number refused
    // earlier.
    EXPECT_EQ(t.default_sample_rate, 44100u);

    // Each level names the one before ten times: 10^9 items if copied, a
    // hundred nodes as read.
    std::string laughs = "l0: &l0 [x, x, x, x, x, x, x, x, x, x]\n";
    // Builds lines such as "l1: &l1 [*l0, *l0, ...]", where each level refers only to the one
    // before it, so every alias names something already defined.
    for (int i = 1; i < 10; ++i) {
        laughs += fmt::format("l{}: &l{} [", i, i);
        for (int j = 0; j < 10; ++j) laughs += fmt::format("{}*l{}", j ? ", " : "", i - 1);
        laughs += "]\n";
    }
    // The extra keys are unknown to a template and leave it unchanged; the point is that parsing
    // finishes and succeeds.
    EXPECT_EQ(parse_template_yaml(std::string(kMinimal) + laughs).id, "mine");
}

TEST(ProjectTemplates, TwoFilesWithOneIdKeepTheLaterOne) {
    TempDir tmp("templates");
    tmp.write_file("a.yml", std::string(kMinimal) + "kind: A\n");
    tmp.write_file("b.yml", std::string(kMinimal) + "kind: B\n");
    auto templates = load_project_templates(tmp.path());
    // Eight built-ins plus one: the two files share an id, so they take a single place.
    ASSERT_EQ(templates.size(), 9u);
    EXPECT_EQ(std::count_if(templates.begin(), templates.end(), [](const Template& t) { return t.id == "mine"; }), 1);
    // Whichever the listing gave last is the one kept.
    EXPECT_EQ(templates.back().id, "mine");
    // Either file may be listed last, so both kinds are accepted; what matters is that one of them
    // was kept whole.
    EXPECT_TRUE(templates.back().kind == "A" || templates.back().kind == "B");
}

}  // namespace
}  // namespace tolvane
