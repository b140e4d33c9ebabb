// The main editor put on screen in a real window under Xvfb (no window manager).
#include "support/message_pump.h"
#include "ui/PluginEditor.h"

#include <gtest/gtest.h>

using namespace mirra;

namespace
{
// The smallest processor that an editor can belong to.
struct NullProcessor : juce::AudioProcessor
{
    const juce::String getName() const override { return "null"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    // The editor is built by the test itself, so this processor never has to make one, while
    // hasEditor still reports true.
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
};
} // namespace

TEST (EditorWindow, OpensOnScreenAt700By800AndCloses)
{
    // Without a primary display the test is skipped instead of failing on the window calls below.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "no display";

    NullProcessor processor;
    auto editor = std::make_unique<NewProjectAudioProcessorEditor> (processor);
    // The size is checked before the editor goes on the desktop, so it is the size the editor has
    // straight after construction.
    EXPECT_EQ (editor->getWidth(), 700);
    EXPECT_EQ (editor->getHeight(), 800);

    editor->setName ("MIRRA-VEX9");
    editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    editor->setVisible (true);
    // isShowing turns true only once the window is on screen; the ASSERT stops the test before the
    // snapshot if that never happens within the 5000 limit, and the extra pump lets queued paint
    // messages run.
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return editor->isShowing(); }, 5000));
    testsupport::pumpMessages (50);
    ASSERT_NE (editor->getPeer(), nullptr);

    const auto snapshot = editor->createComponentSnapshot (editor->getLocalBounds());
    EXPECT_EQ (snapshot.getWidth(), 700);
    // (350, 400) is the centre of the 700 × 800 editor.
    EXPECT_EQ (snapshot.getPixelAt (350, 400), juce::Colours::black);

    // The window goes before the editor is destroyed, and the last pump handles the messages left
    // over from both within this test.
    editor->removeFromDesktop();
    editor.reset();
    testsupport::pumpMessages (20);
}
