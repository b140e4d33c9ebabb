#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cstdint>

namespace mirra
{
// Every pop-up gets an identity when it is built, so that a close message can name the pop-up it
// is meant for: a close that arrives after a newer pop-up was shown leaves the newer one alone.
int64_t AssignPopupIdentity (juce::Component& popup);
// 0 for a component without one.
int64_t PopupIdentity (const juce::Component* popup);
// The next identity to give (the program's, in InterfaceObjects).
std::atomic<int64_t>& NextPopupIdentity();

// The dimming backdrop that holds one pop-up over the whole editor and centres it.
class ModalView : public juce::Component, public juce::FileDragAndDropTarget
{
public:
    explicit ModalView (juce::Component* content);
    ~ModalView() override;

    void mouseUp (const juce::MouseEvent&) override {}
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;

    // With passesFileDrops (a timed message, set by the editor) a file drop is not swallowed: the
    // files go to the target under the drop point in the editor (a pad tile), which closes or
    // replaces the message as it takes or refuses them. Every other pop-up (a dialog, the progress
    // window) keeps drops from the editor while it shows.
    bool isInterestedInFileDrag (const juce::StringArray&) override { return passesFileDrops; }
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    juce::Component* content = nullptr;
    bool ownsContent = true;
    bool passesFileDrops = false;
};
} // namespace mirra
