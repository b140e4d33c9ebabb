// An idle plug-in costs no wake-ups: the processor, made as the VST3 wrapper makes it (no device:
// the host's notes play the local pads), with its pads loaded and a host calling processBlock in
// real time with nothing to play. Its read-ahead thread ("Pad Read Ahead") sleeps: once it has
// read what the pads keep in memory and a moment has passed, the system counts (almost) no context
// switch of that thread (/proc/self/task/<id>/status: each is a wake-up). A note then wakes it: the
// pad plays on past what was kept in memory at its Start, every frame read ahead in time. Asleep
// again, it wakes where a moved Loop Start is published, and reads the frames there.
#include "processor_fixture.h"

#include "support/pad_edit_fixture.h"

#include <atomic>
#include <chrono>
#include <thread>

using namespace mirra;
using namespace mirra::fixtures;
using namespace mirra::testsupport;

namespace idle_test
{
constexpr int kPads = 16;
constexpr int kPadFrames = 48000 * 3;

// Context switches (voluntary and not) of every thread of this process the system names `name`.
int64_t SwitchesOfThreadsNamed (const juce::String& name)
{
    int64_t switches = 0;
    for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
    {
        if (task.getChildFile ("comm").loadFileAsString().trimEnd() != name)
            continue;
        juce::StringArray lines;
        lines.addLines (task.getChildFile ("status").loadFileAsString());
        for (const auto& line : lines)
            if (line.startsWith ("voluntary_ctxt_switches:") || line.startsWith ("nonvoluntary_ctxt_switches:"))
                switches += line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();
    }
    return switches;
}

class ProcessorIdle : public LocalPadsProcessorFixture
{
protected:
    ProcessorIdle() : LocalPadsProcessorFixture (kPads, kPadFrames) {}

    void setPads() override
    {
        auto& prm = PrmPadSmpl();
        for (int pad = 0; pad < kPads; ++pad)
        {
            ASSERT_TRUE (prm.SetValue (PrmSampleStart, 100 * pad, pad));
            ASSERT_TRUE (prm.SetValue (PrmSampleLoopTop, 100 * pad, pad)); // its frames: the Start's
            ASSERT_TRUE (prm.SetValue (PrmSampleEnd, kPadFrames - 100, pad));
        }
    }
};

TEST_F (ProcessorIdle, TheReadAheadThreadSleepsWhileNothingPlaysAndANoteWakesIt)
{
    const double rate = 48000.0;
    const int block = 256;
    start (rate, block);
    ASSERT_FALSE (HasFatalFailure());
    ASSERT_TRUE (local().getReadAheadThread().waitUntilSettled());

    // The host: a block when its time comes; the note of pad 0 (note 48 on channel 1) once asked.
    std::atomic<bool> stop { false }, noteAsked { false };
    std::atomic<int> blocksAfterNote { -1 };
    std::thread host (
        [&]
        {
            juce::AudioBuffer<float> buffer (2, block);
            juce::MidiBuffer note, none;
            note.addEvent (juce::MidiMessage::noteOn (1, 48, (juce::uint8) 110), 0);
            const auto begin = std::chrono::steady_clock::now();
            for (int b = 0; ! stop.load(); ++b)
            {
                std::this_thread::sleep_until (begin
                                               + std::chrono::duration_cast<std::chrono::steady_clock::duration> (
                                                   std::chrono::duration<double> (b * block / rate)));
                const bool noting = noteAsked.load() && blocksAfterNote.load() < 0;
                buffer.clear();
                {
                    // As a host calls it (the processor's timers may run on the message thread).
                    const juce::ScopedLock sl (processor->getCallbackLock());
                    processor->processBlock (buffer, noting ? note : none);
                }
                if (noting)
                    blocksAfterNote = 0;
                else if (blocksAfterNote.load() >= 0)
                    ++blocksAfterNote;
            }
        });

    // Idle: after a moment (what the thread had to do is done), the thread's wake-ups in 2 s.
    std::this_thread::sleep_for (std::chrono::seconds (3));
    const int64_t before = SwitchesOfThreadsNamed ("Pad Read Ahead");
    std::this_thread::sleep_for (std::chrono::seconds (2));
    const int64_t idleWakeUps = SwitchesOfThreadsNamed ("Pad Read Ahead") - before;
    EXPECT_LE (idleWakeUps, 4) << "wake-ups of the idle read-ahead thread in 2 s";

    // A note: the pad plays 1.5 s, far past the frames kept at its Start, nothing missed.
    noteAsked = true;
    const int blocks = (int) (1.5 * rate / block);
    while (blocksAfterNote.load() < blocks)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    EXPECT_EQ (local().getPadState (0), LocalAudioSource::padPlaying);
    EXPECT_EQ (local().missedFrames(), 0) << "frames the woken thread did not read in time";

    // Asleep again, a Loop Start moved (as the editor moves it) wakes it: the frames there are read.
    local().stopPad (0);
    std::this_thread::sleep_for (std::chrono::seconds (3));
    const int resting = local().residentChunks();
    const int64_t asleep = SwitchesOfThreadsNamed ("Pad Read Ahead");
    ASSERT_TRUE (PrmPadSmpl().SetValue (PrmSampleLoopTop, 100000, 1));
    EXPECT_TRUE (pumpUntil ([&] { return local().residentChunks() >= resting + 2; }, 5000))
        << "the frames at the moved Loop Start were not read";
    EXPECT_GT (SwitchesOfThreadsNamed ("Pad Read Ahead"), asleep);
    stop = true;
    host.join();
}
} // namespace idle_test
