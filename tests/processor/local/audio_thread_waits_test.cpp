// The host's audio thread waits for nobody: processBlock renders 16 sounding local pads, with the
// device's stream running, while other threads hold the locks they hold across a file's I/O or a
// wait (the project record's lock, the process's file lock, the project file's save lock), and
// while a save of the project file to the simulated device waits in its first request. Every
// block returns while the lock is held (a watchdog reports a block that waits as a hang), or
// before the save ends, with the samples of the same blocks rendered while nobody held anything.
#include "processor/engine/audio_engine.h"

#include "link/device/link_flags.h"
#include "link/files/file_lock.h"
#include "link/rfs/remote_files.h"
#include "link/rfs/rfs_transport.h"
#include "model/files/project_file.h"
#include "model/record/param_accessor.h"
#include "program/core_wiring.h"
#include "sample/jobs/sample_task.h"
#include "support/device_bench.h"
#include "support/held_lock.h"
#include "support/pad_edit_fixture.h"
#include "support/scoped_home.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

using namespace mirra;
using namespace mirra::fixtures;
using namespace mirra::testsupport;

namespace
{
constexpr int kPads = 16;
constexpr int kFrames = 24000; // per pad: every pad still sounds at the end of a run
constexpr int kHostBlock = 64;
constexpr int kHostBlocks = 240; // 15360 frames: the pad readers read their files again and again

// Bank A's 16 pads with files of their own and settings that differ: levels, regions, loops.
void GiveSixteenPads (const std::function<void (int, const Bytes&)>& write)
{
    auto& prm = PrmPadSmpl();
    for (int pad = 0; pad < kPads; ++pad)
    {
        GiveDistinctStereoPad (pad, kFrames, write);
        if (::testing::Test::HasFatalFailure())
            return;
        ASSERT_TRUE (prm.SetValue (PrmSampleStart, 100 * pad, pad));
        // The odd pads loop (several times in a run), the even ones play on to near their end.
        ASSERT_TRUE (prm.SetValue (PrmSampleEnd, pad % 2 == 1 ? 6000 + 200 * pad : kFrames - 200 - 50 * pad, pad));
        ASSERT_TRUE (prm.SetValue (PrmSampleLevel, 127 - 5 * pad, pad));
        ASSERT_TRUE (prm.SetValue (PrmSampleGate, pad % 3 == 0 ? 1 : 0, pad));
        ASSERT_TRUE (prm.SetValue (PrmSampleBalance, 40 + 4 * pad, pad));
        if (pad % 2 == 1)
        {
            ASSERT_TRUE (prm.SetValue (PrmSampleLoop, 1, pad));
            ASSERT_TRUE (prm.SetValue (PrmSampleLoopTop, 3000 + 100 * pad, pad));
        }
    }
    ASSERT_TRUE (prm.SetValue (PrmBankVolumeA, 20, -1));
    SmplTaskDrain(); // the changes the device command client queued for the sample task
}

// One run of processBlock as a host drives it: the device's blocks of 480 and the host's blocks
// in virtual time, the notes of the 16 pads in the first host block. Before each host block the
// pads' read-ahead thread finishes reading what the voices want, as real time lets it (the blocks
// run far faster than real time); it takes none of the locks held here, so it never waits for them.
class HostRun
{
public:
    HostRun()
    {
        engine.stream.hooks.announce = [] (int) {};
        engine.stream.hooks.diagnostic = [] (const char*) {};
        engine.prepare (48000.0, kHostBlock);
        engine.deviceOpened (480);
        engine.replaceLocalSource (0);
        engine.getLocalSource()->reloadAll();
        engine.getLocalSource()->waitForLoads();
        for (int i = 0; i < 480; ++i)
        {
            device.setSample (0, i, 0.25f * (float) std::sin (i * 0.05));
            device.setSample (1, i, 0.25f * (float) std::cos (i * 0.05));
        }
    }

    // Runs blocks [first, last) of the run; the output's channels 0 and 1 are appended to `out`.
    void blocks (int first, int last, bool deviceMode, std::vector<float>& out)
    {
        juce::MidiBuffer notes, none;
        for (int pad = 0; pad < kPads; ++pad)
            notes.addEvent (juce::MidiMessage::noteOn (1, 36 + pad, (juce::uint8) (127 - pad)), 0);
        const float* inputs[2] = { device.getReadPointer (0), device.getReadPointer (1) };
        juce::AudioBuffer<float> host (2, kHostBlock);
        const double hostPeriod = kHostBlock / 48000.0, devicePeriod = 480 / 48000.0;
        for (int block = first; block < last;)
        {
            const double td = (deviceBlocks + 1) * devicePeriod, th = (block + 1) * hostPeriod;
            clock.setSeconds (std::min (td, th));
            if (td <= th)
            {
                ++deviceBlocks;
                engine.stream.getCallback()->captureBlock (inputs, 2, 480);
                continue;
            }
            EXPECT_TRUE (engine.getLocalSource()->getReadAheadThread().waitUntilSettled());
            host.clear();
            {
                const juce::ScopedLock sl (lock);
                engine.processBlock (host, block == 0 ? notes : none, 48000.0, deviceMode);
            }
            for (int ch = 0; ch < 2; ++ch)
                out.insert (out.end(), host.getReadPointer (ch), host.getReadPointer (ch) + kHostBlock);
            ++block;
        }
    }

    // Frames the voices found not read ahead (none: every sample played is the file's).
    int64_t missedFrames() { return engine.getLocalSource()->missedFrames(); }

    int padsSounding()
    {
        int n = 0;
        for (int pad = 0; pad < kPads; ++pad)
            n += engine.getLocalSource()->getPadState (pad) == LocalAudioSource::padPlaying ? 1 : 0;
        return n;
    }

    juce::CriticalSection lock;
    VirtualEngineClock clock;
    AudioEngine engine { lock, clock };
    juce::AudioBuffer<float> device { 2, 480 };
    int64_t deviceBlocks = 0;
};

// Renders the run's blocks after the first on an audio thread of their own, under a watchdog.
// False (and the failure reported) when they waited.
bool RenderRestWatched (HostRun& run, bool deviceMode, std::vector<float>& out, HeldLock* held, const char* what)
{
    WatchedRun audio ([&] { run.blocks (1, kHostBlocks, deviceMode, out); });
    const bool ended = audio.ended();
    if (held != nullptr)
        held->release(); // lets a waiting audio thread go, so it ends
    EXPECT_TRUE (ended) << "processBlock waited while " << what;
    return ended;
}

void ExpectSameSamples (const std::vector<float>& got, const std::vector<float>& reference)
{
    ASSERT_EQ (got.size(), reference.size());
    size_t differing = 0;
    for (size_t i = 0; i < got.size(); ++i)
        differing += got[i] != reference[i] ? 1 : 0;
    EXPECT_EQ (differing, 0u) << "of " << got.size() << " samples";
}

class AudioThreadWaits : public PadEditTest
{
protected:
    void SetUp() override
    {
        PadEditTest::SetUp();
        GiveSixteenPads ([this] (int pad, const Bytes& bytes) { WriteSample (pad, bytes); });
    }

    // The reference: the same run while nobody holds anything.
    std::vector<float> reference()
    {
        HostRun run;
        std::vector<float> out;
        run.blocks (0, kHostBlocks, false, out);
        EXPECT_EQ (run.padsSounding(), kPads);
        EXPECT_EQ (run.missedFrames(), 0);
        EXPECT_GT (juce::FloatVectorOperations::findMaximum (out.data(), (int) out.size()), 0.5f);
        return out;
    }
};

struct HeldLockCase
{
    const char* name;
    bool record, file, save;
};

TEST_F (AudioThreadWaits, ProcessBlockRendersSixteenPadsWhileOthersHoldTheirLocks)
{
    const auto expected = reference();
    const HeldLockCase cases[] = {
        { "the project record's lock is held", true, false, false },
        { "the process's file lock is held", false, true, false },
        { "the project file's save lock is held", false, false, true },
        { "all three are held", true, true, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        HostRun run;
        std::vector<float> out;
        run.blocks (0, 1, false, out); // the notes
        auto& record = SmplPrm();
        HeldLock held (
            [&]
            {
                if (c.save)
                    ProjectFilesObjects().saveLock.lock();
                if (c.record)
                    record.Lock().lock();
                if (c.file)
                    FileLock().enter();
            },
            [&]
            {
                if (c.file)
                    FileLock().leave();
                if (c.record)
                    record.Lock().unlock();
                if (c.save)
                    ProjectFilesObjects().saveLock.unlock();
            });
        if (! RenderRestWatched (run, false, out, &held, c.name))
            continue;
        held.release();
        EXPECT_EQ (run.padsSounding(), kPads);
        EXPECT_EQ (run.missedFrames(), 0);
        ExpectSameSamples (out, expected);
    }
}

//==============================================================================
// A save of the project file to the device, stuck in its first request (the simulated device
// answers nothing), while 16 local pads sound. The pads were played before device mode began.

class AudioThreadDuringDeviceSave : public StoredDeviceBench
{
protected:
    void SetUp() override
    {
        StoredDeviceBench::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE (openLink());
        ASSERT_FALSE (IsDeviceMode());
        GiveSixteenPads ([] (int pad, const Bytes& bytes) { WriteBytes (PadPath (pad), bytes); });
        ASSERT_TRUE (juce::File (storage / "QUORIN/MIRRA-VEX9/PROJECT_01").createDirectory());
    }

    void TearDown() override
    {
        setDeviceMode (false);
        DeviceBench::TearDown();
        SetRemoteFiles (nullptr);
        GetRfsServ().deviceWriteFile = -1;
        GetRfsServ().StopWorker();
    }

    // The run with its notes in local mode, then device mode.
    std::vector<float> runToDeviceMode (HostRun& run)
    {
        std::vector<float> out;
        run.blocks (0, 1, false, out);
        setDeviceMode (true);
        EXPECT_TRUE (IsDeviceMode());
        return out;
    }
};

TEST_F (AudioThreadDuringDeviceSave, ProcessBlockRendersSixteenPadsWhileTheSaveWaitsForTheDevice)
{
    std::vector<float> expected;
    {
        HostRun run;
        expected = runToDeviceMode (run);
        run.blocks (1, kHostBlocks, true, expected);
        EXPECT_EQ (run.padsSounding(), kPads);
        setDeviceMode (false);
    }

    HostRun run;
    auto out = runToDeviceMode (run);
    ASSERT_TRUE (sim.command ("report on"));
    ASSERT_TRUE (sim.command ("silent on"));
    // Which of the two ended first: the save (it ends when its requests have waited out their
    // time) or the audio thread's blocks.
    enum
    {
        none,
        audioFirst,
        saveFirst
    };
    std::atomic<int> first { none };
    std::mutex m;
    std::condition_variable cv;
    auto ended = [&] (int who)
    {
        int expected = none;
        first.compare_exchange_strong (expected, who);
        const std::lock_guard<std::mutex> g (m);
        cv.notify_all();
    };
    std::thread save (
        [&]
        {
            aPrmSaveV2 (SmplPrm());
            ended (saveFirst);
        });
    // The save's first request reached the device, which does not answer: the save waits in it.
    bool requested = false;
    std::string line;
    while (! requested && sim.readLine (line, 10000))
    {
        // "RX type source destination channel length crc": a frame of channel 6, the file system.
        const juce::StringArray words = juce::StringArray::fromTokens (juce::String (line), " ", "");
        requested = words.size() > 4 && words[0] == "RX" && words[4] == "06";
    }
    EXPECT_TRUE (requested) << "the save sent nothing to the device";
    EXPECT_EQ (first.load(), none);

    std::thread audio (
        [&]
        {
            run.blocks (1, kHostBlocks, true, out);
            ended (audioFirst);
        });
    {
        std::unique_lock<std::mutex> l (m);
        cv.wait (l, [&] { return first.load() != none; });
    }
    EXPECT_EQ (first.load(), audioFirst) << "processBlock waited for the save";
    ASSERT_TRUE (sim.command ("silent off"));
    ASSERT_TRUE (sim.command ("report off"));
    save.join();
    audio.join();
    EXPECT_EQ (run.padsSounding(), kPads);
    EXPECT_EQ (run.missedFrames(), 0);
    ExpectSameSamples (out, expected);
}
} // namespace
