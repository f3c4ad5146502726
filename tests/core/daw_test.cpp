/*
 * Checks the fixed catalog of DAWs and the functions that recognise one from a key, a path or a
 * process name. The catalog is indexed by DawKind, and the lookups answer with a kind or nothing.
 * Most tests are tables of input and expected key, with "none" for no match. The JSON checks pin
 * the spelling and key order that the front end receives.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/json.h"
#include "core/files/paths.h"
#include "core/model/daw.h"

using namespace tolvane;

namespace {

// Turns a missing kind into the word "none", so the tables can hold plain strings and a failure
// prints readable text.
std::string key_or_none(std::optional<DawKind> kind) { return kind ? std::string(daw_key(*kind)) : "none"; }

}  // namespace

TEST(DawCatalog, ThirteenRecordsInKindOrder) {
    // Listed in the order of the DawKind values, since the loop compares by index.
    const char* keys[] = {"reaper", "pro-tools", "resolve",   "audacity", "ardour",   "ableton",   "studio-pro",
                          "cubase", "logic",     "fl-studio", "bitwig",   "audition", "garageband"};
    const auto& catalog = daw_catalog();
    ASSERT_EQ(catalog.size(), 13u);
    for (std::size_t i = 0; i < catalog.size(); ++i) {
        SCOPED_TRACE(keys[i]);
        EXPECT_EQ(catalog[i].key, keys[i]);
        // The enum value is the record's index. Adding or moving a kind means changing the catalog
        // at the same place.
        EXPECT_EQ(static_cast<std::size_t>(catalog[i].kind), i);
        // Compares addresses: the lookup must return the catalog's own record, not a copy.
        EXPECT_EQ(&daw_info(catalog[i].kind), &catalog[i]);
        EXPECT_EQ(daw_from_key(keys[i]), catalog[i].kind);
        // Either session files or bundles, never both.
        EXPECT_NE(catalog[i].extensions.empty(), catalog[i].bundle_extensions.empty());
        // Stops the test here if the list is too short, because the next lines index into it.
        ASSERT_GE(catalog[i].capabilities.size(), 4u);
        EXPECT_EQ(catalog[i].capabilities[0].key, "base.index");
        EXPECT_EQ(catalog[i].capabilities[1].key, "base.open");
        EXPECT_EQ(catalog[i].capabilities[2].key, "base.watch");
        for (const auto& cap : catalog[i].capabilities) EXPECT_TRUE(cap.available) << cap.key;
    }
}

TEST(DawCatalog, CapabilitiesKeepTheirOrderAndLevels) {
    // Writes a DAW's capabilities as one string, a tilde marking a partial one, so order and level
    // are checked together.
    auto levels = [](DawKind kind) {
        std::string out;
        for (const auto& cap : daw_info(kind).capabilities) {
            out += std::string(cap.key) + (cap.level == CapabilityLevel::Partial ? "~ " : " ");
        }
        return out;
    };
    EXPECT_EQ(levels(DawKind::Ableton),
              "base.index base.open base.watch read.media read.plugins read.markers versions.own live.status "
              "live.marker live.import~ ");
    EXPECT_EQ(levels(DawKind::ProTools),
              "base.index base.open base.watch read.media~ read.plugins~ versions.own live.status "
              "live.save_version live.import live.marker render.deliverables ");
    EXPECT_EQ(levels(DawKind::Ardour),
              "base.index base.open base.watch read.media read.plugins read.markers versions.own~ live.status "
              "live.marker ");
    EXPECT_EQ(levels(DawKind::FlStudio),
              "base.index base.open base.watch read.media read.plugins read.markers~ versions.own~ ");
    EXPECT_EQ(levels(DawKind::GarageBand), "base.index base.open base.watch read.media~ ");
    EXPECT_EQ(daw_info(DawKind::Reaper).capabilities.size(), 12u);
}

TEST(DawCatalog, JsonFormsForTheFrontEnd) {
    // Takes the last ableton capability because it is a partial one, which shows the level's JSON
    // spelling.
    EXPECT_EQ(json_compact(Json(daw_info(DawKind::Ableton).capabilities.back())),
              R"j({"key":"live.import","label":"Drop files onto new audio tracks (Live 12.0.5+)",)j"
              R"j("level":"partial","available":true})j");
    Json gb = Json(daw_info(DawKind::GarageBand));
    // The id and the key differ for this DAW, so the front end cannot use one in place of the
    // other.
    EXPECT_EQ(gb["id"], "garage-band");
    EXPECT_EQ(gb["key"], "garageband");
    std::string keys;
    // Walks the object in its stored order. A JSON type that sorts its keys would put
    // bundleExtensions first and fail.
    for (auto it = gb.begin(); it != gb.end(); ++it) keys += it.key() + " ";
    EXPECT_EQ(keys, "id key name short extensions bundleExtensions processNames capabilities ");
    EXPECT_EQ(json_compact(Json(daw_info(DawKind::Ardour))["processNames"]), R"(["ardour","mixbus"])");
}

TEST(DawKeys, ExactBytesOnly) {
    EXPECT_EQ(daw_from_key("garageband"), DawKind::GarageBand);
    // The catalog id is not accepted where a key is expected.
    EXPECT_EQ(daw_from_key("garage-band"), std::nullopt);
    EXPECT_EQ(daw_from_key("Reaper"), std::nullopt);
    EXPECT_EQ(daw_from_key(""), std::nullopt);
    EXPECT_EQ(daw_catalog_id(DawKind::GarageBand), "garage-band");
    EXPECT_EQ(daw_catalog_id(DawKind::FlStudio), "fl-studio");
}

TEST(DawRecognition, SessionFilesAndBundles) {
    struct Case {
        const char* path;
        const char* by_extension;
        const char* by_bundle;
    };
    // The text after the last dot decides, in either case. A name that is nothing but a dot and
    // letters has no extension, so ".rpp" is not a session, and a slash at the end of a bundle
    // path is ignored.
    const Case cases[] = {
        {"/m/Song_v002.RPP", "reaper", "none"},
        {"/m/Song.rpp-bak", "none", "none"},
        {"/m/.rpp", "none", "none"},
        {"/m/Song.", "none", "none"},
        {"/m/Song", "none", "none"},
        {"/m/Mix.ptx", "pro-tools", "none"},
        {"/m/Old.PTF", "pro-tools", "none"},
        {"/m/Edit.drp", "resolve", "none"},
        {"/m/Pod.aup3", "audacity", "none"},
        {"/m/Film.ardour", "ardour", "none"},
        {"/m/Beat.als", "ableton", "none"},
        {"/m/Track.song", "studio-pro", "none"},
        {"/m/Score.cpr", "cubase", "none"},
        {"/m/Score.npr", "cubase", "none"},
        {"/m/Loop.flp", "fl-studio", "none"},
        {"/m/Idea.bwproject", "bitwig", "none"},
        {"/m/Voice.sesx", "audition", "none"},
        {"/m/Project.logicx", "none", "logic"},
        {"/m/Project.LogicX/", "none", "logic"},
        {"/m/Demo.band", "none", "garageband"},
        {"/m/a.b.rpp", "reaper", "none"},
        {"/m/Song.rpp/..", "none", "none"},
        {"/m/Song.\xEF\xBC\xB2PP", "none", "none"},  // a full-width letter is no ASCII letter
        {"/m/Song.rp\xff", "none", "none"},
        {"/m/Song.\xff", "none", "none"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // Both questions are put to each path: a session file must not pass as a bundle, nor a
        // bundle as a session file.
        EXPECT_EQ(key_or_none(daw_from_extension(c.path)), c.by_extension);
        EXPECT_EQ(key_or_none(daw_from_bundle(c.path)), c.by_bundle);
        // A walk asks by the final name alone, and must hear the same.
        if (auto name = file_name_of(c.path)) {
            EXPECT_EQ(key_or_none(daw_from_file_name(name->native())), c.by_extension);
            EXPECT_EQ(key_or_none(daw_from_bundle_name(name->native())), c.by_bundle);
        }
    }
    // W and V are lowered while the Ä between them stays as it is.
    EXPECT_EQ(lower_extension("/m/Ünï.WÄV"), "wÄv");  // ASCII letters only
    // A byte that is not UTF-8 becomes U+FFFD, so the result is valid text and matches no known
    // extension.
    EXPECT_EQ(lower_extension("/m/x.\xff"), "\xEF\xBF\xBD");
}

TEST(DawRecognition, ProcessNamesFollowTheBoundaryRule) {
    struct Case {
        const char* name;
        const char* kind;
    };
    // A known name may be followed by a digit, a space or a hyphen, as in reaper64, "Nuendo 13"
    // and reaper-x64, but not by just any letter: reaperclone and resolver are turned down. Some
    // names count only without .exe, so ardourvst matches and ardourvst.exe does not.
    const Case cases[] = {
        // Windows executables
        {"REAPER.exe", "reaper"},
        {"reaper64.exe", "reaper"},
        {"reaper-x64", "reaper"},
        {"reaperclone.exe", "none"},
        {"Ableton Live 12 Suite.exe", "ableton"},
        {"Live.exe", "ableton"},
        {"liveview.exe", "none"},
        {"Mixbus32C.exe", "ardour"},
        {"FL64.exe", "fl-studio"},
        {"FL Studio 21.exe", "fl-studio"},
        {"Studio One.exe", "studio-pro"},
        {"Pro Tools.exe", "pro-tools"},
        {"Resolve.exe", "resolve"},
        {"Cubase14.exe", "cubase"},
        {"Nuendo 13.exe", "cubase"},
        {"Adobe Audition.exe", "audition"},
        {"Bitwig Studio.exe", "bitwig"},
        {"  Audacity.exe\t", "audacity"},
        {"", "none"},
        {".exe", "none"},
        {".EXE", "none"},
        {"explorer.exe", "none"},
        // Linux executables
        {"reaper", "reaper"},
        {"ardour8", "ardour"},
        {"ardour-8.12.0", "ardour"},
        {"ardourvst", "ardour"},
        {"mixbus10", "ardour"},
        {"Mixbus32C-10.0.0", "ardour"},
        {"audacity", "audacity"},
        {"resolve", "resolve"},
        {"bitwig-studio", "bitwig"},
        {"BitwigStudio", "bitwig"},
        {"bitwigstudio.exe", "none"},
        {"ardourvst.exe", "none"},
        {"resolver", "none"},
        {"lives", "none"},
    };
    // Case and surrounding white space make no difference, and a bare ".exe" leaves no name to
    // match.
    for (const auto& c : cases) {
        EXPECT_EQ(key_or_none(daw_from_process_name(c.name)), c.kind) << c.name;
    }
}
