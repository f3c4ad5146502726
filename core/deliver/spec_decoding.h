#pragma once
// Strict reading of delivery specs and chosen bounces, from the user's spec
// file and from command arguments alike: unknown keys are skipped, a key
// given twice, a missing required key or a value of the wrong shape makes
// the record invalid, absent optional keys take their defaults.

#include <string_view>
#include <vector>

#include "base/json_fwd.h"
#include "core/deliver/delivery_records.h"

namespace tolvane {

// Each throws Error naming the problem and where it is.
Spec decode_spec(const JsonNode& node);
Source decode_source(const JsonNode& node);

// A command argument's value: a spec, and the list of sources.
Spec spec_from_json(const Json& value);
std::vector<Source> sources_from_json(const Json& value);

// The whole text of the user's spec file: one array of specs with nothing
// but white space around it; one invalid element fails the whole text, and
// so does a byte-order mark.
std::vector<Spec> decode_spec_list(std::string_view text);

}  // namespace tolvane
