/*
 * Keeps written search answers for one index version and hands the same text out again while that
 * version holds. A call reads the version, looks for a kept answer and, failing that, writes a new
 * one, which it keeps only if the version is still the same afterwards. The kept answers sit
 * behind one guard that is held for the lookup and the insertion but not while rows are read, so a
 * slow search doesn't hold up the others.
 */
#include "core/browse/search_answers.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <utility>

#include "base/guarded.h"
#include "base/json.h"
#include "core/browse/search.h"
#include "core/index/change_watch.h"
#include "core/index/sessions.h"

namespace tolvane {

namespace {

// What decides an answer besides the index: texts with the same pattern
// match the same rows, and a missing limit is the default one.
struct Question {
    // Holds the pattern and the effective limit instead of what the caller passed: no limit and
    // 400 are one question, and so are 2000 and 9000.
    std::string pattern;
    std::optional<std::string> daw;
    std::uint64_t limit = 0;

    bool operator==(const Question&) const = default;
};

struct Answer {
    Question question;
    JsonText text;
};

// The answers of one index version, the most recently asked first.
struct Answers {
    // Holding the watch keeps it alive, so a later watch can't turn up at the same address and
    // pass for this one in holds().
    std::shared_ptr<IndexChangeWatch> watch;
    IndexVersion version;
    std::deque<Answer> recent;
    // The sum of the text sizes in `recent`; every insertion and removal has to adjust it.
    std::size_t bytes = 0;

    bool holds(const std::shared_ptr<IndexChangeWatch>& of, const IndexVersion& at) const {
        return watch == of && version == at;
    }
};

JsonText write_answer(SessionSearchCache& search, Database& db, std::string_view query,
                      const std::optional<std::string>& daw, std::optional<std::uint64_t> limit) {
    return std::make_shared<const std::string>(json_compact(Json(search_sessions(search, db, query, daw, limit))));
}

}  // namespace

struct SearchAnswers::Kept {
    Guarded<Answers> answers;
    std::atomic<std::uint64_t> written{0};

    // Null when the kept answers belong to another watch or version, or when the question isn't
    // among them. A hit moves to the front, so the back is the answer that has gone unasked the
    // longest.
    JsonText find(const std::shared_ptr<IndexChangeWatch>& watch, const IndexVersion& version,
                  const Question& question) {
        return answers.with([&](Answers& kept) -> JsonText {
            if (!kept.holds(watch, version)) return nullptr;
            auto it = std::find_if(kept.recent.begin(), kept.recent.end(),
                                   [&](const Answer& answer) { return answer.question == question; });
            if (it == kept.recent.end()) return nullptr;
            // Taken out before the erase, which destroys the element and invalidates the iterator.
            Answer found = std::move(*it);
            kept.recent.erase(it);
            kept.recent.push_front(std::move(found));
            return kept.recent.front().text;
        });
    }

    void keep(std::shared_ptr<IndexChangeWatch> watch, const IndexVersion& version, Question question, JsonText text) {
        // A text larger than the whole allowance would push out every other answer and then
        // itself.
        if (text->size() > kKeptSearchAnswerBytes) return;
        answers.with([&](Answers& kept) {
            // Answers of different versions are never mixed: the first one for a new version
            // replaces the whole set, byte count included.
            if (!kept.holds(watch, version)) kept = Answers{std::move(watch), version, {}, 0};
            // Two calls may have worked out the same answer side by side.
            if (std::any_of(kept.recent.begin(), kept.recent.end(),
                            [&](const Answer& answer) { return answer.question == question; })) {
                return;
            }
            // Counted before the text is moved into the deque, which leaves `text` null.
            kept.bytes += text->size();
            kept.recent.push_front(Answer{std::move(question), std::move(text)});
            // With 5 MiB kept, a new 4 MiB text makes 9 MiB and drops answers from the back until
            // 8 MiB or less remain. The new answer fits on its own, so the loop stops before
            // reaching it.
            while (kept.recent.size() > kKeptSearchAnswers || kept.bytes > kKeptSearchAnswerBytes) {
                kept.bytes -= kept.recent.back().text->size();
                kept.recent.pop_back();
            }
        });
    }
};

SearchAnswers::SearchAnswers(IndexChangeWatches& watches) : watches_(watches), kept_(std::make_unique<Kept>()) {}

SearchAnswers::~SearchAnswers() = default;

std::uint64_t SearchAnswers::answers_written() const { return kept_->written.load(); }

JsonText search_sessions_answer(SearchAnswers& answers, SessionSearchCache& search, Database& db,
                                std::string_view query, const std::optional<std::string>& daw,
                                std::optional<std::uint64_t> limit) {
    SearchAnswers::Kept& kept = *answers.kept_;
    const auto watch = answers.watches_.of(db);
    // With no watch there is no version to tie a text to, so it is written for this call alone.
    if (!watch) {
        ++kept.written;
        return write_answer(search, db, query, daw, limit);
    }
    // Read before the rows: a change while they are read moves it.
    const IndexVersion version = watch->version();
    Question question{session_search_pattern(query), daw, effective_search_limit(limit)};
    if (JsonText text = kept.find(watch, version, question)) return text;

    ++kept.written;
    JsonText text = write_answer(search, db, query, daw, limit);
    // The same version before and after means the rows belong to it. If it moved, the caller still
    // gets the text, but later calls don't.
    if (watch->version() == version) kept.keep(watch, version, std::move(question), text);
    return text;
}

}  // namespace tolvane
