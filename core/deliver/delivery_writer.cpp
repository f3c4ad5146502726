/*
 * Carries out one delivery: it creates the folder, renders a file per source and item pair, writes
 * the sheets and, if the spec asks for it, the archive. Pairs are grouped by source, which lets
 * the loop hold one decoded bounce and use it again until the path changes. The name record and
 * the date are shared by all renders of the run. Errors leave by exception at whatever step they
 * occur.
 */
#include "core/deliver/delivery_writer.h"

#include <algorithm>
#include <filesystem>

#include <fmt/format.h>

#include "base/clock.h"
#include "base/error.h"
#include "base/json.h"
#include "core/deliver/decode_audio.h"
#include "core/deliver/deliverable_names.h"
#include "core/deliver/delivery_archive.h"
#include "core/deliver/delivery_sheets.h"
#include "core/deliver/loudness_meter.h"
#include "core/deliver/render_item.h"
#include "core/files/paths.h"

namespace tolvane {

namespace {

constexpr std::string_view kWritingSheets = "Writing the delivery sheet";

// The decoded bounce kept for the pairs that follow it.
struct HeldSource {
    // Tells whether the held audio can serve the next pair; the reading in before belongs to the
    // same audio.
    std::string path;
    DecodedAudio audio;
    LoudnessReading before;
};

}  // namespace

void to_json(Json& j, const DeliverProgress& p) {
    j = Json::object();
    j["done"] = p.done;
    j["total"] = p.total;
    j["current"] = p.current;
}

// The pointers lead into job, so job must outlive the result and its sources and items must not be
// changed meanwhile. Two sources with three items that all apply give six pairs, the first three
// sharing the first source.
std::vector<std::pair<const Source*, const Item*>> delivery_pairs(const DeliveryJob& job) {
    std::vector<std::pair<const Source*, const Item*>> pairs;
    for (const Source& source : job.sources) {
        for (const Item& item : job.spec.items) {
            if (item_applies(item, source.kind)) pairs.emplace_back(&source, &item);
        }
    }
    return pairs;
}

DeliveryOutput write_delivery(const DeliveryJob& job, const std::atomic<bool>& cancel, const ProgressSink& progress,
                              const LameLibrary& lame) {
    with_context("creating " + path_to_text(job.folder), [&] { std::filesystem::create_directories(job.folder); });

    const auto pairs = delivery_pairs(job);
    if (pairs.empty())
        throw Error("This spec has nothing to make from the chosen bounces (it may want stems or mixes only)");

    // Read once, so a delivery that runs past midnight still carries a single date.
    const std::string date = today_local_date();
    UsedNames used_names;
    std::optional<HeldSource> held;
    DeliveryOutput out;
    out.folder = path_to_text(job.folder);
    const std::uint64_t total = pairs.size();

    for (std::uint64_t done = 0; done < total; ++done) {
        const auto& [source, item] = pairs[done];
        // Relaxed order is enough because the flag guards no other data. A cancel set during the
        // last render goes unnoticed here, and the sheets and archive are still made.
        if (cancel.load(std::memory_order_relaxed)) throw Error("Stopped");
        // Sent before the render, so done counts finished files: four pairs report 0 to 3, and 4
        // of 4 comes with the sheet message.
        progress(DeliverProgress{done, total, fmt::format("{} \u00b7 {}", source->title, item->label)});
        if (!held || held->path != source->path) {
            held.reset();  // one decoded bounce in memory at a time
            DecodedAudio audio = decode_audio(source->path);
            const LoudnessReading before = measure_loudness(audio.samples, audio.channels, audio.sample_rate);
            // The loudness has to be measured before this move, which empties audio.
            held = HeldSource{source->path, std::move(audio), before};
        }
        out.files.push_back(render_item(job, *source, *item, held->audio, held->before, date, used_names, lame));
    }
    // Frees the last bounce before the sheets and archive are made.
    held.reset();

    progress(DeliverProgress{total, total, std::string(kWritingSheets)});
    const SheetHeading heading{job.project_name, job.client, job.spec.name, job.revision, date};
    const SheetPaths sheets = write_delivery_sheets(job.folder, heading, out.files);
    out.sheet = path_to_text(sheets.text);
    if (job.spec.zip) {
        // Comes after the sheets because it is given their paths.
        const std::filesystem::path zip = write_delivery_archive(
            job.folder.parent_path(), archive_base_name(job.project_name, job.spec.name, job.revision), job.folder,
            out.files, sheets);
        out.zip = path_to_text(zip);
    }
    // A failed check does not stop the delivery; the file stays in the list and is counted here.
    out.problems = static_cast<std::uint32_t>(
        std::count_if(out.files.begin(), out.files.end(), [](const FileResult& f) { return !f.ok; }));
    return out;
}

}  // namespace tolvane
