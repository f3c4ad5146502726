// What the session view reads out of Pro Tools' answers: tracks, media, and
// the plug-in and marker listings of the session-information text.
#include "core/connect/ptsl/session_view.h"

#include <gtest/gtest.h>

#include "base/json.h"
#include "core/connect/ptsl/ptsl_catalogue.h"
#include "tests/fixtures/protools_session_text.h"
#include "tests/support/fake_protools.h"

using namespace tolvane;
using namespace tolvane::ptsl;
using tolvane::testing::FakeProTools;
using tolvane::testing::FakeReply;
using tolvane::testing::ProToolsSessionText;

namespace {

// Checks how replies from Pro Tools become tracks, media, plug-ins and markers. The parsers are
// first called directly, parse_session_info_text with tab-separated listings and the two reply
// readers with JSON. ptsl_session_info then runs against a fake service, which shows the order of
// its three questions and that only the track list is indispensable: a refused file list or
// session text just leaves its part empty. The last test fixes the JSON written from the result.
// plugin_names cuts a listing down to names, so that the table of section rules need not spell out
// whole plug-ins.
std::vector<std::string> plugin_names(const SessionInfoListing& listing) {
    std::vector<std::string> out;
    for (const auto& p : listing.plugins) out.push_back(p.name);
    return out;
}

}  // namespace

TEST(PtslSessionInfoText, AListingAsProToolsWritesIt) {
    // Both kinds of line end must give the same result; a carriage return left on a row would
    // stick to its last field.
    for (bool crlf : {false, true}) {
        ProToolsSessionText fixture("Night Drive");
        fixture.plugin("Avid", "EQ3 7-Band", "23.6.0", "AAX Native", 3)
            .plugin("FabFilter", "Pro-Q 3", "3.21", "AAX Native", 1)
            .track("Vox", {"EQ3 7-Band", "Pro-Q 3"})
            .track("Bass", {"EQ3 7-Band"})
            .marker("0:00.000", "Intro")
            .marker("0:32.000", "Verse 1", "first take")
            .marker("1:04.000", "Chorus");
        if (crlf) fixture.windows_line_ends();
        const SessionInfoListing listing = parse_session_info_text(fixture.text());
        // The plug-ins come from their own listing and not from the track rows: EQ3 7-Band sits on
        // two tracks, yet appears once, with the 3 instances its row states.
        const std::vector<ProToolsPlugin> plugins = {{"Avid", "EQ3 7-Band", "23.6.0", "AAX Native", 3},
                                                     {"FabFilter", "Pro-Q 3", "3.21", "AAX Native", 1}};
        EXPECT_EQ(listing.plugins, plugins) << crlf;
        EXPECT_EQ(listing.markers, (std::vector<std::string>{"Intro", "Verse 1", "Chorus"})) << crlf;
    }
}

TEST(PtslSessionInfoText, HeadersRowsAndTheirEdges) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> plugins;  // names
        // Column rules for marker rows: "2, 0:01, x, Four" has four fields, so the last is the
        // name, while a row of six fields takes the fifth and leaves the comment behind it. When
        // that fifth field is blank the row is dropped, with no other field used instead.
        std::vector<std::string> markers;
    };
    // Headers are recognised without regard to case or to the spaces, tabs and non-breaking spaces
    // between letters. Rows count only while a section is open, so the "Lost" rows after a track
    // header must not appear. The bytes C2 A0 are a non-breaking space in UTF-8.
    const Case cases[] = {
        {"empty text", "", {}, {}},
        {"rows before any header are ignored", "Avid\tEQ\t1\tAAX\t2\n", {}, {}},
        {"a header with spaces between all letters", "P L U G - I N S   L I S T I N G\nAvid\tEQ\n", {"EQ"}, {}},
        {"a header in lower case with a colon", "plug-ins listing:\nAvid\tEQ\n", {"EQ"}, {}},
        {"a header with tabs and non-breaking spaces", "PLUG-INS\t\xC2\xA0LISTING\nAvid\tEQ\n", {"EQ"}, {}},
        {"any LISTING header closes the section",
         "PLUG-INS LISTING\nAvid\tEQ\nTRACK LISTING\nAvid\tLost\n",
         {"EQ"},
         {}},
        {"a track-name line closes it whatever its spacing",
         "PLUG-INS LISTING\nAvid\tEQ\nT R A C K  N A M E :\tVox\nAvid\tLost\n",
         {"EQ"},
         {}},
        {"the column heading is skipped in any case",
         "PLUG-INS LISTING\nmanufacturer\tPLUG-IN NAME\nAvid\tEQ\n",
         {"EQ"},
         {}},
        {"a one-field row is skipped", "PLUG-INS LISTING\nAvid\nAvid\tEQ\n", {"EQ"}, {}},
        {"blank rows are skipped", "PLUG-INS LISTING\n \t \t\nAvid\tEQ\n", {"EQ"}, {}},
        {"duplicates stay", "PLUG-INS LISTING\nAvid\tEQ\nAvid\tEQ\n", {"EQ", "EQ"}, {}},
        {"memory locations open the markers", "MEMORY LOCATIONS\n1\t0:00\tIntro\n", {}, {"Intro"}},
        {"markers: the column heading and short rows are skipped",
         "MARKERS LISTING\n#\tLOCATION\tNAME\n1\t0:00\n1\t0:00\tA\n",
         {},
         {"A"}},
        {"markers: 3 or 4 fields take the last, 5 or more the fifth",
         "MARKERS LISTING\n1\t0:00\tThree\n2\t0:01\tx\tFour\n3\t0:02\tx\tSamples\tFive\tcomment\n",
         {},
         {"Three", "Four", "Five"}},
        {"markers: an empty name is skipped", "MARKERS LISTING\n1\t0:00\tx\tSamples\t \tc\n", {}, {}},
        {"a # with more is a marker", "MARKERS LISTING\n#1\t0:00\tNamed\n", {}, {"Named"}},
    };
    for (const auto& c : cases) {
        const SessionInfoListing listing = parse_session_info_text(c.text);
        EXPECT_EQ(plugin_names(listing), c.plugins) << c.what;
        EXPECT_EQ(listing.markers, c.markers) << c.what;
    }
}

TEST(PtslSessionInfoText, PluginFieldsAndInstanceCounts) {
    struct Case {
        const char* row;
        ProToolsPlugin plugin;
    };
    // The count may have one leading plus and must otherwise be digits that fit in 32 bits: "+3"
    // gives 3 and "007" gives 7, but "++2", "3 instances" and 4294967296 fall back to 1. It is not
    // tied to the fifth field, as the row with "Mono" before it shows.
    const Case cases[] = {
        {"Avid\tEQ", {"Avid", "EQ", "", "", 1}},
        {"Avid\tEQ\t1.0", {"Avid", "EQ", "1.0", "", 1}},
        {" Avid \t EQ \t 1.0 \t AAX \t 4 ", {"Avid", "EQ", "1.0", "AAX", 4}},
        {"Avid\tEQ\t1.0\tAAX\t+3", {"Avid", "EQ", "1.0", "AAX", 3}},
        {"Avid\tEQ\t1.0\tAAX\t3 instances", {"Avid", "EQ", "1.0", "AAX", 1}},
        {"Avid\tEQ\t1.0\tAAX\t", {"Avid", "EQ", "1.0", "AAX", 1}},
        {"Avid\tEQ\t1.0\tAAX\t4294967296", {"Avid", "EQ", "1.0", "AAX", 1}},
        {"Avid\tEQ\t1.0\tAAX\t++2", {"Avid", "EQ", "1.0", "AAX", 1}},
        {"Avid\tEQ\t1.0\tAAX\tMono\t007", {"Avid", "EQ", "1.0", "AAX", 7}},
    };
    for (const auto& c : cases) {
        const auto listing = parse_session_info_text(std::string("PLUG-INS LISTING\n") + c.row + "\n");
        // An ASSERT, because the next line reads element 0 and needs it to exist.
        ASSERT_EQ(listing.plugins.size(), 1u) << c.row;
        EXPECT_EQ(listing.plugins[0], c.plugin) << c.row;
    }
}

TEST(PtslSessionView, TracksFromTheTrackList) {
    // is_muted counts only as a real boolean, so "yes" is false. The inactive and hidden marks
    // also accept states: 2, "SetExplicitly" and "TAState_SetImplicitly" are true, while 1, 2.5
    // and -3 are false. Doubled type prefixes are stripped, so "TT_TType_Midi" becomes "Midi".
    const PtslJson reply = PtslJson::parse(R"({"track_list":[
        {"name":"Vox","type":"TT_TT_Audio","track_attributes":{"is_muted":true,"is_inactive":false,"is_hidden":1}},
        {"name":"Aux","type":"TType_TType_Aux","track_attributes":{"is_muted":"yes","is_inactive":2,"is_hidden":2}},
        {"name":7,"type":2,"track_attributes":{"is_inactive":"TAState_SetImplicitly","is_hidden":"SetExplicitly"}},
        {"type":"TT_TType_Midi","track_attributes":{"is_inactive":2.5,"is_hidden":-3}},
        {"name":"Bare"},
        "not an object"
    ]})");
    // Damaged entries are kept with empty fields and not dropped, so six entries give six tracks,
    // even for the one that is no object. A numeric name is lost, but a numeric type becomes its
    // text.
    const std::vector<ProToolsTrack> expected = {
        {"Vox", "Audio", true, false, false}, {"Aux", "Aux", false, true, true}, {"", "2", false, true, true},
        {"", "Midi", false, false, false},    {"Bare", "", false, false, false}, {"", "", false, false, false},
    };
    EXPECT_EQ(tracks_from_reply(reply), expected);
    EXPECT_TRUE(tracks_from_reply(nullptr).empty());
    EXPECT_TRUE(tracks_from_reply(PtslJson{{"track_list", "x"}}).empty());
}

TEST(PtslSessionView, MediaFromTheFileList) {
    // Unlike a track, a file without a usable path is dropped, which leaves three of the six. Only
    // a real false marks a file as offline; a missing or odd is_online counts as online.
    const PtslJson reply = PtslJson::parse(R"({"file_locations":[
        {"path":"/a.wav","info":{"is_online":false}},
        {"path":"/b.wav"},
        {"path":"/c.wav","info":{"is_online":"no"}},
        {"path":""},
        {"info":{"is_online":true}},
        {"path":5}
    ]})");
    const std::vector<ProToolsMedia> expected = {{"/a.wav", false}, {"/b.wav", true}, {"/c.wav", true}};
    EXPECT_EQ(media_from_reply(reply), expected);
}

TEST(PtslSessionView, ThreeQuestionsAndWhatTheirFailuresLeave) {
    const std::string text = ProToolsSessionText().plugin("Avid", "EQ", "1", "AAX", 2).marker("0:00", "Intro").text();
    const FakeReply tracks = FakeReply::done(R"({"track_list":[{"name":"Vox","type":"TT_Audio"}]})");
    const FakeReply files = FakeReply::done(R"({"file_locations":[{"path":"/v.wav"}]})");
    // dump escapes the tabs and line breaks of the listing, which may not stand unescaped inside a
    // JSON string.
    const FakeReply info = FakeReply::done(PtslJson{{"session_info", text}}.dump());
    struct Case {
        const char* what;
        FakeReply files;
        FakeReply info;
        std::size_t media, plugins, markers;
    };
    // Plug-ins and markers are read from the same text, so they disappear together when it fails,
    // while the tracks and media stay.
    const Case cases[] = {
        {"all answer", files, info, 1, 1, 1},
        {"the file list fails", FakeReply::failed("no"), info, 0, 1, 1},
        {"the text fails", files, FakeReply::failed("no"), 1, 0, 0},
        {"the text is not a text", files, FakeReply::done(R"({"session_info":3})"), 1, 0, 0},
    };
    for (const auto& c : cases) {
        FakeProTools fake;
        fake.answer(cmd::kTrackList, tracks);
        fake.answer(cmd::kFileLocations, c.files);
        fake.answer(cmd::kSessionInfoText, c.info);
        PtslClient client(fake.address(), tolvane::testing::test_ptsl_timings());
        const ProToolsSessionInfo result = ptsl_session_info(client);
        EXPECT_EQ(result.tracks.size(), 1u) << c.what;
        EXPECT_EQ(result.media.size(), c.media) << c.what;
        EXPECT_EQ(result.plugins.size(), c.plugins) << c.what;
        EXPECT_EQ(result.markers.size(), c.markers) << c.what;
        // The same four commands are expected in each case: a refused file list does not keep the
        // session text from being asked for.
        EXPECT_EQ(fake.commands(),
                  (std::vector<int>{cmd::kRegister, cmd::kTrackList, cmd::kFileLocations, cmd::kSessionInfoText}))
            << c.what;
        // Entry 0 is the registration, so the questions start at 1. Their bodies are compared with
        // the ones the catalogue builds, not with fixed texts.
        const auto seen = fake.requests();
        EXPECT_EQ(seen[1].body, body_text(track_list_body()));
        EXPECT_EQ(seen[2].body, body_text(file_locations_body()));
        EXPECT_EQ(seen[3].body, body_text(session_info_text_body()));
    }
}

TEST(PtslSessionView, AFailedTrackListFailsTheWhole) {
    FakeProTools fake;
    fake.answer(cmd::kTrackList, FakeReply::failed("No open session"));
    PtslClient client(fake.address(), tolvane::testing::test_ptsl_timings());
    try {
        ptsl_session_info(client);
        ADD_FAILURE() << "answered";
    } catch (const Error& e) {
        EXPECT_EQ(e.text(), "Pro Tools: No open session");
    }
    // The track list is asked for first, and its failure ends the query before anything else is
    // sent.
    EXPECT_EQ(fake.count(cmd::kFileLocations), 0u);
}

TEST(PtslSessionView, JsonMembersInTheirOrder) {
    ProToolsSessionInfo info;
    info.tracks = {{"Vox", "Audio", true, false, true}};
    info.media = {{"/v.wav", false}};
    info.plugins = {{"Avid", "EQ", "1", "AAX", 2}};
    info.markers = {"Intro"};
    EXPECT_EQ(json_compact(Json(info)),
              R"({"tracks":[{"name":"Vox","kind":"Audio","muted":true,"inactive":false,"hidden":true}],)"
              R"("media":[{"path":"/v.wav","online":false}],)"
              R"("plugins":[{"manufacturer":"Avid","name":"EQ","version":"1","format":"AAX","instances":2}],)"
              R"("markers":["Intro"]})");
}
