#pragma once
// The spread of the rounds in which a benchmark runs in turns with its
// anchor: medians with the least and the greatest value.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

namespace benchanchor {

struct Spread {
    double median = 0, min = 0, max = 0;
};

inline Spread SpreadOf(std::vector<double> v)
{
    if (v.empty())
        return {};
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    const double median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    return {median, v.front(), v.back()};
}

// Counters <name> (median), <name>_min and <name>_max.
inline void SetSpread(benchmark::State& state, const std::string& name, const std::vector<double>& values)
{
    const Spread s = SpreadOf(values);
    state.counters[name] = s.median;
    state.counters[name + "_min"] = s.min;
    state.counters[name + "_max"] = s.max;
}

}  // namespace benchanchor
