#include "core/browse/project_list.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <iterator>
#include <limits>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "base/diagnostics.h"
#include "base/error.h"
#include "base/guarded.h"
#include "base/json.h"
#include "base/text.h"
#include "core/index/change_watch.h"
#include "core/index/deferred_indexes.h"
#include "core/index/projects.h"

namespace tolvane {

namespace {

constexpr std::int64_t kActivityWindow = static_cast<std::int64_t>(kActivityDays) * kSecondsPerDay;

std::size_t activity_bucket(std::int64_t modified, std::int64_t window_start) {
    const std::int64_t day = (modified - window_start) / kSecondsPerDay;
    return static_cast<std::size_t>(std::clamp<std::int64_t>(day, 0, kActivityDays - 1));
}

// A stored project record as its card shows it. Kept between calls while
// the row's stored text and folder stay the same: the list is asked for
// often and its records rarely change.
struct Record {
    std::string row_id;  // the row's key
    std::string path;
    std::string text;        // as stored
    bool readable = false;   // an unreadable record is left out, and read again only once its text changes
    std::string id;          // the record's own id, which its sessions name
    std::string client_key;  // the client, lower-cased once for the sort
    std::uint32_t units_done = 0;
    std::uint32_t units_total = 0;
    std::string head;  // the card's JSON up to its session count: {"meta":…,"path":…,"sessionCount":
};

std::shared_ptr<const Record> read_record(std::string_view row_id, std::string_view path, std::string_view text) {
    auto record = std::make_shared<Record>();
    record->row_id = row_id;
    record->path = path;
    record->text = text;
    ProjectMeta meta;
    try {
        meta = parse_project_meta(text);
    } catch (const Error&) {
        return record;  // the next scan reads its project.json again
    }
    record->readable = true;
    record->id = meta.id;
    record->client_key = unicode_lower(meta.client);
    record->units_total = static_cast<std::uint32_t>(meta.units.size());
    record->units_done = static_cast<std::uint32_t>(
        std::count_if(meta.units.begin(), meta.units.end(), [](const Unit& u) { return is_done_stage(u.stage); }));
    record->head = "{\"meta\":";
    record->head += json_compact(Json(meta));
    record->head += ",\"path\":";
    record->head += json_compact(Json(record->path));
    record->head += ",\"sessionCount\":";
    return record;
}

// The records of the last list by row key. Replaced whole when a record
// changed, so it holds no more than the last list's projects.
class RecordCache {
public:
    // The readable records of `db` in table order.
    std::vector<std::shared_ptr<const Record>> load(Database& db) {
        const std::shared_ptr<const ByRowId> kept = *by_row_id_.lock();
        std::vector<std::shared_ptr<const Record>> records;
        records.reserve(kept->size());
        bool all_kept = true;
        auto stmt = db.prepare("SELECT id, path, meta_json FROM projects");
        while (stmt.step()) {
            const std::string_view row_id = stmt.column_text_view(0);
            const std::string_view path = stmt.column_text_view(1);
            const std::string_view text = stmt.column_text_view(2);
            const auto it = kept->find(row_id);
            if (it != kept->end() && it->second->text == text && it->second->path == path) {
                records.push_back(it->second);
            } else {
                all_kept = false;
                records.push_back(read_record(row_id, path, text));
            }
        }
        // Row keys are unique, so as many kept records as before are the same set.
        if (!all_kept || records.size() != kept->size()) {
            auto fresh = std::make_shared<ByRowId>();
            fresh->reserve(records.size());
            for (const auto& record : records) fresh->emplace(record->row_id, record);
            *by_row_id_.lock() = std::move(fresh);
        }
        std::erase_if(records, [](const auto& record) { return !record->readable; });
        return records;
    }

private:
    // Keys view the row key of the record they map to.
    using ByRowId = std::unordered_map<std::string_view, std::shared_ptr<const Record>>;
    Guarded<std::shared_ptr<const ByRowId>> by_row_id_{std::make_shared<const ByRowId>()};
};

constexpr std::uint32_t kNoCard = std::numeric_limits<std::uint32_t>::max();

// What a card shows of its sessions. Its DAWs are a run of the listing's
// `card_daws`.
struct Figures {
    std::uint32_t count = 0;
    std::optional<std::int64_t> last_modified;
    std::uint32_t daws_begin = 0;
    std::uint32_t daws_end = 0;
};

struct Card {
    std::shared_ptr<const Record> record;
    Figures figures;
};

// A save inside the activity window: the card it counts on and its time.
struct RecentSave {
    std::size_t card;
    std::int64_t modified;
};

using Activity = std::array<std::uint32_t, kActivityDays>;

// The list written out for one activity window, with the charts it shows.
struct WrittenList {
    std::int64_t window_start = 0;
    std::vector<Activity> charts;
    JsonText text;
};

class SpareText;

// The list as last worked out and what it was worked out from. Between two
// changes of the index only the activity charts move, with the clock: the
// window's start only goes forward, so the saves kept are all those a later
// window can hold.
struct Listing {
    IndexVersion version;  // of the index file when the listing was worked out
    std::int64_t window_start = 0;
    std::vector<Card> cards;               // in the list's order
    std::vector<std::string> daw_keys;     // each DAW key met once
    std::vector<std::string> daw_json;     // the same keys written as JSON strings
    std::vector<std::uint32_t> card_daws;  // indexes into daw_keys, one run per project
    std::vector<RecentSave> recent;        // the saves after window_start
    std::shared_ptr<SpareText> spare;      // the cache's, for writing the list

    // The list as last written: every call in the same second answers the
    // same text, and so does every later one until a chart moves.
    mutable Guarded<std::shared_ptr<const WrittenList>> written;
};

// Each card's chart for the window starting at `window_start`.
std::vector<Activity> count_activity(const Listing& listing, std::int64_t window_start) {
    std::vector<Activity> charts(listing.cards.size());
    for (const auto& save : listing.recent) {
        if (save.modified > window_start) ++charts[save.card][activity_bucket(save.modified, window_start)];
    }
    return charts;
}

// The buffer of the answer last given up by every caller, kept for the next
// one: an answer is megabytes, and fresh memory costs a page fault for each
// page first written, more than the writing itself. Shared with the answers,
// which may be given up after the cache has gone.
class SpareText : public std::enable_shared_from_this<SpareText> {
public:
    std::unique_ptr<std::string> take() {
        auto spare = spare_.lock();
        auto text = *spare ? std::move(*spare) : std::make_unique<std::string>();
        text->clear();
        return text;
    }
    // The larger buffer is kept.
    void give(std::unique_ptr<std::string> text) {
        auto spare = spare_.lock();
        if (!*spare || (*spare)->capacity() < text->capacity()) spare->swap(text);
    }
    JsonText share(std::unique_ptr<std::string> text) {
        return JsonText(text.release(), [self = shared_from_this()](const std::string* given_up) {
            self->give(std::unique_ptr<std::string>(const_cast<std::string*>(given_up)));
        });
    }

private:
    Guarded<std::unique_ptr<std::string>> spare_;
};

// The same text as json_compact of the summaries with these charts, written
// straight from the kept pieces.
JsonText write_list(const Listing& listing, const std::vector<Activity>& charts) {
    constexpr std::size_t kFiguresSize = 160;
    std::size_t size = 2;
    for (const auto& card : listing.cards) size += card.record->head.size() + kFiguresSize + 4 * kActivityDays;
    auto text = listing.spare->take();
    text->reserve(size);
    auto out = std::back_inserter(*text);
    text->push_back('[');
    for (std::size_t i = 0; i < listing.cards.size(); ++i) {
        const Card& card = listing.cards[i];
        const Figures& f = card.figures;
        if (i > 0) text->push_back(',');
        *text += card.record->head;
        fmt::format_to(out, "{},\"daws\":[", f.count);
        for (std::uint32_t d = f.daws_begin; d < f.daws_end; ++d) {
            if (d > f.daws_begin) text->push_back(',');
            *text += listing.daw_json[listing.card_daws[d]];
        }
        *text += "],\"lastModified\":";
        if (f.last_modified) {
            fmt::format_to(out, "{}", *f.last_modified);
        } else {
            *text += "null";
        }
        fmt::format_to(out, ",\"unitsDone\":{},\"unitsTotal\":{},\"activity\":[", card.record->units_done,
                       card.record->units_total);
        for (std::size_t day = 0; day < kActivityDays; ++day) {
            if (day > 0) text->push_back(',');
            const fmt::format_int count(charts[i][day]);
            text->append(count.data(), count.size());
        }
        *text += "]}";
    }
    text->push_back(']');
    return listing.spare->share(std::move(text));
}

// The list with the charts of the window starting at `window_start`; the
// text of `last` again when those charts are the same as its own.
std::shared_ptr<const WrittenList> write_for_window(const Listing& listing, std::int64_t window_start,
                                                    const WrittenList* last) {
    auto next = std::make_shared<WrittenList>();
    next->window_start = window_start;
    next->charts = count_activity(listing, window_start);
    next->text = last && last->charts == next->charts ? last->text : write_list(listing, next->charts);
    return next;
}

// The list written for the window starting at `window_start`, which is never
// before the listing's own.
JsonText written_list(const Listing& listing, std::int64_t window_start) {
    const std::shared_ptr<const WrittenList> last = *listing.written.lock();
    if (last && last->window_start == window_start) return last->text;
    auto next = write_for_window(listing, window_start, last.get());
    auto written = listing.written.lock();
    // Of two calls racing, the later window is kept: windows only go forward.
    if (!*written || (*written)->window_start < window_start) *written = next;
    return next->text;
}

// The records' cards by the id their sessions name: the first record of
// each id, and from each record the next of the same id (records are read
// from files, so two may claim one id; each shows the id's sessions).
class CardsById {
public:
    explicit CardsById(const std::vector<std::shared_ptr<const Record>>& records) : next_(records.size(), kNoCard) {
        first_.reserve(records.size());
        for (std::uint32_t i = static_cast<std::uint32_t>(records.size()); i-- > 0;) {
            auto [it, added] = first_.try_emplace(records[i]->id, i);
            if (!added) {
                next_[i] = it->second;
                it->second = i;
            }
        }
    }
    std::uint32_t first(std::string_view id) const {
        auto it = first_.find(id);
        return it == first_.end() ? kNoCard : it->second;
    }
    std::uint32_t next(std::uint32_t card) const { return next_[card]; }

private:
    std::unordered_map<std::string_view, std::uint32_t> first_;
    std::vector<std::uint32_t> next_;
};

// What the cards show of the sessions, read in one pass over the session
// index that holds every column needed (the table itself while that index
// is set aside): the same figures as grouping in SQL, without its sort.
class SessionPass {
public:
    SessionPass(const CardsById& cards, std::size_t card_count) : cards_(cards), per_card_(card_count) {}

    void read(Database& db, std::int64_t window_start) {
        std::string index = indexed_by_if_present(db, "sessions_search");
        auto stmt =
            db.prepare(fmt::format("SELECT project_id, daw, modified FROM sessions {} WHERE project_id IS NOT NULL",
                                   index.empty() ? "NOT INDEXED" : index));
        while (stmt.step()) {
            const std::uint32_t first = cards_.first(stmt.column_text_view(0));
            if (first == kNoCard) continue;
            PerCard& card = per_card_[first];
            const std::uint32_t daw = daw_of(stmt.column_text_view(1));
            const std::int64_t modified = stmt.column_int64(2);
            ++card.count;
            if (!card.last_modified || modified > *card.last_modified) card.last_modified = modified;
            if (daw < 64) {
                card.daw_mask |= std::uint64_t{1} << daw;
            } else {
                rare_daws_.emplace_back(first, daw);
            }
            if (modified > window_start) recent_.push_back({first, modified});
        }
    }

    // Each record's figures (a record sharing another's id shows the same),
    // its DAWs put in `listing` in ascending bytes.
    std::vector<Figures> figures(Listing& listing) {
        std::vector<std::uint32_t> by_key(daw_keys_.size());
        for (std::uint32_t i = 0; i < by_key.size(); ++i) by_key[i] = i;
        std::sort(by_key.begin(), by_key.end(), [&](auto a, auto b) { return daw_keys_[a] < daw_keys_[b]; });
        std::vector<std::uint32_t> rank(daw_keys_.size());
        for (std::uint32_t r = 0; r < by_key.size(); ++r) rank[by_key[r]] = r;
        for (auto key : by_key) {
            listing.daw_json.push_back(json_compact(Json(daw_keys_[key])));
            listing.daw_keys.push_back(std::move(daw_keys_[key]));
        }
        std::sort(rare_daws_.begin(), rare_daws_.end());
        rare_daws_.erase(std::unique(rare_daws_.begin(), rare_daws_.end()), rare_daws_.end());

        std::vector<Figures> figures(per_card_.size());
        auto rare = rare_daws_.begin();
        std::vector<std::uint32_t> daws;
        for (std::uint32_t i = 0; i < per_card_.size(); ++i) {
            const PerCard& card = per_card_[i];
            if (card.count == 0) continue;
            daws.clear();
            for (std::uint64_t mask = card.daw_mask; mask != 0; mask &= mask - 1) {
                daws.push_back(rank[static_cast<std::uint32_t>(std::countr_zero(mask))]);
            }
            for (; rare != rare_daws_.end() && rare->first == i; ++rare) daws.push_back(rank[rare->second]);
            std::sort(daws.begin(), daws.end());
            Figures& f = figures[i];
            f.count = card.count;
            f.last_modified = card.last_modified;
            f.daws_begin = static_cast<std::uint32_t>(listing.card_daws.size());
            listing.card_daws.insert(listing.card_daws.end(), daws.begin(), daws.end());
            f.daws_end = static_cast<std::uint32_t>(listing.card_daws.size());
        }
        for (std::uint32_t i = 0; i < figures.size(); ++i) {
            for (auto other = cards_.next(i); other != kNoCard; other = cards_.next(other)) figures[other] = figures[i];
        }
        return figures;
    }

    // The saves after the window's start, by the first record of their id.
    const std::vector<RecentSave>& recent() const { return recent_; }

private:
    struct PerCard {
        std::uint32_t count = 0;
        std::optional<std::int64_t> last_modified;
        std::uint64_t daw_mask = 0;  // the first 64 DAW keys met
    };

    std::uint32_t daw_of(std::string_view key) {
        for (std::uint32_t i = 0; i < daw_keys_.size(); ++i) {
            if (daw_keys_[i] == key) return i;
        }
        daw_keys_.emplace_back(key);
        return static_cast<std::uint32_t>(daw_keys_.size() - 1);
    }

    const CardsById& cards_;
    std::vector<PerCard> per_card_;
    std::vector<std::string> daw_keys_;                               // in the order met
    std::vector<std::pair<std::uint32_t, std::uint32_t>> rare_daws_;  // (record, DAW) past the first 64 keys
    std::vector<RecentSave> recent_;
};

// Sort order of the cards: client, then newest save first, never-saved
// last; ties keep the table's order.
struct SortKey {
    const std::string* client;
    std::optional<std::int64_t> last_modified;
    std::uint32_t record;
};

bool card_before(const SortKey& a, const SortKey& b) {
    if (*a.client != *b.client) return *a.client < *b.client;
    if (a.last_modified && b.last_modified) return *a.last_modified > *b.last_modified;
    return a.last_modified.has_value() && !b.last_modified.has_value();
}

}  // namespace

// What the calls keep between them, all for the index file last watched.
struct ProjectListCache::Kept {
    RecordCache records;
    std::shared_ptr<SpareText> spare = std::make_shared<SpareText>();
    // The last listing of the watched index; replaced whole, and only its
    // written text changes after (with the clock).
    KeptForIndex<Listing> last_listing;
    // Held while one call works out a new listing: the calls that come
    // meanwhile wait and answer from it, rather than each working out the
    // same listing beside it (a library of many sessions costs a core each).
    std::mutex working_out;
    std::atomic<std::uint64_t> worked_out{0};
};

ProjectListCache::ProjectListCache(IndexChangeWatches& watches) : watches_(watches), kept_(std::make_unique<Kept>()) {}

ProjectListCache::~ProjectListCache() = default;

std::uint64_t ProjectListCache::listings_worked_out() const { return kept_->worked_out.load(); }

namespace {

std::shared_ptr<Listing> work_out_listing(ProjectListCache::Kept& kept, Database& db, IndexVersion version,
                                          std::int64_t window_start) {
    ++kept.worked_out;
    auto listing = std::make_shared<Listing>();
    listing->version = version;
    listing->window_start = window_start;
    listing->spare = kept.spare;
    auto records = kept.records.load(db);
    const CardsById cards_by_id(records);
    SessionPass sessions(cards_by_id, records.size());
    sessions.read(db, window_start);
    const auto figures = sessions.figures(*listing);

    std::vector<SortKey> order;
    order.reserve(records.size());
    for (std::uint32_t i = 0; i < records.size(); ++i) {
        order.push_back(SortKey{&records[i]->client_key, figures[i].last_modified, i});
    }
    std::stable_sort(order.begin(), order.end(), card_before);
    std::vector<std::uint32_t> position(records.size());
    listing->cards.reserve(records.size());
    for (const auto& key : order) {
        position[key.record] = static_cast<std::uint32_t>(listing->cards.size());
        listing->cards.push_back(Card{std::move(records[key.record]), figures[key.record]});
    }
    listing->recent.reserve(sessions.recent().size());
    for (const auto& save : sessions.recent()) {
        for (auto card = static_cast<std::uint32_t>(save.card); card != kNoCard; card = cards_by_id.next(card)) {
            listing->recent.push_back({position[card], save.modified});
        }
    }
    *listing->written.lock() = write_for_window(*listing, window_start, nullptr);
    return listing;
}

// The listing to answer from: the last one when nothing it shows has
// changed in the index since it was worked out, else a new one.
std::shared_ptr<const Listing> current_listing(IndexChangeWatches& watches, ProjectListCache::Kept& kept_by_calls,
                                               Database& db, std::int64_t window_start) {
    auto watch = watches.of(db);
    std::optional<IndexVersion> version;
    // When the watch cannot look, the list is worked out as if nothing were kept.
    if (watch) ignore_failure("reading the index's data version", [&] { version = watch->version(); });
    if (!version) return work_out_listing(kept_by_calls, db, IndexVersion{}, window_start);
    auto current = [&]() -> std::shared_ptr<const Listing> {
        auto kept = kept_by_calls.last_listing.get(watch);
        return kept && kept->version == *version && window_start >= kept->window_start ? kept : nullptr;
    };
    if (auto kept = current()) return kept;
    std::lock_guard working_out(kept_by_calls.working_out);
    if (auto kept = current()) return kept;  // worked out by the call this one waited for
    auto fresh = work_out_listing(kept_by_calls, db, *version, window_start);
    kept_by_calls.last_listing.set(std::move(watch), fresh);
    return fresh;
}

}  // namespace

bool is_done_stage(std::string_view stage) {
    return stage == "Done" || stage == "Final" || stage == "Approved" || stage == "Delivered" || stage == "Published";
}

std::vector<ProjectSummary> list_project_summaries(ProjectListCache& cache, Database& db, std::int64_t now) {
    const std::int64_t window_start = now - kActivityWindow;
    const auto listing = current_listing(cache.watches(), cache.kept(), db, window_start);
    const auto charts = count_activity(*listing, window_start);
    std::vector<ProjectSummary> summaries;
    summaries.reserve(listing->cards.size());
    for (std::size_t i = 0; i < listing->cards.size(); ++i) {
        const Card& card = listing->cards[i];
        ProjectSummary& summary = summaries.emplace_back();
        summary.meta = parse_project_meta(card.record->text);
        summary.path = card.record->path;
        summary.session_count = card.figures.count;
        for (auto d = card.figures.daws_begin; d < card.figures.daws_end; ++d) {
            summary.daws.push_back(listing->daw_keys[listing->card_daws[d]]);
        }
        summary.last_modified = card.figures.last_modified;
        summary.units_done = card.record->units_done;
        summary.units_total = card.record->units_total;
        summary.activity = charts[i];
    }
    return summaries;
}

JsonText list_projects_answer(ProjectListCache& cache, Database& db, std::int64_t now) {
    const std::int64_t window_start = now - kActivityWindow;
    return written_list(*current_listing(cache.watches(), cache.kept(), db, window_start), window_start);
}

// The card's members in their order.
void to_json(Json& out, const ProjectSummary& summary) {
    out = Json::object();
    out["meta"] = summary.meta;
    out["path"] = summary.path;
    out["sessionCount"] = summary.session_count;
    out["daws"] = summary.daws;
    out["lastModified"] = json_or_null(summary.last_modified);
    out["unitsDone"] = summary.units_done;
    out["unitsTotal"] = summary.units_total;
    out["activity"] = summary.activity;
}

}  // namespace tolvane
