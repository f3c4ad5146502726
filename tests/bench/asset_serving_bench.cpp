// What serving one embedded file costs: the lookup plus a fresh Brotli
// decompression on every request, for a page (with its policy), the largest
// script and a font.
//
//   build/tests/tolvane_bench --benchmark_filter=ServeAsset
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

#include "app/context/asset_table.h"
#include "app/context/assets.h"

namespace {

std::string largest_with(std::string_view extension) {
    std::string path;
    std::size_t size = 0;
    for (const auto& a : tolvane::context::embedded_assets()) {
        if (a.path.ends_with(extension) && a.file_size > size) {
            size = a.file_size;
            path = std::string(a.path);
        }
    }
    return path;
}

void serve(benchmark::State& state, const std::string& path) {
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto served = tolvane::context::serve_asset(path);
        benchmark::DoNotOptimize(served);
        bytes += served ? served->body.size() : 0;
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

void BM_ServeAssetPage(benchmark::State& state) { serve(state, "/index.html"); }
void BM_ServeAssetLargestScript(benchmark::State& state) { serve(state, largest_with(".js")); }
void BM_ServeAssetLargestFont(benchmark::State& state) { serve(state, largest_with(".woff2")); }
void BM_ServeAssetMissing(benchmark::State& state) { serve(state, "/missing.html"); }

BENCHMARK(BM_ServeAssetPage);
BENCHMARK(BM_ServeAssetLargestScript);
BENCHMARK(BM_ServeAssetLargestFont);
BENCHMARK(BM_ServeAssetMissing);

}  // namespace
