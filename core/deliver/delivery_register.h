#pragma once
// The deliveries register: one row of table `deliveries` per delivery made,
// with what each rendered file measured, and the status and note the
// producer gives it afterwards. The register never touches files on disk.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_fwd.h"
#include "core/deliver/file_result.h"
#include "core/index/database.h"

namespace tolvane {

// "ready" (every new delivery), "sent", "changes", "approved".
inline constexpr std::string_view kDeliveryReady = "ready";
bool is_delivery_status(std::string_view status);

struct Delivery {
    std::string id;  // hyphenated lower-case UUID v4
    std::string project_id;
    std::string project_name;
    std::string client;
    std::string spec;  // the spec's name
    std::uint32_t revision = 1;
    std::int64_t created_at = 0;  // Unix seconds
    std::string folder;
    std::optional<std::string> zip;
    std::string sheet;
    std::vector<FileResult> files;
    std::uint32_t problems = 0;  // files whose ok is false, as stored
    std::string status;
    std::int64_t status_at = 0;
    std::string note;

    bool operator==(const Delivery&) const = default;
};

// One group of the by-client view: the client's deliveries, newest first.
struct ClientDeliveries {
    std::string client;
    std::vector<Delivery> deliveries;
};

void to_json(Json& j, const Delivery& d);
void to_json(Json& j, const ClientDeliveries& c);

// The file list as stored in the row: compact JSON.
std::string files_json(const std::vector<FileResult>& files);

// One result row of the fifteen columns in table order. A stored file list
// that cannot be read gives no files (the row is still listed); a column of
// the wrong type, or a revision or problem count outside 32 bits, throws.
Delivery read_delivery_row(const Statement& row);

// Every delivery, or those of one project, newest first.
std::vector<Delivery> list_deliveries(Database& db, const std::optional<std::string>& project_id);

// Groups by the exact client text; groups ordered by their newest delivery,
// newest first (ties keep the order in which the groups were met).
std::vector<ClientDeliveries> group_by_client(std::vector<Delivery> deliveries);

void insert_delivery(Database& db, const Delivery& d);
// Deleting an id that has no row is no error.
void delete_delivery(Database& db, std::string_view id);
// Sets status and time, and the note when one is given (an empty note
// clears it). Throws "No such delivery" when no row has the id; the status
// is the caller's to check.
void set_delivery_status(Database& db, std::string_view id, std::string_view status,
                         const std::optional<std::string>& note, std::int64_t at);

// 1 for the first delivery of the project with a spec of this name, else
// one more than the highest stored revision of the pair.
std::uint32_t next_revision(Database& db, std::string_view project_id, std::string_view spec_name);

}  // namespace tolvane
