// The main editor's sign of the device's audio: the simulated device streams into the processor as a
// host runs it (device and host blocks on a virtual clock), and the editor's label follows the
// audio-stream flag: "MIRRA-VEX9 not connected" before the stream, "MIRRA-VEX9 connected" while it
// runs, "not connected" again once the device stops. The label sits on the project panel's top band
// without covering any of the panel's controls.
#include "processor_fixture.h"

#include "processor/capture/engine_clock.h"
#include "support/recording_listener.h"
#include "ui/PluginEditor.h"
#include "ui/panels/project_bank_panel.h"

#include <algorithm>

using namespace mirra;
using namespace mirra::testsupport;
using Wrapper = juce::AudioProcessor::WrapperType;

namespace
{
class StreamLabel : public VirtualClockProcessorFixture
{
protected:
    // Device and host blocks in the order of their times, for the given seconds of virtual time.
    void run (NewProjectAudioProcessor& p, double seconds)
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        const double end = now + seconds;
        while (now < end)
        {
            const double td = (double) (deviceBlocks + 1) * 480.0 / 48000.0;
            const double th = (double) (hostBlocks + 1) * 512.0 / 48000.0;
            now = std::min (td, th);
            clock.setSeconds (now);
            if (td <= th)
            {
                ++deviceBlocks;
                ASSERT_TRUE (sim->runBlocks (1));
                continue;
            }
            ++hostBlocks;
            buffer.clear();
            const juce::ScopedLock sl (p.getCallbackLock());
            p.processBlock (buffer, midi);
        }
    }

    double now = 0.0;
    int64_t deviceBlocks = 0, hostBlocks = 0;
};
} // namespace

TEST_F (StreamLabel, TheEditorsLabelFollowsTheDeviceAudioStream)
{
    sim->bufferSizes = { 480 };
    auto p = make (Wrapper::wrapperType_VST3);
    ASSERT_TRUE (prepareAndStart (*p, 48000.0, 512));
    ASSERT_TRUE (sim->isRunning());
    std::unique_ptr<juce::AudioProcessorEditor> owner (p->createEditorIfNeeded());
    auto* editor = dynamic_cast<NewProjectAudioProcessorEditor*> (owner.get());
    ASSERT_NE (editor, nullptr);
    pumpMessages (50);
    auto& label = editor->streamLabel;
    EXPECT_EQ (label.getText(), "MIRRA-VEX9 not connected");

    // Where it sits: inside the editor, visible, over the project panel's top band (40 pixels),
    // clear of every control of the panel.
    const auto at = label.getBounds();
    EXPECT_TRUE (label.isVisible());
    EXPECT_TRUE (editor->getLocalBounds().contains (at)) << at.toString();
    auto& panel = *editor->projectBank;
    EXPECT_TRUE (panel.getBounds().withHeight (40).contains (at)) << at.toString();
    for (auto* child : panel.getChildren())
    {
        const auto area = editor->getLocalArea (&panel, child->getBounds());
        if (child->isVisible())
        {
            EXPECT_FALSE (area.intersects (at)) << child->getName() << " " << area.toString();
        }
    }
    const auto font = label.getFont();
    EXPECT_LE (font.getStringWidthFloat ("MIRRA-VEX9 not connected"), (float) at.getWidth()) << "the text fits";

    // The device's audio fills the ring and streams: "connected".
    run (*p, 0.5);
    ASSERT_EQ (AudioStreamFlag().load(), 1);
    ASSERT_TRUE (pumpUntil ([&] { return label.getText() == "MIRRA-VEX9 connected"; }, 5000)) << label.getText();

    // A second editor opened while the stream runs reads the flag at once.
    {
        p->editorBeingDeleted (owner.get());
        owner.reset();
        owner.reset (p->createEditorIfNeeded());
        auto* second = dynamic_cast<NewProjectAudioProcessorEditor*> (owner.get());
        ASSERT_NE (second, nullptr);
        EXPECT_EQ (second->streamLabel.getText(), "MIRRA-VEX9 connected");
    }

    // The device stops: "not connected".
    sim->stopFromDevice();
    auto* current = dynamic_cast<NewProjectAudioProcessorEditor*> (owner.get());
    ASSERT_TRUE (pumpUntil ([&] { return current->streamLabel.getText() == "MIRRA-VEX9 not connected"; }, 5000))
        << current->streamLabel.getText();
    p->editorBeingDeleted (owner.get());
    owner.reset();
}

// The standalone plays the local pads and never streams the device's audio: its editor shows no
// device-audio label, so the window never says "MIRRA-VEX9 not connected" while the project panel
// says "Connected to MIRRA-VEX9". The plug-in's editor shows it (above).
TEST_F (StreamLabel, TheStandaloneShowsNoDeviceAudioLabel)
{
    auto p = make (Wrapper::wrapperType_Standalone);
    std::unique_ptr<juce::AudioProcessorEditor> owner (p->createEditorIfNeeded());
    auto* editor = dynamic_cast<NewProjectAudioProcessorEditor*> (owner.get());
    ASSERT_NE (editor, nullptr);
    pumpMessages (50);
    EXPECT_FALSE (editor->streamLabel.isVisible());
    p->editorBeingDeleted (owner.get());
    owner.reset();
}
