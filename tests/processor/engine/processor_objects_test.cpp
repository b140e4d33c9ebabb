// The processor's program-wide objects live in the program's owner: a rebuilt program starts the
// audio-stream flag and the engine's clock afresh, so no test resets them.

#include "processor/capture/device_stream.h"
#include "processor/capture/engine_clock.h"
#include "program/program_objects.h"

#include <gtest/gtest.h>

using namespace mirra;

TEST (ProcessorObjects, ARebuiltProgramStartsTheStreamFlagAndTheClockAfresh)
{
    ScopedProgram program;
    VirtualEngineClock clock;
    AudioStreamFlag() = 1;
    SetProcessorEngineClock (&clock);
    EXPECT_EQ (&ProcessorEngineClock(), &clock);
    {
        ScopedProgram fresh;
        EXPECT_EQ (AudioStreamFlag().load(), 0);
        EXPECT_EQ (&ProcessorEngineClock(), &SystemEngineClock());
    }
}
