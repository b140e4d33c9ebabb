/*
 * Keeps the shared progress record that long jobs update and the progress window reads.
 * progressOpen resets the counts and shows the installed window; jobs then move current toward
 * total through the atomic setters or the copy callbacks; progressFinish zeroes the record and
 * closes the window. Resets and caption access take the progress lock, while single counter
 * updates rely on the atomics alone. Each caption change broadcasts 49, and listeners then fetch
 * the text with progressGetCaption.
 */
#include "model/app/progress_state.h"

#include "model/app/notification_bus.h"

#include <algorithm>

namespace mirra
{

// The record, its lock and the window are owned by ProgramObjects (ProgressObjectsRef).

void InstallProgressWindow (ProgressWindow* window)
{
    auto& objects = ProgressObjectsRef();
    // nullptr puts back the offline window, so the slot is never null and show and close can be
    // called without a check.
    objects.window = window != nullptr ? window : &objects.noWindow;
}

void progressOpen (uint8_t bars)
{
    {
        const juce::ScopedLock sl (ProgressLock());
        GetProgressState().current = 0;
        GetProgressState().total = 100;
        GetProgressState().abortFlag = 0;
        GetProgressState().barsFlag = bars;
    }
    // Called after the lock is released; bars 0 asks for a window without bars.
    ProgressObjectsRef().window.load()->show (bars != 0);
}

void progressReset()
{
    // The caption is a reference-counted string that the window reads under the lock, so it is
    // cleared under the lock too.
    const juce::ScopedLock sl (ProgressLock());
    GetProgressState().total = 100;
    GetProgressState().current = 0;
    GetProgressState().caption = {};
    GetProgressState().abortFlag = 0;
}

void progressFinish()
{
    {
        const juce::ScopedLock sl (ProgressLock());
        GetProgressState().current = 0;
        // A total of 0 makes progressPercent report 100 until the next open or progressSetTotal.
        GetProgressState().total = 0;
        GetProgressState().abortFlag = 0;
        GetProgressState().caption = {};
    }
    ProgressObjectsRef().window.load()->close();
}

void progressSetCaption (const juce::String& text)
{
    {
        const juce::ScopedLock sl (ProgressLock());
        GetProgressState().caption = text;
    }
    // Posted after the lock is released; listeners read the new text later, on the message thread,
    // through progressGetCaption.
    NotifyListeners (NOTIFY_PROGRESS_CAPTION, 0, 0.0f);
}

void progressGetCaption (juce::String& out)
{
    const juce::ScopedLock sl (ProgressLock());
    out = GetProgressState().caption;
}

int progressPercent()
{
    const juce::ScopedLock sl (ProgressLock());
    const int64_t total = GetProgressState().total.load();
    // A finished or unset total reads as complete.
    if (total <= 0)
        return 100;
    const int64_t percent = GetProgressState().current.load() * 100 / total;
    // Example: current 50 of total 200 gives 25, while 200 of 200 gives 100, which is held at 99,
    // so only a total of 0 reports 100.
    return (int) std::clamp<int64_t> (percent, INT32_MIN, 99);
}

bool progressIsAborted()
{
    return GetProgressState().abortFlag.load() != 0;
}

void progressSetCurrent (int64_t n)
{
    GetProgressState().current = n;
}

void progressAdd (int64_t n)
{
    GetProgressState().current += n;
}

void progressSetTotal (int64_t n)
{
    GetProgressState().total = n;
    // A new total restarts the count, so each phase of a job counts from 0.
    GetProgressState().current = 0;
}

uint32_t progressAddCallback (uint32_t n)
{
    GetProgressState().current += (int64_t) n;
    return n;
}

bool progressCancelRequestedCallback()
{
    return CopyCancelFlag.load() != 0;
}

} // namespace mirra
