#pragma once

// Mouse and keyboard input for the end-to-end interface tests: each event goes through the peer of
// the window that holds the component, the same entry the X11 event loop uses for the display's
// events, so hit testing, modal windows, focus and key listeners all act as for a user. Every step
// pumps the message loop briefly; waits for results are the tests' own (pumpUntil). A held key
// (HeldKey) comes from the X server itself.
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace mirra
{
namespace testsupport
{
// The component's centre in its top-level window.
juce::Point<float> centreInWindow (juce::Component& c);

// One mouse event at a point of the window (its top-level component) with the given buttons and
// modifier keys held.
void mouseEventAt (juce::Component& window, juce::Point<float> at, juce::ModifierKeys mods);

// Moves onto the component's centre, presses and releases the left button there.
void clickOn (juce::Component& c, juce::ModifierKeys extra = {});

// Presses at start, moves in small steps to end and releases there. The extra modifiers (Ctrl,
// Shift) are held from the press on when extraOnPress is true, otherwise from the first step on (a
// press with Ctrl is the framework's pop-up click).
void dragInWindow (juce::Component& window, juce::Point<float> start, juce::Point<float> end,
                   juce::ModifierKeys extra = {}, bool extraOnPress = false);

// Key presses to the window's focused component: one key, or the characters of a text.
void pressKey (juce::Component& window, const juce::KeyPress& key);
void typeText (juce::Component& window, const juce::String& text);

// A key held down on the X server while the object lives, as a user holds it: the component's window
// gets the X input focus and the component (or one of its children) the keyboard focus, then the
// key goes down through the server's test extension and the message loop runs until the framework
// reports it held (juce::KeyPress::isKeyCurrentlyDown), which it learns only from the key events
// its focused window receives. release() or the destructor lets it go and waits until the framework
// sees that too, so no key stays held after a test, also when an assertion ended it early. The key
// is a framework key code (juce::KeyPress::spaceKey, 'a') or shiftKey.
class XTestKeyboard;
class HeldKey
{
public:
    // The left Shift key (the framework has no key code for a modifier key alone).
    static constexpr int shiftKey = 0xffe1;

    HeldKey (juce::Component& target, int keyCode);
    ~HeldKey();
    HeldKey (const HeldKey&) = delete;
    HeldKey& operator= (const HeldKey&) = delete;

    // True when the framework saw the key go down (false without a display or its test extension,
    // or when the window did not take the focus).
    bool held() const { return down; }
    // Lets the key go; true when the framework saw it come up.
    bool release();

private:
    int keyCode;
    std::unique_ptr<XTestKeyboard> keyboard;
    bool pressed = false, down = false;
};

// Opens the combo box's menu with a click, moves through its items with the arrow keys (down for
// a positive count) and takes the item with Return. The pointer leaves for a corner of the window
// before the menu opens, so only the keys move the highlight. False when the menu did not open or
// close, or opened under that corner.
bool chooseInMenu (juce::ComboBox& combo, int steps);
// The same for the item with the given text, counted from the selected item; false when there is
// no such item, the combo box is not showing and enabled, or the choice did not take.
bool chooseInMenu (juce::ComboBox& combo, const juce::String& text);
// Right-clicks the component's centre and takes an item of the context menu that opens (the pointer
// moved off as for a combo box's menu): steps arrow-key presses from no highlighted item (down from
// the top for a positive count, up from the bottom for a negative one), then Return.
bool chooseInContextMenu (juce::Component& c, int steps);

// The first component on the desktop (a window of its own) of the given class.
template <class T>
T* findDesktopWindow()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* c = dynamic_cast<T*> (desktop.getComponent (i)))
            return c;
    return nullptr;
}

// The first component of class T below root (root included) for which the predicate holds.
template <class T>
T* findChild (juce::Component& root, const std::function<bool (T&)>& match = nullptr)
{
    if (auto* t = dynamic_cast<T*> (&root))
        if (match == nullptr || match (*t))
            return t;
    for (auto* child : root.getChildren())
        if (auto* found = findChild<T> (*child, match))
            return found;
    return nullptr;
}

// The visible button with the given text below root.
juce::Button* findButton (juce::Component& root, const juce::String& text);
} // namespace testsupport
} // namespace mirra
