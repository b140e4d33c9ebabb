#include "support/ui/ui_harness.h"

#include "link/device/link_flags.h"
#include "model/app/notification_bus.h"
#include "model/app/progress_state.h"
#include "model/files/file_lists.h"
#include "processor/device_audio.h"
#include "support/message_pump.h"
#include "ui/editor_services.h"
#include "model/app/server_app.h"
#include "ui/look/look_settings.h"
#include "ui/wave/wave_edit_item.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace mirra
{
namespace testsupport
{
bool hasDisplay()
{
    const char* display = std::getenv ("DISPLAY");
    return display != nullptr && *display != 0
        && juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
}

std::vector<SmplTaskMsg> takeQueuedCommands()
{
    std::vector<SmplTaskMsg> out;
    {
        std::lock_guard<std::mutex> guard (SmplTaskRingLock());
        auto& ring = SmplTaskCommandRing();
        for (int i = ring.read; i != ring.write; i = (i + 1) % SmplTaskRing::ringSize)
            out.push_back (ring.slots[i]);
    }
    SmplTaskResetRings(); // taken off the rings, never run
    return out;
}

EditorHarness::EditorHarness (bool appCoreSettings)
{
    if (! ScopedProgram::anyOpen())
        program.emplace();
    SetWarningBoxSink ([this] (const juce::String& text) { warnings.add (text); });
    processor = std::make_unique<NewProjectAudioProcessor>();
    if (! appCoreSettings)
        SetLookSettingsSource (nullptr);
    owner.reset (processor->createEditor());
    editor = dynamic_cast<NewProjectAudioProcessorEditor*> (owner.get());
    AddListener (&listener);
    pump();
    // The editor's own start-up work ends before the test begins: the waveform's worker makes its
    // first peaks on a thread of its own and posts notification 4 when it has them, which a busy
    // machine delivers long after a fixed pump. It has done so once it sleeps with nothing pending;
    // a marker posted then arrives after everything it posted.
    // The worker runs at low priority: on a loaded machine it waits its turn behind every other
    // thread, so the bound is generous, never a measure.
    constexpr int kStartupWorkMs = 60000;
    if (auto* wave = editor->sampleEdit->waveEdit->item.get())
    {
        EXPECT_TRUE (pumpUntil ([wave] { return wave->worker().isIdle(); }, kStartupWorkMs))
            << "the waveform's worker stays busy";
    }
    constexpr int kStartupMarker = -4343;
    PostToListener (&listener, kStartupMarker, 0);
    EXPECT_TRUE (pumpUntil (
        [this]
        {
            return std::any_of (listener.received.begin(), listener.received.end(),
                                [] (const Received& r) { return r.id == kStartupMarker; });
        },
        kStartupWorkMs));
    listener.received.clear();
    // What the editor's construction posted, while no sample task takes it. A running task (the
    // processor's start-up may have run during the pump) drains its own commands: emptying its
    // ring would drop them, such as the resynchronisation that the start-up's project selection
    // asked for.
    if (! SmplTaskIsRunning())
        takeQueuedCommands();
}

EditorHarness::~EditorHarness()
{
    RemoveListener (&listener);
    if (owner != nullptr && owner->isOnDesktop())
        owner->removeFromDesktop();
    owner.reset();
    pumpMessages (10);
    processor.reset();
    SetWarningBoxSink (nullptr); // the process's seam, not the program's: it points into this harness
}

void EditorHarness::post (int id, int intValue, const juce::String& text, int64_t value64)
{
    (new CustomMessage (id, intValue, 0.0, text, value64, juce::WeakReference<juce::MessageListener> (editor)))
        ->postToRecipient();
}

void EditorHarness::pump (int milliseconds)
{
    pumpMessages (milliseconds);
}

bool EditorHarness::showOnDesktop()
{
    editor->setName ("MIRRA-VEX9");
    editor->setTopLeftPosition (0, 0);
    editor->addToDesktop (juce::ComponentPeer::windowIsTemporary);
    editor->setVisible (true);
    const bool shown = pumpUntil ([this] { return editor->isShowing() && editor->getPeer() != nullptr; }, 5000);
    // Without a window manager nothing gives the window the input focus; menus close at once in
    // a process that has no focused window.
    if (shown)
    {
        editor->toFront (true);
        editor->grabKeyboardFocus();
        pumpUntil ([] { return juce::Process::isForegroundProcess(); }, 2000);
    }
    pumpMessages (50);
    return shown;
}

namespace
{
void dumpInto (juce::Component& c, int depth, juce::String& out)
{
    juce::String text;
    if (auto* b = dynamic_cast<juce::Button*> (&c))
        text = b->getButtonText();
    else if (auto* l = dynamic_cast<juce::Label*> (&c))
        text = l->getText();
    else if (auto* cb = dynamic_cast<juce::ComboBox*> (&c))
        text = cb->getText();
    out << juce::String::repeatedString ("  ", depth) << (c.getName().isNotEmpty() ? c.getName() : juce::String ("-"))
        << " [" << typeid (c).name() << "] " << c.getScreenBounds().toString()
        << (c.isVisible() ? " visible" : " hidden");
    if (text.isNotEmpty())
        out << " \"" << text << "\"";
    out << "\n";
    for (auto* child : c.getChildren())
        dumpInto (*child, depth + 1, out);
}
} // namespace

juce::String dumpComponentTree (juce::Component& root)
{
    juce::String out;
    dumpInto (root, 0, out);
    return out;
}

juce::Component* findByName (juce::Component& root, const juce::String& name)
{
    if (root.getName() == name)
        return &root;
    for (auto* child : root.getChildren())
        if (auto* found = findByName (*child, name))
            return found;
    return nullptr;
}

bool near (juce::Colour a, juce::Colour b, int tolerance)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
        && std::abs (a.getBlue() - b.getBlue()) <= tolerance && std::abs (a.getAlpha() - b.getAlpha()) <= tolerance;
}

int countPixels (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance)
{
    int n = 0;
    area = area.getIntersection (image.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (near (image.getPixelAt (x, y), colour, tolerance))
                ++n;
    return n;
}

juce::Rectangle<int> boundsOfPixels (const juce::Image& image, juce::Rectangle<int> area,
                                     const std::function<bool (juce::Colour)>& match)
{
    int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;
    area = area.getIntersection (image.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (match (image.getPixelAt (x, y)))
            {
                left = std::min (left, x);
                top = std::min (top, y);
                right = std::max (right, x);
                bottom = std::max (bottom, y);
            }
    if (left == INT_MAX)
        return {};
    return { left, top, right - left + 1, bottom - top + 1 };
}
} // namespace testsupport
} // namespace mirra
