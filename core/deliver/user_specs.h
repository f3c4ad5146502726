#pragma once
// The user's own delivery specs, kept in deliver-specs.json in the data
// folder beside the eight built-in ones. The file is read anew on every use
// and rewritten whole by every save or delete.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/deliver/delivery_records.h"

namespace tolvane {

inline constexpr std::string_view kUserSpecsFileName = "deliver-specs.json";
// What a save or delete answers when the file is there but cannot be read
// or decoded: the file is the user's own data, so it is never overwritten.
inline constexpr std::string_view kUnreadableUserSpecsText =
    "deliver-specs.json can't be read. Fix or remove it, then try again.";

std::filesystem::path user_specs_path(const std::filesystem::path& data_dir);

// The user's specs in file order. A missing, unreadable or invalid file
// gives none, silently.
std::vector<Spec> read_user_specs(const std::filesystem::path& data_dir);

// The built-in specs, then the user's.
std::vector<Spec> all_specs(const std::filesystem::path& data_dir);

// The whole list in the file's two-space layout ("[]" when empty, no final
// line break).
std::string user_specs_text(const std::vector<Spec>& specs);

// Writes the list through write_atomic. Throws Error with the file system's
// text and no context; the previous file then stays as it was.
void write_user_specs(const std::filesystem::path& data_dir, const std::vector<Spec>& specs);

// Stores `spec` as the user's: blank names and empty item lists are
// refused, a spec without an id of its own (empty, built-in, or a built-in's
// id) gets "custom-" and a new UUID, `builtin` becomes false, and a user
// spec with the same id is replaced in place (else the spec is appended).
// Returns the spec as stored. Refuses with kUnreadableUserSpecsText when the
// file exists but cannot be read or decoded.
Spec save_user_spec(const std::filesystem::path& data_dir, Spec spec);

// Removes every user spec with this id and rewrites the file, also when
// nothing matched. Refuses like save_user_spec.
void delete_user_spec(const std::filesystem::path& data_dir, std::string_view id);

}  // namespace tolvane
