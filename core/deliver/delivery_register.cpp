/*
 * Stores deliveries as database rows and reads them back, with their JSON form and the by-client
 * grouping. insert_delivery and read_delivery_row share one column list and must agree on its
 * order, and the rendered files travel as JSON text in a single column. next_revision derives its
 * number from the stored rows, so a delivery counts towards it only once it has been inserted.
 */
#include "core/deliver/delivery_register.h"

#include <algorithm>
#include <array>
#include <limits>
#include <unordered_map>

#include <fmt/format.h>

#include "base/diagnostics.h"
#include "base/error.h"
#include "base/json.h"

namespace tolvane {

namespace {

constexpr std::array<std::string_view, 4> kStatuses = {"ready", "sent", "changes", "approved"};

// The order is a contract: read_delivery_row reads these columns by index from 0, and
// insert_delivery binds them from 1. A new column needs a change in all three places, and in the
// list of parameters.
constexpr const char* kColumns =
    "id, project_id, project_name, client, spec, revision, created_at, folder, zip, sheet, files_json, problems, "
    "status, status_at, note";

// The database hands back signed 64-bit integers, so the range is checked before narrowing:
// 4294967295 passes, while -1 and 4294967296 throw instead of wrapping to another number.
std::uint32_t column_u32(const Statement& row, int column) {
    const std::int64_t value = row.column_int64(column);
    if (value < 0 || value > std::numeric_limits<std::uint32_t>::max()) {
        throw Error(fmt::format("Integral value out of range at index {}: {}", column, value));
    }
    return static_cast<std::uint32_t>(value);
}

}  // namespace

bool is_delivery_status(std::string_view status) {
    return std::find(kStatuses.begin(), kStatuses.end(), status) != kStatuses.end();
}

void to_json(Json& j, const Delivery& d) {
    j = Json::object();
    j["id"] = d.id;
    j["projectId"] = d.project_id;
    j["projectName"] = d.project_name;
    j["client"] = d.client;
    j["spec"] = d.spec;
    j["revision"] = d.revision;
    j["createdAt"] = d.created_at;
    j["folder"] = d.folder;
    j["zip"] = json_or_null(d.zip);
    j["sheet"] = d.sheet;
    j["files"] = d.files;
    j["problems"] = d.problems;
    j["status"] = d.status;
    j["statusAt"] = d.status_at;
    j["note"] = d.note;
}

void to_json(Json& j, const ClientDeliveries& c) {
    j = Json::object();
    j["client"] = c.client;
    j["deliveries"] = c.deliveries;
}

std::string files_json(const std::vector<FileResult>& files) { return json_compact(Json(files)); }

Delivery read_delivery_row(const Statement& row) {
    Delivery d;
    d.id = row.column_text(0);
    d.project_id = row.column_text(1);
    d.project_name = row.column_text(2);
    d.client = row.column_text(3);
    d.spec = row.column_text(4);
    d.revision = column_u32(row, 5);
    d.created_at = row.column_int64(6);
    d.folder = row.column_text(7);
    d.zip = row.column_optional_text(8);
    d.sheet = row.column_text(9);
    // Read outside the guarded call on purpose: a column of the wrong type still throws, and only
    // a failure to parse the text is let go.
    const std::string stored = row.column_text(10);
    // A list that cannot be read leaves the delivery listed without files.
    ignore_failure("reading a delivery's stored file list", [&] { d.files = parse_file_results(stored); });
    d.problems = column_u32(row, 11);
    d.status = row.column_text(12);
    d.status_at = row.column_int64(13);
    d.note = row.column_text(14);
    return d;
}

std::vector<Delivery> list_deliveries(Database& db, const std::optional<std::string>& project_id) {
    // The one parameter is used twice: a null turns the project filter off, so the same statement
    // serves both the full list and one project.
    Statement stmt = db.prepare(fmt::format(
        "SELECT {} FROM deliveries WHERE (?1 IS NULL OR project_id = ?1) ORDER BY created_at DESC", kColumns));
    stmt.bind(1, project_id);
    std::vector<Delivery> out;
    while (stmt.step()) out.push_back(read_delivery_row(stmt));
    return out;
}

std::vector<ClientDeliveries> group_by_client(std::vector<Delivery> deliveries) {
    std::vector<ClientDeliveries> groups;
    std::unordered_map<std::string, std::size_t> index;
    for (Delivery& d : deliveries) {
        // The map holds positions in `groups`, not references, because push_back may move the
        // groups elsewhere. For clients A, B, A the positions are 0, 1, 0, and the third delivery
        // joins the first group.
        auto [it, added] = index.try_emplace(d.client, groups.size());
        if (added) groups.push_back(ClientDeliveries{d.client, {}});
        // The move comes last, since the lookup and the new group above still read d.client.
        groups[it->second].deliveries.push_back(std::move(d));
    }
    // front() is valid because a group gets its first delivery as soon as it is made. It is the
    // newest one only if the input came newest first, as list_deliveries returns it.
    std::stable_sort(groups.begin(), groups.end(), [](const ClientDeliveries& a, const ClientDeliveries& b) {
        return a.deliveries.front().created_at > b.deliveries.front().created_at;
    });
    return groups;
}

void insert_delivery(Database& db, const Delivery& d) {
    Statement stmt = db.prepare(fmt::format(
        "INSERT INTO deliveries ({}) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15)",
        kColumns));
    stmt.bind(1, d.id)
        .bind(2, d.project_id)
        .bind(3, d.project_name)
        .bind(4, d.client)
        .bind(5, d.spec)
        .bind(6, static_cast<std::int64_t>(d.revision))
        .bind(7, d.created_at)
        .bind(8, d.folder)
        .bind(9, d.zip)
        .bind(10, d.sheet)
        .bind(11, files_json(d.files))
        .bind(12, static_cast<std::int64_t>(d.problems))
        .bind(13, d.status)
        .bind(14, d.status_at)
        .bind(15, d.note);
    stmt.run();
}

void delete_delivery(Database& db, std::string_view id) {
    db.prepare("DELETE FROM deliveries WHERE id = ?1").bind(1, id).run();
}

void set_delivery_status(Database& db, std::string_view id, std::string_view status,
                         const std::optional<std::string>& note, std::int64_t at) {
    // Two statements, so that a call without a note leaves the stored note alone. The second has
    // no ?4, which is why the note is bound only when given.
    Statement stmt = note ? db.prepare("UPDATE deliveries SET status = ?2, status_at = ?3, note = ?4 WHERE id = ?1")
                          : db.prepare("UPDATE deliveries SET status = ?2, status_at = ?3 WHERE id = ?1");
    stmt.bind(1, id).bind(2, status).bind(3, at);
    if (note) stmt.bind(4, *note);
    if (stmt.run() == 0) throw Error("No such delivery");
}

std::uint32_t next_revision(Database& db, std::string_view project_id, std::string_view spec_name) {
    Statement stmt = db.prepare("SELECT MAX(revision) FROM deliveries WHERE project_id = ?1 AND spec = ?2");
    stmt.bind(1, project_id).bind(2, spec_name);
    // MAX over no rows still yields one row, holding NULL, so the null test is what catches the
    // first delivery of a pair.
    if (!stmt.step() || stmt.is_null(0)) return 1;
    const std::uint32_t highest = column_u32(stmt, 0);
    // Adding 1 to the highest 32-bit value would wrap to 0. The sum in the message is widened
    // first, so it shows 4294967296.
    if (highest == std::numeric_limits<std::uint32_t>::max()) {
        throw Error(fmt::format("Integral value out of range at index 0: {}", std::uint64_t{highest} + 1));
    }
    // Stored revisions 1 and 3 give 4: gaps are not filled. If the row with 3 is deleted, the next
    // number is 3 minus nothing stored above 1, that is 2.
    return highest + 1;
}

}  // namespace tolvane
