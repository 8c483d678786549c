#pragma once
// Runs a routine and its references in turn within each benchmark iteration, so every figure
// comes from the same stretch of a noisy machine, and reports each one's rate and the
// routine's ratio to each reference (above 1 = the routine is faster).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace mkbench {

struct Contender {
    std::string name;
    std::function<void()> run;
};

// bytes: the input size one call works through. The first contender is the routine measured;
// ratios use the median time of each contender over the iterations.
inline void SideBySide(benchmark::State& state, int64_t bytes, std::vector<Contender> contenders) {
    using Clock = std::chrono::steady_clock;
    std::vector<std::vector<double>> seconds(contenders.size());
    for (auto _ : state) {
        for (size_t k = 0; k < contenders.size(); ++k) {
            const auto t0 = Clock::now();
            contenders[k].run();
            seconds[k].push_back(std::chrono::duration<double>(Clock::now() - t0).count());
        }
    }
    auto median = [](std::vector<double> v) {
        if (v.empty()) return 0.0;
        std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
        return v[v.size() / 2];
    };
    std::vector<double> med;
    for (const auto& v : seconds) med.push_back(median(v));
    for (size_t k = 0; k < contenders.size(); ++k) {
        if (med[k] > 0) state.counters[contenders[k].name + "_MB/s"] = double(bytes) / med[k] / 1e6;
        if (k > 0 && med[0] > 0) state.counters["ratio_vs_" + contenders[k].name] = med[k] / med[0];
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes * int64_t(contenders.size()));
}

}  // namespace mkbench
