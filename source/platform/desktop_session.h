#pragma once

#include <string>

namespace mirra
{

// Whether this process can put a window on a desktop. On Linux: an X display opens and a window
// manager announces itself on its root window. Without a display the framework's windows have no
// monitor to lay themselves out on (a crash); without a window manager their set-up sends requests
// with atoms nobody created, and a plug-in's host that installs no X error handler is ended by
// Xlib's default one. Asks the display afresh on each call (its own short connection; no request
// that could raise an X error). Elsewhere: always true. Thread: any.
bool DesktopWindowsUsable();

// Why this process cannot open an X display, or empty when it can: the display that DISPLAY names
// is opened (as the framework opens it: twice before giving up) and closed again. DISPLAY unset or
// empty is no display, whatever WAYLAND_DISPLAY says: the framework draws through X only, so a
// Wayland session serves it through XWayland, which sets DISPLAY. A server that refuses the
// connection gives its reason, which the X library writes to the standard error on its own; that
// text is caught and returned in the answer instead. So the standard error is redirected for the
// moment of the connection: call this before other threads write there (the standalone's start).
// Elsewhere than Linux: always empty.
std::string XDisplayUnreachable();

} // namespace mirra
