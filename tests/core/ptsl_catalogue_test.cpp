// Every body the program sends Pro Tools, as the exact text on the wire.
#include "core/connect/ptsl/ptsl_catalogue.h"

#include <gtest/gtest.h>

#include "base/json.h"

using namespace tolvane::ptsl;

// Comparing whole texts means that an added, missing or renamed key fails just as a wrong value
// does.
TEST(PtslCatalogue, EveryBodyIsTheExactText) {
    struct Case {
        const char* what;
        PtslJson body;
        const char* text;
    };
    // Keys stand in alphabetical order at every level, so the order in which a body is put
    // together does not show. A single backslash in a path is doubled by JSON escaping. An import
    // of nothing still sends an empty list, a memory location uses its one time as both start and
    // end, and the mix source is named in two lists of the export. The same depth is a name when a
    // session is created but a number in an export.
    const Case cases[] = {
        {"register", register_body(), R"({"application_name":"Tolvane","company_name":"Tolvane"})"},
        {"task status", task_status_body("t-9"), R"({"task_id":"t-9"})"},
        {"create session at 44.1 kHz, 16 bits", create_session_body("Song", "C:\\Projects", 44100, 16),
         R"({"bit_depth":"Bit16","create_from_template":false,"file_type":"FT_WAVE","input_output_settings":"IO_Last",)"
         R"("is_cloud_project":false,"is_interleaved":true,"sample_rate":"SR_44100","session_location":"C:\\Projects",)"
         R"("session_name":"Song"})"},
        {"open session", open_session_body("/m/Song.ptx"), R"({"session_path":"/m/Song.ptx"})"},
        {"import keeps the caller's order", import_body({"/b.wav", "/a.wav"}),
         R"({"audio_data":{"audio_destination":3,"audio_location":2,"audio_operations":2,"file_list":["/b.wav","/a.wav"],)"
         R"("location_data":{"location_options":3,"location_type":1,"location_value":""}},"import_type":2})"},
        {"import of nothing", import_body({}),
         R"({"audio_data":{"audio_destination":3,"audio_location":2,"audio_operations":2,"file_list":[],)"
         R"("location_data":{"location_options":3,"location_type":1,"location_value":""}},"import_type":2})"},
        {"track list", track_list_body(),
         R"({"page_limit":1000,"track_filter_list":[{"filter":1,"is_inverted":false}]})"},
        {"file locations", file_locations_body(), R"({"file_filters":[1],"page_limit":5000})"},
        {"save as", save_as_body("Song_v002", "/m"), R"({"session_location":"/m","session_name":"Song_v002"})"},
        {"export mix of a bus at 24 bits", export_mix_body("Mix.wav", MixSourceKind::bus, "Bus 1-2", 24, 96000, "/out"),
         R"({"audio_info":{"bit_depth":3,"compression_type":2,"delivery_format":3,"export_format":4,)"
         R"("pad_to_frame_boundary":2,"sample_rate":96000},"file_name":"Mix.wav","file_type":3,)"
         R"("files_list":[{"name":"Bus 1-2","source_type":2}],"location_info":{"directory":"/out","file_destination":3,)"
         R"("import_after_bounce":2},"mix_source_list":[{"name":"Bus 1-2","source_type":2}],"offline_bounce":3})"},
        {"session info text", session_info_text_body(),
         R"({"fade_handling_type":2,"include_clip_list":false,"include_file_list":false,"include_markers":true,)"
         R"("include_plugin_list":true,"include_track_edls":false,"include_user_timestamps":false,"output_type":2,)"
         R"("show_sub_frames":false,"text_as_file_format":2,"track_list_type":1,"track_offset_options":2})"},
        {"add memory location", add_memory_location_body("Verse", "00:01:00:00"),
         R"({"comments":"Added from Tolvane","end_time":"00:01:00:00","general_properties":{"track_visibility":false},)"
         R"("location":1,"name":"Verse","reference":2,"start_time":"00:01:00:00","time_properties":1})"},
        {"timeline selection", timeline_selection_body(), R"({"time_scale":5})"},
        {"mix sources: outputs", mix_source_list_body(MixSourceKind::output), R"({"type":1})"},
        {"mix sources: buses", mix_source_list_body(MixSourceKind::bus), R"({"type":2})"},
    };
    // The comparison uses the serialized text and not the JSON values, so spacing and key order
    // count too.
    for (const auto& c : cases) EXPECT_EQ(body_text(c.body), c.text) << c.what;
}

TEST(PtslCatalogue, NewSessionRatesAndDepthsFallBackToWhatProToolsOffers) {
    struct Case {
        std::uint32_t rate;
        std::uint32_t depth;
        const char* rate_name;
        const char* depth_name;
    };
    // The first six rates are sent under their own names, and the depths 16, 24 and 32 likewise,
    // with 32 marked as float. Any other pair here, even two zeros, becomes 48000 and 24 instead
    // of an error, so a caller cannot tell from the body that its wish was replaced.
    const Case cases[] = {
        {44100, 16, "SR_44100", "Bit16"}, {48000, 24, "SR_48000", "Bit24"},   {88200, 32, "SR_88200", "Bit32Float"},
        {96000, 24, "SR_96000", "Bit24"}, {176400, 24, "SR_176400", "Bit24"}, {192000, 24, "SR_192000", "Bit24"},
        {22050, 20, "SR_48000", "Bit24"}, {0, 0, "SR_48000", "Bit24"},
    };
    for (const auto& c : cases) {
        const PtslJson body = create_session_body("n", "l", c.rate, c.depth);
        EXPECT_EQ(body["sample_rate"], c.rate_name) << c.rate;
        EXPECT_EQ(body["bit_depth"], c.depth_name) << c.depth;
    }
}

TEST(PtslCatalogue, BounceRatesAndDepthsFallBackToWhatProToolsOffers) {
    struct Case {
        std::uint32_t rate;
        std::uint32_t depth;
        int sent_rate;
        int sent_depth;
    };
    // Here the rate is sent as a plain number and the depth as a code: 16 gives 2, 24 gives 3 and
    // 32 gives 4. The two fall back separately, so 192000 with 8 bits keeps its rate and takes the
    // code for 24. There is no rounding to a near rate: 96001 becomes 48000, not 96000.
    const Case cases[] = {
        {44100, 16, 44100, 2},  {48000, 24, 48000, 3}, {88200, 32, 88200, 4}, {176400, 24, 176400, 3},
        {192000, 8, 192000, 3}, {22050, 24, 48000, 3}, {96001, 24, 48000, 3},
    };
    for (const auto& c : cases) {
        const PtslJson body = export_mix_body("f", MixSourceKind::output, "Out 1-2", c.depth, c.rate, "/d");
        EXPECT_EQ(body["audio_info"]["sample_rate"], c.sent_rate) << c.rate;
        EXPECT_EQ(body["audio_info"]["bit_depth"], c.sent_depth) << c.depth;
        // The source has to be the same in both lists, so a change to how one of them is built
        // must reach the other.
        EXPECT_EQ(body["files_list"], body["mix_source_list"]);
        // An output is sent as type 1, whereas the bus in the table of exact texts is type 2. The
        // keys are given here in another order than on the wire, which does not affect the
        // comparison.
        EXPECT_EQ(body["files_list"][0], (PtslJson{{"source_type", 1}, {"name", "Out 1-2"}}));
    }
}
