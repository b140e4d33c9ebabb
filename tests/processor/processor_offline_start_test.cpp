// A host's export that begins right after it activates the processor again: the processor, made
// as the VST3 wrapper makes it (no device: the host's notes play the local pads), is told that the
// host renders offline, released and prepared again (or prepared again alone), and the very first
// block carries the notes of every pad. The render is the one the pads give once loaded: the same
// notes rendered offline by the processor whose start-up's load had long finished, sample for
// sample. Played with the host's blocks on the message thread (a host that renders there) and on a
// thread of the host's own while the message thread runs its loop, from an ordinary disk and from
// one where every pad file takes 40 ms to open.
// Each block is rendered under the processor's callback lock, as the framework's wrappers call it.
// Beside it: a block that waits for the start-up's load lets go when the processor is released,
// and a prepare in real time (a host's audio thread activating the processor again) neither waits
// for the message thread nor starts a thread.
#include "processor_fixture.h"

#include "model/record/param_accessor.h"
#include "sample/pads/device_sample_reader.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <set>
#include <thread>

using namespace mirra;
using namespace mirra::fixtures;
using namespace mirra::testsupport;

namespace
{
// Every pad file's open takes this long while set (the seam's pause).
std::atomic<int> openPauseMs { 0 };
void PauseTheOpen()
{
    std::this_thread::sleep_for (std::chrono::milliseconds (openPauseMs.load()));
}

struct StartCase
{
    const char* name;
    bool hostThread;   // the host's blocks on a thread of its own, else on the message thread
    bool releaseFirst; // releaseResources before the new prepare, as a host's deactivation
    int openMs;        // every pad file's open takes this long
    // Prepared in real time and told of the offline render only by its blocks, while the message
    // thread is busy for a while (not pumping): the first block comes before the start-up step.
    bool offlineOnlyInBlocks = false;
};

void PrintTo (const StartCase& c, std::ostream* os)
{
    *os << c.name;
}

class ProcessorOfflineStart : public LocalPadsProcessorFixture
{
protected:
    static constexpr double kRate = 48000.0;
    static constexpr int kBlock = 1024;
    static constexpr int kBlocks = 12;
    static constexpr int kPads = 8;
    static constexpr int kPadFrames = 24000;

    ProcessorOfflineStart() : LocalPadsProcessorFixture (kPads, kPadFrames) {}

    // The notes of pads 0..7 of bank A on channel 1 (notes 36..51 play pads 12, 13, 14, 15, 8, ...).
    static int noteOf (int pad)
    {
        static const int order[16] = { 12, 13, 14, 15, 8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3 };
        for (int k = 0; k < 16; ++k)
            if (order[k] == pad)
                return 36 + k;
        return -1;
    }

    void SetUp() override
    {
        LocalPadsProcessorFixture::SetUp();
        SetPadFileOpenPause (&PauseTheOpen);
    }
    void TearDown() override
    {
        openPauseMs = 0;
        SetPadFileOpenPause (nullptr);
        LocalPadsProcessorFixture::TearDown();
    }

    void setPads() override
    {
        auto& prm = PrmPadSmpl();
        for (int pad = 0; pad < kPads; ++pad)
        {
            ASSERT_TRUE (prm.SetValue (PrmSampleStart, 100 * pad, pad));
            ASSERT_TRUE (prm.SetValue (PrmSampleEnd, kPadFrames - 1000, pad));
            ASSERT_TRUE (prm.SetValue (PrmSampleLevel, 120 - 5 * pad, pad));
        }
    }

    // The blocks of one render: every pad's note in the first block (at its own offset), then
    // plain blocks; channel 0 then channel 1 of each block. Each block under the processor's
    // callback lock, as the framework's wrappers call it.
    static std::vector<float> render (NewProjectAudioProcessor& p)
    {
        std::vector<float> out;
        juce::AudioBuffer<float> buffer (2, kBlock);
        for (int b = 0; b < kBlocks; ++b)
        {
            juce::MidiBuffer midi;
            if (b == 0)
                for (int pad = 0; pad < kPads; ++pad)
                    midi.addEvent (juce::MidiMessage::noteOn (1, noteOf (pad), (juce::uint8) (110 - pad)), 37 * pad);
            buffer.clear();
            {
                const juce::ScopedLock sl (p.getCallbackLock());
                p.processBlock (buffer, midi);
            }
            for (int ch = 0; ch < 2; ++ch)
                out.insert (out.end(), buffer.getReadPointer (ch), buffer.getReadPointer (ch) + kBlock);
        }
        return out;
    }

    // The render of the notes by the processor with its pads long loaded.
    std::vector<float> reference()
    {
        processor->setNonRealtime (true);
        freshVoices();
        pumpMessages (100);
        return render (*processor);
    }
};

class ProcessorOfflineRestart : public ProcessorOfflineStart, public ::testing::WithParamInterface<StartCase>
{
};
} // namespace

TEST_P (ProcessorOfflineRestart, EveryNoteOfTheFirstBlockSounds)
{
    const auto& c = GetParam();
    start (kRate, kBlock);
    ASSERT_FALSE (HasFatalFailure());
    const auto want = reference();
    // The notes sound in the reference from its first block on.
    const auto range = juce::FloatVectorOperations::findMinAndMax (want.data(), kBlock);
    ASSERT_GT (std::max (-range.getStart(), range.getEnd()), 0.05f);

    openPauseMs = c.openMs;
    processor->setNonRealtime (! c.offlineOnlyInBlocks);
    std::vector<float> got;
    const auto activateAndRender = [&]
    {
        if (c.releaseFirst)
            processor->releaseResources();
        processor->setRateAndBufferSizeDetails (kRate, kBlock);
        processor->prepareToPlay (kRate, kBlock);
        processor->setNonRealtime (true);
        got = render (*processor);
    };
    if (c.hostThread)
    {
        std::atomic<bool> done { false };
        std::thread host (
            [&]
            {
                activateAndRender();
                done = true;
            });
        if (c.offlineOnlyInBlocks)
            std::this_thread::sleep_for (std::chrono::milliseconds (300));
        const bool finished = pumpUntil ([&] { return done.load(); }, 120000);
        host.join();
        ASSERT_TRUE (finished);
    }
    else
    {
        activateAndRender();
    }
    openPauseMs = 0;
    pumpMessages (100);
    ASSERT_EQ (got.size(), want.size());
    const int first = FirstDifferenceIn (got, want);
    EXPECT_EQ (first, -1) << "the render after the activation differs from the loaded pads' from sample " << first
                          << " (block " << first / (2 * kBlock) << "); there it has "
                          << (first >= 0 ? got[(size_t) first] : 0.0f) << " for "
                          << (first >= 0 ? want[(size_t) first] : 0.0f);
    processor->setNonRealtime (false);
}

INSTANTIATE_TEST_SUITE_P (Hosts, ProcessorOfflineRestart,
                          ::testing::Values (StartCase { "MessageThreadReleasedFirst", false, true, 0 },
                                             StartCase { "MessageThreadPreparedAgain", false, false, 0 },
                                             StartCase { "HostThreadReleasedFirst", true, true, 0 },
                                             StartCase { "HostThreadPreparedAgain", true, false, 0 },
                                             StartCase { "MessageThreadSlowDisk", false, true, 40 },
                                             StartCase { "HostThreadSlowDisk", true, true, 40 },
                                             StartCase { "HostThreadOfflineOnlyInBlocks", true, true, 0, true },
                                             StartCase { "HostThreadOfflineOnlyInBlocksSlowDisk", true, true, 40,
                                                         true }),
                          [] (const auto& info) { return std::string (info.param.name); });

namespace
{
// The ids of this process's threads.
std::set<juce::String> ProcessThreadIds()
{
    std::set<juce::String> ids;
    for (const auto& entry :
         juce::RangedDirectoryIterator (juce::File ("/proc/self/task"), false, "*", juce::File::findDirectories))
        ids.insert (entry.getFile().getFileName());
    return ids;
}
} // namespace

// The first offline block after a prepare waits for the start-up's load, which the message thread
// runs; a message thread that does not come to it (busy, here: not pumping) holds the block until
// the processor is released, which lets it go at once.
TEST_F (ProcessorOfflineStart, AWaitingBlockLetsGoAtTheRelease)
{
    start (kRate, kBlock);
    ASSERT_FALSE (HasFatalFailure());
    processor->setNonRealtime (true);
    processor->releaseResources();
    std::atomic<bool> returned { false };
    std::thread host (
        [&]
        {
            processor->prepareToPlay (kRate, kBlock);
            juce::AudioBuffer<float> buffer (2, kBlock);
            juce::MidiBuffer midi;
            buffer.clear();
            const juce::ScopedLock sl (processor->getCallbackLock());
            processor->processBlock (buffer, midi);
            returned = true;
        });
    std::this_thread::sleep_for (std::chrono::milliseconds (500));
    EXPECT_FALSE (returned.load()) << "the block did not wait for the start-up's load";
    processor->releaseResources();
    const auto released = std::chrono::steady_clock::now();
    while (! returned.load() && std::chrono::steady_clock::now() - released < std::chrono::seconds (20))
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    EXPECT_TRUE (returned.load()) << "the release did not let the waiting block go";
    ASSERT_TRUE (pumpUntil ([&] { return returned.load(); }, 20000));
    host.join();
    pumpMessages (100);
    processor->setNonRealtime (false);
}

// A host that activates the processor again from its real-time audio thread (released, then
// prepared in real time): the prepare returns without the message thread (not pumping meanwhile)
// and starts no thread; the start-up it posted runs on the message thread afterwards.
TEST_F (ProcessorOfflineStart, ARealTimeActivationStartsNoThreadAndDoesNotWait)
{
    start (kRate, kBlock);
    ASSERT_FALSE (HasFatalFailure());
    processor->releaseResources();
    pumpMessages (100);
    const int startUps = processor->startUpsRun();
    std::set<juce::String> before, after;
    std::atomic<bool> returned { false };
    std::thread host (
        [&]
        {
            before = ProcessThreadIds();
            processor->prepareToPlay (kRate, kBlock);
            after = ProcessThreadIds();
            returned = true;
        });
    const auto began = std::chrono::steady_clock::now();
    while (! returned.load() && std::chrono::steady_clock::now() - began < std::chrono::seconds (10))
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    EXPECT_TRUE (returned.load()) << "the prepare waited for the message thread";
    EXPECT_EQ (processor->startUpsRun(), startUps);
    ASSERT_TRUE (pumpUntil ([&] { return returned.load(); }, 20000));
    host.join();
    for (const auto& id : after)
        EXPECT_EQ (before.count (id), 1u)
            << "the prepare started thread " << id << " ("
            << juce::File ("/proc/self/task/" + id + "/comm").loadFileAsString().trim() << ")";
    EXPECT_TRUE (pumpUntil ([&] { return processor->startUpsRun() > startUps && padsLoaded(); }, 20000));
    pumpMessages (100);
}
