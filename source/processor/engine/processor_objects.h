#pragma once

// The processor's program-wide objects, in one struct that the program's owner keeps in its
// processor seat (program/layer_objects.h): made on the processor's first use (the processor's
// constructor, on the message thread, so the audio thread never makes them), destroyed with the
// program's objects, so a rebuilt program (ScopedProgram) starts them afresh too. The units'
// accessors are one-line forwards in processor_objects.cpp; the units do not include this header.

#include "program/layer_objects.h"

#include <atomic>

namespace mirra
{
class EngineClock;

struct ProcessorObjects final : LayerObjects
{
    // 1 while the device's audio streams into the host (processor/capture/device_stream.h)
    std::atomic<int> audioStreamFlag { 0 };
    // the engine's clock when one is installed (processor/capture/engine_clock.h)
    std::atomic<EngineClock*> engineClock { nullptr };
};

// The program's processor objects (made on the first call).
ProcessorObjects& Processor();
} // namespace mirra
