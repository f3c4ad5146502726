// The user's delivery specs: strict reading of specs and sources, the file's
// layout, and saving and deleting specs without ever overwriting a file the
// program cannot read.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "base/error.h"
#include "base/json.h"
#include "core/deliver/builtin_specs.h"
#include "core/deliver/spec_decoding.h"
#include "core/deliver/user_specs.h"
#include "tests/fixtures/failure_text.h"
#include "tests/fixtures/temp_dir.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using testing::failure_text;
using testing::TempDir;

// The smallest item that reads: label and format are required, and the rest falls back to
// defaults.
constexpr const char* kGoodItem = R"({"label":"WAV","format":"wav"})";

// The id and the items are pasted in as they are, so the id must not need JSON escaping and items
// must be a complete JSON value.
std::string spec_text(const std::string& id, const std::string& items = std::string("[") + kGoodItem + "]") {
    return R"({"id":")" + id + R"(","name":"Spec )" + id + R"(","items":)" + items + "}";
}

// Whether one item (or one spec, for keys of the spec) reads, in a file of
// three specs of which the other two are fine: one bad element empties the
// whole user list.
TEST(SpecFile, OneInvalidElementEmptiesTheList) {
    // Some pairs mark the limits. An enum reads as its exact lower-case name or as an object with
    // that one key and null. sampleRate must be an integer below 2^32, while channels takes
    // 4294967296. Null stands for "not set" in sampleRate but is refused for tolerance,
    // description and naming, which use their defaults only when the key is absent. A repeated key
    // is an error, an unknown one is ignored.
    struct Case {
        const char* what;
        std::string element;
        bool valid;
    } cases[] = {
        {"plain item", spec_text("b"), true},
        {"item without label", spec_text("b", R"([{"format":"wav"}])"), false},
        {"appliesTo stem", spec_text("b", R"([{"label":"x","format":"wav","appliesTo":"stem"}])"), false},
        {"unknown format", spec_text("b", R"([{"label":"x","format":"ogg"}])"), false},
        {"upper-case format", spec_text("b", R"([{"label":"x","format":"WAV"}])"), false},
        {"appliesTo as unit object", spec_text("b", R"([{"label":"x","format":"wav","appliesTo":{"all":null}}])"),
         true},
        {"unit object with a value", spec_text("b", R"([{"label":"x","format":"wav","appliesTo":{"all":1}}])"), false},
        {"object of two members",
         spec_text("b", R"([{"label":"x","format":"wav","appliesTo":{"all":null,"mix":null}}])"), false},
        {"sampleRate 44100.0", spec_text("b", R"([{"label":"x","format":"wav","sampleRate":44100.0}])"), false},
        {"sampleRate -1", spec_text("b", R"([{"label":"x","format":"wav","sampleRate":-1}])"), false},
        {"sampleRate too large", spec_text("b", R"([{"label":"x","format":"wav","sampleRate":4294967296}])"), false},
        {"sampleRate null", spec_text("b", R"([{"label":"x","format":"wav","sampleRate":null}])"), true},
        {"channels above 32 bits", spec_text("b", R"([{"label":"x","format":"wav","channels":4294967296}])"), true},
        {"target as integer", spec_text("b", R"([{"label":"x","format":"wav","loudness":{"target":-14}}])"), true},
        {"tolerance null", spec_text("b", R"([{"label":"x","format":"wav","loudness":{"tolerance":null}}])"), false},
        {"normalize as text", spec_text("b", R"([{"label":"x","format":"wav","loudness":{"normalize":"yes"}}])"),
         false},
        {"description null", R"({"id":"b","name":"B","description":null,"items":[]})", false},
        {"naming null", R"({"id":"b","name":"B","naming":null,"items":[]})", false},
        {"items not an array", R"({"id":"b","name":"B","items":{}})", false},
        {"no items key", R"({"id":"b","name":"B"})", false},
        {"empty items", R"({"id":"b","name":"B","items":[]})", true},
        {"zip as number", R"({"id":"b","name":"B","items":[],"zip":1})", false},
        {"key given twice", R"({"id":"b","name":"B","name":"C","items":[]})", false},
        {"unknown keys of any value", R"({"id":"b","name":"B","items":[],"colour":{"x":[1,null]}})", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir("specs");
        // The tested element sits between two good ones, so a reader that stopped at the error
        // would return one spec and a reader that skipped it would return two. Both differ from
        // the expected 0.
        dir.write_file("deliver-specs.json", "[" + spec_text("a") + ",\n" + c.element + ",\n" + spec_text("c") + "]");
        const auto specs = read_user_specs(dir.path());
        EXPECT_EQ(specs.size(), c.valid ? 3u : 0u);
        // The eight built-in specs are listed whatever the file holds: 8 + 3 when it reads, 8 when
        // it doesn't.
        EXPECT_EQ(all_specs(dir.path()).size(), c.valid ? 11u : 8u);
    }
}

TEST(SpecFile, WholeFileShape) {
    // Whitespace around the array is fine, but anything else outside it, even a byte-order mark,
    // makes the whole file count as having no specs.
    struct Case {
        const char* what;
        std::string text;
        std::size_t specs;
    } cases[] = {
        {"empty array", "[]", 0},
        {"spaces and line breaks around", " \r\n\t[" + spec_text("a") + "]\n\n ", 1},
        {"byte-order mark", "\xEF\xBB\xBF[" + spec_text("a") + "]", 0},
        {"stray text after", "[" + spec_text("a") + "] x", 0},
        {"two arrays", "[][]", 0},
        {"an object, not an array", spec_text("a"), 0},
        {"empty file", "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir("specs");
        dir.write_file("deliver-specs.json", c.text);
        EXPECT_EQ(read_user_specs(dir.path()).size(), c.specs);
    }
    // A missing file reads like an empty list and raises no error, so the full list is then just
    // the built-in specs in their own order.
    TempDir none("specs");
    EXPECT_TRUE(read_user_specs(none.path()).empty());
    EXPECT_EQ(all_specs(none.path()), builtin_specs());
}

TEST(SpecFile, DefaultsAndTheWrittenLayout) {
    TempDir dir("specs");
    // Leaves out most keys to bring out the defaults, gives the format in its object form and the
    // target as an integer, and sets builtin to true.
    dir.write_file("deliver-specs.json",
                   R"([{"id":"mine","name":"Mine","items":[{"label":"Loud \"one\"","format":{"flac":null},)"
                   R"("loudness":{"target":-14,"normalize":true}}],"builtin":true}])");
    const auto specs = read_user_specs(dir.path());
    ASSERT_EQ(specs.size(), 1u);
    EXPECT_EQ(specs[0].description, "");
    EXPECT_EQ(specs[0].naming, "{n} {title} ({item})");
    EXPECT_EQ(specs[0].stem_naming, "{n} {title} - {stem} ({item})");
    EXPECT_EQ(specs[0].items[0].applies_to, AppliesTo::mix);
    EXPECT_EQ(specs[0].items[0].format, FileFormat::flac);
    EXPECT_EQ(specs[0].items[0].loudness->target, -14.0);
    EXPECT_EQ(specs[0].items[0].loudness->tolerance, 1.0);
    EXPECT_EQ(specs[0].items[0].loudness->ceiling, -1.0);
    // Reading takes the flag from the file as it is. It is save_user_spec that clears it, as the
    // SaveSpec tests show.
    EXPECT_TRUE(specs[0].builtin);

    Spec written = specs[0];
    written.name = "Mine \u00e9";
    write_user_specs(dir.path(), {written});
    EXPECT_EQ(TempDir::read_file(dir / "deliver-specs.json"),
              "[\n"
              "  {\n"
              "    \"id\": \"mine\",\n"
              "    \"name\": \"Mine \u00e9\",\n"
              "    \"description\": \"\",\n"
              "    \"items\": [\n"
              "      {\n"
              "        \"label\": \"Loud \\\"one\\\"\",\n"
              "        \"appliesTo\": \"mix\",\n"
              "        \"format\": \"flac\",\n"
              "        \"sampleRate\": null,\n"
              "        \"bits\": null,\n"
              "        \"kbps\": null,\n"
              "        \"channels\": null,\n"
              "        \"loudness\": {\n"
              "          \"target\": -14.0,\n"
              "          \"tolerance\": 1.0,\n"
              "          \"ceiling\": -1.0,\n"
              "          \"normalize\": true\n"
              "        }\n"
              "      }\n"
              "    ],\n"
              "    \"naming\": \"{n} {title} ({item})\",\n"
              "    \"stemNaming\": \"{n} {title} - {stem} ({item})\",\n"
              "    \"zip\": false,\n"
              "    \"builtin\": true\n"
              "  }\n"
              "]");
    // Reading the written file must give an equal spec, so no field may be lost or changed on the
    // way through the file.
    EXPECT_EQ(read_user_specs(dir.path()), std::vector<Spec>{written});
    write_user_specs(dir.path(), {});
    EXPECT_EQ(TempDir::read_file(dir / "deliver-specs.json"), "[]");
}

TEST(SpecFile, AHandEditedBuiltinIdIsListedAfterTheBuiltin) {
    TempDir dir("specs");
    // The id "cd" also belongs to a built-in spec. Saving would give such a spec a new id, so this
    // state can be reached only by writing the file directly.
    dir.write_file("deliver-specs.json", "[" + spec_text("cd") + "]");
    const auto specs = all_specs(dir.path());
    // Eight built-in specs plus the one from the file. Neither replaces the other: the built-in
    // one stays at index 1 and the user's comes last, at index 8.
    ASSERT_EQ(specs.size(), 9u);
    EXPECT_EQ(specs[1].id, "cd");
    EXPECT_TRUE(specs[1].builtin);
    EXPECT_EQ(specs[8].id, "cd");
    EXPECT_EQ(specs[8].name, "Spec cd");
}

TEST(SpecArguments, SourcesAndTheirMessages) {
    // The second source uses the object form of kind, an explicit null stem and an unknown key,
    // and all three are accepted. The first leaves out number, which then becomes an empty string.
    const auto sources = sources_from_json(Json::parse(
        R"([{"path":"/b/Song.wav","kind":"mix","title":"Song"},)"
        R"({"path":"/b/Bass.wav","kind":{"stem":null},"title":"Song","number":"02","stem":null,"other":1}])"));
    ASSERT_EQ(sources.size(), 2u);
    EXPECT_EQ(sources[0].number, "");
    EXPECT_EQ(sources[0].stem, std::nullopt);
    EXPECT_EQ(sources[1].kind, SourceKind::stem);
    EXPECT_EQ(sources[1].number, "02");

    // A number may be absent but not null, so the first case fails where the source above without
    // the key passed. The messages name the bad value and, for kind, the accepted names.
    struct Case {
        const char* json;
        const char* starts;
    } cases[] = {
        {R"([{"path":"/a","kind":"mix","title":"T","number":null}])", "invalid type: null, expected a string"},
        {R"([{"path":"/a","kind":"stems","title":"T"}])", "unknown variant `stems`, expected one of `mix`, `stem`"},
        {R"([{"path":"/a","title":"T"}])", "missing field `kind`"},
        {R"({"path":"/a","kind":"mix","title":"T"})", "invalid type: map, expected a sequence"},
        {R"([{"path":"/a","kind":3,"title":"T"}])", "invalid type: integer `3`, expected one of `mix`, `stem`"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        // rfind with position 0 can match only at the start, so this is a prefix test and the
        // message may go on after it. The second call, which puts the full text in the report,
        // runs only when the check fails.
        EXPECT_EQ(failure_text([&] { sources_from_json(Json::parse(c.json)); }).rfind(c.starts, 0), 0u)
            << failure_text([&] { sources_from_json(Json::parse(c.json)); });
    }
}

// GoogleTest makes a new fixture object for every test, so each one starts with its own folder and
// no specs file in it.
class SaveSpec : public ::testing::Test {
protected:
    TempDir dir{"save-spec"};

    static Spec spec(std::string id, std::string name = "Mine") {
        // Starts from the built-in helper to get its remaining fields, then clears the flag and
        // adds one item, since a spec without items is refused on saving.
        Spec s = make_builtin_spec(std::move(id), std::move(name), "", {}, false);
        s.builtin = false;
        Item item;
        item.label = "WAV";
        s.items.push_back(item);
        return s;
    }
    // Reads the ids back from disk in file order. A file that can't be read also gives an empty
    // list, so tests that expect a refusal compare the file's bytes as well.
    std::vector<std::string> stored_ids() const {
        std::vector<std::string> ids;
        for (const auto& s : read_user_specs(dir.path())) ids.push_back(s.id);
        return ids;
    }
    static bool is_custom_id(const std::string& id) {
        // "custom-" is 7 characters and is followed by 32 lower-case hex digits, 39 in all.
        if (id.size() != 39 || id.rfind("custom-", 0) != 0) return false;
        return id.find_first_not_of("0123456789abcdef", 7) == std::string::npos;
    }
};

TEST_F(SaveSpec, IdsAreKeptReplacedOrMadeNew) {
    const Spec fresh = save_user_spec(dir.path(), spec(""));
    EXPECT_TRUE(is_custom_id(fresh.id)) << fresh.id;
    EXPECT_FALSE(fresh.builtin);

    // Saving a built-in spec doesn't change it: the user gets a copy with a new id, the flag
    // cleared and the name kept.
    Spec cd = builtin_specs()[1];
    const Spec copy = save_user_spec(dir.path(), cd);
    EXPECT_TRUE(is_custom_id(copy.id)) << copy.id;
    EXPECT_FALSE(copy.builtin);
    EXPECT_EQ(copy.name, "CD master");

    // The flag is already false here and the id is still replaced, while "my-own" below is kept.
    // So it is the id that decides, not the flag.
    const Spec podcast = save_user_spec(dir.path(), spec("podcast"));
    EXPECT_TRUE(is_custom_id(podcast.id));

    const Spec own = save_user_spec(dir.path(), spec("my-own"));
    EXPECT_EQ(own.id, "my-own");
    // New specs are added at the end, so the file keeps the order in which they were first saved.
    EXPECT_EQ(stored_ids(), (std::vector<std::string>{fresh.id, copy.id, podcast.id, "my-own"}));

    // Replaced in place, twice: still one copy at its place.
    Spec renamed = copy;
    // The copy has its custom id by now, so saving it again finds the stored spec and must not
    // make another id.
    renamed.name = "CD again";
    save_user_spec(dir.path(), renamed);
    save_user_spec(dir.path(), renamed);
    const auto stored = read_user_specs(dir.path());
    ASSERT_EQ(stored.size(), 4u);
    EXPECT_EQ(stored[1].name, "CD again");
    // Index 9 is the eight built-in specs plus index 1 in the user's list.
    EXPECT_EQ(all_specs(dir.path())[9].name, "CD again");
}

TEST_F(SaveSpec, RefusalsChangeNothing) {
    EXPECT_EQ(failure_text([&] { save_user_spec(dir.path(), spec("a", "   ")); }), "Give the spec a name");
    // Has two faults at once, a blank name and no items, to fix the order of the checks: the name
    // is reported first.
    Spec blank_and_empty = spec("a", "\t");
    blank_and_empty.items.clear();
    EXPECT_EQ(failure_text([&] { save_user_spec(dir.path(), blank_and_empty); }), "Give the spec a name");
    Spec empty = spec("a");
    empty.items.clear();
    EXPECT_EQ(failure_text([&] { save_user_spec(dir.path(), empty); }), "Add at least one file to make");
    // Refusals come before any write, so not even an empty file has been made by now.
    EXPECT_FALSE(fs::exists(dir / "deliver-specs.json"));
    // A name is stored as sent.
    EXPECT_EQ(save_user_spec(dir.path(), spec("a", "  Padded ")).name, "  Padded ");
}

TEST_F(SaveSpec, DeleteRewritesTheFileEvenWhenNothingMatched) {
    // There is no file yet. Deleting still succeeds and writes an empty list.
    delete_user_spec(dir.path(), "nothing");
    EXPECT_EQ(TempDir::read_file(dir / "deliver-specs.json"), "[]");
    // A file edited by hand can hold the same id twice. Deleting must remove both copies, not just
    // the first, and leave the spec between them.
    dir.write_file("deliver-specs.json",
                   "[" + spec_text("twin") + "," + spec_text("keep") + "," + spec_text("twin") + "]");
    delete_user_spec(dir.path(), "twin");
    EXPECT_EQ(stored_ids(), std::vector<std::string>{"keep"});
    delete_user_spec(dir.path(), "cd");
    EXPECT_EQ(stored_ids(), std::vector<std::string>{"keep"});
}

// The file is the user's own data: when it is there but cannot be read or
// decoded, saving and deleting refuse and leave it as it was.
TEST_F(SaveSpec, AnUnreadableFileIsNeverOverwritten) {
    // Begins with a complete spec and then breaks off. A save that treated the file as an empty
    // list would lose that first spec, which is the loss this test guards against.
    const std::string broken = "[" + spec_text("a") + ", {\"id\": ";
    dir.write_file("deliver-specs.json", broken);
    EXPECT_EQ(failure_text([&] { save_user_spec(dir.path(), spec("")); }),
              "deliver-specs.json can't be read. Fix or remove it, then try again.");
    EXPECT_EQ(failure_text([&] { delete_user_spec(dir.path(), "a"); }),
              "deliver-specs.json can't be read. Fix or remove it, then try again.");
    EXPECT_EQ(TempDir::read_file(dir / "deliver-specs.json"), broken);
    // Listing is more lenient than saving: with the same broken file it still returns the eight
    // built-in specs and doesn't throw.
    EXPECT_EQ(all_specs(dir.path()).size(), 8u);

    // Root can read files whatever their permission bits say, so this part would not fail as
    // expected when run as root.
    if (::geteuid() != 0) {
        // The content is valid this time, so the refusal can come only from failing to open the
        // file.
        dir.write_file("deliver-specs.json", "[" + spec_text("a") + "]");
        fs::permissions(dir / "deliver-specs.json", fs::perms::none);
        EXPECT_EQ(failure_text([&] { delete_user_spec(dir.path(), "a"); }),
                  "deliver-specs.json can't be read. Fix or remove it, then try again.");
        // Reading must be allowed again before stored_ids can show that the spec is still there.
        fs::permissions(dir / "deliver-specs.json", fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_EQ(stored_ids(), std::vector<std::string>{"a"});
    }
    fs::remove(dir / "deliver-specs.json");
    // A folder under the file's name exists but can't be read as a file, so it must be refused and
    // not taken for a missing file. The file has to be removed first, because create_directory
    // can't replace it.
    fs::create_directory(dir / "deliver-specs.json");
    EXPECT_EQ(failure_text([&] { save_user_spec(dir.path(), spec("")); }),
              "deliver-specs.json can't be read. Fix or remove it, then try again.");
}

TEST_F(SaveSpec, AWriteFailureLeavesThePreviousFile) {
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    save_user_spec(dir.path(), spec("kept"));
    const std::string before = TempDir::read_file(dir / "deliver-specs.json");
    // Takes away the right to create or rename entries in the folder, while the specs file keeps
    // its own write permission. Writing straight into that file would therefore still work and
    // make this test fail; the save has to go through a new entry in the folder.
    fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec);
    // The error is caught as text so that the permissions are restored before anything is checked.
    const std::string text = failure_text([&] { save_user_spec(dir.path(), spec("new")); });
    // Without write permission on the folder, the files in it could not be removed afterwards.
    fs::permissions(dir.path(), fs::perms::owner_all);
    EXPECT_NE(text.find("Permission denied"), std::string::npos) << text;
    // Compares the bytes, so a file that was cut short or partly written would be noticed even if
    // the error text was right.
    EXPECT_EQ(TempDir::read_file(dir / "deliver-specs.json"), before);
}

}  // namespace
}  // namespace tolvane
