#include "link/kernel/thread_rules.h"

#include <juce_events/juce_events.h>

namespace mirra
{

bool OnMessageThreadOrNone() noexcept
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    return mm == nullptr || mm->isThisTheMessageThread();
}

} // namespace mirra
