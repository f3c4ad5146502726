/*
 * Checks the key and value store for settings and the rule for reading a setting as a switch.
 * Values are written with `put_setting` and read back singly or all together, while plain SQL
 * plants values that it would not write. The plain reads throw on such values, but the switch
 * reader falls back to on.
 */
#include "core/index/settings.h"

#include <gtest/gtest.h>

#include "base/error.h"
#include "tests/fixtures/temp_dir.h"

using namespace tolvane;
using tolvane::testing::TempDir;

namespace {

class SettingsStore : public ::testing::Test {
protected:
    TempDir dir_{"settings"};
    Database db_ = open_index_db(dir_ / "index.sqlite");
};

}  // namespace

TEST_F(SettingsStore, MissingKeyIsNoneAndEmptyValueIsEmptyText) {
    EXPECT_EQ(get_setting(db_, "theme"), std::nullopt);
    // A stored empty text must stay distinct from a missing key, so callers can tell "cleared"
    // from "never set".
    put_setting(db_, "protools.address", "");
    EXPECT_EQ(get_setting(db_, "protools.address"), std::string());
}

TEST_F(SettingsStore, SecondPutReplacesTheValueInOneRow) {
    put_setting(db_, kSettingTheme, "dark");
    put_setting(db_, kSettingTheme, "light");
    EXPECT_EQ(get_setting(db_, kSettingTheme), "light");
    auto count = db_.prepare("SELECT count(*) FROM settings");
    ASSERT_TRUE(count.step());
    EXPECT_EQ(count.column_int64(0), 1);
}

// Byte order puts "Zebra" before "a", as capitals have smaller codes, and "été" last, as its first
// byte is above all ASCII.
TEST_F(SettingsStore, ReadAllIsEmptyThenSortedByBytes) {
    EXPECT_TRUE(read_all_settings(db_).empty());
    // Each key is its own value, so a mixed-up pair shows in the loop below.
    for (const char* key : {"theme", "\xc3\xa9t\xc3\xa9", "Zebra", "assistant.mode", "a"}) put_setting(db_, key, key);
    std::vector<std::string> keys;
    for (const auto& [key, value] : read_all_settings(db_)) {
        EXPECT_EQ(key, value);
        keys.push_back(key);
    }
    const std::vector<std::string> expected = {"Zebra", "a", "assistant.mode", "theme", "\xc3\xa9t\xc3\xa9"};
    EXPECT_EQ(keys, expected);
}

TEST_F(SettingsStore, ANonTextValueFailsTheReads) {
    // X'41' is a blob, even though its byte is the letter A. One such row also fails the read of
    // all settings.
    db_.exec("INSERT INTO settings(key, value) VALUES ('n', X'41')");
    EXPECT_THROW(get_setting(db_, "n"), Error);
    EXPECT_THROW(read_all_settings(db_), Error);
}

// No trimming and no case folding: "False", "false " and "0" all leave the switch on.
TEST(SettingSwitch, OnlyTheExactWordFalseTurnsItOff) {
    struct Case {
        std::optional<std::string> value;
        bool on;
    };
    const Case cases[] = {
        {std::nullopt, true}, {"false", false}, {"False", true},  {"FALSE", true}, {"0", true},
        {"", true},           {" false", true}, {"false ", true}, {"true", true},  {"off", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(setting_switch_on(c.value), c.on) << (c.value ? "\"" + *c.value + "\"" : "none");
    }
}

// The same rule, applied to what is stored, including a missing row.
TEST_F(SettingsStore, TheSwitchReaderIsOnUnlessTheStoredTextIsFalse) {
    struct Case {
        const char* row;  // the value stored as SQL, or none for no row
        bool on;
    };
    const Case cases[] = {
        {nullptr, true}, {"'false'", false}, {"'true'", true}, {"'False'", true},
        {"''", true},    {"'0'", true},      {"X'41'", true},  // a value that cannot be read
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row ? c.row : "no row");
        // Leaves at most one row per case, so no earlier value can answer.
        db_.exec("DELETE FROM settings");
        if (c.row) db_.exec(std::string("INSERT INTO settings(key, value) VALUES ('backup.auto', ") + c.row + ")");
        EXPECT_EQ(setting_switch_on(db_, kSettingBackupAuto), c.on);
    }
}
