#pragma once

// The thread rules. Every public function of the record, the accessor, the bus, the file facade,
// the sample task and the kernel says on which thread it may be called:
//   "Thread: any"              any thread, the function locks what it shares;
//   "Thread: message thread"   the framework's message thread only (timers, the interface);
//   "Thread: sample task"      the sample task's working thread only (its jobs).
// A function with one owner thread checks it with one of the assertions below, which cost nothing
// in release builds.

#include <juce_core/juce_core.h>

namespace mirra
{

// True on the message thread, and while no message manager exists (a program's start and end,
// a tool without a message loop).
bool OnMessageThreadOrNone() noexcept;

} // namespace mirra

// The call runs on the message thread (or before one exists).
#define MIRRA_ASSERT_MESSAGE_THREAD() jassert (::mirra::OnMessageThreadOrNone())
