/*
 * Turns a naming template and one file's values into a file name that is unique within a delivery.
 * make_deliverable_name calls expand_naming for the text, then counts that text in the caller's
 * UsedNames map until it reaches a name not made before. The map is the state shared between
 * files, so one map has to serve the whole delivery.
 */
#include "core/deliver/deliverable_names.h"

#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/text.h"
#include "core/model/file_names.h"

namespace tolvane {

namespace {

// A depth of 24 gives "24bit" and 32 gives "32f". No depth gives empty text, and expand_naming
// tidies away the brackets this may leave.
std::string bits_label(const std::optional<std::uint32_t>& bits) {
    if (!bits) return "";
    return *bits == 32 ? "32f" : fmt::format("{}bit", *bits);
}

// Registers `name`; answers the count it now has.
std::uint32_t register_name(UsedNames& used, const std::string& name) { return ++used[unicode_lower(name)]; }

}  // namespace

std::string sample_rate_label(std::uint32_t sample_rate) {
    // 48000 divides evenly and gives "48k"; 44100 gives "44.1k". One decimal is kept, so 11025
    // reads "11.0k".
    if (sample_rate % 1000 == 0) return fmt::format("{}k", sample_rate / 1000);
    return fmt::format("{:.1f}k", sample_rate / 1000.0);
}

std::string expand_naming(std::string_view naming, const NamingValues& values) {
    const std::vector<std::pair<std::string_view, std::string>> placeholders = {
        {"{project}", values.project},
        {"{client}", values.client},
        {"{title}", values.title},
        {"{n}", values.n},
        {"{item}", values.item},
        {"{stem}", values.stem},
        {"{format}", std::string(format_display_name(values.format))},
        {"{sr}", sample_rate_label(values.sample_rate)},
        {"{bits}", bits_label(values.bits)},
        {"{kbps}", values.kbps ? fmt::format("{}k", *values.kbps) : std::string()},
        {"{date}", values.date},
        {"{rev}", fmt::format("r{}", values.revision)},
    };
    // One pass over the template, so a value holding placeholder text stays
    // as it is.
    std::string text;
    for (std::size_t i = 0; i < naming.size();) {
        bool replaced = false;
        if (naming[i] == '{') {
            for (const auto& [key, value] : placeholders) {
                if (naming.substr(i, key.size()) == key) {
                    text += value;
                    i += key.size();
                    replaced = true;
                    break;
                }
            }
        }
        // A brace that starts no known key is copied like any other character, so an unknown
        // placeholder stays in the text here.
        if (!replaced) text += naming[i++];
    }
    // "{title} ({bits})" without a depth gives "Song ()", then "Song ", and the trim below leaves
    // "Song". Brackets go before the spaces because removing them can bring two spaces together.
    replace_all(text, "()", "");
    replace_all(text, "( )", "");
    while (text.find("  ") != std::string::npos) replace_all(text, "  ", " ");
    const auto keep = [](char c) { return c != ' ' && c != '-' && c != '_'; };
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && !keep(text[begin])) ++begin;
    while (end > begin && !keep(text[end - 1])) --end;
    return sanitize_file_name(std::string_view(text).substr(begin, end - begin));
}

DeliverableName make_deliverable_name(std::string_view naming, const NamingValues& values, UsedNames& used,
                                      const std::filesystem::path& folder) {
    const std::string name = expand_naming(naming, values);
    std::string base = name;
    std::uint32_t count = register_name(used, name);
    // A counted name is registered as well, and the counter goes on until
    // the name is one this delivery has not made.
    while (count >= 2) {
        base = fmt::format("{} {}", name, count);
        // If "Song" comes up a second time while "song 2" is already taken, "Song 2" registers as
        // 2, the count of "Song" rises to 3 and "Song 3" is tried.
        if (register_name(used, base) == 1) break;
        count = register_name(used, name);
    }
    DeliverableName result;
    result.file_name = fmt::format("{}.{}", base, format_extension(values.format));
    result.path = folder / result.file_name;
    return result;
}

}  // namespace tolvane
