/*
 * Carries a delivery from a project id to a row in the register. plan_delivery gathers what the
 * database knows without writing, and run_delivery then claims a folder, has the writer fill it
 * and inserts the row. The order on disk matters: the unfinished marker goes in before the writer
 * starts and comes out after the insert, so an interrupted run can be told from a complete one.
 * Failures up to the end of the writer undo the folder; later ones leave it in place.
 */
#include "core/deliver/delivery_run.h"

#include <optional>

#include <fmt/format.h>

#include "base/clock.h"
#include "base/diagnostics.h"
#include "base/error.h"
#include "core/deliver/bounce_finder.h"
#include "core/files/atomic_write.h"
#include "core/files/paths.h"
#include "core/index/projects.h"
#include "core/model/file_names.h"
#include "platform/random.h"
#include "platform/trash.h"

namespace tolvane {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kUnfinishedDeliveryText =
    "Tolvane stopped before this delivery was complete, so it is not a delivery: files may be missing or "
    "unmeasured. Deliver again to make a complete one; this folder can then be deleted.\n";

// Looks at the link itself and does not follow it. A status that can't be read counts as nothing
// there, and the error is left for the creating call to report.
bool exists_here(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

// Undoes what a failed run made: its folder to the trash (deleted when the
// trash refuses), and the deliverables folder when the run made it and it
// is empty again.
void clear_failed_run(const std::optional<fs::path>& folder, const fs::path& deliverables, bool made_deliverables) {
    // No folder means the claim itself failed, so there is nothing to move. Each step swallows its
    // own failure, so that the cleanup can go on and the run's error stays the one reported.
    if (folder &&
        !ignore_failure("moving a failed delivery's folder to the trash", [&] { platform::trash_path(*folder); })) {
        ignore_failure("deleting a failed delivery's folder", [&] { fs::remove_all(*folder); });
    }
    if (made_deliverables) {
        // fs::remove refuses a directory that still has something in it, so other content in the
        // deliverables folder survives. It has to come after the run's own folder is gone.
        ignore_failure("removing the empty deliverables folder", [&] { fs::remove(deliverables); });
    }
}

}  // namespace

DeliveryPlan plan_delivery(Database& db, std::string_view project_id, Spec spec, std::vector<Source> sources) {
    auto project = project_by_id(db, project_id);
    if (!project) throw Error("Project not found");
    DeliveryPlan plan;
    plan.project_id = std::string(project_id);
    plan.project_folder = project->first;
    plan.job.project_name = project->second.name;
    plan.job.client = project->second.client;
    // Must come before the spec is moved into the job, since it reads the spec's name.
    plan.job.revision = next_revision(db, project_id, spec.name);
    plan.job.spec = std::move(spec);
    plan.job.sources = std::move(sources);
    plan.date = today_local_date();
    return plan;
}

std::string delivery_folder_name(std::string_view date, std::string_view spec_name, std::uint32_t revision) {
    return sanitize_file_name(fmt::format("{} {} r{}", date, spec_name, revision));
}

fs::path claim_delivery_folder(const fs::path& deliverables, std::string_view base) {
    with_context("creating " + path_to_text(deliverables), [&] { fs::create_directories(deliverables); });
    for (std::uint64_t n = 1;; ++n) {
        fs::path candidate = deliverables / (n == 1 ? std::string(base) : fmt::format("{} ({})", base, n));
        // create_directory is false when anything is already there (a file
        // too); a dangling link counts as taken.
        if (exists_here(candidate)) continue;
        // True means this call made the directory. If something took the name after the check
        // above, the answer is false and the next number is tried, so two runs can't both claim
        // one folder.
        if (with_context("creating " + path_to_text(candidate), [&] { return fs::create_directory(candidate); })) {
            return candidate;
        }
    }
}

Delivery run_delivery(Database& db, DeliveryPlan plan, const std::atomic<bool>& cancel, const ProgressSink& progress,
                      const LameLibrary& lame) {
    DeliveryJob& job = plan.job;
    const std::string base = delivery_folder_name(plan.date, job.spec.name, job.revision);
    const fs::path deliverables = deliverables_dir(plan.project_folder);
    // Checked before the disk is touched, so there is nothing to clean up yet.
    if (job.sources.empty()) throw Error("Choose at least one bounce to deliver");

    // Has to be read before the claim, which creates the deliverables folder; afterwards it would
    // look as if it had been there all along.
    const bool made_deliverables = !exists_here(deliverables);
    // Declared outside the try so that the handler can tell whether a folder was claimed.
    std::optional<fs::path> claimed;
    DeliveryOutput output;
    try {
        claimed = claim_delivery_folder(deliverables, base);
        job.folder = *claimed;
        with_context("creating " + path_to_text(*claimed / kUnfinishedDeliveryMarker), [&] {
            write_new_file_atomic(*claimed / kUnfinishedDeliveryMarker, kUnfinishedDeliveryText, "tolvane");
        });
        output = write_delivery(job, cancel, progress, lame);
    } catch (...) {
        // The error is captured before the cleanup, which runs further operations that may fail in
        // their own way.
        const Error error = current_error();
        clear_failed_run(claimed, deliverables, made_deliverables);
        throw error;
    }

    Delivery d;
    d.id = uuid_v4_hyphenated();
    d.project_id = plan.project_id;
    d.project_name = job.project_name;
    d.client = job.client;
    d.spec = job.spec.name;
    d.revision = job.revision;
    d.created_at = unix_seconds();
    d.folder = std::move(output.folder);
    d.zip = std::move(output.zip);
    d.sheet = std::move(output.sheet);
    d.files = std::move(output.files);
    d.problems = output.problems;
    d.status = std::string(kDeliveryReady);
    // A new delivery's status dates from its creation, so the same reading of the clock is used
    // for both.
    d.status_at = d.created_at;
    insert_delivery(db, d);
    // Recorded: the folder is a delivery now. A mark left by a failure here
    // only says too much.
    ignore_failure("removing the unfinished mark of a delivery",
                   [&] { fs::remove(*claimed / kUnfinishedDeliveryMarker); });
    return d;
}

}  // namespace tolvane
