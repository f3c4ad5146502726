#include "core/index/roots.h"

#include "base/error.h"

namespace tolvane {

std::vector<Root> load_roots(Database& db) {
    auto stmt = db.prepare("SELECT id, path, kind FROM roots ORDER BY kind, path");
    std::vector<Root> roots;
    while (stmt.step()) roots.push_back(Root{stmt.column_int64(0), stmt.column_text(1), stmt.column_text(2)});
    return roots;
}

Root upsert_root(Database& db, std::string_view path, std::string_view kind) {
    auto insert = db.prepare(
        "INSERT INTO roots(path, kind) VALUES (?1, ?2) ON CONFLICT(path) DO UPDATE SET kind = excluded.kind");
    insert.bind(1, path).bind(2, kind);
    insert.run();

    auto select = db.prepare("SELECT id FROM roots WHERE path = ?1");
    select.bind(1, path);
    if (!select.step()) throw Error("the root just stored could not be read back");
    return Root{select.column_int64(0), std::string(path), std::string(kind)};
}

void to_json(Json& out, const Root& root) {
    out = Json::object();
    out["id"] = root.id;
    out["path"] = root.path;
    out["kind"] = root.kind;
}

}  // namespace tolvane
