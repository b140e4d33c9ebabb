#pragma once

#include "model/app/progress_state.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cstdint>

namespace mirra
{
// The bar of the progress window: a percentage bar and the abort button.
class UpdateProgress : public juce::Component, public juce::Button::Listener
{
public:
    UpdateProgress();
    ~UpdateProgress() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;

    // Reads the percentage from the progress state and repaints.
    void update();

    int percent = 0;
    juce::TextButton abortButton;
};

// The progress window, 450 x 150: polls the progress state every 10 ms and shows its bar, its
// caption and "Working...".
class ProgressComponent : public juce::Component, public juce::Timer, public juce::MessageListener
{
public:
    explicit ProgressComponent (bool showBars);
    ~ProgressComponent() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;
    void handleMessage (const juce::Message&) override;

    UpdateProgress bars;
    juce::Label caption;
};

// The progress state's window in the interface: progressOpen builds a window and posts it to the
// main editor (nothing without an editor; message thread only), progressFinish asks the editor to
// close that window and no other pop-up. It holds nothing: it finds the main editor at each call,
// so one instance serves every editor the processor opens (InstallAppCoreLook installs it).
class EditorProgressWindow : public ProgressWindow
{
public:
    void show (bool showBars) override;
    void close() override;
};

// The identity of the newest progress window (0: none yet), which progressFinish closes and no
// other (the program's, in InterfaceObjects).
std::atomic<int64_t>& NewestProgressWindow();
} // namespace mirra
