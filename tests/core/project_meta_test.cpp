/*
 * Pins the JSON form of a project record in both directions: which texts are accepted, what absent
 * keys default to, how refusals are worded, and the exact bytes of the pretty and compact forms.
 * Reading tests mostly start from a minimal text with one member spliced in, while writing tests
 * mostly use a record whose optional fields are all filled. The expected error positions follow
 * the line layout of the minimal text, so changing that text shifts them. A round trip joins the
 * two halves, and a separate table covers the labels of unit numbers.
 */
#include "core/model/project_meta.h"

#include <gtest/gtest.h>

#include "base/error.h"
#include "base/json.h"

using namespace tolvane;

namespace {

// Only the seven keys a record cannot do without.
const char* const kMinimal = R"({
  "id": "0b7e4f5c-2d3a-4c1e-9f00-1a2b3c4d5e6f",
  "name": "Night Drive",
  "client": "Aster",
  "category": "Music",
  "template": "music-album",
  "unitLabel": "Track",
  "createdAt": "2026-03-01T10:00:00+00:00"
})";

// `kMinimal` with `extra` members spliced in before the closing brace.
std::string minimal_with(const std::string& extra) {
    std::string text = kMinimal;
    text.insert(text.rfind("\n}"), ",\n  " + extra);
    return text;
}

std::string parse_error(std::string_view text) {
    try {
        parse_project_meta(text);
    } catch (const Error& e) {
        // Only the program's own error type is turned into text. Any other exception passes
        // through and fails the test.
        return e.text();
    }
    // This text matches no expected message, so a document that is wrongly accepted shows up as a
    // plain mismatch.
    return "(read without error)";
}

ProjectMeta full_record() {
    ProjectMeta meta;
    meta.id = "0b7e4f5c-2d3a-4c1e-9f00-1a2b3c4d5e6f";
    // The quotes here, the backslash in the second unit's name, and the line feed, tab and
    // accented letter in the notes make the writer use its different escaping rules.
    meta.name = "Night \"Drive\"";
    meta.client = "Aster";
    meta.category = "Film/TV";
    meta.kind = "Score";
    meta.status = "On hold";
    meta.due = "2026-04-30";
    meta.sample_rate = 48000;
    meta.bit_depth = 24;
    meta.frame_rate = "23.976";
    meta.loudness = "-16 LUFS-I";
    meta.template_id = "film-score";
    meta.unit_label = "Cue";
    meta.sessions_folder = "02_Sessions";
    meta.stages = {"Spotting", "Writing"};
    // The folder of the second unit differs from its name, so mixing up the two fields would be
    // noticed.
    meta.units = {{"1M01", "Opening", "Writing", "1M01 Opening"}, {"1M02", "Chase\\Run", "Spotting", "1M02 Chase-Run"}};
    meta.daw = "reaper";
    meta.created_at = "2026-03-01T10:00:00+00:00";
    meta.notes = "line one\nline two\t\u00e9";
    meta.layout = "adopted";
    return meta;
}

}  // namespace

TEST(ProjectMetaRead, MinimalRecordTakesTheDefaults) {
    ProjectMeta meta = parse_project_meta(kMinimal);
    // The text has no schema, status or sessions folder, so these values come from the reader.
    // None of them may be required, or records with just the seven keys would stop loading.
    EXPECT_EQ(meta.schema, 1u);
    EXPECT_EQ(meta.id, "0b7e4f5c-2d3a-4c1e-9f00-1a2b3c4d5e6f");
    EXPECT_EQ(meta.template_id, "music-album");
    EXPECT_EQ(meta.status, "Active");
    EXPECT_EQ(meta.sessions_folder, "02_Sessions");
    EXPECT_TRUE(meta.stages.empty());
    EXPECT_TRUE(meta.units.empty());
    EXPECT_EQ(meta.notes, "");
    // Each operand is an optional, so this asks whether a value is present and not whether it is
    // zero. A rate of 0 would fail it too.
    EXPECT_FALSE(meta.kind || meta.due || meta.sample_rate || meta.bit_depth || meta.frame_rate || meta.loudness ||
                 meta.daw || meta.layout);
}

TEST(ProjectMetaRead, MinimalRecordWrittenBackHasEveryKeyButLayout) {
    // Absent optional values are written as null, except for the layout, whose key is left out.
    // The key order is the writer's own and does not follow the text that was read.
    const std::string expected =
        R"({"schema":1,"id":"0b7e4f5c-2d3a-4c1e-9f00-1a2b3c4d5e6f","name":"Night Drive","client":"Aster",)"
        R"("category":"Music","kind":null,"status":"Active","due":null,"sampleRate":null,"bitDepth":null,)"
        R"("frameRate":null,"loudness":null,"template":"music-album","unitLabel":"Track",)"
        R"("sessionsFolder":"02_Sessions","stages":[],"units":[],"daw":null,)"
        R"("createdAt":"2026-03-01T10:00:00+00:00","notes":""})";
    EXPECT_EQ(project_meta_compact(parse_project_meta(kMinimal)), expected);
}

TEST(ProjectMetaRead, AcceptedVariations) {
    struct Case {
        std::string extra;
        std::function<bool(const ProjectMeta&)> holds;
    };
    // 65535 and 4294967295 are the largest values that 16 and 32 bits hold, so they must pass
    // where one more is refused. Unknown keys are accepted but are gone when the record is written
    // again. Keys are case-sensitive, which makes "Status" just another unknown key and leaves the
    // status at its default.
    const Case cases[] = {
        {R"("sampleRate": 44100)", [](const ProjectMeta& m) { return m.sample_rate == 44100u; }},
        {R"("sampleRate": null)", [](const ProjectMeta& m) { return !m.sample_rate; }},
        {R"("bitDepth": 65535)", [](const ProjectMeta& m) { return m.bit_depth == 65535; }},
        {R"("schema": 4294967295)", [](const ProjectMeta& m) { return m.schema == 4294967295u; }},
        {R"("layout": null)", [](const ProjectMeta& m) { return !m.layout; }},
        {R"("layout": "adopted")", [](const ProjectMeta& m) { return m.layout == "adopted"; }},
        {R"("futureKey": {"deep": [1, 2.5, null]})",
         [](const ProjectMeta& m) { return project_meta_compact(m).find("futureKey") == std::string::npos; }},
        {R"("Status": "Archived")", [](const ProjectMeta& m) { return m.status == "Active"; }},
        {R"("units": [{"number": "01", "name": "A", "stage": "Mix", "folder": "01 A", "colour": 3}])",
         [](const ProjectMeta& m) { return m.units.size() == 1 && m.units[0].folder == "01 A"; }},
    };
    for (const auto& c : cases) {
        // A refusal is caught for each case, so one failure names its member and the remaining
        // cases still run.
        try {
            EXPECT_TRUE(c.holds(parse_project_meta(minimal_with(c.extra)))) << c.extra;
        } catch (const Error& e) {
            ADD_FAILURE() << c.extra << ": " << e.text();
        }
    }
}

TEST(ProjectMetaRead, LayoutNullIsNotWrittenAgain) {
    // Null reads as no layout, so the key disappears on the next write instead of staying as null.
    auto meta = parse_project_meta(minimal_with(R"("layout": null)"));
    EXPECT_EQ(project_meta_pretty(meta).find("layout"), std::string::npos);
}

TEST(ProjectMetaRead, RefusedTextsSayWhatAndWhere) {
    struct Case {
        std::string text;
        std::string error;
    };
    const Case cases[] = {
        {minimal_with(R"("sampleRate": 44100.0)"),
         "invalid type: floating point `44100.0`, expected an unsigned integer at line 9 column 23"},
        {minimal_with(R"("sampleRate": 4.41e4)"),
         "invalid type: floating point `44100.0`, expected an unsigned integer at line 9 column 22"},
        {minimal_with(R"("sampleRate": -1)"),
         "invalid value: integer `-1`, expected an integer from 0 to 4294967295 at line 9 column 18"},
        {minimal_with(R"("bitDepth": 65536)"),
         "invalid value: integer `65536`, expected an integer up to 65535 at line 9 column 19"},
        {minimal_with(R"("schema": null)"), "invalid type: null, expected an unsigned integer at line 9 column 16"},
        {minimal_with(R"("status": null)"), "invalid type: null, expected a string at line 9 column 16"},
        {minimal_with(R"("notes": 3)"), "invalid type: integer `3`, expected a string at line 9 column 12"},
        {minimal_with(R"("stages": ["A", 2])"), "invalid type: integer `2`, expected a string at line 9 column 19"},
        {minimal_with(R"("units": {})"), "invalid type: map, expected a sequence at line 9 column 13"},
        {minimal_with(R"("units": ["01"])"), "invalid type: string \"01\", expected a map at line 9 column 16"},
        {minimal_with(R"("units": [{"number": "01", "name": "A", "stage": "Mix"}])"),
         "missing field `folder` at line 9 column 57"},
        {minimal_with(R"("name": "Again")"), "duplicate field `name` at line 9 column 8"},
        {R"({"id": "x"})", "missing field `name` at line 1 column 11"},
        {std::string(kMinimal).replace(std::string(kMinimal).find("  \"client\": \"Aster\",\n"), 21, ""),
         "missing field `client` at line 8 column 1"},
        {std::string(kMinimal) + " x", "syntax error"},
        {"[]", "invalid type: sequence, expected a map at line 1 column 2"},
    };
    for (const auto& c : cases) {
        std::string text = parse_error(c.text);
        // Only as much text as the expected message has is compared, so the details after "syntax
        // error" may vary. An answer that is too short still fails.
        EXPECT_EQ(text.substr(0, c.error.size()), c.error) << c.text;
    }
}

TEST(ProjectMetaRead, TrailingWhiteSpaceIsFine) {
    // White space may follow the record, unlike the stray "x" among the refused texts.
    EXPECT_NO_THROW(parse_project_meta(std::string(kMinimal) + " \t\r\n"));
}

TEST(ProjectMetaWrite, PrettyFormIsByteExact) {
    const std::string expected = R"({
  "schema": 1,
  "id": "0b7e4f5c-2d3a-4c1e-9f00-1a2b3c4d5e6f",
  "name": "Night \"Drive\"",
  "client": "Aster",
  "category": "Film/TV",
  "kind": "Score",
  "status": "On hold",
  "due": "2026-04-30",
  "sampleRate": 48000,
  "bitDepth": 24,
  "frameRate": "23.976",
  "loudness": "-16 LUFS-I",
  "template": "film-score",
  "unitLabel": "Cue",
  "sessionsFolder": "02_Sessions",
  "stages": [
    "Spotting",
    "Writing"
  ],
  "units": [
    {
      "number": "1M01",
      "name": "Opening",
      "stage": "Writing",
      "folder": "1M01 Opening"
    },
    {
      "number": "1M02",
      "name": "Chase\\Run",
      "stage": "Spotting",
      "folder": "1M02 Chase-Run"
    }
  ],
  "daw": "reaper",
  "createdAt": "2026-03-01T10:00:00+00:00",
  "notes": "line one\nline two\t)"
                                 "\u00e9"
                                 R"(",
  "layout": "adopted"
})";
    EXPECT_EQ(project_meta_pretty(full_record()), expected);
}

TEST(ProjectMetaWrite, CompactFormIsByteExact) {
    // Same values and key order as the pretty form, but with no white space outside the strings.
    // The layout comes last, after the notes.
    const std::string expected =
        R"({"schema":1,"id":"0b7e4f5c-2d3a-4c1e-9f00-1a2b3c4d5e6f","name":"Night \"Drive\"","client":"Aster",)"
        R"("category":"Film/TV","kind":"Score","status":"On hold","due":"2026-04-30","sampleRate":48000,)"
        R"("bitDepth":24,"frameRate":"23.976","loudness":"-16 LUFS-I","template":"film-score","unitLabel":"Cue",)"
        R"("sessionsFolder":"02_Sessions","stages":["Spotting","Writing"],)"
        R"("units":[{"number":"1M01","name":"Opening","stage":"Writing","folder":"1M01 Opening"},)"
        R"({"number":"1M02","name":"Chase\\Run","stage":"Spotting","folder":"1M02 Chase-Run"}],)"
        R"("daw":"reaper","createdAt":"2026-03-01T10:00:00+00:00","notes":"line one\nline two\t)"
        "\u00e9"
        R"(","layout":"adopted"})";
    EXPECT_EQ(project_meta_compact(full_record()), expected);
}

TEST(ProjectMetaWrite, EmptyArraysAndControlCharacters) {
    ProjectMeta meta = parse_project_meta(kMinimal);
    meta.notes = std::string("bell\x07", 5);
    const std::string pretty = project_meta_pretty(meta);
    // Empty lists stay on one line even in the pretty form.
    EXPECT_NE(pretty.find("  \"stages\": [],\n  \"units\": [],\n"), std::string::npos);
    EXPECT_NE(pretty.find(R"("notes": "bell\u0007")"), std::string::npos);
    // The text ends with the brace, so a caller that wants a final line feed has to add it.
    EXPECT_EQ(pretty.back(), '}');
}

TEST(ProjectMetaWrite, WrittenFormsReadBackToTheSameRecord) {
    // The record holds quotes, a backslash, a line feed, a tab and an accented letter, so equality
    // also proves that reading undoes the escapes.
    const ProjectMeta meta = full_record();
    EXPECT_EQ(parse_project_meta(project_meta_pretty(meta)), meta);
    EXPECT_EQ(parse_project_meta(project_meta_compact(meta)), meta);
}

TEST(ProjectMetaWrite, EncodeUnitKeepsItsKeyOrder) {
    // The order number, name, stage, folder is not alphabetical, so a JSON type that sorts its
    // keys would fail here.
    EXPECT_EQ(json_compact(Json(Unit{"E03", "Pilot", "Edit", "E03 Pilot"})),
              R"({"number":"E03","name":"Pilot","stage":"Edit","folder":"E03 Pilot"})");
}

TEST(UnitNumberLabel, StylesAndPadding) {
    struct Case {
        const char* style;
        std::uint32_t n;
        const char* label;
    };
    // Numbers are padded to two digits but never cut, so 3 in the cue style gives 1M03 and 110
    // gives 1M110. The style must match exactly: "Cue", "chapter " with its trailing space and the
    // empty style all fall back to plain digits. Zero is labelled like any other number.
    const Case cases[] = {
        {"digits", 3, "03"},   {"digits", 12, "12"},  {"digits", 123, "123"}, {"cue", 3, "1M03"},
        {"cue", 110, "1M110"}, {"episode", 3, "E03"}, {"chapter", 3, "Ch03"}, {"Cue", 3, "03"},
        {"", 7, "07"},         {"chapter ", 1, "01"}, {"episode", 0, "E00"},
    };
    for (const auto& c : cases) EXPECT_EQ(unit_number_label(c.style, c.n), c.label) << c.style << " " << c.n;
}
