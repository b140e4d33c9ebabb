// A host's export that begins right after it activates the processor again: the processor, made
// as the VST3 wrapper makes it (no device: the host's notes play the local pads), is told that the
// host renders offline, released and prepared again (or prepared again alone), and the very first
// block carries the notes of every pad. The render is the one the pads give once loaded: the same
// notes rendered offline by the processor whose start-up's load had long finished, sample for
// sample. Played with the host's blocks on the message thread (a host that renders there) and on a
// thread of the host's own while the message thread runs its loop, from an ordinary disk and from
// one where every pad file takes 40 ms to open.
// Each block is rendered under the processor's callback lock, as the framework's wrappers call it
// (and once by a host that holds it around the wrapper's call too: the block lets go of both levels
// while it waits). Beside it: a host that releases the processor while the start-up's first load
// still reads a slow disk, then exports at once, hears every note; a start-up opens each pad file
// there is once, off the message thread; a block that waits for the start-up's load lets go when the
// processor is released; a wait that runs out says so; and a prepare in real time (a host's audio
// thread activating the processor again) neither waits for the message thread nor starts a thread.
#include "processor_fixture.h"

#include "model/record/param_accessor.h"
#include "sample/pads/device_sample_reader.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <thread>

using namespace mirra;
using namespace mirra::fixtures;
using namespace mirra::testsupport;

namespace
{
// Every pad file's open takes this long while set (the seam's pause), and each is recorded: the
// pad and the thread that opened it.
std::atomic<int> openPauseMs { 0 };
std::mutex opensLock;
std::vector<std::pair<std::thread::id, int>> opens; // under opensLock
void PauseTheOpen (const juce::File& file)
{
    {
        const std::lock_guard<std::mutex> g (opensLock);
        opens.emplace_back (std::this_thread::get_id(),
                            PadIndexFromSampleFileName (file.getFileNameWithoutExtension()));
    }
    std::this_thread::sleep_for (std::chrono::milliseconds (openPauseMs.load()));
}
std::vector<std::pair<std::thread::id, int>> TakeOpens()
{
    const std::lock_guard<std::mutex> g (opensLock);
    return std::exchange (opens, {});
}
int OpensSoFar()
{
    const std::lock_guard<std::mutex> g (opensLock);
    return (int) opens.size();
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
    // The levels of the callback lock held around each block (a host holding it around the
    // wrapper's call too: 2).
    int locks = 1;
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
        SetOfflineStartWaitMs (0);
        LocalPadsProcessorFixture::TearDown();
        TakeOpens();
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
    // callback lock (`locks` levels of it), as the framework's wrappers call it.
    static std::vector<float> render (NewProjectAudioProcessor& p, int locks = 1)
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
            for (int level = 0; level < locks; ++level)
                p.getCallbackLock().enter();
            p.processBlock (buffer, midi);
            for (int level = 0; level < locks; ++level)
                p.getCallbackLock().exit();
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
        got = render (*processor, c.locks);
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
                                                         true },
                                             StartCase { "HostThreadLockedTwice", true, true, 0, false, 2 },
                                             StartCase { "HostThreadLockedTwiceSlowDisk", true, true, 40, false, 2 }),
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

// A host's first export after it loaded a session on a slow disk (every pad file takes 300 ms to
// open): the host prepares the processor, releases it while the start-up's load still reads the
// pad files, prepares it again and renders offline at once. The release waits for no load (fewer
// pad files are opened while it runs than one load opens: the loader stops between two files),
// and every note sounds: the render is the one the loaded pads give.
TEST_F (ProcessorOfflineStart, ReleasedWhileTheFirstLoadReadsTheExportSoundsEveryNote)
{
    processor = make (juce::AudioProcessor::wrapperType_VST3);
    openPauseMs = 300;
    std::vector<float> got;
    int opensDuringRelease = 0;
    std::atomic<bool> done { false };
    std::thread host (
        [&]
        {
            processor->setRateAndBufferSizeDetails (kRate, kBlock);
            processor->prepareToPlay (kRate, kBlock);
            while (OpensSoFar() == 0)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            const int before = OpensSoFar();
            processor->releaseResources();
            opensDuringRelease = OpensSoFar() - before;
            processor->setNonRealtime (true);
            processor->prepareToPlay (kRate, kBlock);
            got = render (*processor);
            done = true;
        });
    const bool finished = pumpUntil ([&] { return done.load(); }, 120000);
    host.join();
    ASSERT_TRUE (finished);
    EXPECT_LT (opensDuringRelease, kPads) << "pad files opened while the release waited";
    openPauseMs = 0;
    pumpMessages (100);
    const auto want = reference();
    const auto range = juce::FloatVectorOperations::findMinAndMax (want.data(), (int) want.size());
    ASSERT_GT (std::max (-range.getStart(), range.getEnd()), 0.05f);
    ASSERT_EQ (got.size(), want.size());
    const int first = FirstDifferenceIn (got, want);
    EXPECT_EQ (first, -1) << "the export differs from the loaded pads' render from sample " << first << " (block "
                          << first / (2 * kBlock) << ")";
    processor->setNonRealtime (false);
}

// A start-up on a slow disk (every pad file takes 100 ms to open): no pad file is opened on the
// message thread, only the pad files there are are opened, and each of them once: the source's
// load, the project's reload and its notifications, which come while a load could read, make one
// load (the pad files were written just before: no later load keeps a reader of them).
TEST_F (ProcessorOfflineStart, AStartUpOpensEachPadFileThereIsOffTheMessageThread)
{
    openPauseMs = 100;
    processor = make (juce::AudioProcessor::wrapperType_VST3);
    TakeOpens();
    ASSERT_TRUE (prepareAndStart (*processor, kRate, kBlock));
    ASSERT_TRUE (pumpUntil ([&] { return padsLoaded() && local().loadsSettled(); }, 20000));
    pumpMessages (300); // what the project's reload posted
    ASSERT_TRUE (pumpUntil ([&] { return local().loadsSettled(); }, 20000));
    const auto messageThread = std::this_thread::get_id();
    std::map<int, int> opensOfPad;
    int onTheMessageThread = 0;
    for (const auto& [thread, pad] : TakeOpens())
    {
        onTheMessageThread += thread == messageThread ? 1 : 0;
        ++opensOfPad[pad];
    }
    EXPECT_EQ (onTheMessageThread, 0) << "pad files opened on the message thread";
    for (const auto& [pad, count] : opensOfPad)
    {
        EXPECT_TRUE (pad >= 0 && pad < kPads) << "pad " << pad << " has no file";
        EXPECT_EQ (count, 1) << "opens of pad " << pad << "'s file";
    }
    EXPECT_EQ ((int) opensOfPad.size(), kPads);
}

// A wait for the start-up's load that runs out says so: the host prepares the processor again
// while the message thread does not come to its start-up step (busy, here: not pumping) and
// renders offline; the block begins after the wait's time, without its pads, and says so on
// stderr. The next block does not wait again.
TEST_F (ProcessorOfflineStart, AWaitThatRunsOutSaysSo)
{
    start (kRate, kBlock);
    ASSERT_FALSE (HasFatalFailure());
    processor->releaseResources();
    SetOfflineStartWaitMs (300);
    processor->setNonRealtime (true);
    testing::internal::CaptureStderr();
    const auto began = std::chrono::steady_clock::now();
    std::thread host (
        [&]
        {
            processor->prepareToPlay (kRate, kBlock);
            render (*processor);
        });
    host.join();
    const auto waited = std::chrono::steady_clock::now() - began;
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ (processor->offlineStartsWithoutPads(), 1);
    EXPECT_NE (said.find ("the pads were not loaded within 1 s: the export begins without them"), std::string::npos)
        << said;
    EXPECT_GE (waited, std::chrono::milliseconds (300));
    EXPECT_LT (waited, std::chrono::seconds (20)) << "the later blocks waited again";
    processor->setNonRealtime (false);
    EXPECT_TRUE (pumpUntil ([&] { return padsLoaded(); }, 20000));
}
