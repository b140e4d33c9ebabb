#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <mutex>

namespace mirra
{

// Application values read and written through the accessor but held beside it (members of
// ProgramObjects). The project record reads the current project number from here, not through the
// accessor. Thread: any (atomics; the pending name under its lock).
struct AccessorValues
{
    std::atomic<int> CurrentProjectNumber { -1 }; // id 132; -1 until a project is chosen
    std::atomic<int> ZoomHorizontal { 256 };      // id 133; 256 at start
    std::atomic<int> ZoomVertical { 1 };          // id 134; 1 at start
    std::mutex pendingNameLock;
    juce::String pendingName;
};
AccessorValues& AccessorValuesObject();
extern std::atomic<int>& CurrentProjectNumber;
extern std::atomic<int>& ZoomHorizontal;
extern std::atomic<int>& ZoomVertical;

} // namespace mirra
