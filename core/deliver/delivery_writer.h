#pragma once
// Making one delivery once its folder is chosen: every chosen bounce paired
// with every item of the spec that applies to it, each bounce decoded and
// measured once, one file rendered per pair with progress reported and the
// cancel flag honoured between files, then the sheets and the archive.

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/json_fwd.h"
#include "core/deliver/delivery_records.h"
#include "core/deliver/file_result.h"

namespace tolvane {

class LameLibrary;

// The "deliver-progress" payload: files finished, files in all, what is
// being worked on.
struct DeliverProgress {
    std::uint64_t done = 0;
    std::uint64_t total = 0;
    std::string current;

    bool operator==(const DeliverProgress&) const = default;
};
void to_json(Json& j, const DeliverProgress& p);

struct DeliveryOutput {
    std::string folder;
    std::vector<FileResult> files;  // one per pair, in pair order
    std::string sheet;              // the text sheet
    std::optional<std::string> zip;
    std::uint32_t problems = 0;  // files whose ok is false
};

// The (source, item) pairs in the order they are made: source by source in
// the order given, and for each the spec's items that apply to its kind.
std::vector<std::pair<const Source*, const Item*>> delivery_pairs(const DeliveryJob& job);

using ProgressSink = std::function<void(const DeliverProgress&)>;

// Creates job.folder (and its parents) and fills it. Throws Error: "creating
// {folder}" with its cause; "This spec has nothing to make from the chosen
// bounces (it may want stems or mixes only)"; "Stopped" when `cancel` is set
// before a file; the decoder's, renderer's, sheets' and archive's errors.
// Never removes anything it wrote; the caller clears up after a failure.
DeliveryOutput write_delivery(const DeliveryJob& job, const std::atomic<bool>& cancel, const ProgressSink& progress,
                              const LameLibrary& lame);

}  // namespace tolvane
