#pragma once
// The JSON value type and the reader's node types, declared only. Headers
// that just name them (as `to_json` and other declarations do) include this;
// code that builds, reads or writes values includes base/json.h, which
// brings the whole JSON library.

#include <nlohmann/json_fwd.hpp>

namespace tolvane {

using Json = nlohmann::ordered_json;

class JsonNode;
class JsonDocument;

}  // namespace tolvane
