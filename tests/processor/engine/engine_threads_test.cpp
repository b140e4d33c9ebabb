// The engine's threads at once: the device thread captures, the host thread runs processBlock
// under the callback lock with MIDI, and the message thread rebuilds the chain, replaces the local
// source and the device's MIDI output. Run under the thread and address sanitizers, this shows the
// objects both audio threads use are swapped and deleted safely, and that the stream restarts
// (asked for by either audio thread or the message thread) never clear or write ring samples
// under a read of the host's.
#include "processor/engine/audio_engine.h"
#include "program/program_objects.h"

#include "support/message_pump.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace mirra;

namespace
{
struct CountingMidiOut : DeviceMidiOut
{
    void sendMessageNow (const juce::MidiMessage&) override { sent.fetch_add (1); }
    std::atomic<int> sent { 0 };
};

TEST (EngineThreads, SwapsWhileBothAudioThreadsRun)
{
    juce::CriticalSection lock;
    VirtualEngineClock clock;
    AudioEngine engine (lock, clock);
    engine.stream.hooks.announce = [] (int) {};
    engine.stream.hooks.diagnostic = [] (const char*) {};
    engine.prepare (48000.0, 512);
    engine.deviceOpened (480);
    engine.replaceLocalSource (0);

    std::atomic<bool> stop { false };
    std::atomic<int> captured { 0 }, processed { 0 };
    std::thread device (
        [&]
        {
            juce::AudioBuffer<float> in (2, 480);
            for (int i = 0; i < 480; ++i)
            {
                in.setSample (0, i, 0.1f);
                in.setSample (1, i, -0.1f);
            }
            const float* inputs[2] = { in.getReadPointer (0), in.getReadPointer (1) };
            while (! stop.load())
            {
                // A device does not run far ahead of its host: the ring never laps.
                if (captured.load() > processed.load() + 8)
                {
                    std::this_thread::yield();
                    continue;
                }
                engine.stream.getCallback()->captureBlock (inputs, 2, 480);
                captured.fetch_add (1);
                std::this_thread::yield();
            }
        });
    std::thread host (
        [&]
        {
            juce::AudioBuffer<float> out (2, 512);
            juce::MidiBuffer midi;
            for (int round = 0; ! stop.load(); ++round)
            {
                midi.clear();
                midi.addEvent (juce::MidiMessage::noteOn (1, 36 + round % 16, (juce::uint8) 100), 0);
                midi.addEvent (juce::MidiMessage::noteOff (1, 36 + (round + 8) % 16), 1);
                const juce::ScopedLock sl (lock);
                engine.processBlock (out, midi, 48000.0, false);
                processed.fetch_add (1);
            }
        });

    CountingMidiOut* out = nullptr;
    for (int i = 0; i < 30; ++i)
    {
        engine.replaceLocalSource (i % 2);
        if (i % 3 == 0)
        {
            auto fresh = std::make_unique<CountingMidiOut>();
            out = fresh.get();
            engine.setDeviceMidiOut (std::move (fresh));
        }
        else if (i % 3 == 2)
        {
            engine.setDeviceMidiOut (nullptr);
            out = nullptr;
        }
        if (i % 5 == 0)
            engine.deviceOpened (480);
        testsupport::pumpMessages (2);
    }
    while (captured.load() < 200 || processed.load() < 200)
        std::this_thread::yield();
    stop.store (true);
    device.join();
    host.join();
    (void) out;
    const int w = engine.stream.getCallback()->getWritePosition();
    EXPECT_GE (w, 0);
    EXPECT_LT (w, engine.stream.getCallback()->getRingLength());
    engine.release();
    testsupport::pumpMessages (20);
}

// Restarts of every kind, one after the other while both audio threads run: a wrongly sized
// device block, a device error, a host gap, a host underrun (the host runs ahead of the device), a
// reset asked for by the message thread and a rebuild of the chain. Each waits for the stream to
// start again, so the test also shows every restart ends in a running stream.
TEST (EngineThreads, RestartsOfEveryKindWhileBothAudioThreadsRun)
{
    ScopedProgram program; // the audio-stream flag starts at 0
    juce::CriticalSection lock;
    VirtualEngineClock clock;
    AudioEngine engine (lock, clock);
    std::atomic<int> starts { 0 };
    engine.stream.hooks.announce = [&] (int v)
    {
        if (v == 1)
            starts.fetch_add (1);
    };
    engine.stream.hooks.diagnostic = [] (const char*) {};
    engine.prepare (48000.0, 512);
    engine.deviceOpened (480);
    auto* cb = engine.stream.getCallback();

    enum DeviceFault
    {
        none,
        wrongBlock,
        error
    };
    std::atomic<int> fault { none };
    std::atomic<bool> stop { false };
    std::atomic<int> captured { 0 }, processed { 0 };
    std::thread device (
        [&]
        {
            juce::AudioBuffer<float> in (2, 480);
            for (int i = 0; i < 480; ++i)
            {
                in.setSample (0, i, (float) i / 480.0f);
                in.setSample (1, i, -0.25f);
            }
            const float* inputs[2] = { in.getReadPointer (0), in.getReadPointer (1) };
            while (! stop.load())
            {
                if (captured.load() > processed.load() + 8)
                {
                    std::this_thread::yield();
                    continue;
                }
                switch (fault.exchange (none))
                {
                    case wrongBlock: cb->captureBlock (inputs, 2, 479); break;
                    case error: cb->audioDeviceError ("gone"); break;
                    default: cb->captureBlock (inputs, 2, 480);
                }
                captured.fetch_add (1);
                std::this_thread::yield();
            }
        });
    std::thread host (
        [&]
        {
            juce::AudioBuffer<float> out (2, 512);
            juce::MidiBuffer midi;
            while (! stop.load())
            {
                {
                    const juce::ScopedLock sl (lock);
                    engine.processBlock (out, midi, 48000.0, false);
                }
                processed.fetch_add (1);
                std::this_thread::yield();
            }
        });

    for (int round = 0; round < 48; ++round)
    {
        const int before = starts.load();
        switch (round % 5)
        {
            case 0: fault.store (wrongBlock); break;
            case 1: fault.store (error); break;
            case 2:
            {
                // A host gap is seen only by a host that has timed a streaming block since the
                // last restart, and another restart (an underrun on a loaded machine) may come
                // first and forget the timing: the clock jumps again after each block the host
                // processed, until the stream has counted the gap.
                const auto gapsCounted = [&]
                {
                    const juce::ScopedLock sl (lock); // the host's processBlock writes them under it
                    return engine.stream.getTelemetry().resets;
                };
                const auto before = gapsCounted();
                while (gapsCounted() == before)
                {
                    while (! cb->isStreaming())
                        std::this_thread::yield();
                    const int seen = processed.load();
                    while (processed.load() < seen + 2)
                        std::this_thread::yield();
                    clock.advanceSeconds (1.0);
                    const int after = processed.load();
                    while (processed.load() < after + 1)
                        std::this_thread::yield();
                }
                break;
            }
            case 3: cb->resetStream(); break;
            default: engine.deviceOpened (480);
        }
        while (starts.load() == before)
            std::this_thread::yield();
    }
    stop.store (true);
    device.join();
    host.join();
    EXPECT_GE (starts.load(), 48);
    EXPECT_GT (engine.stream.getTelemetry().resets, 0);
    engine.release();
}
} // namespace
