#pragma once
// One delivery run from start to register: the project and revision looked
// up, a new dated folder claimed in the project's deliverables folder, the
// writer run, and the delivery recorded. A failed run leaves nothing of its
// own behind: its folder goes to the trash and no row is written.

#include <atomic>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/deliver/delivery_register.h"
#include "core/deliver/delivery_writer.h"
#include "core/index/database.h"

namespace tolvane {

// What the run knows before it writes anything.
struct DeliveryPlan {
    std::string project_id;
    std::filesystem::path project_folder;
    DeliveryJob job;   // everything but the folder
    std::string date;  // the local date the folder is named after
};

// Looks the project up ("Project not found" when there is none; the
// database's error otherwise) and takes the next revision of the project's
// deliveries with a spec of this name, and today's date.
DeliveryPlan plan_delivery(Database& db, std::string_view project_id, Spec spec, std::vector<Source> sources);

// "{date} {spec name} r{revision}" made safe as a file name.
std::string delivery_folder_name(std::string_view date, std::string_view spec_name, std::uint32_t revision);

// Creates the folder "{base}" inside `deliverables`, or "{base} (2)",
// "(3)" ... when something is already there, and returns it: the folder is
// this run's own from the moment it is chosen. Creates `deliverables` too.
std::filesystem::path claim_delivery_folder(const std::filesystem::path& deliverables, std::string_view base);

// The file a run puts in its folder first and removes once the delivery is
// recorded: a run killed half-way leaves a folder that says it is unfinished.
inline constexpr std::string_view kUnfinishedDeliveryMarker =
    "UNFINISHED - Tolvane stopped while making this delivery.txt";

// Claims the folder, marks it unfinished, writes the delivery, records it
// and takes the mark away ("Choose at least
// one bounce to deliver" before anything is created when there are no
// sources). On a writer failure the claimed folder goes to the trash (or is
// deleted), a deliverables folder the run created is removed again when
// empty, and the writer's error is thrown. A failed insert leaves the files
// on disk and throws the database's error.
Delivery run_delivery(Database& db, DeliveryPlan plan, const std::atomic<bool>& cancel, const ProgressSink& progress,
                      const LameLibrary& lame);

}  // namespace tolvane
