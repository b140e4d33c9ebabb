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

// What the progress operations need of the interface: the window. The offline class shows none
// and closes none; the interface installs its own (InstallProgressWindow), which must outlive its
// installation.
class ProgressWindow
{
public:
    virtual ~ProgressWindow() = default;
    // Builds the progress window (bars shown or not) and shows it.
    virtual void show (bool showBars) = 0;
    // Closes the window that show built, when one is shown.
    virtual void close() = 0;
};

// Offline (no interface): no window.
class NoProgressWindow : public ProgressWindow
{
public:
    void show (bool) override {}
    void close() override {}
};

// Installs the window; nullptr puts the offline class back. Thread: message thread (the jobs may
// be opening and finishing meanwhile: the slot is atomic).
void InstallProgressWindow (ProgressWindow* window);

// The progress lock and the record, the offline and the installed window and the copy-cancel
// flag, owned by ProgramObjects (a fresh set of the program's objects starts without a window).
struct ProgressObjects
{
    juce::CriticalSection lock;
    ProgressState state;
    NoProgressWindow noWindow;
    std::atomic<ProgressWindow*> window { &noWindow }; // never null
    std::atomic<uint8_t> copyCancel { 0 };
};
ProgressObjects& ProgressObjectsRef();

} // namespace mirra
