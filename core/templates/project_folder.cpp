/*
 * Works out a path for a new project by filling in and cleaning the template's folder pattern,
 * then asking the disk whether that name is taken. The local year is read once and serves both the
 * pattern and the suffix of a taken name. Nothing is reserved, so the path is free only as of the
 * last check.
 */
#include "core/templates/project_folder.h"

#include <ctime>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "base/clock.h"
#include "base/text.h"
#include "core/model/file_names.h"
#include "platform/fs_ops.h"

namespace tolvane {

namespace fs = std::filesystem;

namespace {

int local_year() {
    const std::time_t t = std::chrono::system_clock::to_time_t(now());
    std::tm local{};
    localtime_r(&t, &local);
    return local.tm_year + 1900;
}

}  // namespace

fs::path project_folder_path(const fs::path& library, std::string_view client, std::string_view name,
                             const Template& tmpl, std::optional<std::string_view> kind) {
    const fs::path parent = library / sanitize_file_name(client);
    const std::string kind_text(kind ? *kind : tmpl.kind ? std::string_view(*tmpl.kind) : std::string_view());
    const std::string year = std::to_string(local_year());
    std::string pattern = tmpl.project_folder;
    replace_all(pattern, "{year}", year);
    replace_all(pattern, "{name}", sanitize_file_name(name));
    replace_all(pattern, "{kind}", kind_text);
    // Without a kind, "{year} {name} ({kind})" has become "2025 Demo ()" here and ends as "2025
    // Demo".
    replace_all(pattern, " ()", "");
    const std::string folder = sanitize_file_name(pattern);

    fs::path candidate = parent / folder;
    if (!platform::entry_exists(candidate)) return candidate;
    const std::string with_year = fmt::format("{} ({})", folder, year);
    candidate = parent / with_year;
    // With "Demo" and "Demo (2025)" both taken, the first name tried here is "Demo (2025) (2)".
    for (unsigned n = 2; platform::entry_exists(candidate); ++n) {
        candidate = parent / fmt::format("{} ({})", with_year, n);
    }
    return candidate;
}

}  // namespace tolvane
