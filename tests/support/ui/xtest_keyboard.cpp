/*
 * Sends key presses to the X server through its XTest extension, over a display connection that
 * each object opens and owns. The constructor keeps the connection only when the extension
 * answers. focus() hands a mapped window the input focus, and press() then holds one key until
 * release(). press() records whether the server auto-repeated that key so that release() can put
 * the setting back. Each call ends with XSync, so the server has acted before the caller pumps the
 * message loop.
 */
#include "support/ui/xtest_keyboard.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace mirra
{
namespace testsupport
{
namespace
{
Display* asDisplay (void* display)
{
    return static_cast<Display*> (display);
}

// Switches the server's auto-repeat of one key on or off.
void setAutoRepeat (Display* display, unsigned int keyCode, bool on)
{
    XKeyboardControl control {};
    control.key = (int) keyCode;
    control.auto_repeat_mode = on ? AutoRepeatModeOn : AutoRepeatModeOff;
    XChangeKeyboardControl (display, KBKey | KBAutoRepeatMode, &control);
}
} // namespace

XTestKeyboard::XTestKeyboard()
{
    Display* opened = XOpenDisplay (nullptr);
    if (opened == nullptr)
        return;
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    // Without XTest the connection is closed and display stays null, so every later call returns
    // at once.
    if (! XTestQueryExtension (opened, &eventBase, &errorBase, &major, &minor))
    {
        XCloseDisplay (opened);
        return;
    }
    display = opened;
}

XTestKeyboard::~XTestKeyboard()
{
    // Releasing first puts the key's auto-repeat setting back while the connection is still open.
    release();
    if (display != nullptr)
        XCloseDisplay (asDisplay (display));
}

bool XTestKeyboard::focus (void* window)
{
    if (display == nullptr || window == nullptr)
        return false;
    auto* d = asDisplay (display);
    const auto handle = (Window) window;
    XWindowAttributes attributes {};
    // Only a mapped window can take the focus (the server refuses it for any other).
    if (XGetWindowAttributes (d, handle, &attributes) == 0 || attributes.map_state != IsViewable)
        return false;
    XSetInputFocus (d, handle, RevertToParent, CurrentTime);
    XSync (d, False);
    return true;
}

bool XTestKeyboard::press (unsigned long keySym)
{
    if (display == nullptr || heldKeyCode != 0)
        return false;
    auto* d = asDisplay (display);
    // Key code 0 means the keyboard map has no key for the symbol.
    const auto keyCode = (unsigned int) XKeysymToKeycode (d, (KeySym) keySym);
    if (keyCode == 0)
        return false;
    XKeyboardState state {};
    XGetKeyboardControl (d, &state);
    // auto_repeats is a bit vector with one bit per key code; key code 65, for example, is byte 8,
    // bit 1.
    repeatWasOn = (state.auto_repeats[keyCode >> 3] & (1 << (keyCode & 7))) != 0;
    setAutoRepeat (d, keyCode, false);
    XTestFakeKeyEvent (d, keyCode, True, CurrentTime);
    XSync (d, False);
    // A nonzero heldKeyCode marks a held key: press() refuses a second one, and release() does
    // nothing without one.
    heldKeyCode = keyCode;
    return true;
}

void XTestKeyboard::release()
{
    if (display == nullptr || heldKeyCode == 0)
        return;
    auto* d = asDisplay (display);
    XTestFakeKeyEvent (d, heldKeyCode, False, CurrentTime);
    if (repeatWasOn)
        setAutoRepeat (d, heldKeyCode, true);
    XSync (d, False);
    heldKeyCode = 0;
}
} // namespace testsupport
} // namespace mirra
