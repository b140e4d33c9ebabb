#include "model/app/progress_state.h"

#include "model/app/notification_bus.h"

#include <algorithm>

namespace mirra
{

std::atomic<uint8_t> CopyCancelFlag { 0 };

namespace
{
ProgressState progressState;
juce::CriticalSection progressLock;

std::atomic<void (*) (bool)> showWindowHook { nullptr };
std::atomic<void (*)()> closeWindowHook { nullptr };
} // namespace

ProgressState& GetProgressState()
{
    return progressState;
}
juce::CriticalSection& ProgressLock()
{
    return progressLock;
}

void SetProgressWindowHooks (const ProgressWindowHooks& hooks)
{
    showWindowHook.store (hooks.showWindow);
    closeWindowHook.store (hooks.closeWindow);
}

void progressOpen (uint8_t bars)
{
    {
        const juce::ScopedLock sl (progressLock);
        progressState.current = 0;
        progressState.total = 100;
        progressState.abortFlag = 0;
        progressState.barsFlag = bars;
    }
    if (auto show = showWindowHook.load())
        show (bars != 0);
}

void progressReset()
{
    // The caption is a reference-counted string that the window reads under the lock, so it is
    // cleared under the lock too.
    const juce::ScopedLock sl (progressLock);
    progressState.total = 100;
    progressState.current = 0;
    progressState.caption = {};
    progressState.abortFlag = 0;
}

void progressFinish()
{
    {
        const juce::ScopedLock sl (progressLock);
        progressState.current = 0;
        progressState.total = 0;
        progressState.abortFlag = 0;
        progressState.caption = {};
    }
    if (auto close = closeWindowHook.load())
        close();
}

void progressSetCaption (const juce::String& text)
{
    {
        const juce::ScopedLock sl (progressLock);
        progressState.caption = text;
    }
    NotifyListeners (NOTIFY_PROGRESS_CAPTION, 0, 0.0f);
}

void progressGetCaption (juce::String& out)
{
    const juce::ScopedLock sl (progressLock);
    out = progressState.caption;
}

int progressPercent()
{
    const juce::ScopedLock sl (progressLock);
    const int64_t total = progressState.total.load();
    if (total <= 0)
        return 100;
    const int64_t percent = progressState.current.load() * 100 / total;
    return (int) std::clamp<int64_t> (percent, INT32_MIN, 99);
}

bool progressIsAborted()
{
    return progressState.abortFlag.load() != 0;
}

void progressSetCurrent (int64_t n)
{
    progressState.current = n;
}

void progressAdd (int64_t n)
{
    progressState.current += n;
}

void progressSetTotal (int64_t n)
{
    progressState.total = n;
    progressState.current = 0;
}

uint32_t progressAddCallback (uint32_t n)
{
    progressState.current += (int64_t) n;
    return n;
}

bool progressCancelRequestedCallback()
{
    return CopyCancelFlag.load() != 0;
}

} // namespace mirra
