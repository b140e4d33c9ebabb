/*
 * Gives the engine its clock: the framework's high-resolution counter, kept in a never-destroyed
 * singleton, or whichever clock is stored in the processor objects' slot.
 */
#include "processor/capture/engine_clock.h"
#include "link/kernel/never_destroyed.h"

#include <juce_core/juce_core.h>

namespace mirra
{

int64_t EngineClock::milliseconds() const noexcept
{
    const int64_t t = ticks();
    const int64_t f = ticksPerSecond();
    // Whole seconds and the leftover ticks are scaled apart, so the tick count is never multiplied
    // by 1000 whole and cannot overflow that way: 2500 ticks at 1000 per second give 2 * 1000 +
    // (500 * 1000) / 1000 = 2500 ms.
    return (t / f) * 1000 + ((t % f) * 1000) / f;
}

namespace
{
class SystemClock final : public EngineClock
{
public:
    int64_t ticks() const noexcept override { return juce::Time::getHighResolutionTicks(); }
    int64_t ticksPerSecond() const noexcept override { return juce::Time::getHighResolutionTicksPerSecond(); }
};
} // namespace

EngineClock& SystemEngineClock()
{
    static NeverDestroyed<SystemClock> clock; // a host's audio thread may still read it at exit
    return *clock;
}

EngineClock& ProcessorEngineClock()
{
    auto* clock = ProcessorEngineClockSlot().load();
    return clock != nullptr ? *clock : SystemEngineClock();
}

void SetProcessorEngineClock (EngineClock* clock)
{
    ProcessorEngineClockSlot().store (clock);
}

} // namespace mirra
