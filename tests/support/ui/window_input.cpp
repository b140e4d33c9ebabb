#include "support/ui/window_input.h"

#include "support/message_pump.h"
#include "support/ui/xtest_keyboard.h"

#include <iostream>

namespace mirra
{
namespace testsupport
{
namespace
{
// Event times: a press comes more than the double-click interval after the one before, so no two
// clicks join; every other event 10 ms after the last one, so a click is never taken for a long press
// or a drag (the framework counts a press held over 300 ms as a drag).
juce::int64 nextEventTime (bool press)
{
    static juce::int64 last = 0;
    last = press ? std::max (last + 1000, juce::Time::currentTimeMillis()) : last + 10;
    return last;
}

bool anyButton (juce::ModifierKeys mods)
{
    return mods.isAnyMouseButtonDown();
}
} // namespace

juce::Point<float> centreInWindow (juce::Component& c)
{
    auto* window = c.getTopLevelComponent();
    return window->getLocalPoint (&c, c.getLocalBounds().getCentre()).toFloat();
}

namespace
{
// One mouse event through the window's peer, with no pumping after it.
void sendMouseEvent (juce::Component& window, juce::Point<float> at, juce::ModifierKeys mods)
{
    auto* peer = window.getTopLevelComponent()->getPeer();
    jassert (peer != nullptr);
    if (peer == nullptr)
        return;
    const bool press = anyButton (mods) && ! anyButton (juce::ModifierKeys::currentModifiers);
    juce::ModifierKeys::currentModifiers = mods;
    // The peer's positions are the window's unscaled ones (the program's scale setting scales them).
    const auto scale = window.getTopLevelComponent()->getDesktopScaleFactor();
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at * scale, mods, 1.0f, 0.0f,
                            nextEventTime (press));
}

// A click that opens a menu, the pointer then moved off to the window's corner farthest from the
// click before the message loop runs. A menu highlights the item under a still pointer at its first
// timer tick, even after arrow keys, so with the pointer left over it the item taken would depend on
// how soon the keys came; the menus open only from the message loop, or within the click itself
// before any timer tick, so none of them sees the pointer over it.
void clickAndMoveAway (juce::Component& window, juce::Point<float> at, juce::ModifierKeys button)
{
    auto& top = *window.getTopLevelComponent();
    const auto area = top.getLocalBounds().reduced (2).toFloat();
    const juce::Point<float> away (at.x < area.getCentreX() ? area.getRight() : area.getX(),
                                   at.y < area.getCentreY() ? area.getBottom() : area.getY());
    mouseEventAt (window, at, {});
    sendMouseEvent (window, at, button);
    sendMouseEvent (window, at, {});
    sendMouseEvent (window, away, {});
    juce::ModifierKeys::currentModifiers = {};
    pumpMessages (20);
}
} // namespace

void mouseEventAt (juce::Component& window, juce::Point<float> at, juce::ModifierKeys mods)
{
    sendMouseEvent (window, at, mods);
    pumpMessages (5);
}

void clickOn (juce::Component& c, juce::ModifierKeys extra)
{
    auto& window = *c.getTopLevelComponent();
    const auto at = centreInWindow (c);
    const auto held = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | extra.getRawFlags());
    mouseEventAt (window, at, extra);
    mouseEventAt (window, at, held);
    mouseEventAt (window, at, extra);
    juce::ModifierKeys::currentModifiers = {};
    pumpMessages (20);
}

void dragInWindow (juce::Component& window, juce::Point<float> start, juce::Point<float> end, juce::ModifierKeys extra,
                   bool extraOnPress)
{
    const auto plain = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    const auto held = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | extra.getRawFlags());
    const auto atPress = extraOnPress ? held : plain;
    mouseEventAt (window, start, extraOnPress ? extra : juce::ModifierKeys());
    mouseEventAt (window, start, atPress);
    mouseEventAt (window, start + juce::Point<float> (3.0f, 0.0f), atPress);
    mouseEventAt (window, start + juce::Point<float> (6.0f, 0.0f), held);
    pumpMessages (30);
    for (int i = 1; i <= 10; ++i)
        mouseEventAt (window, start + (end - start) * ((float) i / 10.0f), held);
    pumpMessages (30);
    mouseEventAt (window, end, extra);
    pumpMessages (30);
    juce::ModifierKeys::currentModifiers = {};
}

void pressKey (juce::Component& window, const juce::KeyPress& key)
{
    auto* peer = window.getTopLevelComponent()->getPeer();
    jassert (peer != nullptr);
    if (peer == nullptr)
        return;
    juce::ModifierKeys::currentModifiers = key.getModifiers();
    peer->handleKeyUpOrDown (true);
    peer->handleKeyPress (key);
    peer->handleKeyUpOrDown (false);
    juce::ModifierKeys::currentModifiers = {};
    pumpMessages (5);
}

void typeText (juce::Component& window, const juce::String& text)
{
    for (auto c : text)
        pressKey (window, juce::KeyPress ((int) c, juce::ModifierKeys(), c));
}

namespace
{
// Waits for the menu that the last click opened, moves through its items with the arrow keys and
// takes the highlighted one with Return.
bool chooseInOpenMenu (juce::Component& window, int steps)
{
    juce::Component* menu = nullptr;
    if (! pumpUntil (
            [&]
            {
                menu = juce::Component::getCurrentlyModalComponent();
                return menu != nullptr && menu->isShowing() && menu->getTopLevelComponent() != &window;
            }))
        return false;
    const auto pointer = juce::Desktop::getInstance().getMainMouseSource().getScreenPosition().roundToInt();
    if (menu->getScreenBounds().contains (pointer))
    {
        std::cerr << "the pointer " << pointer.toString() << " lies over the menu at "
                  << menu->getScreenBounds().toString() << ": the keys would race its highlight\n";
        return false;
    }
    const int key = steps >= 0 ? juce::KeyPress::downKey : juce::KeyPress::upKey;
    for (int i = 0; i < std::abs (steps); ++i)
        pressKey (*menu, juce::KeyPress (key));
    pressKey (*menu, juce::KeyPress (juce::KeyPress::returnKey));
    return pumpUntil (
        [&]
        {
            auto* modal = juce::Component::getCurrentlyModalComponent();
            return modal == nullptr || modal->getTopLevelComponent() == &window;
        });
}
} // namespace

bool chooseInMenu (juce::ComboBox& combo, int steps)
{
    auto* window = combo.getTopLevelComponent();
    clickAndMoveAway (*window, centreInWindow (combo), juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier));
    return chooseInOpenMenu (*window, steps);
}

bool chooseInMenu (juce::ComboBox& combo, const juce::String& text)
{
    int index = -1;
    for (int i = 0; i < combo.getNumItems(); ++i)
        if (combo.getItemText (i) == text)
            index = i;
    if (index < 0 || ! pumpUntil ([&] { return combo.isShowing() && combo.isEnabled(); }))
        return false;
    return chooseInMenu (combo, index - std::max (0, combo.getSelectedItemIndex()))
        && pumpUntil ([&] { return combo.getText() == text; });
}

bool chooseInContextMenu (juce::Component& c, int steps)
{
    auto& window = *c.getTopLevelComponent();
    clickAndMoveAway (window, centreInWindow (c), juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier));
    return chooseInOpenMenu (window, steps);
}

namespace
{
// Generous waits: the X server and the message loop share the cores with other tests.
constexpr int keyWaitMilliseconds = 10000;

// The X key symbol of a framework key code, by the rule the framework's own key query uses.
unsigned long keySymOf (int keyCode)
{
    constexpr int extendedKey = 0x10000000;
    if ((keyCode & extendedKey) != 0)
        return 0xff00ul | (unsigned long) (keyCode & 0xff);
    if (keyCode == juce::KeyPress::tabKey || keyCode == juce::KeyPress::returnKey
        || keyCode == juce::KeyPress::escapeKey || keyCode == juce::KeyPress::backspaceKey)
        return 0xff00ul | (unsigned long) keyCode;
    return (unsigned long) keyCode;
}
} // namespace

HeldKey::HeldKey (juce::Component& target, int keyCodeIn)
    : keyCode (keyCodeIn), keyboard (std::make_unique<XTestKeyboard>())
{
    auto* peer = target.getPeer();
    if (peer == nullptr || ! keyboard->isOpen())
        return;
    // The window first (without a window manager nothing else gives it the focus), then the
    // component within it: the framework sends key events to the focused component and its parents.
    if (! peer->isFocused() && keyboard->focus (peer->getNativeHandle()))
        pumpUntil ([peer] { return peer->isFocused(); }, keyWaitMilliseconds);
    if (! target.hasKeyboardFocus (true))
    {
        target.grabKeyboardFocus();
        pumpUntil ([&target] { return target.hasKeyboardFocus (true); }, keyWaitMilliseconds);
    }
    if (! peer->isFocused() || ! target.hasKeyboardFocus (true))
        return;
    pressed = keyboard->press (keySymOf (keyCode));
    down = pressed && pumpUntil ([this] { return juce::KeyPress::isKeyCurrentlyDown (keyCode); }, keyWaitMilliseconds);
}

HeldKey::~HeldKey()
{
    release();
}

bool HeldKey::release()
{
    if (! pressed)
        return true;
    keyboard->release();
    pressed = down = false;
    return pumpUntil ([this] { return ! juce::KeyPress::isKeyCurrentlyDown (keyCode); }, keyWaitMilliseconds);
}

juce::Button* findButton (juce::Component& root, const juce::String& text)
{
    return findChild<juce::Button> (root, [&] (juce::Button& b) { return b.isShowing() && b.getButtonText() == text; });
}
} // namespace testsupport
} // namespace mirra
