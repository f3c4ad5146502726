#pragma once
// Questions asked of a running Pro Tools: which session is open (with where
// it lies, the transport and the sample rate), and which outputs and buses it
// offers as sources of a mix bounce. The caller holds the client's lock for
// the whole sequence, so no other command comes between the queries.

#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/connect/ptsl/ptsl_catalogue.h"
#include "core/connect/ptsl/ptsl_client.h"
#include "core/model/live_state.h"

namespace tolvane::ptsl {

// Pro Tools answers but has no session open.
struct NoSession {};

// The open session, or NoSession. Errors come only from asking for the
// session's path (a lost connection, a refused registration, a failure of
// the command itself); once the path is known, failures of the other
// queries leave their fields at their defaults. DeadlinePassed always
// propagates.
std::variant<NoSession, ProToolsSession> ptsl_current_session(PtslClient& client);

// The .ptx path from the answer to the session-path query: a path ending in
// ".ptx" (any case) as it is; otherwise a folder, whose trailing separators
// ("/" and "\") go before "/{name}.ptx" is added.
std::string session_file_path(const std::string& raw_path, const std::string& name);
// Transport state text (a text as it is, a number as its JSON text) to
// (playing, recording).
std::pair<bool, bool> transport_flags(const std::string& state);
// "SR_48000" and 48000 give 48000; fractions, negatives, units and texts
// without digits give none.
std::optional<std::uint32_t> sample_rate_of(const PtslJson& value);

struct MixSource {
    MixSourceKind kind;
    std::string name;

    bool operator==(const MixSource&) const = default;
};

// Outputs, then buses, each in Pro Tools' order; a kind whose listing fails
// gives nothing. Never fails, except with DeadlinePassed.
std::vector<MixSource> ptsl_list_mix_sources(PtslClient& client);

// The front end's name of a kind: "output" or "bus".
std::string_view mix_source_kind_key(MixSourceKind kind);

// Imports audio files into the open session with one import command; the
// paths go as given. Errors are the driver's, unchanged.
void ptsl_import_audio(PtslClient& client, const std::vector<std::string>& files);

}  // namespace tolvane::ptsl
