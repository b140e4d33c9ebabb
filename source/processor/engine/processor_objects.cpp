/*
 * Gives the units the processor's program-wide objects, made on the first call through the
 * program's processor slot, with each accessor forwarding to one of their fields.
 */
#include "processor/engine/processor_objects.h"

#include "processor/capture/device_stream.h"
#include "processor/capture/engine_clock.h"

namespace mirra
{
ProcessorObjects& Processor()
{
    return ProcessorLayerSlot().get<ProcessorObjects>();
}

// ---- the units' accessors, one line each ----
std::atomic<int>& AudioStreamFlag()
{
    return Processor().audioStreamFlag;
}
std::atomic<EngineClock*>& ProcessorEngineClockSlot()
{
    return Processor().engineClock;
}
} // namespace mirra
