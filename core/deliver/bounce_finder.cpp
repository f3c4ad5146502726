#include "core/deliver/bounce_finder.h"

#include <algorithm>
#include <array>
#include <set>
#include <string_view>

#include "base/json.h"
#include "base/text.h"
#include "core/files/copy.h"
#include "core/maintain/name_words.h"
#include "core/parse/audio_header.h"

namespace tolvane {

namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 5> kBounceFolderWords = {"bounce", "mix", "render", "print", "export"};
constexpr std::string_view kDeliverWord = "deliver";
constexpr std::array<std::string_view, 6> kUnitBounceFolders = {"Renders", "Bounces",        "Bounced Files",
                                                                "Mixdown", "Rendered Files", "Exports"};
constexpr std::array<std::string_view, 7> kAudioExtensions = {".wav", ".aif", ".aiff", ".flac",
                                                              ".mp3", ".bwf", ".rf64"};
constexpr int kDeepestLevel = 3;
constexpr std::string_view kStemFolderWord = "stem";
constexpr std::array<std::string_view, 2> kStemFileWords = {"stem", "stems"};
constexpr std::array<std::string_view, 7> kLeftOutOfStemNames = {"wav", "aif", "aiff", "flac", "mp3", "stem", "stems"};
constexpr std::string_view kDefaultDeliverables = "Deliverables";
constexpr std::string_view kBounceWord = "bounce";
constexpr std::string_view kDefaultBounces = "Bounces";

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

template <typename List>
bool listed(const List& list, std::string_view word) {
    return std::find(list.begin(), list.end(), word) != list.end();
}

std::string name_text(const fs::path& p) { return to_valid_utf8(p.filename().string()); }

// The direct entries of a folder in listing order; unreadable entries and an
// unreadable folder give nothing.
template <typename F>
void each_entry(const fs::path& folder, F&& visit) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) return;
        visit(*it);
    }
}

// A folder, or a link to one.
bool is_folder(const fs::directory_entry& entry) {
    std::error_code ec;
    return entry.is_directory(ec);
}

bool is_audio_name(const std::string& name) {
    if (name.empty() || name.front() == '.') return false;
    const std::string lower = unicode_lower(name);
    return std::any_of(kAudioExtensions.begin(), kAudioExtensions.end(),
                       [&](std::string_view ext) { return lower.ends_with(ext); });
}

bool all_digits(const std::string& word) {
    return !word.empty() && std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; });
}

struct UnitKeys {
    const BounceUnit* unit;
    std::vector<std::string> words;
    std::string folder_lower;  // the units folder joined with the unit's folder, lower-cased
    std::string number_lower;
};

// The file's own name holds every word of the unit's name.
bool name_matches_unit(const UnitKeys& u, const std::vector<std::string>& file_words) {
    return !u.words.empty() && !file_words.empty() &&
           std::all_of(u.words.begin(), u.words.end(), [&](const std::string& w) { return listed(file_words, w); });
}

// The file lies in the unit's folder, or a file or folder on its way down
// from the project folder is named like the unit. The project folder and
// those above it are left out: they hold every file, so an album named like
// its title track would otherwise take every bounce.
bool place_matches_unit(const UnitKeys& u, const fs::path& inside_project, const std::string& path_lower) {
    if (contains(path_lower, u.folder_lower)) return true;
    if (u.words.empty()) return false;
    for (const fs::path& component : inside_project) {
        if (name_words(name_text(component)) == u.words) return true;
    }
    return false;
}

// The stem's display name from the words of the file name without its
// extension: the extension is never part of it, also where its letters and
// digits split it into words that are not on the list ("mp3" → mp, 3).
std::string stem_name(const std::string& file_name, const UnitKeys& u) {
    const auto dot = file_name.rfind('.');
    const std::string base = dot == std::string::npos ? file_name : file_name.substr(0, dot);
    std::string out;
    for (const auto& w : name_words(base)) {
        if (listed(u.words, w) || listed(kLeftOutOfStemNames, w) || all_digits(w) || w == u.number_lower) continue;
        // The first character upper-cased (it may become several), the rest kept.
        std::size_t first = 1;
        while (first < w.size() && (static_cast<unsigned char>(w[first]) & 0xC0) == 0x80) ++first;
        if (!out.empty()) out += ' ';
        out += unicode_upper(w.substr(0, first)) + w.substr(first);
    }
    return out.empty() ? base : out;
}

fs::path without_trailing_separator(const fs::path& folder) {
    return !folder.has_filename() && folder.has_relative_path() ? folder.parent_path() : folder;
}

class Walk {
public:
    Walk(fs::path project_folder, std::vector<UnitKeys> units, std::map<std::string, std::vector<FoundBounce>>& found)
        : project_folder_(without_trailing_separator(project_folder.lexically_normal())),
          units_(std::move(units)),
          found_(found) {}

    void bounce_folder(const fs::path& folder) {
        std::vector<std::string> between;
        walk(folder, 1, between);
    }

private:
    void walk(const fs::path& folder, int level, std::vector<std::string>& between) {
        each_entry(folder, [&](const fs::directory_entry& entry) {
            std::error_code ec;
            const fs::file_status status = entry.symlink_status(ec);
            if (ec) return;
            if (fs::is_directory(status)) {
                if (level < kDeepestLevel) {
                    between.push_back(unicode_lower(name_text(entry.path())));
                    walk(entry.path(), level + 1, between);
                    between.pop_back();
                }
                return;
            }
            if (fs::is_regular_file(status)) consider(entry.path(), between);
        });
    }

    void consider(const fs::path& file, const std::vector<std::string>& between) {
        const std::string name = name_text(file);
        if (!is_audio_name(name)) return;
        const std::vector<std::string> words = name_words(name);
        // The stop words drop "stem" and "stems" from the words, so the
        // file's name is asked for them before that.
        const std::vector<std::string> runs = name_word_runs(name);
        const bool stem = std::any_of(between.begin(), between.end(),
                                      [](const std::string& f) { return contains(f, kStemFolderWord); }) ||
                          std::any_of(kStemFileWords.begin(), kStemFileWords.end(),
                                      [&](std::string_view w) { return listed(runs, w); });
        const UnitKeys* unit = unit_of(file, words);
        if (!unit) return;

        FoundBounce b;
        b.path = to_valid_utf8(file.string());
        b.name = name;
        b.modified = file_modified_secs(file);
        b.kind = stem ? SourceKind::stem : SourceKind::mix;
        if (stem) b.stem = stem_name(name, *unit);
        if (const auto header = read_audio_header(file)) {
            b.sample_rate = header->sample_rate;
            b.channels = header->channels;
            b.bits = header->bits;
            b.seconds = header->duration;
        }
        found_[unit->unit->name].push_back(std::move(b));
    }

    // A unit the file is named after comes first, whatever its place in the
    // project's order; then the first unit whose place holds the file.
    const UnitKeys* unit_of(const fs::path& file, const std::vector<std::string>& words) const {
        for (const auto& u : units_) {
            if (name_matches_unit(u, words)) return &u;
        }
        const std::string path_lower = unicode_lower(to_valid_utf8(file.string()));
        // Only what lies below the project folder is looked at; a file
        // outside it (none is searched) offers no component.
        const fs::path relative = file.lexically_normal().lexically_relative(project_folder_);
        const fs::path inside_project = relative.empty() || *relative.begin() == ".." ? fs::path() : relative;
        for (const auto& u : units_) {
            if (place_matches_unit(u, inside_project, path_lower)) return &u;
        }
        return nullptr;
    }

    fs::path project_folder_;
    std::vector<UnitKeys> units_;
    std::map<std::string, std::vector<FoundBounce>>& found_;
};

}  // namespace

void to_json(Json& j, const FoundBounce& b) {
    j = Json::object();
    j["path"] = b.path;
    j["name"] = b.name;
    j["modified"] = b.modified;
    j["kind"] = b.kind;
    j["stem"] = json_or_null(b.stem);
    j["sampleRate"] = json_or_null(b.sample_rate);
    j["channels"] = json_or_null(b.channels);
    j["bits"] = json_or_null(b.bits);
    j["seconds"] = json_or_null(b.seconds);
}

std::map<std::string, std::vector<FoundBounce>> find_bounces(const fs::path& project_folder,
                                                             const fs::path& units_folder,
                                                             const std::vector<BounceUnit>& units) {
    std::vector<fs::path> bounce_folders;
    each_entry(project_folder, [&](const fs::directory_entry& entry) {
        if (!is_folder(entry)) return;
        const std::string lower = unicode_lower(name_text(entry.path()));
        if (contains(lower, kDeliverWord)) return;
        if (std::any_of(kBounceFolderWords.begin(), kBounceFolderWords.end(),
                        [&](std::string_view w) { return contains(lower, w); })) {
            bounce_folders.push_back(entry.path());
        }
    });
    for (const auto& unit : units) {
        for (std::string_view name : kUnitBounceFolders) {
            const fs::path folder = units_folder / unit.folder / name;
            std::error_code ec;
            if (fs::is_directory(folder, ec)) bounce_folders.push_back(folder);
        }
    }

    std::vector<UnitKeys> keys;
    for (const auto& unit : units) {
        keys.push_back(UnitKeys{&unit, name_words(unit.name),
                                unicode_lower(to_valid_utf8((units_folder / unit.folder).string())),
                                unicode_lower(unit.number)});
    }
    std::map<std::string, std::vector<FoundBounce>> found;
    Walk walk(project_folder, std::move(keys), found);
    for (const auto& folder : bounce_folders) walk.bounce_folder(folder);

    for (auto& [unit, list] : found) {
        std::stable_sort(list.begin(), list.end(),
                         [](const FoundBounce& a, const FoundBounce& b) { return a.modified > b.modified; });
        // A folder searched twice lists its files twice; the first listing
        // stays, wherever the other falls in the order.
        std::set<std::string> seen;
        std::erase_if(list, [&](const FoundBounce& b) { return !seen.insert(b.path).second; });
    }
    return found;
}

namespace {

// The first folder (or link to one) of the project's listing whose
// lower-cased name contains `word`, else the project folder joined with
// `fallback`.
fs::path first_folder_named(const fs::path& project_folder, std::string_view word, std::string_view fallback) {
    std::optional<fs::path> chosen;
    each_entry(project_folder, [&](const fs::directory_entry& entry) {
        if (chosen || !is_folder(entry)) return;
        if (contains(unicode_lower(name_text(entry.path())), word)) chosen = entry.path();
    });
    return chosen.value_or(project_folder / fallback);
}

}  // namespace

fs::path deliverables_dir(const fs::path& project_folder) {
    return first_folder_named(project_folder, kDeliverWord, kDefaultDeliverables);
}

fs::path bounces_dir(const fs::path& project_folder) {
    return first_folder_named(project_folder, kBounceWord, kDefaultBounces);
}

}  // namespace tolvane
