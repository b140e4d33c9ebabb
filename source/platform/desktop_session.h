#pragma once

namespace mirra
{

// Whether this process can put a window on a desktop. On Linux: an X display opens and a window
// manager announces itself on its root window. Without a display the framework's windows have no
// monitor to lay themselves out on (a crash); without a window manager their set-up sends requests
// with atoms nobody created, and a plug-in's host that installs no X error handler is ended by
// Xlib's default one. Asks the display afresh on each call (its own short connection; no request
// that could raise an X error). Elsewhere: always true. Thread: any.
bool DesktopWindowsUsable();

} // namespace mirra
