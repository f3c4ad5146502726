#pragma once
// The folders whose sessions are indexed.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_fwd.h"
#include "core/index/database.h"

namespace tolvane {

inline constexpr std::string_view kRootKindLibrary = "library";  // new projects are created here
inline constexpr std::string_view kRootKindIndex = "index";      // existing sessions found and left in place

struct Root {
    std::int64_t id = 0;
    std::string path;  // in its one spelling (normalize_root_path); one stored by an older
                       // build that is no full path stays as it was (it counts as offline)
    std::string kind;  // "library" or "index"

    bool operator==(const Root&) const = default;
};

// The one spelling of a folder as a root, so that one folder is one root:
// "." steps and repeated or trailing separators go, a name followed by ".."
// goes, and ".." right after the root stays at the root. Lexical only:
// links are not resolved. None for a text that is not a full path or holds
// a NUL character.
std::optional<std::string> normalize_root_path(std::string_view path);

// "index" roots before "library" roots, each kind sorted by path.
std::vector<Root> load_roots(Database& db);
// Adds the root in its one spelling, or changes only the kind of a folder
// already present (its id stays). Throws for a path that is not a full path;
// a kind other than the two words is refused by the database.
Root upsert_root(Database& db, std::string_view path, std::string_view kind);

// Brings roots stored by older builds in other spellings to their one
// spelling, with the rows their walks wrote: session, project and ignored
// rows and notes move to the same path in that spelling (a row the right
// spelling holds already wins over its duplicate), cached parses of the old
// spellings go, and two spellings of one folder become one root (of kind
// "library" when either was). Rows that no root walk can ever reach again,
// because their paths are not in their one spelling, go too. Roots that are
// not full paths are left as they are (they count as offline). One
// transaction; safe to run on every start.
void normalize_stored_roots(Database& db);

// {"id", "path", "kind"}
void to_json(Json& out, const Root& root);

}  // namespace tolvane
