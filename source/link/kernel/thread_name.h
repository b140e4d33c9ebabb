#pragma once

#include <juce_core/juce_core.h>

namespace mirra
{
// The name the operating system shows for a thread: Linux keeps at most 15 bytes and refuses a
// longer name outright (the thread then shows the process's name in the system's tools). A name
// that fits stays; a longer one loses a leading "Thread " and is cut to the limit
// ("Thread Connection Desence" -> "Connection Dese").
juce::String OsThreadName (const juce::String& name);
// Gives the calling thread OsThreadName (name) in the operating system; the framework keeps the
// whole name. Called first thing in the run of a thread whose name is longer than the limit.
void NameThreadForOs (const juce::String& name);
} // namespace mirra
