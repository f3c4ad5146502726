#pragma once
// The folders whose sessions are indexed.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "core/index/database.h"

namespace tolvane {

inline constexpr std::string_view kRootKindLibrary = "library";  // new projects are created here
inline constexpr std::string_view kRootKindIndex = "index";      // existing sessions found and left in place

struct Root {
    std::int64_t id = 0;
    std::string path;  // exactly as it was added
    std::string kind;  // "library" or "index"

    bool operator==(const Root&) const = default;
};

// "index" roots before "library" roots, each kind sorted by path.
std::vector<Root> load_roots(Database& db);
// Adds the root, or changes only the kind of a path already present (its id
// stays). The path is stored unchanged. A kind other than the two words is
// refused by the database.
Root upsert_root(Database& db, std::string_view path, std::string_view kind);

// {"id", "path", "kind"}
void to_json(Json& out, const Root& root);

}  // namespace tolvane
