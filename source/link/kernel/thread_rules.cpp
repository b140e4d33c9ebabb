/*
 * Backs the thread-rule macros with a message-thread test that passes before any message manager
 * exists, and a fatal report.
 */
#include "link/kernel/thread_rules.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstdlib>

namespace mirra
{

bool OnMessageThreadOrNone() noexcept
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    return mm == nullptr || mm->isThisTheMessageThread();
}

void ThreadRuleBroken (const char* rule, const char* file, int line) noexcept
{
    std::fprintf (stderr, "thread rule broken: %s (%s:%d)\n", rule, file, line);
    // Flushed first, since abort may end the process without flushing stdio buffers.
    std::fflush (stderr);
    std::abort();
}

} // namespace mirra
