#include "ui/wave/wave_peaks.h"

#include "link/kernel/thread_name.h"
#include "model/app/notification_bus.h"
#include "sample/analysis/peak_cache.h"

#include <algorithm>

namespace mirra
{
// ---------------------------------------------------------------------------------------------
// The worker thread

ThreadWaveChange::ThreadWaveChange() : juce::Thread ("Thread Wave Data Change") {}

ThreadWaveChange::~ThreadWaveChange()
{
    stop();
}

void ThreadWaveChange::stop()
{
    signalThreadShouldExit();
    notify();
    // No time-out: the build checks threadShouldExit between fetches, so the wait ends after the
    // fetch under way, and the thread is never killed while it may hold the file lock.
    waitForThreadToExit (-1);
}

void ThreadWaveChange::run()
{
    NameThreadForOs (getThreadName());
    while (! threadShouldExit())
    {
        turns.fetch_add (1, std::memory_order_relaxed);
        ProcessWaveChange();
        // With the build unfinished it only yields: a sample shorter than the 1024 columns ends a
        // pass at every sweep, and a wait after each of a wide zoom's 128 sweeps would be most of
        // the build's time (the slices keep their 25 ms budget, so the message thread still sees
        // each merge). With nothing to do it sleeps until a request wakes it: every request sets
        // the pending flag and then wakes the thread, so a timed wait would only find nothing.
        if (pending.load())
            juce::Thread::yield();
        else
        {
            asleep.store (true);
            wait (-1);
            asleep.store (false);
        }
    }
}

void ThreadWaveChange::setOwner (WavePeakBuild* build)
{
    if (owner.load() == nullptr)
        owner.store (build);
}

void ThreadWaveChange::requestReset()
{
    {
        const std::lock_guard<std::mutex> guard (flagLock);
        reset.store (true);
        pending.store (true);
    }
    // The idle thread waits without a time-out: the request wakes it. A wake that finds the thread
    // busy leaves the event set, so its next wait returns at once and the pass sees the flags.
    notify();
}

void ThreadWaveChange::wakeWithReset()
{
    pending.store (false);
    requestReset();
}

void ThreadWaveChange::ProcessWaveChange()
{
    if (! pending.load())
        return;
    pending.store (false);
    auto* build = owner.load();
    if (build == nullptr)
        return;
    busy.store (true);
    {
        const std::lock_guard<std::mutex> guard (flagLock);
        if (reset.load())
            build->resetBuild();
        reset.store (false);
    }

    if (! build->shownForWorker.load() || build->reloadCountdown.load() > 0 || build->padChanged.load())
        build->markBuildDone();
    else
    {
        bool progress = build->BuildWaveData();
        if (build->reloadCountdown.load() > 0)
        {
            build->markBuildDone();
            progress = false;
        }
        else if (build->padChanged.load())
            build->markBuildDone();
        else if (progress && ! build->notified.exchange (true))
        {
            if (build->announce)
                build->announce();
            else
                NotifyListeners (NOTIFY_WAVE_DATA_READY, 0, 0.0f);
        }
    }

    {
        const std::lock_guard<std::mutex> guard (flagLock);
        pending.store (build->isBuildDone() ? reset.load() : true);
    }
    busy.store (false);
}

// ---------------------------------------------------------------------------------------------
// The build

WavePeakBuild::WavePeakBuild (WorkerStart start)
{
    for (int ch = 0; ch < 2; ++ch)
        for (int c = 0; c < kWaveColumns; ++c)
        {
            displayPeaks[ch][c].store (kEmptyPeakWord, std::memory_order_relaxed);
            buildPeaks[ch][c] = kEmptyPeakWord;
        }
    waveWorker = std::make_unique<ThreadWaveChange>();
    if (start == WorkerStart::started)
        waveWorker->startThread (juce::Thread::Priority::low);
}

WavePeakBuild::~WavePeakBuild()
{
    stopWorker();
}

void WavePeakBuild::stopWorker()
{
    if (workerStopped)
        return;
    workerStopped = true;
    waveWorker->stop();
}

int WavePeakBuild::FetchPeaks (int& min, int& max, int position, int count, int channel)
{
    // The first sweep of a build that needs several reads every column once, far apart at a wide
    // zoom: a miss computes that column alone, so the coarse picture shows after 1024 short reads
    // instead of 1024 read-aheads. The next sweeps read ahead as usual (each read-ahead holds the
    // column's next parts, which those sweeps ask for in turn). In device mode the cache asks the
    // device for the read-ahead all the same: there a request costs a round trip, not its reads.
    const bool firstOfSeveralSweeps = subOffset == 0 && snapshotFramesPerPixel.load() > count;
    PeakPair pair;
    const int n = PeakCache().Build (pair, padKey.load(), position, count, channel,
                                     firstOfSeveralSweeps ? 1 : CHMISmplCache::kColumnsPerBuild);
    if (n < 1)
    {
        min = max = 0;
        return n;
    }
    min = pair.min;
    max = pair.max;
    return n;
}

bool WavePeakBuild::exitRequested() const
{
    return waveWorker->threadShouldExit();
}

void WavePeakBuild::resetBuild()
{
    PeakCache().Clear();
    for (int ch = 0; ch < 2; ++ch)
        for (int c = 0; c < kWaveColumns; ++c)
        {
            displayPeaks[ch][c].store (kEmptyPeakWord, std::memory_order_relaxed);
            buildPeaks[ch][c] = kEmptyPeakWord;
        }
    column = 0;
    subOffset = 0;
    buildDone.store (false);
    snapshotFramesPerPixel.store (framesPerPixel.load());
    snapshotViewStart.store (viewStart.load());
}

void WavePeakBuild::MergePeaks()
{
    merging.store (true, std::memory_order_release);
    for (int ch = 0; ch < 2; ++ch)
        for (int c = 0; c < kWaveColumns; ++c)
        {
            const uint32_t d = displayPeaks[ch][c].load (std::memory_order_relaxed);
            const uint32_t b = buildPeaks[ch][c];
            displayPeaks[ch][c].store (
                MakePeakWord (std::min (PeakWordMin (d), PeakWordMin (b)), std::max (PeakWordMax (d), PeakWordMax (b))),
                std::memory_order_relaxed);
        }
    merging.store (false, std::memory_order_release);
}

bool WavePeakBuild::BuildWaveData()
{
    merging.store (false, std::memory_order_release);
    if (buildDone.load())
        return false;
    const auto clockNow = clock;
    const uint32_t t0 = clockNow();
    const int S = std::max (1, snapshotFramesPerPixel.load());
    const int B = snapshotViewStart.load();
    const bool twoChannels = stereo.load();
    if (subOffset >= S)
    {
        buildDone.store (true);
        MergePeaks();
        return true;
    }
    const int step = std::min (S, kWaveFetchStep);

    for (;;)
    {
        while (column < kWaveColumns)
        {
            const int c = column;
            const int64_t p64 = (int64_t) B + (int64_t) S * c + subOffset;
            const int p = (int) std::min<int64_t> (p64, std::numeric_limits<int>::max());
            int lo = 0, hi = 0;
            const int k1 = FetchPeaks (lo, hi, p, step, 0);
            if (k1 < 1)
                lo = hi = 0;
            uint32_t& w1 = buildPeaks[0][c];
            w1 = MakePeakWord (std::min<int> (PeakWordMin (w1), lo), std::max<int> (PeakWordMax (w1), hi));
            int k2 = 1;
            if (twoChannels)
            {
                lo = hi = 0;
                k2 = FetchPeaks (lo, hi, p, step, 1);
                if (k2 < 1)
                    lo = hi = 0;
                uint32_t& w2 = buildPeaks[1][c];
                w2 = MakePeakWord (std::min<int> (PeakWordMin (w2), lo), std::max<int> (PeakWordMax (w2), hi));
            }
            column = c + 1;
            if (k1 <= 0 || (twoChannels && k2 <= 0))
            {
                subOffset += step;
                column = 0;
                MergePeaks();
                return true;
            }
            if ((int) (clockNow() - t0) >= timeBudgetMs.load())
            {
                MergePeaks();
                return true;
            }
            if (padChanged.load())
            {
                buildDone.store (true);
                MergePeaks();
                return false;
            }
            // Asked to end (the item goes): leave at once; nothing is drawn any more.
            if (exitRequested())
                return false;
        }
        subOffset += step;
        column = 0;
        if (subOffset >= S)
            break;
        // The first sweep of a build has read every column once: it is shown at once (merged and
        // announced) instead of after the whole budget, and the next passes sharpen it.
        if (subOffset == step)
        {
            MergePeaks();
            return true;
        }
    }
    buildDone.store (true);
    MergePeaks();
    return true;
}
} // namespace mirra
