#pragma once
// Percentiles of timed calls, written as a benchmark's counters.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tolvane::testing {

// The value below which `fraction` of `values` lie (nearest rank); 0 for none.
inline double percentile(std::vector<double> values, double fraction) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

// Sets <prefix>p50_ms, <prefix>p99_ms and <prefix>max_ms.
inline void latency_counters(benchmark::State& state, const std::string& prefix, const std::vector<double>& millis) {
    state.counters[prefix + "p50_ms"] = percentile(millis, 0.50);
    state.counters[prefix + "p99_ms"] = percentile(millis, 0.99);
    state.counters[prefix + "max_ms"] = percentile(millis, 1.0);
}

}  // namespace tolvane::testing
