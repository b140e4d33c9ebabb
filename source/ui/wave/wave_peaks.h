#pragma once

// The waveform item's peak columns and the worker thread that fills them. This part draws nothing
// and needs no interface module, so it is built into every build (the sanitizer builds included)
// and its tests run under ThreadSanitizer.
//
// Four arrays of 1024 packed peak words: the display peaks that paint draws and the build peaks
// the worker accumulates, one word per column and channel (minimum in the low 16 bits, maximum in
// the high 16 bits, 0x80007fff empty). The worker fills the build peaks from the peak cache in
// slices of at most the time budget (the first slice of a build ends with its first sweep, so the
// coarse picture shows at once), merges them into the display peaks after every slice and posts
// notification 4 once until the item has handled it.
//
// Everything the two threads share is atomic: the display words (relaxed: a torn column only shows
// for one frame), the merging flag (release when a merge ends, acquire in paint), the pad-changed
// flag, the reload countdown, the visibility and the view values the worker takes for a build.

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>

namespace mirra
{
constexpr int kWaveColumns = 1024;
constexpr uint32_t kEmptyPeakWord = 0x80007fffu;
// Frames fetched per column and pass at most.
constexpr int kWaveFetchStep = 256;
// Milliseconds one build slice may take (the fetches of one column may run over it).
constexpr int kWaveSliceBudgetMs = 25;

inline int16_t PeakWordMin (uint32_t word)
{
    return (int16_t) (uint16_t) (word & 0xffffu);
}
inline int16_t PeakWordMax (uint32_t word)
{
    return (int16_t) (uint16_t) (word >> 16);
}
inline uint32_t MakePeakWord (int min, int max)
{
    return (uint32_t) (uint16_t) (int16_t) min | ((uint32_t) (uint16_t) (int16_t) max << 16);
}
// A column holds data when its maximum is not below its minimum.
inline bool PeakWordFilled (uint32_t word)
{
    return PeakWordMax (word) >= PeakWordMin (word);
}

class WavePeakBuild;

// "Thread Wave Data Change": one pass, then (with nothing pending) a wait on its wake-up event,
// which every request sets, until it is asked to exit. It is never killed: the build checks threadShouldExit between fetches, and stop()
// waits for the thread without a time-out (a thread killed during a device read would leave the
// file lock held for good).
class ThreadWaveChange : public juce::Thread
{
public:
    ThreadWaveChange();
    ~ThreadWaveChange() override;

    void run() override;
    // One pass (the pending, reset and done rules). Thread: the worker (tests may call it on a
    // worker that was never started).
    void ProcessWaveChange();

    // The build the passes serve; set once by the item's first reload. Thread: message thread.
    void setOwner (WavePeakBuild* build);
    WavePeakBuild* getOwner() const { return owner.load(); }
    // Under the flag lock: reset := 1, pending := 1; then wakes the thread. Thread: any.
    void requestReset();
    // pending := 0, then requestReset, then wakes the thread. Thread: any.
    void wakeWithReset();
    void clearPending() { pending.store (false); }
    bool isPending() const { return pending.load(); }
    bool isResetRequested() const { return reset.load(); }
    bool isBusy() const { return busy.load(); }
    // How often the thread has woken for a pass (it sleeps while nothing is pending).
    uint32_t wakeCount() const { return turns.load (std::memory_order_relaxed); }
    // True while the thread sleeps with nothing pending: every pass asked of it has run, and what
    // those passes posted is on the message queue. A request sets the pending flag before it wakes
    // the thread, so an idle answer is never given while a request is on its way. Thread: any.
    bool isIdle() const { return asleep.load() && ! pending.load(); }
    // Asks the thread to exit, wakes it and waits for it to end, however long the fetch under way
    // takes. Thread: message thread.
    void stop();

private:
    std::mutex flagLock; // the pending and reset flags together, and the reset of the arrays
    std::atomic<bool> pending { false };
    std::atomic<bool> reset { false };
    std::atomic<bool> busy { false };
    std::atomic<bool> asleep { false }; // in (or about to enter) the wait for a request
    std::atomic<uint32_t> turns { 0 };
    std::atomic<WavePeakBuild*> owner { nullptr };

    JUCE_DECLARE_NON_COPYABLE (ThreadWaveChange)
};

// The peak arrays with the build state and the worker. The waveform item derives from it; a test
// derives from it to give FetchPeaks its own data.
class WavePeakBuild
{
public:
    // The worker by the name the item gives it (CHMIItemSmplEdit::ThreadWaveChange).
    using ThreadWaveChange = mirra::ThreadWaveChange;

    enum class WorkerStart
    {
        started, // the worker thread runs from construction on (the item)
        manual   // the thread is not started; a test runs passes with worker().ProcessWaveChange()
    };
    explicit WavePeakBuild (WorkerStart start = WorkerStart::started);
    virtual ~WavePeakBuild();

    // The only way sample data is read: the peak (min, max) of count frames from position of the
    // pad key's sample in channel 0 or 1; the count the peak cache answers, both outputs 0 when it
    // is below 1. Thread: the worker. A subclass that overrides it calls stopWorker() in its own
    // destructor, before its part of the object is gone.
    virtual int FetchPeaks (int& min, int& max, int position, int count, int channel);

    // Stops the worker and waits for it without a kill. Idempotent. Thread: message thread.
    void stopWorker();
    ThreadWaveChange& worker() { return *waveWorker; }

    // ---- the build (worker thread) ----
    // Arrays empty, column and sub-offset 0, done flag 0, snapshots of F and the view start. Runs
    // under the worker's flag lock.
    void resetBuild();
    // One slice; true when it made progress.
    bool BuildWaveData();
    // Display := union of display and build, both channels, all 1024 columns.
    void MergePeaks();

    uint32_t displayPeak (int channel, int column) const
    {
        return displayPeaks[channel & 1][column].load (std::memory_order_relaxed);
    }
    uint32_t buildPeak (int channel, int column) const { return buildPeaks[channel & 1][column]; }
    bool isMerging() const { return merging.load (std::memory_order_acquire); }
    bool isBuildDone() const { return buildDone.load(); }
    // Ends the build under way (the item is hidden or held, or the pad changed).
    void markBuildDone() { buildDone.store (true); }

    // ---- shared with the message thread ----
    std::atomic<int> padKey { 0 };
    std::atomic<bool> stereo { false };
    std::atomic<int> framesPerPixel { 1 }; // F
    std::atomic<int> viewStart { 0 };
    std::atomic<int> snapshotFramesPerPixel { 0 };
    std::atomic<int> snapshotViewStart { 0 };
    std::atomic<int> reloadCountdown { 0 };
    std::atomic<bool> padChanged { false };
    std::atomic<bool> notified { false };
    // Whether the item is visible, as the worker may read it (Component::isVisible may not be).
    std::atomic<bool> shownForWorker { false };
    std::atomic<int> timeBudgetMs { kWaveSliceBudgetMs };
    // The millisecond counter of the slice budget (tests give a counter of their own).
    std::function<uint32_t()> clock = [] { return juce::Time::getMillisecondCounter(); };
    // The notification of new peaks (notification 4 on the bus; tests count it).
    std::function<void()> announce;

private:
    std::atomic<uint32_t> displayPeaks[2][kWaveColumns];
    uint32_t buildPeaks[2][kWaveColumns];
    std::atomic<bool> merging { false };
    std::atomic<bool> buildDone { false };
    // Worker only.
    int column = 0;
    int subOffset = 0;

    bool exitRequested() const;

    std::unique_ptr<ThreadWaveChange> waveWorker;
    bool workerStopped = false;

    JUCE_DECLARE_NON_COPYABLE (WavePeakBuild)
};
} // namespace mirra
