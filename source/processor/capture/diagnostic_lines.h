#pragma once

// The diagnostic lines of the audio threads, printed on the message thread. An audio thread never
// writes to standard output itself: the stream's lock is held by whichever thread writes, across a
// write that waits while the output's pipe is full. The lines go into a bounded queue that any
// number of threads add to without a lock; the message thread takes them out in order and prints
// them. A line that finds the queue full is dropped and counted, and the count is printed with the
// next lines.

#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>

namespace mirra
{

class DiagnosticLines : private juce::AsyncUpdater
{
public:
    static constexpr int kSlots = 64;
    static constexpr int kLineBytes = 160; // longer lines are cut

    // The printer: standard output unless given (tests).
    explicit DiagnosticLines (std::function<void (const char*)> printer = {});
    // Prints what is still queued.
    ~DiagnosticLines() override;

    // Thread: any (the audio threads): queues the line and asks the message thread to print it.
    void add (const char* line) noexcept;
    // Thread: the message thread (or any one thread at a time): prints what is queued, in order.
    void printQueued();
    int64_t dropped() const noexcept { return droppedLines.load(); }

private:
    void handleAsyncUpdate() override { printQueued(); }
    bool push (const char* line) noexcept;
    bool pop (char* out) noexcept;

    struct Slot
    {
        std::atomic<uint64_t> sequence { 0 };
        char text[kLineBytes] {};
    };
    std::array<Slot, kSlots> slots;
    std::atomic<uint64_t> enqueuePosition { 0 }, dequeuePosition { 0 };
    std::atomic<int64_t> droppedLines { 0 };
    int64_t droppedPrinted = 0;
    std::function<void (const char*)> print;
};

} // namespace mirra
