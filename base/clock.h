#pragma once
// The one source of the current time. Tests can pin it with ScopedClockOverride.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace tolvane {

using SystemTime = std::chrono::system_clock::time_point;

SystemTime now();
// Whole Unix seconds; negative before 1970.
std::int64_t unix_seconds();
// Whole Unix milliseconds; 0 for any time before 1970.
std::int64_t now_millis();
std::int64_t to_unix_seconds(SystemTime t);

// UTC RFC 3339: "2026-12-17T08:05:03+00:00", with ".5", ".123456" and the like
// only when the sub-second part is not zero (3, 6 or 9 digits, the fewest exact).
std::string format_rfc3339(SystemTime t);
std::string now_rfc3339();
// strftime-style UTC formatting of whole seconds, e.g. "%Y%m%d-%H%M%S".
std::string format_utc(std::int64_t unix_secs, const char* pattern);
// The calendar date of `t` in the machine's time zone, "%Y-%m-%d".
std::string local_date(SystemTime t);
// local_date of now().
std::string today_local_date();

class ScopedClockOverride {
public:
    explicit ScopedClockOverride(std::function<SystemTime()> source);
    explicit ScopedClockOverride(SystemTime fixed);
    ~ScopedClockOverride();
    ScopedClockOverride(const ScopedClockOverride&) = delete;
    ScopedClockOverride& operator=(const ScopedClockOverride&) = delete;

private:
    std::function<SystemTime()> previous_;
};

}  // namespace tolvane
