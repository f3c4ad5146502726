// The parsed-session record: finishing, its JSON form and reading it back,
// the shared number syntaxes, and media references.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/error.h"
#include "core/files/paths.h"
#include "core/parse/media_ref.h"
#include "core/parse/numbers.h"
#include "core/parse/parsed_session.h"
#include "tests/fixtures/failure_text.h"
#include "tests/fixtures/temp_dir.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;
constexpr double kRecordInf = std::numeric_limits<double>::infinity();
// NaN compares unequal even to itself, so an expected value can't hold it; the tests look for its
// absence or use std::isnan.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Turns a refused record into its error text, so that a table of bad inputs can run through in one
// loop. An accepted record gives the text "(no failure)" instead.
std::string read_back_error(std::string_view json) {
    return testing::failure_text([&] { parsed_session_from_json_text(json); });
}

TEST(ParsedSessionRecord, FinishSortsDeduplicatesAndCounts) {
    ParsedSession s = ParsedSession::fresh(kSecondsUnit);
    // The path b appears twice with different exists values, and the result keeps the first, true.
    // Order goes by bytes, so é, which starts with 0xC3, comes after the ASCII names.
    s.media = {{"b", true}, {"a", true}, {"b", false}, {"\xc3\xa9", false}, {"ab", false}};
    for (const char* name : {"reverb", "Delay", "Reverb", "reverb"}) push_plugin_name(s, name);
    s.track_names = {"z", "a"};
    s.markers = {{"late", 9, std::nullopt}, {"early", 1, std::nullopt}};
    const ParsedSession done = finish_parsed_session(s);
    EXPECT_EQ(done.media, (std::vector<MediaRef>{{"a", true}, {"ab", false}, {"b", true}, {"\xc3\xa9", false}}));
    // The count is taken after duplicates go: ab and é are missing, and the dropped second b adds
    // nothing.
    EXPECT_EQ(done.missing_media, 2u);
    // Equal lower-case forms keep their order; only adjacent exact repeats go.
    EXPECT_EQ(done.plugins, (std::vector<std::string>{"Delay", "reverb", "Reverb", "reverb"}));
    // Track names and markers keep the order they were given in; markers are ordered by a separate
    // call to sort_markers.
    EXPECT_EQ(done.track_names, s.track_names);
    EXPECT_EQ(done.markers, s.markers);
}

TEST(ParsedSessionRecord, PluginNamesAreTrimmedAndBlankOnesDropped) {
    ParsedSession s;
    push_plugin_name(s, "  ReaEQ\t");
    push_plugin_name(s, "   ");
    push_plugin_name(s, "\xe3\x80\x80Pro-Q\xc2\xa0");  // ideographic space, no-break space
    // A plugin without a name may be passed as nullopt and is ignored like a blank one, so callers
    // need no check of their own.
    push_plugin_name(s, std::nullopt);
    EXPECT_EQ(s.plugins, (std::vector<std::string>{"ReaEQ", "Pro-Q"}));
}

TEST(ParsedSessionRecord, NonFiniteTempoAndMarkersAreDroppedSoTheRecordReadsBack) {
    ParsedSession s = ParsedSession::fresh(kBeatsUnit);
    s.tempo = kNaN;
    // Marker b has a good position but a NaN end, and it is dropped whole rather than turned into
    // a plain marker.
    s.markers = {{"a", kRecordInf, std::nullopt}, {"b", 1, kNaN}, {"c", 2, 3}, {"d", -kRecordInf, std::nullopt}};
    const ParsedSession done = finish_parsed_session(s);
    EXPECT_EQ(done.tempo, std::nullopt);
    EXPECT_EQ(done.markers, (std::vector<Marker>{{"c", 2, 3}}));
    // JSON has no way to write NaN or infinity, and the reader refuses a null position, so this
    // round trip works only because finishing removed such markers first.
    EXPECT_EQ(parsed_session_from_json_text(parsed_session_json_text(done)), done);
}

TEST(ParsedSessionRecord, JsonFormHasEveryKeyInOrder) {
    ParsedSession s = ParsedSession::fresh(kSecondsUnit);
    // The whole text is compared, so key order and spacing are part of the format. Unknown values
    // are written as null rather than left out, which keeps a track count of 0 apart from one that
    // is not known.
    EXPECT_EQ(parsed_session_json_text(s),
              "{\"tempo\":null,\"sampleRate\":null,\"trackCount\":null,\"trackNames\":[],\"media\":[],"
              "\"missingMedia\":0,\"plugins\":[],\"markers\":[],\"timeUnit\":\"seconds\"}");
    s.tempo = 128.25;
    s.sample_rate = 4294967295u;
    s.track_count = 0;
    s.track_names = {"Kick \"In\""};
    s.media = {{"/a.wav", true}};
    s.missing_media = 0;
    s.plugins = {"EQ"};
    // The writer drops nothing itself. The last marker skipped finishing, and its NaN and infinity
    // both come out as null.
    s.markers = {{"Verse", 0.1, std::nullopt}, {"Chorus", 20, 40}, {"bad", kNaN, kRecordInf}};
    // Whole floating-point values keep a decimal part, 20.0, while the integer fields are written
    // without one.
    EXPECT_EQ(parsed_session_json_text(s),
              "{\"tempo\":128.25,\"sampleRate\":4294967295,\"trackCount\":0,\"trackNames\":[\"Kick \\\"In\\\"\"],"
              "\"media\":[{\"path\":\"/a.wav\",\"exists\":true}],\"missingMedia\":0,\"plugins\":[\"EQ\"],"
              "\"markers\":[{\"name\":\"Verse\",\"position\":0.1,\"regionEnd\":null},"
              "{\"name\":\"Chorus\",\"position\":20.0,\"regionEnd\":40.0},"
              "{\"name\":\"bad\",\"position\":null,\"regionEnd\":null}],\"timeUnit\":\"seconds\"}");
    // Without the non-finite marker the whole record reads back unchanged.
    s.markers.pop_back();
    EXPECT_EQ(parsed_session_from_json_text(parsed_session_json_text(s)), s);
}

TEST(ParsedSessionRecord, ReadingBackIsStrict) {
    // These five keys are the required ones. Tempo, sample rate, track count and track names may
    // be absent and then hold what a fresh record holds.
    const std::string minimal = R"({"media":[],"missingMedia":0,"plugins":[],"markers":[],"timeUnit":"beats"})";
    const ParsedSession read = parsed_session_from_json_text(minimal);
    EXPECT_EQ(read, ParsedSession::fresh(kBeatsUnit));
    // Keys in any order, unknown keys (also inside entries) skipped, integers for tempo.
    const ParsedSession shuffled = parsed_session_from_json_text(
        R"({"timeUnit":"seconds","extra":{"x":1},"markers":[{"position":1,"name":"m","more":0}],"plugins":[],)"
        R"("missingMedia":1,"media":[{"exists":false,"path":"p","size":3}],"tempo":120,"trackCount":null})");
    EXPECT_EQ(shuffled.tempo, 120.0);
    // The entry has no regionEnd key, which reads as a plain marker, just as null does.
    EXPECT_EQ(shuffled.markers, (std::vector<Marker>{{"m", 1, std::nullopt}}));
    EXPECT_EQ(shuffled.media, (std::vector<MediaRef>{{"p", false}}));
    EXPECT_EQ(shuffled.missing_media, 1u);
    // Unknown values of any shape are passed over, whatever they hold.
    const ParsedSession skipped = parsed_session_from_json_text(
        R"({"x":[{"y":[1,{"z":null}]},"s",true],"media":[],"missingMedia":0,"plugins":["a"],"markers":[],)"
        R"("timeUnit":"beats","trackNames":["t"],"tempo":null,"sampleRate":0})");
    EXPECT_EQ(skipped.plugins, (std::vector<std::string>{"a"}));
    EXPECT_EQ(skipped.track_names, (std::vector<std::string>{"t"}));
    // Reading a record back takes a sample rate of 0 as it stands, unlike the project reader,
    // which passes over such a line.
    EXPECT_EQ(skipped.sample_rate, 0u);

    // Each object here departs from the accepted form in one respect. Integer fields refuse
    // 44100.0 although tempo accepts 120, and 4294967296 is one more than an unsigned 32-bit field
    // can hold. Null is allowed for tempo but not for trackNames. A repeated key is refused at any
    // depth, even inside an unknown value that is otherwise skipped.
    const std::vector<std::string> refused = {
        R"({"media":[],"missingMedia":0,"plugins":[],"markers":[]})",                            // no timeUnit
        R"({"missingMedia":0,"plugins":[],"markers":[],"timeUnit":"s"})",                        // no media
        R"({"media":[],"media":[],"missingMedia":0,"plugins":[],"markers":[],"timeUnit":"s"})",  // repeated key
        R"({"media":[],"missingMedia":0,"plugins":[],"markers":[],"timeUnit":"s"} x)",           // trailing text
        R"({"sampleRate":44100.0,"media":[],"missingMedia":0,"plugins":[],"markers":[],"timeUnit":"s"})",
        R"({"sampleRate":4294967296,"media":[],"missingMedia":0,"plugins":[],"markers":[],"timeUnit":"s"})",
        R"({"trackCount":-1,"media":[],"missingMedia":0,"plugins":[],"markers":[],"timeUnit":"s"})",
        R"({"media":[],"missingMedia":0,"plugins":[],"markers":[{"name":"x","position":null}],"timeUnit":"s"})",
        R"({"media":[{"path":"p"}],"missingMedia":0,"plugins":[],"markers":[],"timeUnit":"s"})",
        R"({"media":[{"path":"p","exists":true,"path":"q"}],"missingMedia":0,"plugins":[],"markers":[],)"
        R"("timeUnit":"s"})",
        R"({"x":{"a":1,"a":2},"media":[],"missingMedia":0,"plugins":[],"markers":[],"timeUnit":"s"})",
        R"({"media":[],"missingMedia":0,"plugins":[],"markers":[],"timeUnit":"s","timeUnit":"s"})",
        R"({"trackNames":null,"media":[],"missingMedia":0,"plugins":[],"markers":[],"timeUnit":"s"})",
        R"({"tempo":"120","media":[],"missingMedia":0,"plugins":[],"markers":[],"timeUnit":"s"})",
        R"({"media":{},"missingMedia":0,"plugins":[],"markers":[],"timeUnit":"s"})",
        R"({"media":[],"missingMedia":0,"plugins":[1],"markers":[],"timeUnit":"s"})",
        R"({"media":[["p",true]],"missingMedia":0,"plugins":[],"markers":[],"timeUnit":"s"})",
        R"({"media":[],"missingMedia":0,"plugins":[],"markers":[],"timeUnit":7})",
        "[]",
        "7",
        "",
        "null",
    };
    // Only the fact of a failure is checked, not its wording, so messages can change without
    // touching this table.
    for (const auto& text : refused) EXPECT_NE(read_back_error(text), "(no failure)") << text;
}

TEST(ParsedSessionRecord, MarkerOrders) {
    std::vector<Marker> markers = {{"pos", 0.0, std::nullopt},
                                   {"neg", -0.0, std::nullopt},
                                   {"one", 1, std::nullopt},
                                   {"nan", kNaN, std::nullopt},
                                   {"early", -1, std::nullopt}};
    // The copy leaves the first list unsorted, so both orders start from the same input and a tie
    // can't be settled by the earlier sort.
    std::vector<Marker> numeric = markers;
    sort_markers(numeric, MarkerOrder::Numeric);
    std::vector<std::string> names;
    for (const auto& m : numeric) names.push_back(m.name);
    // Numerically 0.0 and -0.0 are equal, so pos and neg keep their input order. The marker at NaN
    // is gone: sorting also removes entries without a finite position, so the list may come back
    // shorter.
    EXPECT_EQ(names, (std::vector<std::string>{"early", "pos", "neg", "one"}));
    sort_markers(markers, MarkerOrder::TotalOrder);
    names.clear();
    for (const auto& m : markers) names.push_back(m.name);
    // Total order puts -0.0 before 0.0, which swaps the two entries that tied above.
    EXPECT_EQ(names, (std::vector<std::string>{"early", "neg", "pos", "one"}));
}

TEST(SessionNumbers, DecimalFloats) {
    struct Case {
        std::string text;
        std::optional<double> value;
    };
    // The whole text must be a number, so spaces around it, a bare exponent and hexadecimal are
    // refused. A value out of range is no failure: 1e400 becomes infinity and 1e-400 becomes 0.
    // Infinity is accepted by either of its names in any case, but not cut short.
    const std::vector<Case> cases = {
        {"12.5", 12.5},
        {"-3", -3.0},
        {"+4.", 4.0},
        {".5", 0.5},
        {"1e3", 1000.0},
        {"1E-2", 0.01},
        {"2e+1", 20.0},
        {"1e400", kRecordInf},
        {"1e-400", 0.0},
        {"abc", std::nullopt},
        {"", std::nullopt},
        {".", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"1e", std::nullopt},
        {"0x10", std::nullopt},
        {"1,5", std::nullopt},
        {"--1", std::nullopt},
        {"inf", kRecordInf},
        {"-Infinity", -kRecordInf},
        {"INF", kRecordInf},
        {"nan(1)", std::nullopt},
        {"infinit", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_decimal_float(c.text), c.value) << c.text;
    // The fallback of 0 makes this fail when no value is returned, since 0 is not NaN.
    EXPECT_TRUE(std::isnan(parse_decimal_float("NaN").value_or(0)));
    // The finite form treats NaN and infinity as no value, so its callers need not test for them.
    EXPECT_EQ(parse_finite_decimal("nan"), std::nullopt);
    EXPECT_EQ(parse_finite_decimal("-inf"), std::nullopt);
    EXPECT_EQ(parse_finite_decimal("128"), 128.0);
}

TEST(SessionNumbers, UnsignedIntegersAndSaturation) {
    struct Case {
        std::string text;
        std::optional<std::uint32_t> value;
    };
    // Leading zeros don't switch to octal, so 00048000 is 48000. One plus sign is allowed but
    // needs digits after it. A number past the 32-bit maximum gives no value instead of wrapping
    // round to 0.
    const std::vector<Case> cases = {
        {"0", 0u}, {"+1", 1u}, {"4294967295", 4294967295u}, {"4294967296", {}}, {"-1", {}}, {"1a", {}}, {"", {}},
        {"+", {}}, {" 1", {}}, {"00048000", 48000u}};
    for (const auto& c : cases) EXPECT_EQ(parse_u32_decimal(c.text), c.value) << c.text;
    // Unlike the parser, this conversion always gives a number: it cuts off the fraction, raises
    // negatives and NaN to 0 and holds large values at 4294967295. A plain cast of a double
    // outside the target's range is undefined behaviour in C++, so the limits must be applied
    // before converting.
    EXPECT_EQ(saturate_to_u32(44100.7), 44100u);
    EXPECT_EQ(saturate_to_u32(-5), 0u);
    EXPECT_EQ(saturate_to_u32(kNaN), 0u);
    EXPECT_EQ(saturate_to_u32(1e12), 4294967295u);
}

TEST(SessionNumbers, PlainDecimalText) {
    // Exponents are never written out, so 1e21 becomes a 1 with 21 zeros and 1e-7 gets six zeros
    // after the point. Only the digits needed to identify the value appear, so 0.1 stays 0.1, and
    // a whole number has no decimal point, unlike in the JSON form.
    const std::vector<std::pair<double, std::string>> cases = {{1, "1"},
                                                               {0.5, "0.5"},
                                                               {1000000, "1000000"},
                                                               {1e21, "1000000000000000000000"},
                                                               {1e-7, "0.0000001"},
                                                               {-2.25, "-2.25"},
                                                               {0.1, "0.1"},
                                                               {123.456, "123.456"},
                                                               {0, "0"},
                                                               {kRecordInf, "inf"},
                                                               {-kRecordInf, "-inf"}};
    for (const auto& [value, text] : cases) EXPECT_EQ(plain_decimal_text(value), text);
    EXPECT_EQ(plain_decimal_text(kNaN), "NaN");
}

TEST(MediaRefs, ResolvingAndExistence) {
    testing::TempDir dir("media-ref");
    const fs::path kick = dir.write_file("Samples/kick.wav", "x");
    // The link's target is never created, so the link itself is present but leads nowhere.
    // Existence follows links, and the reference must count as missing.
    fs::create_symlink(dir / "nowhere.wav", dir / "broken.wav");

    EXPECT_EQ(resolve_project_media(dir.path(), "Samples/kick.wav"), (MediaRef{kick.string(), true}));
    // A folder counts as existing too; the check doesn't ask for a regular file.
    EXPECT_EQ(resolve_project_media(dir.path(), "Samples"), (MediaRef{(dir / "Samples").string(), true}));
    EXPECT_EQ(resolve_project_media(dir.path(), "broken.wav"), (MediaRef{(dir / "broken.wav").string(), false}));
    // An absolute path replaces the project folder, so the folder given here has no effect.
    EXPECT_EQ(resolve_project_media("/elsewhere", kick.string()), (MediaRef{kick.string(), true}));
    // Texts written on Windows are absolute and never joined to the folder.
    EXPECT_EQ(resolve_project_media(dir.path(), "C:\\Audio\\kick.wav"), (MediaRef{"C:\\Audio\\kick.wav", false}));
    EXPECT_EQ(resolve_project_media(dir.path(), "\\\\server\\share\\a.wav"),
              (MediaRef{"\\\\server\\share\\a.wav", false}));
    // A bare session name keeps relative media relative.
    EXPECT_EQ(session_folder("song.rpp"), fs::path());
    // The empty folder adds nothing in front, so the result is a.wav and not ./a.wav or /a.wav.
    EXPECT_EQ(resolve_project_media(session_folder("song.rpp"), "a.wav").path, "a.wav");
    EXPECT_EQ(session_folder("/"), fs::path("."));
    EXPECT_EQ(session_folder("/x/song.rpp"), fs::path("/x"));
    // A path that is not valid UTF-8 is shown with U+FFFD.
    EXPECT_EQ(media_ref_for(fs::path("/x/\xff.wav")).path, "/x/\xef\xbf\xbd.wav");
}

// Relative media are joined to the folder as the path operator joins them,
// whatever the folder ends in.
TEST(MediaRefs, JoinedAsThePathOperatorJoins) {
    testing::TempDir dir("media-join");
    dir.write_file("Samples/kick.wav", "x");
    const std::string root = dir.path().string();
    // The list varies how a folder can end: with no separator, one or two, with a dot, or with a
    // byte that is not valid UTF-8. The last entry goes through Samples and back, which resolves
    // only because writing kick.wav created that folder.
    const std::vector<std::string> folders = {"",       "/",   ".",        "..",        "a",
                                              "a/",     "a//", "/x/y",     "/x/y/",     "/x/y/.",
                                              "q/\xff", root,  root + "/", root + "//", root + "/Samples/.."};
    // C:rel.wav and x\y.wav look like Windows paths but are not absolute ones, so they are joined
    // like any other relative text.
    const std::vector<std::string> texts = {"Samples/kick.wav", "kick.wav", "C:rel.wav", "..", "./a.wav",
                                            "x\\y.wav",         "\xff.wav", "a//b.wav",  "."};
    for (const auto& folder : folders) {
        for (const auto& text : texts) {
            // The standard operator is the reference. It adds a separator only where the folder
            // lacks one and tidies nothing, so a and ./a.wav give a/./a.wav, and a// keeps both
            // slashes.
            const fs::path joined = fs::path(folder) / fs::path(text);
            // Existence is asked of the real path, while the stored text is its printable form;
            // for names with invalid bytes the two differ, so checking the text would look for
            // another file.
            EXPECT_EQ(resolve_project_media(folder, text), (MediaRef{path_to_text(joined), path_exists(joined)}))
                << "'" << folder << "' + '" << text << "'";
        }
    }
    // The loop would also pass if both sides reported every file missing, so this pins one pair
    // that must be found.
    EXPECT_TRUE(resolve_project_media(root + "/", "Samples/kick.wav").exists);
}

}  // namespace
}  // namespace tolvane
