#include "core/index/roots.h"

#include <algorithm>
#include <map>

#include <fmt/format.h>

#include "base/error.h"
#include "base/json.h"
#include "base/text.h"
#include "platform/path_rules.h"

namespace tolvane {

namespace {

using platform::PathComponent;
using platform::PathRules;

// The SQL prefix of the rows below a root: its text without trailing
// separators, plus one separator; with the length SQLite's substr() counts.
struct RowPrefix {
    std::string folder;  // the root's own row path
    std::string below;   // folder + separator
    std::int64_t chars = 0;

    explicit RowPrefix(std::string_view root) {
        const PathRules rules = PathRules::native();
        folder = to_valid_utf8(root);
        while (folder.size() > 1 && rules.is_separator(folder.back())) folder.pop_back();
        below = folder;
        if (below.empty() || !rules.is_separator(below.back())) below += rules.preferred_separator();
        chars = static_cast<std::int64_t>(utf8_length(below));
    }
};

// Moves the rows of `table` at or below `from` to the same place below
// `to`. With `unique`, a row whose new path is taken already is a duplicate
// of it and goes.
void move_rows(Database& db, std::string_view table, std::string_view column, const RowPrefix& from,
               const RowPrefix& to, bool unique) {
    const std::string where = fmt::format("{0} = ?1 OR substr({0}, 1, ?3) = ?2", column);
    auto update = db.prepare(
        fmt::format("UPDATE {0} {1} SET {2} = CASE WHEN {2} = ?1 THEN ?4 ELSE ?5 || substr({2}, ?3 + 1) END WHERE {3}",
                    unique ? "OR IGNORE" : "", table, column, where));
    update.bind(1, from.folder).bind(2, from.below).bind(3, from.chars).bind(4, to.folder).bind(5, to.below);
    update.run();
    if (!unique) return;
    auto duplicates = db.prepare(fmt::format("DELETE FROM {} WHERE {}", table, where));
    duplicates.bind(1, from.folder).bind(2, from.below).bind(3, from.chars);
    duplicates.run();
}

void delete_rows(Database& db, std::string_view table, std::string_view column, const RowPrefix& at) {
    auto remove = db.prepare(fmt::format("DELETE FROM {0} WHERE {1} = ?1 OR substr({1}, 1, ?3) = ?2", table, column));
    remove.bind(1, at.folder).bind(2, at.below).bind(3, at.chars);
    remove.run();
}

// Session and project rows whose paths no walk writes: a walk joins names to
// a root in its one spelling, so such rows were written below a root spelled
// otherwise and no later walk or pruning reaches them.
void delete_misspelled_rows(Database& db) {
    constexpr std::string_view kMisspelled =
        "instr(path, '//') > 0 OR instr(path, '/./') > 0 OR instr(path, '/../') > 0 OR path LIKE '%/.' "
        "OR path LIKE '%/..' OR (length(path) > 1 AND substr(path, -1) = '/')";
    for (std::string_view table : {"sessions", "projects", "parse_cache"}) {
        db.exec(fmt::format("DELETE FROM {} WHERE {}", table, kMisspelled));
    }
}

std::optional<std::int64_t> root_id_at(Database& db, std::string_view path) {
    auto select = db.prepare("SELECT id FROM roots WHERE path = ?1");
    select.bind(1, path);
    if (!select.step()) return std::nullopt;
    return select.column_int64(0);
}

}  // namespace

std::optional<std::string> normalize_root_path(std::string_view path) {
    const PathRules rules = PathRules::native();
    if (path.find('\0') != std::string_view::npos || !rules.is_absolute(path)) return std::nullopt;
    std::string prefix;
    std::vector<std::string> names;
    for (auto& component : rules.components(path)) {
        switch (component.kind) {
            case PathComponent::Kind::Prefix: prefix = std::move(component.text); break;
            case PathComponent::Kind::Root:
            case PathComponent::Kind::Current: break;
            case PathComponent::Kind::Parent:
                // An absolute path cannot climb above its root.
                if (!names.empty()) names.pop_back();
                break;
            case PathComponent::Kind::Name: names.push_back(std::move(component.text)); break;
        }
    }
    std::string out = std::move(prefix);
    out += rules.preferred_separator();
    for (std::size_t n = 0; n < names.size(); ++n) {
        if (n > 0) out += rules.preferred_separator();
        out += names[n];
    }
    return out;
}

std::vector<Root> load_roots(Database& db) {
    auto stmt = db.prepare("SELECT id, path, kind FROM roots ORDER BY kind, path");
    std::vector<Root> roots;
    while (stmt.step()) roots.push_back(Root{stmt.column_int64(0), stmt.column_text(1), stmt.column_text(2)});
    return roots;
}

Root upsert_root(Database& db, std::string_view path, std::string_view kind) {
    const std::optional<std::string> spelled = normalize_root_path(path);
    if (!spelled) throw Error(fmt::format("{} is not a full folder path", to_valid_utf8(path)));
    auto insert = db.prepare(
        "INSERT INTO roots(path, kind) VALUES (?1, ?2) ON CONFLICT(path) DO UPDATE SET kind = excluded.kind");
    insert.bind(1, *spelled).bind(2, kind);
    insert.run();

    const auto id = root_id_at(db, *spelled);
    if (!id) throw Error("the root just stored could not be read back");
    return Root{*id, *spelled, std::string(kind)};
}

void normalize_stored_roots(Database& db) {
    Transaction transaction(db);
    for (const Root& root : load_roots(db)) {
        const std::optional<std::string> spelled = normalize_root_path(root.path);
        if (!spelled || *spelled == root.path) continue;
        const RowPrefix from(root.path);
        const RowPrefix to(*spelled);
        if (from.below != to.below) {
            move_rows(db, "sessions", "path", from, to, true);
            move_rows(db, "sessions", "dir", from, to, false);
            move_rows(db, "projects", "path", from, to, true);
            move_rows(db, "ignored", "path", from, to, true);
            move_rows(db, "notes", "session_path", from, to, false);
            delete_rows(db, "parse_cache", "path", from);
        }
        if (const auto kept = root_id_at(db, *spelled)) {
            // Two spellings of one folder: one root, a library if either was.
            if (root.kind == kRootKindLibrary) {
                auto kind = db.prepare("UPDATE roots SET kind = ?2 WHERE id = ?1");
                kind.bind(1, *kept).bind(2, kRootKindLibrary);
                kind.run();
            }
            auto remove = db.prepare("DELETE FROM roots WHERE id = ?1");
            remove.bind(1, root.id);
            remove.run();
        } else {
            auto rename = db.prepare("UPDATE roots SET path = ?2 WHERE id = ?1");
            rename.bind(1, root.id).bind(2, *spelled);
            rename.run();
        }
    }
    delete_misspelled_rows(db);
    transaction.commit();
}

void to_json(Json& out, const Root& root) {
    out = Json::object();
    out["id"] = root.id;
    out["path"] = root.path;
    out["kind"] = root.kind;
}

}  // namespace tolvane
