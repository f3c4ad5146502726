/*
 * Keeps settings as rows of text, with the list and switch forms layered on get_setting and
 * put_setting. Those two and read_all_settings let a database error through, while the list and
 * switch readers run inside ignore_failure, so a failed read leaves their result empty.
 */
#include "core/index/settings.h"

#include "base/diagnostics.h"
#include "base/json.h"

namespace tolvane {

std::optional<std::string> get_setting(Database& db, std::string_view key) {
    auto stmt = db.prepare("SELECT value FROM settings WHERE key = ?1");
    stmt.bind(1, key);
    if (!stmt.step()) return std::nullopt;
    return stmt.column_text(0);
}

void put_setting(Database& db, std::string_view key, std::string_view value) {
    // The upsert depends on `key` being unique in the table: SQLite refuses ON CONFLICT(key)
    // otherwise.
    auto stmt = db.prepare(
        "INSERT INTO settings(key, value) VALUES (?1, ?2) ON CONFLICT(key) DO UPDATE SET value = excluded.value");
    stmt.bind(1, key).bind(2, value);
    stmt.run();
}

std::map<std::string, std::string> read_all_settings(Database& db) {
    auto stmt = db.prepare("SELECT key, value FROM settings");
    std::map<std::string, std::string> out;
    while (stmt.step()) {
        out.insert_or_assign(stmt.column_text(0), stmt.column_text(1));
    }
    return out;
}

std::optional<std::vector<std::string>> get_text_list_setting(Database& db, std::string_view key) {
    // Set only after the whole array has passed: ["a", 1] gives none, not a list of just "a",
    // while [] gives an empty list. The returns below leave the lambda alone.
    std::optional<std::vector<std::string>> out;
    ignore_failure("reading a list setting (it counts as missing)", [&] {
        const auto stored = get_setting(db, key);
        if (!stored) return;
        const Json value = parse_json_strict(*stored);
        if (!value.is_array()) return;
        std::vector<std::string> items;
        for (const auto& item : value) {
            if (!item.is_string()) return;
            items.push_back(item.get<std::string>());
        }
        out = std::move(items);
    });
    return out;
}

void put_text_list_setting(Database& db, std::string_view key, const std::vector<std::string>& items) {
    put_setting(db, key, json_compact(Json(items)));
}

// The comparison is exact, so "False", "0" and empty text all count as on.
bool setting_switch_on(const std::optional<std::string>& value) { return !value || *value != "false"; }

bool setting_switch_on(Database& db, std::string_view key) {
    std::optional<std::string> value;
    ignore_failure("reading an on/off setting (it counts as on)", [&] { value = get_setting(db, key); });
    return setting_switch_on(value);
}

}  // namespace tolvane
