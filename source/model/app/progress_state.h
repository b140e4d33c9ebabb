#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>

namespace mirra
{

// The process-wide progress record that long jobs write and the progress window polls.
// The counts and flags are written by job threads and read by the message thread, so they are
// atomics; the caption is exchanged only under the progress lock.
struct ProgressState
{
    std::atomic<int64_t> total { 0 };
    std::atomic<int64_t> current { 0 };
    juce::String caption;
    std::atomic<uint8_t> abortFlag { 0 };
    std::atomic<uint8_t> barsFlag { 0 };
};

ProgressState& GetProgressState();
juce::CriticalSection& ProgressLock();

void progressOpen (uint8_t bars);
void progressReset();
void progressFinish();
void progressSetCaption (const juce::String& text);
void progressGetCaption (juce::String& out);
int progressPercent();
bool progressIsAborted();
void progressSetCurrent (int64_t n);
void progressAdd (int64_t n);
void progressSetTotal (int64_t n);

// Advance callback of the copy jobs: adds n to the current count and returns n.
uint32_t progressAddCallback (uint32_t n);
// Cancel query of the copy jobs: the copy-cancel flag, which nothing in the system sets.
bool progressCancelRequestedCallback();
extern std::atomic<uint8_t>& CopyCancelFlag;

// What the progress operations need of the interface. Until an interface installs them,
// progressOpen shows no window and progressFinish closes nothing.
struct ProgressWindowHooks
{
    // Builds the progress window (bars shown or not) and posts it to the main editor.
    void (*showWindow) (bool showBars) = nullptr;
    // Posts "close the current pop-up" to the main editor, when one exists.
    void (*closeWindow)() = nullptr;
};
void SetProgressWindowHooks (const ProgressWindowHooks& hooks);

// The progress lock and the record, the installed window hooks and the copy-cancel flag, owned by
// ProgramObjects.
struct ProgressObjects
{
    juce::CriticalSection lock;
    ProgressState state;
    std::atomic<void (*) (bool)> showWindow { nullptr };
    std::atomic<void (*)()> closeWindow { nullptr };
    std::atomic<uint8_t> copyCancel { 0 };
};
ProgressObjects& ProgressObjectsRef();

} // namespace mirra
