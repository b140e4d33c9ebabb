#pragma once

// Timing helpers of the interface benchmarks: the median of several runs, and a line that says
// whether it fits a 60 Hz frame.
#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace mirra::bench
{
template <typename F>
double medianMs (int runs, F&& f)
{
    std::vector<double> t;
    for (int i = 0; i < runs; ++i)
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        f();
        t.push_back (juce::Time::getMillisecondCounterHiRes() - start);
    }
    std::sort (t.begin(), t.end());
    return t[t.size() / 2];
}

inline void reportFrame (const char* what, double ms, int width = 44)
{
    std::printf ("%-*s %8.2f ms  %s\n", width, what, ms,
                 ms <= 16.7 ? "(within a 60 Hz frame)" : "(SLOWER than a 60 Hz frame)");
}
} // namespace mirra::bench
