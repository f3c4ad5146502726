/*
 * Gathers the templates a project can start from, looks them up by id and writes them out as JSON.
 * Loading starts from the built-ins and lets each file that passes the extension, reading, UTF-8
 * and parsing checks add to the list or replace an entry. A file failing a check is skipped before
 * the list is touched, so a broken override leaves the earlier template in place.
 */
#include "core/templates/project_templates.h"

#include <algorithm>
#include <system_error>

#include "base/error.h"
#include "base/json.h"
#include "base/text.h"
#include "core/parse/file_bytes.h"

namespace tolvane {

namespace fs = std::filesystem;

namespace {

// "yml" or "yaml" after the last dot, in any case; a leading dot alone
// (".yml") is no extension.
bool has_template_extension(const fs::path& file) {
    const std::string name = file.filename().string();
    const auto dot = name.rfind('.');
    // The npos test must come first: npos + 1 wraps to 0, and a file named just "yml" would pass
    // as having the extension.
    if (dot == std::string::npos || dot == 0) return false;
    const std::string_view ext = std::string_view(name).substr(dot + 1);
    return ascii_iequals(ext, "yml") || ascii_iequals(ext, "yaml");
}

std::optional<std::string> read_utf8_file(const fs::path& file) {
    std::string text;
    try {
        text = read_file_bytes(file, kMaxTemplateFileBytes).take();
    } catch (const Error&) {
        return std::nullopt;  // unreadable, too large or no regular file: left out
    }
    // A UTF-16 file starting with the bytes FF FE stops here, although libyaml could detect that
    // encoding itself.
    if (!is_valid_utf8(text)) return std::nullopt;
    return text;
}

}  // namespace

std::vector<Template> load_project_templates(const fs::path& templates_dir) {
    std::vector<Template> templates = builtin_templates();
    std::error_code ec;
    fs::directory_iterator it(templates_dir, ec);
    if (ec) return templates;
    // A failed step also turns the iterator into the end iterator, so the listing stops and the
    // templates read so far are kept.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const fs::path file = it->path();
        if (!has_template_extension(file)) continue;
        auto text = read_utf8_file(file);
        if (!text) continue;
        Template tmpl;
        try {
            tmpl = parse_template_yaml(*text);
        } catch (const Error&) {
            continue;  // an invalid file only leaves its template out
        }
        // Keeps ids unique among what was loaded: with A, B, C known, a file defining B gives A,
        // C, B. This must run before the move below, which empties the id being compared.
        std::erase_if(templates, [&](const Template& known) { return known.id == tmpl.id; });
        templates.push_back(std::move(tmpl));
    }
    return templates;
}

// The pointer refers into `templates` and lasts only until that vector is changed or destroyed;
// null means no such id.
const Template* find_template(const std::vector<Template>& templates, std::string_view id) {
    auto it = std::find_if(templates.begin(), templates.end(), [&](const Template& t) { return t.id == id; });
    return it == templates.end() ? nullptr : &*it;
}

void to_json(Json& out, const Template& tmpl) {
    out = Json::object();
    out["id"] = tmpl.id;
    out["name"] = tmpl.name;
    out["category"] = tmpl.category;
    out["kind"] = json_or_null(tmpl.kind);
    out["unitLabel"] = tmpl.unit_label;
    out["numStyle"] = tmpl.num_style;
    out["projectFolder"] = tmpl.project_folder;
    out["sessionsFolder"] = tmpl.sessions_folder;
    out["folders"] = tmpl.folders;
    out["unitSubfolders"] = tmpl.unit_subfolders;
    out["stages"] = tmpl.stages;
    out["defaultSampleRate"] = json_or_null(tmpl.default_sample_rate);
    out["defaultBitDepth"] = json_or_null(tmpl.default_bit_depth);
    out["defaultFrameRate"] = json_or_null(tmpl.default_frame_rate);
    out["defaultLoudness"] = json_or_null(tmpl.default_loudness);
    out["builtin"] = tmpl.builtin;
}

}  // namespace tolvane
