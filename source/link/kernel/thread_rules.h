#pragma once

// The thread rules. Every public function of the record, the accessor, the bus, the file facade,
// the sample task and the kernel says on which thread it may be called:
//   "Thread: any"              any thread, the function locks what it shares;
//   "Thread: message thread"   the framework's message thread only (timers, the interface);
//   "Thread: sample task"      the sample task's working thread only (its jobs).
// A function with one owner thread checks it with one of the assertions below, which cost nothing
// in release builds. MIRRA_CHECK_THREAD_RULE is a check that the checked builds keep as well
// (MIRRA_CHECKED_BUILD: the sanitizer builds, which define NDEBUG, and debug builds): there a
// broken rule prints the rule and its place on stderr and aborts, so every test run under a
// sanitizer reports it; elsewhere it is a jassert.

#include <juce_core/juce_core.h>

namespace mirra
{

// True on the message thread, and while no message manager exists (a program's start and end,
// a tool without a message loop).
bool OnMessageThreadOrNone() noexcept;

// Prints "thread rule broken: <rule> (<file>:<line>)" on stderr and aborts.
[[noreturn]] void ThreadRuleBroken (const char* rule, const char* file, int line) noexcept;

} // namespace mirra

// The call runs on the message thread (or before one exists).
#define MIRRA_ASSERT_MESSAGE_THREAD() jassert (::mirra::OnMessageThreadOrNone())

#ifndef MIRRA_CHECKED_BUILD
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__) || defined(JUCE_DEBUG)
#define MIRRA_CHECKED_BUILD 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
#define MIRRA_CHECKED_BUILD 1
#endif
#endif
#endif
#ifndef MIRRA_CHECKED_BUILD
#define MIRRA_CHECKED_BUILD 0
#endif

// The condition holds, or the thread rule it stands for is broken (see the top).
#if MIRRA_CHECKED_BUILD
#define MIRRA_CHECK_THREAD_RULE(condition, rule)                                                                       \
    ((condition) ? (void) 0 : ::mirra::ThreadRuleBroken (rule, __FILE__, __LINE__))
#else
#define MIRRA_CHECK_THREAD_RULE(condition, rule) jassert (condition)
#endif
