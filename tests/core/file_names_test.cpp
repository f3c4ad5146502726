/*
 * Checks how user text becomes a usable file name, with one table of inputs and the exact names
 * expected. The groups cover replaced characters, trimmed ends, reserved device names and
 * ill-formed UTF-8.
 */
#include <gtest/gtest.h>

#include "core/model/file_names.h"

using tolvane::sanitize_file_name;

TEST(SanitizeFileName, CleansUserText) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Some rows fix the order of the steps. "./.." first becomes ".-.." and then loses its last
    // dots, leaving ".-". "CON." is trimmed before it is compared with the reserved names, so it
    // ends as "CON_".
    const Case cases[] = {
        // forbidden characters and controls
        {"AC/DC: Live?", "AC-DC- Live-"},
        {"a\"b*c<d>e\\f|g", "a-b-c-d-e-f-g"},
        {"Verse\tChorus\nBridge", "Verse Chorus Bridge"},
        {"\tIntro\r\n", "Intro"},
        {"x\x7fy\u0085z\u009fw", "x y z w"},
        {"#1 Mix. Final", "#1 Mix. Final"},
        // white space and dots at the end
        {"", "Untitled"},
        {"   ", "Untitled"},
        {"...", "Untitled"},
        {"\x01\x02\x1f", "Untitled"},
        {"Demo...", "Demo"},
        {"Demo. .", "Demo"},
        {"Mix .\u00a0. ", "Mix"},
        {"Take 1 . ", "Take 1"},
        {"\u00a0Song\u3000", "Song"},
        {"Ünïcødé ソング", "Ünïcødé ソング"},
        // reserved device names
        {"nul", "nul_"},
        {"com1", "com1_"},
        {"Con.txt", "Con.txt_"},
        {"Aux.wav", "Aux.wav_"},
        {"PRN .wav", "PRN .wav_"},
        {"LPT9", "LPT9_"},
        {"com1.txt", "com1.txt_"},
        {"COM0", "COM0_"},
        {"lpt\u00b9.wav", "lpt\u00b9.wav_"},
        {"COM\u00b2", "COM\u00b2_"},
        {"LPT10", "LPT10"},
        {"CONSOLE", "CONSOLE"},
        {"Con-1", "Con-1"},
        {".con", ".con"},
        {"CON.", "CON_"},
        // never the folder itself or its parent
        {". .", "Untitled"},
        {".. .", "Untitled"},
        {"./..", ".-"},
        // ill-formed UTF-8 stays a valid name
        {"bad\xff", "bad\xEF\xBF\xBD"},
    };
    // The input is printed in quotes, so that blanks at its ends show when a row fails.
    for (const auto& c : cases) EXPECT_EQ(sanitize_file_name(c.in), c.out) << '"' << c.in << '"';
}
