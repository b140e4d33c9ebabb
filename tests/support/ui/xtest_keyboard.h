#pragma once

// The X server's keyboard for the interface tests: keys pressed and released through the server's
// test extension (XTest) on a display connection of its own, so the window that has the input
// focus receives them as a user's key presses. No framework types here: the X11 headers' macros
// (KeyPress, None, Status) clash with the framework's names, so only xtest_keyboard.cpp sees them.

namespace mirra
{
namespace testsupport
{
class XTestKeyboard
{
public:
    // Opens the display that DISPLAY names; isOpen() is false without one or without the extension.
    XTestKeyboard();
    ~XTestKeyboard();
    XTestKeyboard (const XTestKeyboard&) = delete;
    XTestKeyboard& operator= (const XTestKeyboard&) = delete;

    bool isOpen() const { return display != nullptr; }
    // Gives the X input focus to the window (a native window handle) when it is mapped.
    bool focus (void* window);
    // Presses the key with the X key symbol and holds it, with the server's auto-repeat of that key
    // off while it is held (a held key would otherwise come again and again as new presses). False
    // when the display has no key for the symbol or a key is already held.
    bool press (unsigned long keySym);
    // Releases the held key and gives it its auto-repeat back (nothing when none is held). The
    // server also lets the key go when the connection closes, so a test process that ends while it
    // holds a key leaves none down.
    void release();

private:
    void* display = nullptr;
    unsigned int heldKeyCode = 0;
    bool repeatWasOn = false;
};
} // namespace testsupport
} // namespace mirra
