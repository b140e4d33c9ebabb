#include "platform/desktop_session.h"

#if defined(__linux__)
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <dlfcn.h>
#endif

namespace mirra
{

#if defined(__linux__)
namespace
{
// Xlib is loaded at run time, as the framework loads it: a machine without it has no desktop.
struct Xlib
{
    decltype (&XOpenDisplay) openDisplay = nullptr;
    decltype (&XCloseDisplay) closeDisplay = nullptr;
    decltype (&XInternAtom) internAtom = nullptr;
    decltype (&XDefaultRootWindow) defaultRootWindow = nullptr;
    decltype (&XGetWindowProperty) getWindowProperty = nullptr;
    decltype (&XFree) free = nullptr;

    Xlib()
    {
        void* library = dlopen ("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr)
            return;
        openDisplay = reinterpret_cast<decltype (openDisplay)> (dlsym (library, "XOpenDisplay"));
        closeDisplay = reinterpret_cast<decltype (closeDisplay)> (dlsym (library, "XCloseDisplay"));
        internAtom = reinterpret_cast<decltype (internAtom)> (dlsym (library, "XInternAtom"));
        defaultRootWindow = reinterpret_cast<decltype (defaultRootWindow)> (dlsym (library, "XDefaultRootWindow"));
        getWindowProperty = reinterpret_cast<decltype (getWindowProperty)> (dlsym (library, "XGetWindowProperty"));
        free = reinterpret_cast<decltype (free)> (dlsym (library, "XFree"));
    }
    bool loaded() const
    {
        return openDisplay && closeDisplay && internAtom && defaultRootWindow && getWindowProperty && free;
    }
};

const Xlib& xlib()
{
    static const Xlib x; // loaded once; the library stays for the process
    return x;
}

// A window manager that follows the desktop conventions names its check window in this property of
// the root window. The atom is looked up without creating it, and only the root window is read: a
// stale window id is never asked about (that request would fail with an X error).
bool windowManagerAnnounced (const Xlib& x, Display* display)
{
    const Atom check = x.internAtom (display, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == None)
        return false;
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    const int status = x.getWindowProperty (display, x.defaultRootWindow (display), check, 0, 1, False, XA_WINDOW,
                                            &type, &format, &items, &after, &data);
    const bool announced = status == Success && type == XA_WINDOW && format == 32 && items == 1;
    if (data != nullptr)
        x.free (data);
    return announced;
}
} // namespace

bool DesktopWindowsUsable()
{
    const auto& x = xlib();
    if (! x.loaded())
        return false;
    Display* display = x.openDisplay (nullptr);
    if (display == nullptr)
        return false;
    const bool usable = windowManagerAnnounced (x, display);
    x.closeDisplay (display);
    return usable;
}
#else
bool DesktopWindowsUsable()
{
    return true;
}
#endif

} // namespace mirra
