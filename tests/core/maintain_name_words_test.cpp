// Words of file and folder names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/maintain/name_words.h"

namespace tolvane {
namespace {

using Words = std::vector<std::string>;

// Runs split where lower case meets upper case and where letters meet digits: "MixV2final" gives
// mix, v, 2, final. The words then lose stop words and single letters, which leaves 2. Single
// digits stay, so "a b 7 Stems.wav" keeps its 7.
TEST(NameWords, SplitsLowerCasesAndDropsStopWords) {
    struct Case {
        const char* name;
        // All pieces in lower case, before any is dropped.
        Words runs;
        Words words;
    } cases[] = {
        {"Kick_stem 03 (Final Mix)", {"kick", "stem", "03", "final", "mix"}, {"kick", "03"}},
        {"MixV2final", {"mix", "v", "2", "final"}, {"2"}},
        {"NightDrive_v3 FINAL (alt).wav", {"night", "drive", "v", "3", "final", "alt", "wav"}, {"night", "drive", "3"}},
        {"S02E05", {"s", "02", "e", "05"}, {"02", "05"}},
        {"Ünïcode ÉTUDE", {"ünïcode", "étude"}, {"ünïcode", "étude"}},
        {"über-Straße", {"über", "straße"}, {"über", "straße"}},
        {"a b 7 Stems.wav", {"a", "b", "7", "stems", "wav"}, {"7"}},
        // Letters meet a digit inside "mp3", so the stop word never matches.
        {"Take.mp3", {"take", "mp", "3"}, {"mp", "3"}},
        {"x", {"x"}, {}},
        {"", {}, {}},
        {"---", {}, {}},
    };
    // The name is traced because one case checks two functions.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(name_word_runs(c.name), c.runs);
        EXPECT_EQ(name_words(c.name), c.words);
    }
}

}  // namespace
}  // namespace tolvane
