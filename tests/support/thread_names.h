#pragma once

// The names the operating system shows for this process's threads (/proc/self/task/*/comm), as
// the system's tools (top -H, ps -L, a debugger) list them.
#include <juce_core/juce_core.h>

namespace mirra::testsupport
{
inline juce::StringArray OsThreadNamesOfProcess()
{
    juce::StringArray names;
    for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
        names.add (task.getChildFile ("comm").loadFileAsString().trimEnd());
    return names;
}
} // namespace mirra::testsupport
