/*
 * Reads, merges and rewrites the specs a user keeps in one JSON file. Reading and rewriting share
 * load_user_specs, which tells a missing file (no value) from a bad one (an exception). They
 * differ in what the exception becomes: read_user_specs turns it into an empty list, while
 * user_specs_for_rewrite turns it into a refusal before anything is written. Save and delete load
 * the whole list, change it in memory and write it back.
 */
#include "core/deliver/user_specs.h"

#include <algorithm>
#include <cerrno>
#include <optional>

#include <fmt/format.h>

#include "base/diagnostics.h"
#include "base/error.h"
#include "base/json.h"
#include "base/text.h"
#include "core/deliver/builtin_specs.h"
#include "core/deliver/spec_decoding.h"
#include "core/files/atomic_write.h"
#include "core/parse/file_bytes.h"
#include "platform/random.h"

namespace tolvane {

namespace fs = std::filesystem;

namespace {

// The file holds a handful of small records; anything near this is not ours.
constexpr std::size_t kMaxUserSpecsBytes = std::size_t{16} << 20;

// The specs of the file, none when there is no file, or Error when it is
// there and cannot be read or decoded.
std::optional<std::vector<Spec>> load_user_specs(const fs::path& data_dir) {
    const fs::path file = user_specs_path(data_dir);
    std::error_code ec;
    // A check that fails is not taken for a missing file: the read below goes ahead and decides,
    // so a save does not start from an empty list just because the file could not be reached.
    if (!fs::exists(file, ec) && !ec) return std::nullopt;
    return decode_spec_list(read_file_bytes(file, kMaxUserSpecsBytes).bytes());
}

std::vector<Spec> user_specs_for_rewrite(const fs::path& data_dir) {
    try {
        return load_user_specs(data_dir).value_or(std::vector<Spec>{});
    } catch (...) {
        throw Error(std::string(kUnreadableUserSpecsText));
    }
}

bool is_builtin_id(std::string_view id) {
    const auto builtins = builtin_specs();
    return std::any_of(builtins.begin(), builtins.end(), [&](const Spec& s) { return s.id == id; });
}

}  // namespace

fs::path user_specs_path(const fs::path& data_dir) { return data_dir / kUserSpecsFileName; }

std::vector<Spec> read_user_specs(const fs::path& data_dir) {
    std::vector<Spec> specs;
    // The assignment runs only after a successful load, so a throw leaves `specs` empty.
    ignore_failure("reading the user's delivery specs", [&] { specs = load_user_specs(data_dir).value_or(specs); });
    return specs;
}

std::vector<Spec> all_specs(const fs::path& data_dir) {
    std::vector<Spec> specs = builtin_specs();
    std::vector<Spec> own = read_user_specs(data_dir);
    specs.insert(specs.end(), std::make_move_iterator(own.begin()), std::make_move_iterator(own.end()));
    return specs;
}

std::string user_specs_text(const std::vector<Spec>& specs) { return json_pretty(Json(specs)); }

void write_user_specs(const fs::path& data_dir, const std::vector<Spec>& specs) {
    write_atomic(user_specs_path(data_dir), user_specs_text(specs));
}

Spec save_user_spec(const fs::path& data_dir, Spec spec) {
    // Trimming serves the test alone; the name is stored with its outer white space.
    if (trim_unicode(spec.name).empty()) throw Error("Give the spec a name");
    if (spec.items.empty()) throw Error("Add at least one file to make");
    std::vector<Spec> specs = user_specs_for_rewrite(data_dir);
    // Saving an edited built-in spec thus adds a copy under a fresh id. Any other id is kept,
    // which lets the search below find the entry to replace.
    if (spec.id.empty() || spec.builtin || is_builtin_id(spec.id)) spec.id = fmt::format("custom-{}", uuid_v4_simple());
    spec.builtin = false;
    auto same = std::find_if(specs.begin(), specs.end(), [&](const Spec& s) { return s.id == spec.id; });
    if (same != specs.end()) {
        *same = spec;
    } else {
        specs.push_back(spec);
    }
    write_user_specs(data_dir, specs);
    return spec;
}

void delete_user_spec(const fs::path& data_dir, std::string_view id) {
    std::vector<Spec> specs = user_specs_for_rewrite(data_dir);
    // With no file the list starts empty, so a delete then creates one holding "[]".
    std::erase_if(specs, [&](const Spec& s) { return s.id == id; });
    write_user_specs(data_dir, specs);
}

}  // namespace tolvane
