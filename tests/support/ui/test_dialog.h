#pragma once

// A pop-up content for the pop-up stack's tests: a 450 x 150 component that counts the keys it
// receives.
#include <juce_gui_basics/juce_gui_basics.h>

namespace mirra
{
namespace testsupport
{
class TestDialog : public juce::Component
{
public:
    explicit TestDialog (const juce::String& name) : juce::Component (name)
    {
        setSize (450, 150);
        setWantsKeyboardFocus (true);
    }
    bool keyPressed (const juce::KeyPress&) override
    {
        ++keysReceived;
        return true;
    }
    int keysReceived = 0;
};
} // namespace testsupport
} // namespace mirra
