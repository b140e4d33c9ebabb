#pragma once

// The interface tests' harness: the real editor from the real processor over a temporary user
// folder, the notifications it broadcasts, the sample-task commands it posts, a dump of the
// component tree and pixel probes.
#include "processor/PluginProcessor.h"
#include "program/program_objects.h"
#include "sample/jobs/sample_task.h"
#include "support/recording_listener.h"
#include "support/scoped_home.h"
#include "ui/PluginEditor.h"
#include "ui/edit/sample_edit_frame.h"
#include "ui/panels/app_settings_panel.h"
#include "ui/panels/export_list.h"
#include "ui/panels/pattern_info.h"
#include "ui/panels/project_bank_panel.h"
#include "ui/panels/project_dialogs.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <optional>
#include <vector>

namespace mirra
{
namespace testsupport
{
// True when an X display is there (windows, real input and menus need one).
bool hasDisplay();

// The commands queued in the sample task's command ring (the task is not running), taken out.
std::vector<SmplTaskMsg> takeQueuedCommands();

class EditorHarness
{
public:
    // With appCoreSettings the look reads the application core's settings and pictures, as in the
    // program; otherwise the in-memory settings that the tests set directly.
    explicit EditorHarness (bool appCoreSettings = false);
    ~EditorHarness();

    // Posts a notification to the editor alone (delivered at the next pump).
    void post (int id, int intValue = 0, const juce::String& text = {}, int64_t value64 = 0);
    // Delivers pending messages (bounded).
    void pump (int milliseconds = 30);
    // Puts the editor in a window of its own (display needed) and waits until it shows. Only for
    // tests of a suite named *Window* or of the end-to-end binary: ctest runs those one at a time
    // on the shared display.
    bool showOnDesktop();

    ScopedHome home;
    // A fresh program for the harness's life, unless the test's fixture already holds one (its
    // objects, listeners and installed parts stay then).
    std::optional<ScopedProgram> program;
    // The processor's warning boxes (the device's audio input found or not), kept here: a real
    // box would be a modal window that takes every click meant for the editor.
    juce::StringArray warnings;
    std::unique_ptr<NewProjectAudioProcessor> processor;
    std::unique_ptr<juce::AudioProcessorEditor> owner;
    NewProjectAudioProcessorEditor* editor = nullptr;
    RecordingListener listener;
};

// One line per component: indentation, class-like name, screen bounds, visibility and text.
juce::String dumpComponentTree (juce::Component& root);
// The first component below root (root included) whose name is the given one.
juce::Component* findByName (juce::Component& root, const juce::String& name);

bool near (juce::Colour a, juce::Colour b, int tolerance = 2);
// Pixels of the area within tolerance of the colour.
int countPixels (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance = 2);
// The bounding box of the pixels matching a predicate in the area (empty when none).
juce::Rectangle<int> boundsOfPixels (const juce::Image& image, juce::Rectangle<int> area,
                                     const std::function<bool (juce::Colour)>& match);
} // namespace testsupport
} // namespace mirra
