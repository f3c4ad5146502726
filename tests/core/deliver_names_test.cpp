// Deliverable file names from naming templates.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/deliver/deliverable_names.h"

namespace tolvane {
namespace {

// Expands naming templates into file names and checks the tidying and numbering applied to the
// result. This function supplies one complete set of values, which a test copies and adjusts
// before calling make_deliverable_name with a template, a UsedNames and a folder. UsedNames
// carries the names already given within one delivery, so the tests either start a new one per row
// or share one across a row on purpose.
NamingValues values() {
    NamingValues v;
    v.project = "Night Drive";
    v.client = "Nova";
    v.title = "Song";
    v.n = "01";
    v.item = "WAV 24-bit";
    v.format = FileFormat::wav;
    v.sample_rate = 48000;
    v.bits = 24;
    v.date = "2026-12-14";
    v.revision = 3;
    return v;
}

TEST(DeliverableNames, TemplatesExpandAndTidy) {
    // Tidying follows expansion. For an MP3, "{title} ({bits})" becomes "Song ()", and the empty
    // parentheses go along with the space before them. An empty stem leaves "01 Song -  (Stem)",
    // where the double space shrinks to one but the dash stays, as it is not at an end. In "{n} -
    // _ {stem}" the separators do stand at the end and are cut, leaving "01".
    struct Case {
        const char* name;
        const char* naming;
        // A plain function pointer is enough because the lambdas capture nothing. Each changes
        // only the values its row is about.
        void (*adjust)(NamingValues&);
        const char* file;
    } cases[] = {
        {"mix naming", "{n} {title} ({item})", [](NamingValues&) {}, "01 Song (WAV 24-bit).wav"},
        {"no number", "{n} {title} ({item})", [](NamingValues& v) { v.n = ""; }, "Song (WAV 24-bit).wav"},
        {"stem naming", "{n} {title} - {stem} ({item})",
         [](NamingValues& v) {
             v.stem = "Drums";
             v.item = "Stem";
         },
         "01 Song - Drums (Stem).wav"},
        {"empty stem", "{n} {title} - {stem} ({item})", [](NamingValues& v) { v.item = "Stem"; },
         "01 Song - (Stem).wav"},
        {"mp3 has no bits", "{title} ({bits})",
         [](NamingValues& v) {
             v.format = FileFormat::mp3;
             v.bits.reset();
         },
         "Song.mp3"},
        {"parentheses around a space go", "{title} ({bits} {kbps})",
         [](NamingValues& v) {
             v.format = FileFormat::mp3;
             v.bits.reset();
         },
         "Song.mp3"},
        {"kbps whatever the format", "{title} {kbps}", [](NamingValues& v) { v.kbps = 320; }, "Song 320k.wav"},
        {"44.1k", "{title} {sr}", [](NamingValues& v) { v.sample_rate = 44100; }, "Song 44.1k.wav"},
        {"48k", "{title} {sr}", [](NamingValues&) {}, "Song 48k.wav"},
        {"96k", "{title} {sr}", [](NamingValues& v) { v.sample_rate = 96000; }, "Song 96k.wav"},
        {"176.4k", "{title} {sr}", [](NamingValues& v) { v.sample_rate = 176400; }, "Song 176.4k.wav"},
        {"float bits", "{title} {bits}", [](NamingValues& v) { v.bits = 32; }, "Song 32f.wav"},
        {"16 bits", "{title} {bits}", [](NamingValues& v) { v.bits = 16; }, "Song 16bit.wav"},
        {"revision and date", "{rev}-{date}", [](NamingValues&) {}, "r3-2026-12-14.wav"},
        {"project client format", "{project} for {client} {format}",
         [](NamingValues& v) { v.format = FileFormat::aiff; }, "Night Drive for Nova AIFF.aif"},
        {"flac extension", "{title}", [](NamingValues& v) { v.format = FileFormat::flac; }, "Song.flac"},
        {"forbidden characters", "{title}", [](NamingValues& v) { v.title = "A: B/C"; }, "A- B-C.wav"},
        {"nothing left", "{n} - _ {stem}", [](NamingValues&) {}, "01.wav"},
        {"only separators", "- _ {stem} -", [](NamingValues&) {}, "Untitled.wav"},
        {"unknown placeholder stays", "{title} {foo}", [](NamingValues&) {}, "Song {foo}.wav"},
        {"runs of spaces", "{title}    {n}", [](NamingValues&) {}, "Song 01.wav"},
        {"value holding placeholder text", "{title}", [](NamingValues& v) { v.title = "Intro {n}"; }, "Intro {n}.wav"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NamingValues v = values();
        c.adjust(v);
        // A new set for each row, since several rows give the same name and would otherwise be
        // numbered.
        UsedNames used;
        const auto name = make_deliverable_name(c.naming, v, used, "/out/Delivery");
        // A row whose title contains "{n}" expects it back unchanged although n is "01": values
        // are inserted in one pass and not expanded again.
        EXPECT_EQ(name.file_name, c.file);
        EXPECT_EQ(name.path, std::filesystem::path("/out/Delivery") / c.file);
    }
}

TEST(DeliverableNames, OneDeliveryNeverNamesTwoFilesAlike) {
    // Each row: the base names the templates give, in order, and the files made.
    struct Case {
        // Names are compared without regard to case, since some file systems would treat "Mix" and
        // "mix" as one file, but each keeps its own spelling. A number is skipped when its name is
        // taken: after "A 2" and "A", another "A" becomes "A 3". A title that equals a numbered
        // name already given is numbered in turn, so "A 2" becomes "A 2 2".
        const char* name;
        std::vector<std::string> titles;
        std::vector<std::string> files;
    } cases[] = {
        {"three alike", {"A", "A", "A"}, {"A.wav", "A 2.wav", "A 3.wav"}},
        {"case differs", {"Mix", "mix"}, {"Mix.wav", "mix 2.wav"}},
        {"a counted name taken first", {"A 2", "A", "A"}, {"A 2.wav", "A.wav", "A 3.wav"}},
        {"a counted name taken later", {"A", "A", "A 2"}, {"A.wav", "A 2.wav", "A 2 2.wav"}},
        {"several counted names taken", {"A 2", "A 3", "A", "A"}, {"A 2.wav", "A 3.wav", "A.wav", "A 4.wav"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Shared by all titles of the row, because each name depends on those given before it. The
        // order of the titles therefore matters.
        UsedNames used;
        std::vector<std::string> files;
        for (const auto& title : c.titles) {
            NamingValues v = values();
            v.title = title;
            files.push_back(make_deliverable_name("{title}", v, used, "/out").file_name);
        }
        EXPECT_EQ(files, c.files);
    }
}

}  // namespace
}  // namespace tolvane
