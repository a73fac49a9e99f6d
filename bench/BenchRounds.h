#pragma once
// The spread of the rounds in which a benchmark runs in turns with its
// anchor: medians with the least and the greatest value, and the line that
// holds a row's figure against its goal.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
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

// A size in a row's name: "64 bytes", "1 KiB", "1 MiB".
inline std::string SizeText(long long bytes)
{
    if (bytes >= 1048576)
        return std::to_string(bytes / 1048576) + " MiB";
    return bytes >= 1024 ? std::to_string(bytes / 1024) + " KiB" : std::to_string(bytes) + " bytes";
}

// A row's goal: its median at least (or at most) the value.
struct Goal {
    enum Kind { kAtLeast,
                kAtMost } kind;
    double value;
    bool MetBy(double median) const { return kind == kAtLeast ? median >= value : median <= value; }
};

// Prints "goal <row>: <name> <median> [<min>-<max>] (<rounds> rounds), goal >= <value>: met (load <l>)" (or
// missed), with the machine's load over the last minute and, when given, a
// note after "met" ("met, <note> (load <l>)"); true when met.
inline bool PrintGoal(const std::string& row, const std::string& name, const std::vector<double>& values, Goal goal,
                      const std::string& note = {})
{
    const Spread s = SpreadOf(values);
    const bool met = !values.empty() && goal.MetBy(s.median);
    double load = -1;
    getloadavg(&load, 1);
    std::printf("goal %s: %s %.2f [%.2f-%.2f] (%zu rounds), goal %s %.2f: %s%s%s (load %.1f)\n", row.c_str(),
                name.c_str(), s.median, s.min, s.max, values.size(), goal.kind == Goal::kAtLeast ? ">=" : "<=",
                goal.value, met ? "met" : "missed", note.empty() ? "" : ", ", note.c_str(), load);
    std::fflush(stdout);
    return met;
}

// SetSpread, the counter <name>_goal_met (1 or 0) and PrintGoal's line.
inline bool ReportGoal(benchmark::State& state, const std::string& row, const std::string& name,
                       const std::vector<double>& values, Goal goal, const std::string& note = {})
{
    SetSpread(state, name, values);
    const bool met = PrintGoal(row, name, values, goal, note);
    state.counters[name + "_goal_met"] = met ? 1 : 0;
    return met;
}

}  // namespace benchanchor
