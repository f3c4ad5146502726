#include "core/browse/project_list.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "base/diagnostics.h"
#include "base/error.h"
#include "base/text.h"
#include "core/index/change_watch.h"
#include "core/index/projects.h"

namespace tolvane {

namespace {

constexpr std::int64_t kActivityWindow = static_cast<std::int64_t>(kActivityDays) * kSecondsPerDay;

std::size_t activity_bucket(std::int64_t modified, std::int64_t window_start) {
    const std::int64_t day = (modified - window_start) / kSecondsPerDay;
    return static_cast<std::size_t>(std::clamp<std::int64_t>(day, 0, kActivityDays - 1));
}

// Sort order of the cards: client, then newest save first, never-saved last.
bool summary_before(const ProjectSummary& a, const ProjectSummary& b, const std::string& client_a,
                    const std::string& client_b) {
    if (client_a != client_b) return client_a < client_b;
    if (a.last_modified && b.last_modified) return *a.last_modified > *b.last_modified;
    return a.last_modified.has_value() && !b.last_modified.has_value();
}

// A project record as the list reads it.
struct LoadedRecord {
    std::string path;
    ProjectMeta meta;
    JsonText meta_json;  // the record written as its card shows it
};

// Parsed project records by id, with the text each was parsed from: the
// list is asked for often and its records rarely change, so a record is
// parsed (and written for its card) again only when its stored text did.
// Replaced whole by each call, so it holds no more than the last list's
// projects.
class ParsedRecords {
public:
    // The records of `db` in table order; unreadable ones are left out (the
    // next scan reads their project.json again).
    std::vector<LoadedRecord> load(Database& db) {
        std::shared_ptr<const ById> kept;
        {
            std::lock_guard lock(mutex_);
            kept = by_id_;
        }
        auto seen = std::make_shared<ById>();
        std::vector<LoadedRecord> projects;
        auto stmt = db.prepare("SELECT id, path, meta_json FROM projects");
        while (stmt.step()) {
            std::string id = stmt.column_text(0);
            std::string text = stmt.column_text(2);
            std::shared_ptr<const ProjectMeta> meta;
            JsonText meta_json;
            if (auto it = kept->find(id); it != kept->end() && it->second.text == text) {
                meta = it->second.meta;
                meta_json = it->second.meta_json;
            } else {
                try {
                    meta = std::make_shared<const ProjectMeta>(parse_project_meta(text));
                } catch (const Error&) {
                    continue;
                }
                meta_json = std::make_shared<const std::string>(json_compact(Json(*meta)));
            }
            projects.push_back(LoadedRecord{stmt.column_text(1), *meta, meta_json});
            seen->insert_or_assign(std::move(id), Parsed{std::move(text), std::move(meta), std::move(meta_json)});
        }
        std::lock_guard lock(mutex_);
        by_id_ = std::move(seen);
        return projects;
    }

private:
    struct Parsed {
        std::string text;
        std::shared_ptr<const ProjectMeta> meta;
        JsonText meta_json;
    };
    using ById = std::unordered_map<std::string, Parsed>;
    std::mutex mutex_;
    std::shared_ptr<const ById> by_id_ = std::make_shared<const ById>();
};

ParsedRecords& parsed_records() {
    static ParsedRecords records;
    return records;
}

// What the cards show of the sessions, for every project at once: two
// statements in all, whatever the number of projects.
struct SessionFigures {
    std::uint32_t count = 0;
    std::optional<std::int64_t> last_modified;
    std::vector<std::string> daws;  // ascending bytes, as GROUP BY gives them
};

std::unordered_map<std::string, SessionFigures> session_figures(Database& db) {
    std::unordered_map<std::string, SessionFigures> figures;
    auto per_daw = db.prepare(
        "SELECT project_id, daw, COUNT(*), MAX(modified) FROM sessions WHERE project_id IS NOT NULL "
        "GROUP BY project_id, daw ORDER BY project_id, daw");
    while (per_daw.step()) {
        SessionFigures& f = figures[per_daw.column_text(0)];
        f.daws.push_back(per_daw.column_text(1));
        f.count += static_cast<std::uint32_t>(per_daw.column_int64(2));
        const std::int64_t newest = per_daw.column_int64(3);
        if (!f.last_modified || newest > *f.last_modified) f.last_modified = newest;
    }
    return figures;
}

// A save inside the activity window: the card it counts on and its time.
struct RecentSave {
    std::size_t summary;
    std::int64_t modified;
};

using Activity = std::array<std::uint32_t, kActivityDays>;

// The list written out for one activity window, with the charts it shows.
struct WrittenList {
    std::int64_t window_start = 0;
    std::vector<Activity> charts;
    JsonText text;
};

// The list as last worked out and what it was worked out from. Between two
// changes of the index only the activity charts move, with the clock: the
// window's start only goes forward, so the saves kept are all those a later
// window can hold.
struct Listing {
    std::int64_t version = 0;  // of the index file when the listing was worked out
    std::int64_t window_start = 0;
    std::vector<ProjectSummary> summaries;  // in the list's order, activity as of window_start
    std::vector<RecentSave> recent;         // the saves after window_start
    std::vector<std::string> card_heads;    // each card's JSON up to its chart: {"meta":…,"activity":

    // The list as last written: every call in the same second answers the
    // same text, and so does every later one until a chart moves.
    mutable std::mutex written_mutex;
    mutable std::shared_ptr<const WrittenList> written;
};

// Each card's chart for the window starting at `window_start`.
std::vector<Activity> count_activity(const Listing& listing, std::int64_t window_start) {
    std::vector<Activity> charts(listing.summaries.size());
    for (const auto& save : listing.recent) {
        if (save.modified > window_start) ++charts[save.summary][activity_bucket(save.modified, window_start)];
    }
    return charts;
}

// The card's members in their order, with `meta` as given.
Json card_json(const ProjectSummary& summary, Json meta) {
    Json out = Json::object();
    out["meta"] = std::move(meta);
    out["path"] = summary.path;
    out["sessionCount"] = summary.session_count;
    out["daws"] = summary.daws;
    out["lastModified"] = json_or_null(summary.last_modified);
    out["unitsDone"] = summary.units_done;
    out["unitsTotal"] = summary.units_total;
    out["activity"] = summary.activity;
    return out;
}

// The card as compact JSON without the end of its chart, with its record
// as written before: the chart is the card's last member, so the card with
// any chart is this text, the chart and "}".
std::string card_head(const ProjectSummary& summary, const std::string& meta_json) {
    Json card = card_json(summary, nullptr);
    card.erase("activity");
    const std::string rest = json_compact(card);
    constexpr std::string_view kNoMeta = "{\"meta\":null";
    std::string head = "{\"meta\":";
    head += meta_json;
    head.append(rest, kNoMeta.size(), rest.size() - kNoMeta.size() - 1);
    head += ",\"activity\":";
    return head;
}

// The same text as json_compact of the summaries with these charts.
JsonText write_list(const Listing& listing, const std::vector<Activity>& charts) {
    std::size_t size = 2;
    for (const auto& head : listing.card_heads) size += head.size() + 4 * kActivityDays;
    auto text = std::make_shared<std::string>();
    text->reserve(size);
    text->push_back('[');
    for (std::size_t i = 0; i < listing.card_heads.size(); ++i) {
        if (i > 0) text->push_back(',');
        *text += listing.card_heads[i];
        text->push_back('[');
        for (std::size_t day = 0; day < kActivityDays; ++day) {
            if (day > 0) text->push_back(',');
            fmt::format_to(std::back_inserter(*text), "{}", charts[i][day]);
        }
        *text += "]}";
    }
    text->push_back(']');
    return text;
}

// The list written for the window starting at `window_start`, which is never
// before the listing's own.
JsonText written_list(const Listing& listing, std::int64_t window_start) {
    std::shared_ptr<const WrittenList> last;
    {
        std::lock_guard lock(listing.written_mutex);
        last = listing.written;
    }
    if (last && last->window_start == window_start) return last->text;
    auto next = std::make_shared<WrittenList>();
    next->window_start = window_start;
    next->charts = count_activity(listing, window_start);
    next->text = last && last->charts == next->charts ? last->text : write_list(listing, next->charts);
    std::lock_guard lock(listing.written_mutex);
    // Of two calls racing, the later window is kept: windows only go forward.
    if (!listing.written || listing.written->window_start < window_start) listing.written = next;
    return next->text;
}

std::shared_ptr<Listing> work_out_listing(Database& db, std::int64_t version, std::int64_t window_start) {
    auto listing = std::make_shared<Listing>();
    listing->version = version;
    listing->window_start = window_start;
    auto projects = parsed_records().load(db);
    auto figures = session_figures(db);

    // Lower-case each client once, not once per comparison.
    struct Keyed {
        std::string client;
        ProjectSummary summary;
        JsonText meta_json;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(projects.size());
    for (auto& [path, meta, meta_json] : projects) {
        ProjectSummary summary;
        if (auto it = figures.find(meta.id); it != figures.end()) {
            summary.session_count = it->second.count;
            summary.last_modified = it->second.last_modified;
            summary.daws = std::move(it->second.daws);
        }
        summary.units_total = static_cast<std::uint32_t>(meta.units.size());
        summary.units_done = static_cast<std::uint32_t>(
            std::count_if(meta.units.begin(), meta.units.end(), [](const Unit& u) { return is_done_stage(u.stage); }));
        summary.path = std::move(path);
        summary.meta = std::move(meta);
        std::string client = unicode_lower(summary.meta.client);
        keyed.push_back(Keyed{std::move(client), std::move(summary), std::move(meta_json)});
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        return summary_before(a.summary, b.summary, a.client, b.client);
    });
    listing->summaries.reserve(keyed.size());
    listing->card_heads.reserve(keyed.size());
    for (auto& k : keyed) {
        listing->card_heads.push_back(card_head(k.summary, *k.meta_json));
        listing->summaries.push_back(std::move(k.summary));
    }
    std::unordered_map<std::string_view, std::vector<std::size_t>> cards_of_id;
    for (std::size_t i = 0; i < listing->summaries.size(); ++i) {
        if (figures.contains(listing->summaries[i].meta.id)) cards_of_id[listing->summaries[i].meta.id].push_back(i);
    }

    auto recent = db.prepare("SELECT project_id, modified FROM sessions WHERE modified > ?1 AND project_id IS NOT NULL");
    recent.bind(1, window_start);
    while (recent.step()) {
        auto it = cards_of_id.find(recent.column_text(0));
        if (it == cards_of_id.end()) continue;
        for (std::size_t card : it->second) listing->recent.push_back({card, recent.column_int64(1)});
    }
    auto charts = count_activity(*listing, window_start);
    for (std::size_t i = 0; i < charts.size(); ++i) listing->summaries[i].activity = charts[i];
    auto written = std::make_shared<WrittenList>();
    written->window_start = window_start;
    written->text = write_list(*listing, charts);
    written->charts = std::move(charts);
    listing->written = std::move(written);
    return listing;
}

// The last listing of the watched index, shared by the calls; replaced
// whole, and only its written text changes after (with the clock).
KeptForIndex<Listing>& last_listing() {
    static KeptForIndex<Listing> last;
    return last;
}

// The listing to answer from: the last one when the index has not been
// written since it was worked out, else a new one.
std::shared_ptr<const Listing> current_listing(Database& db, std::int64_t window_start) {
    auto watch = IndexChangeWatch::of(db);
    std::optional<std::int64_t> version;
    // When the watch cannot look, the list is worked out as if nothing were kept.
    if (watch) ignore_failure("reading the index's data version", [&] { version = watch->version(); });
    if (!version) return work_out_listing(db, 0, window_start);
    auto kept = last_listing().get(watch);
    if (kept && kept->version == *version && window_start >= kept->window_start) return kept;
    auto fresh = work_out_listing(db, *version, window_start);
    last_listing().set(std::move(watch), fresh);
    return fresh;
}

}  // namespace

bool is_done_stage(std::string_view stage) {
    return stage == "Done" || stage == "Final" || stage == "Approved" || stage == "Delivered" || stage == "Published";
}

std::vector<ProjectSummary> list_project_summaries(Database& db, std::int64_t now) {
    const std::int64_t window_start = now - kActivityWindow;
    const auto listing = current_listing(db, window_start);
    auto summaries = listing->summaries;
    if (window_start != listing->window_start) {
        const auto charts = count_activity(*listing, window_start);
        for (std::size_t i = 0; i < charts.size(); ++i) summaries[i].activity = charts[i];
    }
    return summaries;
}

JsonText list_projects_answer(Database& db, std::int64_t now) {
    const std::int64_t window_start = now - kActivityWindow;
    return written_list(*current_listing(db, window_start), window_start);
}

void to_json(Json& out, const ProjectSummary& summary) { out = card_json(summary, summary.meta); }

}  // namespace tolvane
