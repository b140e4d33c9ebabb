// The waveform worker: sweeps of at most 256 frames over the 1024 columns, the union merge, a cache
// that answers nothing, the stop conditions, the single notification 4, the slice budget on an
// injected clock, and the thread itself: a whole build on the real thread and a stop that waits for
// the fetch under way instead of killing the thread. Also run under ThreadSanitizer.
#include "model/app/notification_bus.h"
#include "support/message_pump.h"
#include "support/model_fixture.h"
#include "ui/wave/wave_peaks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

using namespace mirra;

namespace
{
// The fake sample: a ramp, value(p) = p / 8 - 16000 for p below the total length.
int rampValue (int64_t p)
{
    return (int) std::clamp<int64_t> (p / 8 - 16000, -32768, 32767);
}

struct Fetch
{
    int position, count, channel;
};

// A build whose FetchPeaks reads the ramp (channel 1 inverted) and logs every call. Its clock is
// virtual: each fetch advances it by fetchMilliseconds.
class RampBuild : public WavePeakBuild
{
public:
    explicit RampBuild (WorkerStart start) : WavePeakBuild (start)
    {
        clock = [this] { return (uint32_t) now.load(); };
    }
    ~RampBuild() override { stopWorker(); }

    int FetchPeaks (int& min, int& max, int position, int count, int channel) override
    {
        {
            std::lock_guard<std::mutex> guard (lock);
            calls.push_back ({ position, count, channel });
        }
        now += fetchMilliseconds.load();
        if (onFetch)
            onFetch();
        if (answerNothing.load() || position >= total.load())
        {
            min = max = 0;
            return 0;
        }
        const int64_t last = std::min<int64_t> ((int64_t) position + count, total.load()) - 1;
        min = rampValue (position);
        max = rampValue (last);
        if (channel == 1)
            std::swap (min = -min, max = -max);
        return 1;
    }

    std::vector<Fetch> takeCalls()
    {
        std::lock_guard<std::mutex> guard (lock);
        return std::move (calls);
    }
    size_t callCount()
    {
        std::lock_guard<std::mutex> guard (lock);
        return calls.size();
    }

    // What a complete build holds for column c of channel 0 or 1: the sweeps read whole steps, so
    // when F is no multiple of 256 the last sweep reaches into the next column.
    uint32_t expected (int c, int channel) const
    {
        const int F = snapshotFramesPerPixel.load();
        const int step = std::min (F, kWaveFetchStep);
        const int spanned = (F + step - 1) / step * step;
        const int64_t first = (int64_t) snapshotViewStart.load() + (int64_t) F * c;
        const int64_t last = std::min<int64_t> (first + spanned, total.load()) - 1;
        int lo = rampValue (first), hi = rampValue (last);
        if (channel == 1)
            std::swap (lo = -lo, hi = -hi);
        return MakePeakWord (lo, hi);
    }

    // Prepares a build: owner set, shown, F, view start, channels, and a reset requested.
    void prepare (int framesPerPixelValue, int start, bool twoChannels)
    {
        framesPerPixel = framesPerPixelValue;
        viewStart = start;
        stereo = twoChannels;
        shownForWorker = true;
        worker().setOwner (this);
        worker().requestReset();
    }

    // Passes until the worker has nothing pending (bounded).
    int runPasses (int limit = 100000)
    {
        int passes = 0;
        while (worker().isPending() && passes < limit)
        {
            worker().ProcessWaveChange();
            ++passes;
        }
        return passes;
    }

    std::atomic<int> total { 100000000 };
    std::atomic<bool> answerNothing { false };
    std::atomic<int> fetchMilliseconds { 0 };
    std::atomic<int64_t> now { 0 };
    std::function<void()> onFetch;

private:
    std::mutex lock;
    std::vector<Fetch> calls;
};

class WaveWorker : public testsupport::ModelFixture
{
protected:
    int notificationsOf (int id)
    {
        flush();
        int n = 0;
        for (auto& r : listener.received)
            n += r.id == id ? 1 : 0;
        return n;
    }
};
} // namespace

TEST_F (WaveWorker, SweepsReadEachColumnInStepsOfAtMost256Frames)
{
    struct Row
    {
        int frames;
        int sweeps;
        int step;
    };
    for (const Row r : { Row { 1, 1, 1 }, Row { 100, 1, 100 }, Row { 4096, 16, 256 }, Row { 1000, 4, 256 } })
    {
        RampBuild b (WavePeakBuild::WorkerStart::manual);
        const int B = 777;
        b.prepare (r.frames, B, false);
        b.runPasses();
        EXPECT_TRUE (b.isBuildDone()) << r.frames;
        const auto calls = b.takeCalls();
        ASSERT_EQ (calls.size(), (size_t) r.sweeps * kWaveColumns) << r.frames;
        // Sweep k reads column c at B + F x c + k x step, step frames at a time.
        for (int k = 0; k < r.sweeps; ++k)
            for (int c : { 0, 1, 511, 1023 })
            {
                const auto& f = calls[(size_t) (k * kWaveColumns + c)];
                EXPECT_EQ (f.position, B + r.frames * c + k * r.step) << r.frames << " sweep " << k << " col " << c;
                EXPECT_EQ (f.count, r.step);
                EXPECT_EQ (f.channel, 0);
            }
        // The display holds each column's whole range.
        for (int c : { 0, 5, 1023 })
            EXPECT_EQ (b.displayPeak (0, c), b.expected (c, 0)) << r.frames << " col " << c;
    }
}

TEST_F (WaveWorker, MergeIsAUnionAndAMonoSampleLeavesChannelTwoEmpty)
{
    RampBuild b (WavePeakBuild::WorkerStart::manual);
    b.prepare (64, 0, false);
    b.runPasses();
    for (int c = 0; c < kWaveColumns; ++c)
        ASSERT_EQ (b.displayPeak (1, c), kEmptyPeakWord) << c;
    EXPECT_EQ (b.displayPeak (0, 3), b.expected (3, 0));

    // A second merge of smaller build words keeps the wider display range.
    b.MergePeaks();
    EXPECT_EQ (b.displayPeak (0, 3), b.expected (3, 0));

    RampBuild s (WavePeakBuild::WorkerStart::manual);
    s.prepare (64, 0, true);
    s.runPasses();
    EXPECT_EQ (s.displayPeak (1, 3), s.expected (3, 1));
    EXPECT_EQ (s.takeCalls().size(), 2u * kWaveColumns); // both channels of each column
}

TEST_F (WaveWorker, ASweepEndsAtTheFirstColumnWithoutData)
{
    // A sample of 10 columns at F 1024: each sweep reads 10 columns, and the 11th answers nothing.
    RampBuild b (WavePeakBuild::WorkerStart::manual);
    b.total = 10 * 1024;
    b.prepare (1024, 0, false);
    b.runPasses();
    const auto calls = b.takeCalls();
    EXPECT_EQ (calls.size(), 4u * 11u);
    EXPECT_EQ (b.displayPeak (0, 9), b.expected (9, 0));
    // The column past the end took the zero pair of the failed fetch; the rest stay empty.
    EXPECT_EQ (b.displayPeak (0, 10), MakePeakWord (0, 0));
    EXPECT_EQ (b.displayPeak (0, 11), kEmptyPeakWord);
}

TEST_F (WaveWorker, ACacheThatAnswersNothingEndsTheBuildAfterSOverStepPasses)
{
    RampBuild b (WavePeakBuild::WorkerStart::manual);
    b.answerNothing = true;
    b.prepare (1024, 0, false);
    const int passes = b.runPasses();
    EXPECT_EQ (b.takeCalls().size(), 4u); // 1024 / 256 sweeps, each ended by its first fetch
    EXPECT_EQ (passes, 5);                // the fifth finds the sub-offset at S and ends the build
    EXPECT_TRUE (b.isBuildDone());
    EXPECT_FALSE (b.worker().isPending());
    EXPECT_EQ (b.displayPeak (0, 0), MakePeakWord (0, 0));
    for (int c = 1; c < kWaveColumns; ++c)
        ASSERT_EQ (b.displayPeak (0, c), kEmptyPeakWord) << c;
}

TEST_F (WaveWorker, StopConditionsEndTheBuildAndAResetDuringAPassStartsANewOne)
{
    struct Row
    {
        const char* what;
        std::function<void (RampBuild&)> stop;
    };
    const Row rows[] = {
        { "invisible", [] (RampBuild& b) { b.shownForWorker = false; } },
        { "reload countdown", [] (RampBuild& b) { b.reloadCountdown = 6; } },
        { "held", [] (RampBuild& b) { b.reloadCountdown = 1000000; } },
        { "pad changed", [] (RampBuild& b) { b.padChanged = true; } },
    };
    for (const auto& r : rows)
    {
        RampBuild b (WavePeakBuild::WorkerStart::manual);
        b.prepare (4096, 0, false);
        r.stop (b);
        b.worker().ProcessWaveChange();
        EXPECT_EQ (b.callCount(), 0u) << r.what;
        EXPECT_TRUE (b.isBuildDone()) << r.what;
        EXPECT_FALSE (b.worker().isPending()) << r.what;
        EXPECT_EQ (notificationsOf (NOTIFY_WAVE_DATA_READY), 0) << r.what;
    }

    // The pad changes during a slice: the slice ends after the column being fetched.
    RampBuild b (WavePeakBuild::WorkerStart::manual);
    b.prepare (4096, 0, false);
    b.onFetch = [&b]
    {
        if (b.callCount() == 10)
            b.padChanged = true;
    };
    b.worker().ProcessWaveChange();
    EXPECT_EQ (b.callCount(), 10u);
    EXPECT_TRUE (b.isBuildDone());
    EXPECT_FALSE (b.worker().isPending());
    EXPECT_EQ (b.displayPeak (0, 9), MakePeakWord (rampValue (9 * 4096), rampValue (9 * 4096 + 255)));

    // A reset requested while a pass runs leaves the work pending: the next pass builds afresh.
    RampBuild r (WavePeakBuild::WorkerStart::manual);
    r.prepare (4096, 0, false);
    r.onFetch = [&r]
    {
        if (r.callCount() == 3)
        {
            r.padChanged = true;
            r.worker().requestReset();
        }
    };
    r.worker().ProcessWaveChange();
    EXPECT_TRUE (r.worker().isPending());
    r.onFetch = nullptr;
    r.padChanged = false;
    r.takeCalls();
    r.runPasses();
    EXPECT_EQ (r.takeCalls().size(), 16u * kWaveColumns);
}

TEST_F (WaveWorker, ASliceEndsAtTheBudgetAndNotification4IsPostedOnceUntilCleared)
{
    RampBuild b (WavePeakBuild::WorkerStart::manual);
    b.fetchMilliseconds = 10; // each fetch takes 10 ms of the virtual clock
    b.prepare (4096, 0, false);
    b.worker().ProcessWaveChange();
    // 10, 20, 30: the third fetch reaches the 25 ms budget.
    EXPECT_EQ (b.callCount(), 3u);
    EXPECT_TRUE (b.worker().isPending());
    EXPECT_FALSE (b.isBuildDone());
    EXPECT_EQ (b.displayPeak (0, 2), MakePeakWord (rampValue (2 * 4096), rampValue (2 * 4096 + 255)));
    EXPECT_EQ (b.displayPeak (0, 3), kEmptyPeakWord);

    for (int i = 0; i < 5; ++i)
        b.worker().ProcessWaveChange();
    EXPECT_EQ (b.callCount(), 18u);
    EXPECT_EQ (notificationsOf (NOTIFY_WAVE_DATA_READY), 1) << "once until the item clears the flag";
    b.notified = false; // the item handles 4
    b.worker().ProcessWaveChange();
    EXPECT_EQ (notificationsOf (NOTIFY_WAVE_DATA_READY), 2);
}

// The first slice of a build ends with its first sweep, even with budget left: every column shows
// its first 256 frames at once, and the later passes refine them to the whole column.
TEST_F (WaveWorker, TheFirstSweepIsShownAtOnce)
{
    RampBuild b (WavePeakBuild::WorkerStart::manual);
    b.prepare (4096, 0, true);
    b.worker().ProcessWaveChange();
    EXPECT_EQ (b.takeCalls().size(), 2u * kWaveColumns) << "one sweep over both channels";
    EXPECT_FALSE (b.isBuildDone());
    EXPECT_TRUE (b.worker().isPending());
    EXPECT_EQ (notificationsOf (NOTIFY_WAVE_DATA_READY), 1);
    for (int c : { 0, 500, 1023 })
        EXPECT_EQ (b.displayPeak (0, c), MakePeakWord (rampValue (4096 * c), rampValue (4096 * c + 255))) << c;

    b.runPasses();
    EXPECT_TRUE (b.isBuildDone());
    EXPECT_EQ (b.takeCalls().size(), 15u * 2u * kWaveColumns);
    EXPECT_EQ (b.displayPeak (1, 500), b.expected (500, 1));
}

TEST_F (WaveWorker, TheRealThreadBuildsAStereoViewAndPostsOne4)
{
    RampBuild b (WavePeakBuild::WorkerStart::started);
    b.prepare (4096, 5000, true);
    b.worker().notify();
    ASSERT_TRUE (testsupport::pumpUntil (
        [&b] { return b.isBuildDone() && ! b.worker().isPending() && ! b.worker().isBusy(); }, 60000));
    for (int c : { 0, 17, 1023 })
    {
        EXPECT_EQ (b.displayPeak (0, c), b.expected (c, 0)) << c;
        EXPECT_EQ (b.displayPeak (1, c), b.expected (c, 1)) << c;
    }
    EXPECT_EQ (notificationsOf (NOTIFY_WAVE_DATA_READY), 1);
}

// With nothing pending the thread sleeps on its event instead of looking every few milliseconds;
// a request alone (no separate wake) starts the next build.
TEST_F (WaveWorker, AnIdleThreadSleepsUntilARequestWakesIt)
{
    RampBuild b (WavePeakBuild::WorkerStart::started);
    b.prepare (4096, 5000, false);
    ASSERT_TRUE (testsupport::pumpUntil (
        [&b] { return b.isBuildDone() && ! b.worker().isPending() && ! b.worker().isBusy(); }, 60000));
    // The turn after the last pass finds nothing and the thread goes to sleep: from then on the
    // count stays (a thread that looks every few milliseconds never gets that far).
    uint32_t before = b.worker().wakeCount();
    for (int i = 0; i < 100; ++i)
    {
        testsupport::pumpMessages (20);
        const uint32_t now = b.worker().wakeCount();
        if (now == before)
            break;
        before = now;
    }
    testsupport::pumpMessages (150);
    EXPECT_EQ (b.worker().wakeCount(), before) << "woke with nothing to do";

    const size_t fetched = b.callCount();
    b.viewStart = 9000;
    b.worker().requestReset();
    ASSERT_TRUE (testsupport::pumpUntil (
        [&b] { return b.isBuildDone() && ! b.worker().isPending() && ! b.worker().isBusy(); }, 60000));
    EXPECT_GT (b.callCount(), fetched);
    EXPECT_EQ (b.snapshotViewStart.load(), 9000);
    EXPECT_EQ (b.displayPeak (0, 0), b.expected (0, 0));
}

TEST_F (WaveWorker, StoppingWaitsForTheFetchUnderWayAndFetchesNothingAfterIt)
{
    RampBuild b (WavePeakBuild::WorkerStart::started);
    std::mutex m;
    std::condition_variable cv;
    bool inFetch = false, release = false;
    std::atomic<int> finishedFetches { 0 };
    b.onFetch = [&]
    {
        std::unique_lock<std::mutex> lock (m);
        inFetch = true;
        cv.notify_all();
        cv.wait (lock, [&] { return release; });
        ++finishedFetches;
    };
    b.prepare (4096, 0, false);
    b.worker().notify();
    {
        std::unique_lock<std::mutex> lock (m);
        ASSERT_TRUE (cv.wait_for (lock, std::chrono::seconds (60), [&] { return inFetch; }));
    }

    // Stop from another thread while the fetch is held: the stop must not return before it ends.
    std::atomic<bool> stopped { false };
    std::thread stopper (
        [&]
        {
            b.stopWorker();
            stopped = true;
        });
    // The stop has been asked for before the fetch is let go (on a loaded machine the stopper
    // may start late, and a fetch released before the request would let the build go on).
    for (int i = 0; i < 60000 && ! b.worker().threadShouldExit(); ++i)
        juce::Thread::sleep (1);
    EXPECT_TRUE (b.worker().threadShouldExit());
    juce::Thread::sleep (50);
    EXPECT_FALSE (stopped.load()) << "the stop returned while the fetch was still under way";
    {
        std::lock_guard<std::mutex> lock (m);
        release = true;
    }
    cv.notify_all();
    stopper.join();
    EXPECT_TRUE (stopped.load());
    EXPECT_FALSE (b.worker().isThreadRunning());
    // The thread ended by itself after the fetch under way: that fetch finished, and none followed.
    EXPECT_EQ (finishedFetches.load(), 1);
    EXPECT_EQ (b.callCount(), 1u);
}
