/*
 * Reads the current time through one replaceable source and formats times as text. The readers of
 * the current time all go through now(), so one override pins seconds, milliseconds, dates and
 * stamps alike.
 */
#include "base/clock.h"

#include <ctime>

#include <fmt/format.h>

#include "base/test_seam.h"

namespace tolvane {

namespace {

// Built on first use, so it is ready even for a caller that runs during static initialisation.
TestSeam<SystemTime()>& clock_seam() {
    static TestSeam<SystemTime()> seam;
    return seam;
}

}  // namespace

SystemTime now() {
    if (auto source = clock_seam().current()) return source();
    return std::chrono::system_clock::now();
}

std::int64_t to_unix_seconds(SystemTime t) {
    // Floors instead of truncating: half a second before 1970 gives -1, not 0.
    return std::chrono::floor<std::chrono::seconds>(t.time_since_epoch()).count();
}

std::int64_t unix_seconds() { return to_unix_seconds(now()); }

std::int64_t now_millis() {
    auto ms = std::chrono::floor<std::chrono::milliseconds>(now().time_since_epoch()).count();
    return ms < 0 ? 0 : ms;
}

std::string format_utc(std::int64_t unix_secs, const char* pattern) {
    std::time_t t = static_cast<std::time_t>(unix_secs);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buffer[128];
    // strftime returns 0 when the text does not fit the buffer, so an overlong result comes back
    // empty.
    std::size_t n = std::strftime(buffer, sizeof buffer, pattern, &tm);
    return std::string(buffer, n);
}

std::string local_date(SystemTime t) {
    std::time_t secs = static_cast<std::time_t>(to_unix_seconds(t));
    std::tm tm{};
    localtime_r(&secs, &tm);
    char buffer[32];
    const std::size_t n = std::strftime(buffer, sizeof buffer, "%Y-%m-%d", &tm);
    return std::string(buffer, n);
}

std::string today_local_date() { return local_date(now()); }

std::string format_rfc3339(SystemTime t) {
    auto since = t.time_since_epoch();
    auto secs = std::chrono::floor<std::chrono::seconds>(since);
    // As secs was floored, this is 0 to 999999999 even before 1970.
    auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since - secs).count();
    std::string out = format_utc(secs.count(), "%Y-%m-%dT%H:%M:%S");
    if (nanos != 0) {
        // 500000000 gives ".500" and 123456000 gives ".123456".
        if (nanos % 1000000 == 0) out += fmt::format(".{:03}", nanos / 1000000);
        else if (nanos % 1000 == 0) out += fmt::format(".{:06}", nanos / 1000);
        else out += fmt::format(".{:09}", nanos);
    }
    out += "+00:00";
    return out;
}

std::string now_rfc3339() { return format_rfc3339(now()); }

ScopedClockOverride::ScopedClockOverride(std::function<SystemTime()> source)
    : previous_(clock_seam().replace(std::move(source))) {}

ScopedClockOverride::ScopedClockOverride(SystemTime fixed) : ScopedClockOverride([fixed] { return fixed; }) {}

// Puts back the source it replaced, so nested overrides must end in reverse order.
ScopedClockOverride::~ScopedClockOverride() { clock_seam().replace(std::move(previous_)); }

}  // namespace tolvane
