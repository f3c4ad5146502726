/*
 * Asks Pro Tools about the open session by running commands one after another on the same client
 * and picking single members out of the JSON replies. The session path comes first and decides
 * whether there is a session at all; name, transport and sample rate go through optional_query,
 * where a failure costs only that answer. Small functions without a client turn the raw answers
 * into a file path, flags and a rate. The mix source listing uses the same optional queries, once
 * per kind.
 */
#include "core/connect/ptsl/ptsl_queries.h"

#include <limits>

#include "base/json.h"
#include "base/text.h"
#include "core/connect/ptsl/ptsl_driver.h"

namespace tolvane::ptsl {

namespace {

// Runs a query whose failure only leaves its answer out; a passed deadline
// still ends the whole operation.
std::optional<PtslJson> optional_query(PtslClient& client, std::int32_t command, const PtslJson& body = nullptr) {
    try {
        return ptsl_run_command(body, client, command);
    } catch (const DeadlinePassed&) {
        throw;
    } catch (const Error&) {
        return std::nullopt;
    }
}

// The pointer leads into the reply, so the caller must keep the reply in a variable while using
// it. A failed query, a reply that is no object and a missing key all give null.
const PtslJson* member(const std::optional<PtslJson>& reply, const char* key) {
    if (!reply || !reply->is_object()) return nullptr;
    auto it = reply->find(key);
    return it == reply->end() ? nullptr : &*it;
}

// Returns a copy, so it can be called on a temporary reply.
std::string text_member(const std::optional<PtslJson>& reply, const char* key) {
    const PtslJson* value = member(reply, key);
    return value && value->is_string() ? value->get<std::string>() : std::string();
}

// A text as it is, a number as its JSON text, anything else empty.
std::string text_or_number(const PtslJson* value) {
    if (!value) return {};
    if (value->is_string()) return value->get<std::string>();
    if (value->is_number()) return value->dump();
    return {};
}

bool says_no_session(const Error& failure) {
    const std::string& message = failure.message();
    // "no session" matches in any letter case, "not open" only as written.
    return ascii_lower(message).find("no session") != std::string::npos ||
           message.find("not open") != std::string::npos;
}

}  // namespace

std::string session_file_path(const std::string& raw_path, const std::string& name) {
    if (ascii_lower(raw_path).ends_with(".ptx")) return raw_path;
    // "/Mix/" and "Song" give "/Mix/Song.ptx". For the root "/" nothing is left of the folder, and
    // the result is "/Song.ptx".
    std::string folder = raw_path;
    // A folder written on Windows ends in a backslash; both separators go.
    while (!folder.empty() && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
    return folder + "/" + name + ".ptx";
}

std::pair<bool, bool> transport_flags(const std::string& state) {
    // Names match anywhere in the text, numbers only as the whole text. Recording implies playing:
    // "3" gives (true, true), "1" gives (true, false).
    const bool recording = state.find("Recording") != std::string::npos || state == "3" || state == "5";
    const bool playing = recording || state.find("Playing") != std::string::npos || state == "1" || state == "4";
    return {playing, recording};
}

std::optional<std::uint32_t> sample_rate_of(const PtslJson& value) {
    if (value.is_string()) {
        const std::string& text = value.get_ref<const std::string&>();
        // Whatever precedes the first digit is ignored, but from there on only digits may follow:
        // "SR_48000" passes, "48000 Hz" fails at the space.
        const auto first = text.find_first_of("0123456789");
        if (first == std::string::npos) return std::nullopt;
        std::uint64_t rate = 0;
        for (std::size_t i = first; i < text.size(); ++i) {
            if (text[i] < '0' || text[i] > '9') return std::nullopt;
            rate = rate * 10 + static_cast<std::uint64_t>(text[i] - '0');
            // Tested after every digit, so the 64-bit value cannot overflow however long the text
            // is.
            if (rate > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
        }
        return static_cast<std::uint32_t>(rate);
    }
    if (value.is_number_unsigned()) return static_cast<std::uint32_t>(value.get<std::uint64_t>() & 0xffffffffu);
    // The JSON parser stores non-negative integers as unsigned, so a parsed number that gets here
    // is negative.
    if (value.is_number_integer()) {
        const auto n = value.get<std::int64_t>();
        if (n < 0) return std::nullopt;
        return static_cast<std::uint32_t>(static_cast<std::uint64_t>(n) & 0xffffffffu);
    }
    return std::nullopt;
}

std::variant<NoSession, ProToolsSession> ptsl_current_session(PtslClient& client) {
    std::string raw_path;
    try {
        // A reply without a textual path leaves raw_path empty, which counts as no session further
        // down.
        const PtslJson reply = ptsl_run_command(nullptr, client, cmd::kSessionPath);
        if (reply.is_object()) {
            auto session_path = reply.find("session_path");
            if (session_path != reply.end() && session_path->is_object()) {
                auto path = session_path->find("path");
                if (path != session_path->end() && path->is_string()) raw_path = path->get<std::string>();
            }
        }
    } catch (const DeadlinePassed&) {
        throw;
    } catch (const Error& failure) {
        // Pro Tools may report a missing session as a command error. That is a valid answer here;
        // other failures go on to the caller.
        if (says_no_session(failure)) return NoSession{};
        throw;
    }
    if (raw_path.empty()) return NoSession{};

    ProToolsSession session;
    session.name = text_member(optional_query(client, cmd::kSessionName), "session_name");
    const auto transport = optional_query(client, cmd::kTransportState);
    // The order in the tie must match the returned pair. Both are flags, so a swap would still
    // compile.
    std::tie(session.playing, session.recording) =
        transport_flags(text_or_number(member(transport, "current_setting")));
    const auto rate = optional_query(client, cmd::kSampleRate);
    if (const PtslJson* value = member(rate, "sample_rate")) session.sample_rate = sample_rate_of(*value);
    // Comes after the name query, because a path that is only a folder needs the name for its
    // file.
    session.path = session_file_path(raw_path, session.name);
    return session;
}

std::vector<MixSource> ptsl_list_mix_sources(PtslClient& client) {
    std::vector<MixSource> sources;
    for (MixSourceKind kind : {MixSourceKind::output, MixSourceKind::bus}) {
        const auto reply = optional_query(client, cmd::kMixSourceList, mix_source_list_body(kind));
        const PtslJson* list = member(reply, "source_list");
        // A kind without a list is passed over, and the other kind is still asked for.
        if (!list || !list->is_array()) continue;
        for (const auto& element : *list) {
            if (element.is_string()) sources.push_back(MixSource{kind, element.get<std::string>()});
        }
    }
    return sources;
}

std::string_view mix_source_kind_key(MixSourceKind kind) { return kind == MixSourceKind::bus ? "bus" : "output"; }

void ptsl_import_audio(PtslClient& client, const std::vector<std::string>& files) {
    // The reply is not needed. The driver follows a running task to its end, so returning without
    // an error means the import is done.
    ptsl_run_command(import_body(files), client, cmd::kImport);
}

}  // namespace tolvane::ptsl
