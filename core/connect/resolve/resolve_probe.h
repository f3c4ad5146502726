#pragma once
// DaVinci Resolve's place in the connection probe pass: the helper started
// once Resolve has run for a while (and again at once when it dies), its
// status asked for on every pass, and the .drp file in the library that
// belongs to the project Resolve reports.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/connect/probe_pass.h"
#include "core/connect/resolve/resolve_helper.h"
#include "core/index/database.h"

namespace tolvane {

// Resolve must have run this long before a first helper starts.
inline constexpr std::chrono::seconds kResolveSettleTime{30};
inline constexpr std::chrono::milliseconds kResolveStatusTimeout{4'000};

// The fields of the helper's status answer.
struct ResolveStatus {
    std::string product{};
    std::string version{};
    std::string page{};
    std::string project{};
    std::string timeline{};
    std::optional<std::uint32_t> audio_tracks{};
    std::optional<double> fps{};

    bool operator==(const ResolveStatus&) const = default;
};

// Reads the status from an answer's fields; missing ones stay empty, other
// keys are ignored. A field of another type fails with the decoding text.
ResolveStatus decode_resolve_status(const Json& fields);

// "Main Edit · Color page": the timeline and the page's label, either left
// out when empty.
std::string resolve_detail(const ResolveStatus& status);

// The .drp of Resolve's project `name`: the newest indexed Resolve session
// whose base name is the name (ignoring ASCII case), else the file the
// indexed project of that name would hold in its sessions folder; none
// when neither is known. Failing queries count as empty.
std::optional<std::filesystem::path> resolve_drp_path(Database& db, std::string_view name);

class ResolveProbe : public ConnectionProbe {
public:
    // `launch` is asked at each start, so a Python installed meanwhile is found.
    explicit ResolveProbe(std::function<ResolveLaunch()> launch = default_resolve_launch,
                          std::chrono::seconds settle = kResolveSettleTime,
                          std::chrono::milliseconds status_timeout = kResolveStatusTimeout);

    std::string_view daw() const override { return "resolve"; }
    void probe(const ProbeContext& context, ProbeResults& results) override;
    void close() override;

    // The running helper for Resolve's actions (under the lock of the
    // connections); null while there is none.
    ResolveHelper* helper() { return resolve_helper_.get(); }
    // The same, after dropping a helper whose process has ended.
    ResolveHelper* running_helper();

private:
    std::function<ResolveLaunch()> launch_;
    std::chrono::seconds settle_;
    std::chrono::milliseconds status_timeout_;
    std::unique_ptr<ResolveHelper> resolve_helper_;
};

}  // namespace tolvane
