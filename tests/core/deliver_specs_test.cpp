// The eight built-in delivery specs, text for text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json.h"
#include "base/text.h"
#include "core/deliver/builtin_specs.h"

namespace tolvane {
namespace {

// The table and the list are matched by index, so the order of the specs is part of what is
// checked. A new spec needs a row here, a text in descriptions and its items in the next test,
// each at the same place.
TEST(BuiltinSpecs, IdsNamesFlagsAndDescriptions) {
    struct Row {
        const char* id;
        const char* name;
        bool zip;
        std::size_t items;
        // Counts UTF-8 bytes, not characters, so it exceeds the visible length wherever a text
        // holds a minus sign or a plus-minus sign.
        std::size_t description_bytes;
    } rows[] = {
        {"streaming", "Streaming release", false, 2, 158},
        {"cd", "CD master", false, 1, 86},
        {"hires", "Hi-res master", false, 1, 49},
        {"review", "Client review", true, 1, 44},
        {"stems", "Stems", true, 2, 53},
        {"ebu-r128", "Broadcast (EBU R128)", false, 1, 80},
        {"atsc", "US broadcast (ATSC A/85)", false, 1, 78},
        {"podcast", "Podcast", false, 2, 84},
    };
    const auto specs = builtin_specs();
    // A fatal check, because the loops below use one index for both lists and specs[5] is read
    // directly; a shorter table would be read past its end.
    ASSERT_EQ(specs.size(), std::size(rows));
    for (std::size_t i = 0; i < specs.size(); ++i) {
        SCOPED_TRACE(rows[i].id);
        EXPECT_EQ(specs[i].id, rows[i].id);
        EXPECT_EQ(specs[i].name, rows[i].name);
        EXPECT_EQ(specs[i].zip, rows[i].zip);
        EXPECT_EQ(specs[i].items.size(), rows[i].items);
        EXPECT_EQ(specs[i].description.size(), rows[i].description_bytes);
        EXPECT_TRUE(specs[i].builtin);
        EXPECT_EQ(specs[i].naming, "{n} {title} ({item})");
        EXPECT_EQ(specs[i].stem_naming, "{n} {title} - {stem} ({item})");
    }
    // The minus sign U+2212 takes three bytes and the plus-minus sign two. This text has two of
    // the first and one of the second, so 75 characters take 75 + 2 + 2 + 1 = 80 bytes, the size
    // in the table.
    EXPECT_EQ(utf8_length(specs[5].description), 75u);
    const char* descriptions[] = {
        "24-bit WAV for the distributor and a 320 kbps MP3, checked for a \u22121 dBTP ceiling. Loudness is "
        "reported, not changed: services normalize playback themselves.",
        "44.1 kHz 16-bit WAV with dither, checked against a \u22120.3 dBTP ceiling, ready for DDP.",
        "96 kHz 24-bit WAV for hi-res stores and archives.",
        "MP3 320 of each mix for listening and notes.",
        "Every stem as 48 kHz 24-bit WAV, zipped with the mix.",
        "48 kHz 24-bit WAV normalized to \u221223 LUFS (\u00b10.5), true peak at most \u22121 dBTP.",
        "48 kHz 24-bit WAV normalized to \u221224 LKFS (\u00b12), true peak at most \u22122 dBTP.",
        "Stereo MP3 at 128 kbps normalized to \u221216 LUFS (\u00b11), \u22121 dBTP, plus a WAV master.",
    };
    for (std::size_t i = 0; i < specs.size(); ++i) EXPECT_EQ(specs[i].description, descriptions[i]);
}

// Every item as its JSON, so texts, enumerations, nulls and numbers are all
// compared at once.
TEST(BuiltinSpecs, ItemsInOrder) {
    // One flat list over the eight specs, in spec order and then item order: 2 + 1 + 1 + 1 + 2 + 1
    // + 1 + 2 = 11 texts. Flattening loses which spec an item belongs to; the item counts in the
    // test above hold that.
    const std::vector<std::string> expected = {
        R"J({"label":"WAV 24-bit","appliesTo":"mix","format":"wav","sampleRate":44100,"bits":24,"kbps":null,"channels":null,"loudness":{"target":null,"tolerance":1.0,"ceiling":-1.0,"normalize":false}})J",
        R"J({"label":"MP3 320","appliesTo":"mix","format":"mp3","sampleRate":44100,"bits":null,"kbps":320,"channels":null,"loudness":{"target":null,"tolerance":1.0,"ceiling":-1.0,"normalize":false}})J",
        R"J({"label":"CD 16-bit","appliesTo":"mix","format":"wav","sampleRate":44100,"bits":16,"kbps":null,"channels":null,"loudness":{"target":null,"tolerance":1.0,"ceiling":-0.3,"normalize":false}})J",
        R"J({"label":"Hi-res 96k","appliesTo":"mix","format":"wav","sampleRate":96000,"bits":24,"kbps":null,"channels":null,"loudness":{"target":null,"tolerance":1.0,"ceiling":-1.0,"normalize":false}})J",
        R"J({"label":"Review","appliesTo":"mix","format":"mp3","sampleRate":44100,"bits":null,"kbps":320,"channels":null,"loudness":null})J",
        R"J({"label":"Stem","appliesTo":"stems","format":"wav","sampleRate":48000,"bits":24,"kbps":null,"channels":null,"loudness":null})J",
        R"J({"label":"Mix","appliesTo":"mix","format":"wav","sampleRate":48000,"bits":24,"kbps":null,"channels":null,"loudness":null})J",
        R"J({"label":"R128","appliesTo":"all","format":"wav","sampleRate":48000,"bits":24,"kbps":null,"channels":null,"loudness":{"target":-23.0,"tolerance":0.5,"ceiling":-1.0,"normalize":true}})J",
        R"J({"label":"A85","appliesTo":"all","format":"wav","sampleRate":48000,"bits":24,"kbps":null,"channels":null,"loudness":{"target":-24.0,"tolerance":2.0,"ceiling":-2.0,"normalize":true}})J",
        R"J({"label":"Podcast MP3","appliesTo":"mix","format":"mp3","sampleRate":44100,"bits":null,"kbps":128,"channels":null,"loudness":{"target":-16.0,"tolerance":1.0,"ceiling":-1.0,"normalize":true}})J",
        R"J({"label":"Master WAV","appliesTo":"mix","format":"wav","sampleRate":48000,"bits":24,"kbps":null,"channels":null,"loudness":{"target":-16.0,"tolerance":1.0,"ceiling":-1.0,"normalize":true}})J",
    };
    std::vector<std::string> items;
    for (const auto& spec : builtin_specs()) {
        // The comparison is on the dumped text, so the order of the keys counts as well, and so
        // does the spelling of numbers: 1.0 and 1 would differ.
        for (const auto& item : spec.items) items.push_back(Json(item).dump());
    }
    EXPECT_EQ(items, expected);
}

// The two lists are changed and compared in turn, to show that no call hands out state which
// another call can see.
TEST(BuiltinSpecs, EachCallGivesAFreshList) {
    auto first = builtin_specs();
    const auto second = builtin_specs();
    EXPECT_EQ(first, second);
    // One change lies inside a nested item and one on a spec itself, so a list that shared only
    // its items between calls would be noticed too.
    first[0].items[0].label = "changed";
    first[7].name = "changed";
    // A third call still equals the untouched second list, and the changed first list now differs
    // from it.
    EXPECT_EQ(builtin_specs(), second);
    EXPECT_NE(first, second);
}

TEST(BuiltinSpecs, SpecJsonKeysInOrder) {
    // The last argument is the zip flag. The two naming patterns and the builtin flag are not
    // passed in, so their values in the text below come from make_builtin_spec itself.
    const Spec spec = make_builtin_spec("x", "X", "d", {}, true);
    // The two raw strings join into one text. An empty item list is written as [] rather than left
    // out or null.
    EXPECT_EQ(Json(spec).dump(),
              R"J({"id":"x","name":"X","description":"d","items":[],"naming":"{n} {title} ({item})",)J"
              R"J("stemNaming":"{n} {title} - {stem} ({item})","zip":true,"builtin":true})J");
}

}  // namespace
}  // namespace tolvane
