/*
 * Finds installed DAWs by matching lower-cased names of files and folders against a fixed table of
 * name fragments. One function supplies the folders to list; the other gathers the names found
 * there, going one level down, and then checks each table row against the whole collection. The
 * result therefore follows table order, and a DAW met in several places is reported once.
 */
#include "core/connect/installed_daws.h"

#include <algorithm>
#include <string_view>

#include "base/text.h"
#include "platform/folder_listing.h"

namespace tolvane {

namespace fs = std::filesystem;

namespace {

// Entries of a folder in a root looked at, at most.
constexpr std::size_t kEntriesPerFolder = 40;

struct InstalledDaw {
    std::string_view key;
    std::vector<std::string_view> fragments;
};

// Fragments must be lower case, because they are searched for in names that are already lowered.
// One matching fragment is enough, so a folder "Nuendo 12" yields the key "cubase".
const std::vector<InstalledDaw>& installed_daw_table() {
    static const std::vector<InstalledDaw> table{
        {"reaper", {"reaper"}},
        {"pro-tools", {"pro tools"}},
        {"resolve", {"davinci resolve"}},
        {"audacity", {"audacity"}},
        {"ardour", {"ardour", "mixbus"}},
        {"ableton", {"ableton live"}},
        {"studio-pro", {"studio one", "studio pro"}},
        {"cubase", {"cubase", "nuendo"}},
        {"logic", {"logic pro"}},
        {"fl-studio", {"fl studio"}},
        {"bitwig", {"bitwig studio"}},
        {"audition", {"adobe audition"}},
        {"garageband", {"garageband"}},
    };
    return table;
}

std::string lower_name(std::string_view name) { return unicode_lower(to_valid_utf8(name)); }

}  // namespace

std::vector<fs::path> installed_daw_roots(const HomeEnv& home) {
#ifdef _WIN32
    (void)home;
    return {"C:\\Program Files", "C:\\Program Files (x86)", "C:\\Program Files\\Steinberg", "C:\\Program Files\\Avid",
            "C:\\Program Files\\Image-Line"};
#else
    std::vector<fs::path> roots{"/opt", "/usr/bin", "/usr/local/bin", "/var/lib/flatpak/exports/bin"};
    // With an empty home these would become paths relative to the working directory.
    if (!home.home.empty()) {
        roots.push_back(home.home / ".local" / "bin");
        roots.push_back(home.home / ".local" / "share" / "flatpak" / "exports" / "bin");
    }
    return roots;
#endif
}

std::vector<std::string> detect_installed_daws(const std::vector<fs::path>& roots) {
    std::vector<std::string> names;
    for (const fs::path& root : roots) {
        std::vector<platform::FolderEntry> entries;
        platform::list_folder_entries(root, entries);
        for (const auto& entry : entries) {
            names.push_back(lower_name(entry.name));
            // The folder's own name already counts at this point, whether or not it is looked
            // into.
            if (entry.type != platform::EntryType::Folder || names.back().ends_with(".app")) continue;
            std::vector<platform::FolderEntry> inner;
            platform::list_folder_entries(root / entry.name, inner);
            // Only the inner listing is cut; the entries of the root itself are all kept.
            if (inner.size() > kEntriesPerFolder) inner.resize(kEntriesPerFolder);
            for (const auto& item : inner) names.push_back(lower_name(item.name));
        }
    }
    std::vector<std::string> found;
    for (const auto& daw : installed_daw_table()) {
        const bool seen = std::any_of(names.begin(), names.end(), [&](const std::string& name) {
            return std::any_of(daw.fragments.begin(), daw.fragments.end(),
                               [&](std::string_view fragment) { return name.find(fragment) != std::string::npos; });
        });
        if (seen) found.emplace_back(daw.key);
    }
    return found;
}

}  // namespace tolvane
