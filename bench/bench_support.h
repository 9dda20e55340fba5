#pragma once

// Small helpers the benchmark programs share: resident memory from
// /proc/self/status and the median of a run's samples.

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

namespace kavri::bench {

// kB from /proc/self/status ("VmRSS", "VmHWM"); -1 when not found.
inline long statusKB(const char* key)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(key) + ":";
    while (std::getline(in, line))
        if (line.rfind(prefix, 0) == 0) return std::stol(line.substr(prefix.size()));
    return -1;
}

// Lets the peak resident size start again from the current one.
inline void resetPeak()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

inline double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace kavri::bench
