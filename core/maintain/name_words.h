#pragma once
// The words of a file or folder name, as the inbox suggestions and the
// bounce finder compare them.

#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

// The name split into lower-cased words: runs of letters and digits, split
// again where a lower-case letter meets an upper-case one and where letters
// meet digits ("MixV2final" → mix, v, 2, final); everything else separates.
std::vector<std::string> name_word_runs(std::string_view name);

// name_word_runs less the file-name stop words ("the", "mix", "final",
// "stem", "wav", ...) and every single ASCII letter; a single digit stays.
// "Kick_stem 03 (Final Mix)" → kick, 03.
std::vector<std::string> name_words(std::string_view name);

}  // namespace tolvane
