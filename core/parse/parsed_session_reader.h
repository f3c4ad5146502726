#pragma once
// Reading the JSON form of a ParsedSession back, straight into the record in
// one pass (no document tree), as strictly as the system's JSON rules ask:
// keys in any order, unknown keys skipped, a repeated key at any depth or
// anything after the value fails. The parse cache reads every hit with it.

#include <string_view>

#include "core/parse/parsed_session.h"

namespace tolvane {

// Throws Error saying what did not fit.
ParsedSession read_parsed_session_json(std::string_view text);

}  // namespace tolvane
