#pragma once
// The eight delivery specs every installation offers. They are values built
// in code, made afresh on every call; the user cannot change them (saving an
// edited one stores a new spec of the user's own beside it).

#include <string>
#include <vector>

#include "core/deliver/delivery_records.h"

namespace tolvane {

// "{n} {title} ({item})": the naming of a spec that gives none.
std::string default_naming();
// "{n} {title} - {stem} ({item})": the stem naming of a spec that gives none.
std::string default_stem_naming();

// A built-in spec: the default namings, `builtin` true.
Spec make_builtin_spec(std::string id, std::string name, std::string description, std::vector<Item> items, bool zip);

// streaming, cd, hires, review, stems, ebu-r128, atsc, podcast, in this order.
std::vector<Spec> builtin_specs();

}  // namespace tolvane
