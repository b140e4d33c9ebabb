#pragma once

// The clock of the audio engine: counter ticks, their frequency and milliseconds from the same
// counter. The program reads the framework's high-resolution counter; tests step a virtual clock,
// so twenty-second meter windows, the host-gap check and hours of streaming run in virtual time.

#include <atomic>
#include <cstdint>

namespace mirra
{

class EngineClock
{
public:
    virtual ~EngineClock() = default;
    virtual int64_t ticks() const noexcept = 0;
    virtual int64_t ticksPerSecond() const noexcept = 0;
    // Milliseconds of the same counter (whole, rounded down).
    int64_t milliseconds() const noexcept;
};

// The framework's high-resolution counter (monotonic).
EngineClock& SystemEngineClock();

// The clock a processor made from now on gives its audio engine: the framework's counter, unless a
// test set its own (nullptr: back to the counter). The clock must outlive those processors.
EngineClock& ProcessorEngineClock();
void SetProcessorEngineClock (EngineClock* clock);
// The installed clock (the program's, in ProcessorObjects; nullptr: the system's).
std::atomic<EngineClock*>& ProcessorEngineClockSlot();

// A clock that moves only when told to: nanosecond ticks.
class VirtualEngineClock : public EngineClock
{
public:
    int64_t ticks() const noexcept override { return now.load (std::memory_order_relaxed); }
    int64_t ticksPerSecond() const noexcept override { return 1000000000; }
    void setSeconds (double seconds) noexcept { now.store ((int64_t) (seconds * 1.0e9), std::memory_order_relaxed); }
    void advanceSeconds (double seconds) noexcept
    {
        now.fetch_add ((int64_t) (seconds * 1.0e9), std::memory_order_relaxed);
    }

private:
    std::atomic<int64_t> now { 0 };
};

} // namespace mirra
