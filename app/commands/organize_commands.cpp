/*
 * Lists the sessions that could be organized, applies the user's decisions about them, and takes a
 * path off the ignored ones. Decisions arrive as JSON and are turned into typed values, with an
 * error naming the first thing wrong, before any work starts. Applying them runs under the busy
 * guard with an environment that lends the application's folders, live status and media cache to
 * the core code. The changed index is announced once that guard is gone.
 */
#include "app/commands/organize_commands.h"

#include <fmt/format.h>

#include "app/app.h"
#include "base/diagnostics.h"
#include "core/events.h"
#include "core/index/roots.h"
#include "core/journal/recovery.h"
#include "core/organize/candidates.h"
#include "core/organize/organize_apply.h"

namespace tolvane {

namespace fs = std::filesystem;

namespace {

// The array form must hold these four and may hold one more: lengths 4 and 5 pass, 3 and 6 are
// refused.
constexpr std::size_t kDecisionFields = 4;  // id, action, name, client; then templateId

std::string decision_text(const Json& value) {
    if (!value.is_string()) throw Error(fmt::format("invalid type: {}, expected a string", describe_json_value(value)));
    return value.get<std::string>();
}

std::string unknown_action(std::string_view word) {
    return fmt::format("unknown variant `{}`, expected one of `adopt`, `move`, `extract`, `copy`, `leave`, `ignore`",
                       word);
}

// An action is its word, or an object with the word as its one key and null.
OrganizeAction decision_action(const Json& value) {
    // Both "move" and {"move": null} give the word move. {"move": 1}, an empty object or one with
    // two keys ends in the type error, while a well-formed but unknown word gets the message that
    // lists the valid ones.
    std::string word;
    if (value.is_string()) {
        word = value.get<std::string>();
    } else if (value.is_object() && value.size() == 1 && value.begin().value().is_null()) {
        // The size test comes before begin() is dereferenced, so an empty object is refused and
        // never read.
        word = value.begin().key();
    } else {
        throw Error(fmt::format("invalid type: {}, expected enum OrganizeAction", describe_json_value(value)));
    }
    const auto action = organize_action_from_text(word);
    if (!action) throw Error(unknown_action(word));
    return *action;
}

// A null means no template. A templateId that is absent altogether does not get here: the caller
// passes a null pointer and the member keeps its default.
std::optional<std::string> decision_template(const Json& value) {
    if (value.is_null()) return std::nullopt;
    return decision_text(value);
}

// Shared by the array and the object form, so both obey the same rules. The values are converted
// in this order, and the first bad one decides the error.
Decision decision_from_values(const Json& id, const Json& action, const Json& name, const Json& client,
                              const Json* template_id) {
    Decision decision;
    decision.id = decision_text(id);
    decision.action = decision_action(action);
    decision.name = decision_text(name);
    decision.client = decision_text(client);
    if (template_id) decision.template_id = decision_template(*template_id);
    return decision;
}

Decision decision_from_json(const Json& value) {
    if (value.is_array()) {
        if (value.size() < kDecisionFields || value.size() > kDecisionFields + 1) {
            throw Error(fmt::format("invalid length {}, expected 4 or 5 values", value.size()));
        }
        // The length was checked above, so the indexes 0 to 3 exist. Index 4 is touched only when
        // there are five values.
        return decision_from_values(value[0], value[1], value[2], value[3], value.size() > 4 ? &value[4] : nullptr);
    }
    if (!value.is_object()) {
        throw Error(fmt::format("invalid type: {}, expected struct Decision", describe_json_value(value)));
    }
    // Returns a reference into the given value, so nothing is copied, and the references below are
    // good only as long as that value lives.
    const auto field = [&](const char* key) -> const Json& {
        const auto it = value.find(key);
        if (it == value.end()) throw Error(fmt::format("missing field `{}`", key));
        return *it;
    };
    // Looked up one after another, so the first missing key is the one named.
    const Json& id = field("id");
    const Json& action = field("action");
    const Json& name = field("name");
    const Json& client = field("client");
    const auto template_id = value.find("templateId");
    return decision_from_values(id, action, name, client, template_id == value.end() ? nullptr : &*template_id);
}

Json organize_candidates_command(const AppHandle& app, const CommandArgs& args) {
    const auto under = args.optional_path("under");
    const auto daws = args.optional_text_list("daws").value_or(std::vector<std::string>{});
    PooledConnection db = take_pooled_connection(app->state());
    // The list and the summary get the same folder and the same DAW filter over one connection, so
    // the two counts describe the same scope as the candidates. An absent filter is passed on as
    // an empty list.
    const auto candidates = plan_organize(*db, under, daws);
    const OrganizeSummary summary = organize_summary(*db, under, daws);
    Json answer = Json::object();
    answer["candidates"] = candidates;
    answer["organized"] = summary.organized;
    answer["loose"] = summary.loose;
    return answer;
}

// Takes the first library folder in the order load_roots gives them. The inner return leaves only
// the lambda, which ends the search. The result is empty both when there is no such folder and
// when reading failed.
std::optional<fs::path> first_library_root(AppState& state) {
    std::optional<fs::path> root;
    ignore_failure("reading the roots for organizing (no library folder then)", [&] {
        state.db.with([&](Database& db) {
            for (const auto& r : load_roots(db)) {
                if (r.kind == kRootKindLibrary) {
                    root = fs::path(r.path);
                    return;
                }
            }
        });
    });
    return root;
}

Json organize_apply_command(const AppHandle& app, const CommandArgs& args) {
    const auto under = args.optional_path("under");
    // Read before the busy guard is taken, so a malformed decision stops the command while nothing
    // has been changed.
    const auto decisions = args.record<std::vector<Decision>>("decisions", decisions_from_json);
    AppState& state = app->state();
    // Declared outside the block so that it outlives the guard, which must be released before the
    // event goes out.
    OrganizeApplyResult result;
    {
        BusyGuard busy(state);
        OrganizeApplyEnvironment env;
        env.db_path = state.db_path;
        env.templates_dir = state.templates_dir;
        env.backups_dir = journal_backups_dir(state.data_dir);
        // A function and not a value, so the status is read when organize_apply asks for it. Each
        // call returns a copy made inside the access to the live state, so the caller works on it
        // without holding that state. The library folder below is looked up on demand in the same
        // way.
        env.live = [&state] { return state.live.with([](const LiveState& live) { return live; }); };
        env.media_cache = &state.media_cache;
        env.library_root = [&state] { return first_library_root(state); };
        result = organize_apply(env, under, decisions);
    }
    emit_all_ignoring_failure(*app, events::kIndexChanged, nullptr);
    return result;
}

Json unignore_command(const AppHandle& app, const CommandArgs& args) {
    const std::string key = args.path("path");
    app->state().db.with([&](Database& db) { unignore_candidate_key(db, key); });
    return nullptr;
}

}  // namespace

// One bad item throws and the whole list is refused, so decisions are never applied in part
// because of a parse error. An empty array gives an empty list, and the order of the items is
// kept.
std::vector<Decision> decisions_from_json(const Json& value) {
    if (!value.is_array())
        throw Error(fmt::format("invalid type: {}, expected a sequence", describe_json_value(value)));
    std::vector<Decision> decisions;
    decisions.reserve(value.size());
    for (const auto& item : value) decisions.push_back(decision_from_json(item));
    return decisions;
}

void register_organize_commands(CommandTable& table) {
    table.add("organize_candidates", organize_candidates_command);
    table.add("organize_apply", organize_apply_command);
    table.add("unignore", unignore_command);
}

}  // namespace tolvane
