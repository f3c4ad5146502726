// The delivery sheets, byte for byte, and the texts derived from one file.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/deliver/delivery_sheets.h"

namespace tolvane {
namespace {

// Builds a result with fixed measurements and no checks; tests that need failures set checks and
// ok themselves. The values have two decimals so that the text sheet's rounding (-14.04 to -14.0,
// -1.26 to -1.3) can be told from the CSV, which keeps them.
FileResult file(std::string name, std::string format, std::uint32_t rate, std::optional<std::uint32_t> bits,
                std::optional<std::uint32_t> kbps, double seconds) {
    FileResult f;
    f.name = std::move(name);
    // Uses f.name, because the parameter was moved from on the line above.
    f.path = "/d/" + f.name;
    f.item = "Item";
    f.title = "Song";
    f.source = "/b/Song.wav";
    f.format = std::move(format);
    f.sample_rate = rate;
    f.bits = bits;
    f.kbps = kbps;
    f.channels = 2;
    f.seconds = seconds;
    f.after = Measured{-14.04, 5.3, -1.26, -1.5};
    return f;
}

TEST(SheetTexts, FormatLengthAndChecks) {
    // A bitrate gives the "320k" form and a bit depth the "24/48k" form, with 32 bits marked as
    // float. With neither, only the format name remains and the rate is left out.
    EXPECT_EQ(format_text(file("a", "MP3", 44100, std::nullopt, 320, 1)), "MP3 320k 44.1k");
    EXPECT_EQ(format_text(file("a", "WAV", 48000, 24, std::nullopt, 1)), "WAV 24/48k");
    EXPECT_EQ(format_text(file("a", "WAV", 96000, 32, std::nullopt, 1)), "WAV 32f/96k");
    EXPECT_EQ(format_text(file("a", "FLAC", 88200, 16, std::nullopt, 1)), "FLAC 16/88.2k");
    EXPECT_EQ(format_text(file("a", "AIFF", 48000, std::nullopt, std::nullopt, 1)), "AIFF");

    // Seconds are rounded before they are split, so 59.5 becomes 60 and then "1:00", not "0:60".
    // Minutes run past 59 without an hours part, and negative or NaN lengths read as zero.
    struct Length {
        double seconds;
        const char* text;
    } lengths[] = {
        {59.5, "1:00"}, {59.49, "0:59"}, {3599.4, "59:59"}, {4500, "75:00"},
        {187, "3:07"},  {-3, "0:00"},    {0.5, "0:01"},     {std::numeric_limits<double>::quiet_NaN(), "0:00"}};
    for (const auto& l : lengths) EXPECT_EQ(length_text(l.seconds), l.text) << l.seconds;

    FileResult f = file("a", "WAV", 48000, 24, std::nullopt, 1);
    // No checks at all is shown as "-", which keeps it apart from "OK", where checks ran and
    // passed.
    EXPECT_EQ(checks_text(f), "-");
    f.checks = {{"Loudness", true, "-14.0 LUFS (target -14.0 \u00b11)"}, {"True peak", true, "x"}};
    EXPECT_EQ(checks_text(f), "OK");
    EXPECT_EQ(failed_checks_text(f), "");
    // Failed checks alone are listed, in their order and joined by "; ". The passing true peak
    // check between them must not appear.
    f.checks = {{"Loudness", false, "-20.0 LUFS (target -14.0 \u00b11)"},
                {"True peak", true, "x"},
                {"Clipping", false, "samples reach 0 dBFS"}};
    f.ok = false;
    EXPECT_EQ(checks_text(f), "Loudness: -20.0 LUFS (target -14.0 \u00b11); Clipping: samples reach 0 dBFS");

    // Numbers are written without an exponent and without a needless ".0", so that 1e-7 becomes
    // "0.0000001". Infinity has no CSV form here and becomes "0".
    struct Number {
        double value;
        const char* text;
    } numbers[] = {{-14.0, "-14"},
                   {0.1, "0.1"},
                   {-23.45, "-23.45"},
                   {1e-7, "0.0000001"},
                   {1e17, "100000000000000000"},
                   {2.5, "2.5"},
                   {std::numeric_limits<double>::infinity(), "0"}};
    for (const auto& n : numbers) EXPECT_EQ(csv_number(n.value), n.text) << n.value;
}

TEST(SheetText, ColumnsPadToTheLongestName) {
    FileResult wav = file("01 Song (WAV).wav", "WAV", 48000, 24, std::nullopt, 187.2);
    wav.checks = {{"True peak", true, "-1.3 dBTP (ceiling -1.0)"}};
    FileResult mp3 = file("01 Song (MP3 320) \u00e9t\u00e9 version.mp3", "MP3", 44100, std::nullopt, 320, 59.5);
    // Missing loudness prints as "silent" and a missing peak as "-", while a range of 0.0 is a
    // real value and prints as a number.
    mp3.after = Measured{std::nullopt, 0.0, std::nullopt, std::nullopt};
    mp3.checks = {{"Loudness", false, "silent"}, {"Length", false, "empty"}};
    mp3.ok = false;
    const std::string text =
        delivery_sheet_text(SheetHeading{"Night Drive", "Nova", "Streaming", 2, "2026-03-14"}, {wav, mp3});
    // The second name is 33 characters (35 bytes).
    EXPECT_EQ(text,
              "Night Drive for Nova\n"
              "Streaming \u00b7 revision 2 \u00b7 2026-03-14\n"
              "\n"
              "File                               Format           Length    LUFS    LRA    dBTP  Checks\n"
              "01 Song (WAV).wav                  WAV 24/48k         3:07   -14.0    5.3    -1.3  OK\n"
              "01 Song (MP3 320) \u00e9t\u00e9 version.mp3  MP3 320k 44.1k     1:00  silent    0.0       -  "
              "Loudness: silent; Length: empty\n"
              "\n"
              "Loudness to ITU-R BS.1770-4 / EBU R128. Made with Tolvane.\n");
}

TEST(SheetText, ShortNamesKeepTenCharactersAndAnEmptyClient) {
    // "a.wav" has five characters, but the column stays at 10 + 2 = 12. An empty client leaves "P
    // for " with its trailing space, which is part of the expected bytes.
    const std::string text = delivery_sheet_text(SheetHeading{"P", "", "Stems", 1, "2026-01-02"},
                                                 {file("a.wav", "WAV", 44100, 16, std::nullopt, 3)});
    EXPECT_EQ(text,
              "P for \n"
              "Stems \u00b7 revision 1 \u00b7 2026-01-02\n"
              "\n"
              "File        Format           Length    LUFS    LRA    dBTP  Checks\n"
              "a.wav       WAV 16/44.1k       0:03   -14.0    5.3    -1.3  -\n"
              "\n"
              "Loudness to ITU-R BS.1770-4 / EBU R128. Made with Tolvane.\n");
}

TEST(SheetCsv, QuotedFieldsNumbersAndEmptyValues) {
    FileResult wav = file("01 Song.wav", "WAV", 48000, 24, std::nullopt, 187.25);
    // Holds both a quote and a comma: the quotes must be doubled and the comma must stay inside
    // the quoted field.
    wav.title = "Say \"hi\", then go";
    wav.gain_db = -3.0;
    wav.checks = {{"True peak", true, "x"}};
    FileResult mp3 = file("01 Song.mp3", "MP3", 44100, std::nullopt, 320, 0);
    mp3.after = Measured{std::nullopt, 0.0, std::nullopt, std::nullopt};
    mp3.checks = {{"Loudness", false, "silent"}, {"Clipping", false, "samples reach 0 dBFS"}};
    mp3.ok = false;
    // File, item, title and problems are quoted even when empty; the other columns are bare.
    // Absent values leave an empty field, so the silent file has ",,0,," around its range of 0.
    // Seconds keep their fraction here, 187.25, unlike the m:ss text of the other sheet.
    EXPECT_EQ(
        delivery_sheet_csv({wav, mp3}),
        "file,item,title,format,sample_rate,bits,kbps,channels,seconds,lufs,lra,true_peak_dbtp,gain_db,ok,problems\n"
        "\"01 Song.wav\",\"Item\",\"Say \"\"hi\"\", then go\",WAV,48000,24,,2,187.25,-14.04,5.3,-1.26,-3,true,\"\"\n"
        "\"01 Song.mp3\",\"Item\",\"Song\",MP3,44100,,320,2,0,,0,,0,false,"
        "\"Loudness: silent; Clipping: samples reach 0 dBFS\"\n");
}

}  // namespace
}  // namespace tolvane
