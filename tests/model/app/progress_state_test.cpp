/*
 * Tests the shared progress record, with its atomic total, current count, abort and bars flags and
 * a caption guarded by ProgressLock, through the progress functions that job threads and the
 * progress window use. Each operation case starts from dirty()'s non-default values and reads
 * everything back with take(), so a field an operation leaves alone still shows its dirty value.
 * Other tests cover the percent rule, the caption broadcast, how long the abort flag lasts, the
 * show and close hooks of an installed window, and a job thread writing while another thread
 * reads. Each test ends with progressFinish so the global record does not carry over.
 */
#include "model/app/notification_bus.h"
#include "model/app/progress_state.h"
#include "program/program_objects.h"
#include "support/message_pump.h"
#include "support/recording_listener.h"

#include <gtest/gtest.h>

#include <thread>

using namespace mirra;

namespace
{
// One copy of every progress field, compared field by field in the operation cases.
struct Snapshot
{
    int64_t total, current;
    juce::String caption;
    uint8_t abort, bars;
};

Snapshot take()
{
    auto& s = GetProgressState();
    juce::String caption;
    progressGetCaption (caption);
    // The caption is read through progressGetCaption rather than the field directly, as the window
    // would read it.
    return { s.total.load(), s.current.load(), caption, s.abortFlag.load(), s.barsFlag.load() };
}

// Gives every field a value no operation under test sets (total 7, current 3, both flags 1,
// caption "old"), so unchanged fields are recognisable.
void dirty()
{
    auto& s = GetProgressState();
    s.total = 7;
    s.current = 3;
    s.abortFlag = 1;
    s.barsFlag = 1;
    // The counts and flags are atomics, but the caption string is written only while holding
    // ProgressLock.
    const juce::ScopedLock sl (ProgressLock());
    s.caption = "old";
}
} // namespace

TEST (ProgressState, OperationsSetTheirFields)
{
    struct Case
    {
        const char* name;
        std::function<void()> op;
        int64_t total, current;
        const char* caption; // nullptr: unchanged
        int abort;           // -1: unchanged
        int bars;            // -1: unchanged
    };
    // Worked values: add(5) moves current from 3 to 8 and addCallback(9) from 3 to 12, returning
    // 9; open and reset set total to 100, and finish sets it to 0.
    const Case cases[] = {
        { "open(1)", [] { progressOpen (1); }, 100, 0, nullptr, 0, 1 },
        { "open(0)", [] { progressOpen (0); }, 100, 0, nullptr, 0, 0 },
        { "reset", [] { progressReset(); }, 100, 0, "", 0, -1 },
        { "finish", [] { progressFinish(); }, 0, 0, "", 0, -1 },
        { "setTotal(500)", [] { progressSetTotal (500); }, 500, 0, nullptr, -1, -1 },
        { "setCurrent(42)", [] { progressSetCurrent (42); }, 7, 42, nullptr, -1, -1 },
        { "add(5)", [] { progressAdd (5); }, 7, 8, nullptr, -1, -1 },
        { "addCallback(9)", [] { EXPECT_EQ (progressAddCallback (9), 9u); }, 7, 12, nullptr, -1, -1 },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        dirty();
        c.op();
        auto s = take();
        EXPECT_EQ (s.total, c.total);
        EXPECT_EQ (s.current, c.current);
        EXPECT_EQ (s.caption, c.caption == nullptr ? juce::String ("old") : juce::String (c.caption));
        // A negative expectation means the flag must still hold dirty()'s 1.
        EXPECT_EQ ((int) s.abort, c.abort < 0 ? 1 : c.abort);
        EXPECT_EQ ((int) s.bars, c.bars < 0 ? 1 : c.bars);
    }
    progressFinish();
}

TEST (ProgressState, PercentIsHundredWithoutTotalAndCappedAt99)
{
    struct Case
    {
        int64_t total, current;
        int percent;
    };
    // Percent is current * 100 / total truncated, so 1 of 3 gives 33; anything reaching 100 is
    // held at 99, and a total of 0 or less gives 100; the 64-bit cases show no overflow past the
    // int range.
    const Case cases[] = {
        { 100, 50, 50 },
        { 100, 100, 99 },
        { 100, 250, 99 },
        { 0, 0, 100 },
        { -5, 3, 100 },
        { 3, 1, 33 },
        { 1'000'000'000'000LL, 999'999'999'999LL, 99 },
        { 4'000'000'000LL, 2'000'000'000LL, 50 },
    };
    for (auto& c : cases)
    {
        GetProgressState().total = c.total;
        GetProgressState().current = c.current;
        EXPECT_EQ (progressPercent(), c.percent) << c.total << " " << c.current;
    }
    progressFinish();
}

TEST (ProgressState, CaptionIsBroadcastAsFortyNine)
{
    ClearListeners();
    testsupport::RecordingListener listener;
    AddListener (&listener);
    // Setting the caption both stores it and queues exactly one caption broadcast, which the pump
    // delivers.
    progressSetCaption ("Name:KICK.WAV Size:1 KB");
    juce::String caption;
    progressGetCaption (caption);
    EXPECT_EQ (caption, "Name:KICK.WAV Size:1 KB");
    testsupport::pumpMessages (20);
    EXPECT_EQ (listener.ids(), (std::vector<int> { NOTIFY_PROGRESS_CAPTION }));
    ClearListeners();
    progressFinish();
}

TEST (ProgressState, AbortFlagStaysUntilOpenResetOrFinish)
{
    progressOpen (1);
    EXPECT_FALSE (progressIsAborted());
    // Setting the caption or total does not clear abort; only reset (or open or finish) does.
    GetProgressState().abortFlag = 1;
    progressSetCaption ("x");
    progressSetTotal (10);
    EXPECT_TRUE (progressIsAborted());
    progressReset();
    EXPECT_FALSE (progressIsAborted());
    EXPECT_FALSE (progressCancelRequestedCallback());
    progressFinish();
    testsupport::pumpMessages (5);
}

namespace
{
// A window that counts what the progress operations ask of it.
struct CountingWindow : ProgressWindow
{
    int windowsShown = 0, windowsClosed = 0;
    bool lastBars = false;

    void show (bool bars) override
    {
        ++windowsShown;
        lastBars = bars;
    }
    void close() override { ++windowsClosed; }
};
} // namespace

TEST (ProgressState, WindowHooksRunOnOpenAndFinish)
{
    // Declared before the program, so it is destroyed after it and the installed pointer never
    // outlives the window.
    CountingWindow window; // outlives the program it is installed in
    ScopedProgram program;
    // No window installed yet, so these calls must not reach window and its counts stay at zero.
    progressOpen (1); // without an interface: only the record changes
    progressFinish();

    InstallProgressWindow (&window);
    // Opening with 0 shows the window without bars, matching the bars flag 0 that open(0) sets in
    // the record.
    progressOpen (0);
    EXPECT_EQ (window.windowsShown, 1);
    EXPECT_FALSE (window.lastBars);
    progressFinish();
    EXPECT_EQ (window.windowsClosed, 1);
}

// Job threads hammer the counts and the caption while a reader polls like the window does.
TEST (ProgressState, ConcurrentJobsAndWindowReads)
{
    ClearListeners();
    std::atomic<bool> done { false };
    // The job resets every 100 steps and changes the caption every 50, so reads see resets and
    // caption swaps in the middle of a run.
    std::thread job (
        [&]
        {
            for (int i = 0; i < 2000; ++i)
            {
                if (i % 100 == 0)
                    progressReset();
                progressAdd (1);
                progressSetCurrent (i);
                if (i % 50 == 0)
                    progressSetCaption (juce::String ("step ") + juce::String (i));
            }
            done = true;
        });
    int reads = 0;
    do // at least one read, even when the job ends before this loop starts
    {
        juce::String caption;
        progressGetCaption (caption);
        const int p = progressPercent();
        // Whatever mix of total and current the reader sees, the percent never goes above 100.
        EXPECT_LE (p, 100);
        ++reads;
    } while (! done);
    job.join();
    // Delivers the queued caption broadcasts; the registry was cleared at the start, so none has a
    // recipient.
    testsupport::pumpMessages (10);
    EXPECT_GT (reads, 0);
    progressFinish();
}
