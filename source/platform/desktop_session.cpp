#include "platform/desktop_session.h"

#if defined(__linux__)
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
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

namespace
{
// Opens the display, the standard error meanwhile into a pipe whose text goes to `said`.
Display* openDisplayQuietly (const Xlib& x, const char* name, std::string& said)
{
    int pipeEnds[2] = { -1, -1 };
    const int savedError = ::dup (2);
    if (savedError < 0 || ::pipe2 (pipeEnds, O_CLOEXEC) != 0)
    {
        if (savedError >= 0)
            ::close (savedError);
        return x.openDisplay (name);
    }
    ::dup2 (pipeEnds[1], 2);
    Display* display = x.openDisplay (name);
    ::dup2 (savedError, 2);
    ::close (savedError);
    ::close (pipeEnds[1]);
    char buffer[256];
    for (ssize_t got; (got = ::read (pipeEnds[0], buffer, sizeof buffer)) > 0;)
        said.append (buffer, static_cast<size_t> (got));
    ::close (pipeEnds[0]);
    return display;
}

// The first line of `text` with something in it, without surrounding blanks.
std::string firstLine (const std::string& text)
{
    size_t begin = 0;
    while (begin < text.size())
    {
        const size_t end = std::min (text.find_first_of ("\r\n", begin), text.size());
        const size_t first = text.find_first_not_of (" \t", begin);
        if (first < end)
            return text.substr (first, text.find_last_not_of (" \t", end - 1) + 1 - first);
        begin = end + 1;
    }
    return {};
}
} // namespace

std::string XDisplayUnreachable()
{
    const char* name = std::getenv ("DISPLAY");
    if (name == nullptr || *name == '\0')
    {
        const char* wayland = std::getenv ("WAYLAND_DISPLAY");
        return wayland != nullptr && *wayland != '\0' ? "DISPLAY is not set, only WAYLAND_DISPLAY"
                                                      : "DISPLAY is not set";
    }
    const auto& x = xlib();
    if (! x.loaded())
        return "the X library (libX11.so.6) is not installed";
    std::string said;
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        said.clear();
        if (Display* display = openDisplayQuietly (x, name, said))
        {
            x.closeDisplay (display);
            return {};
        }
    }
    const std::string reason = firstLine (said);
    return "the X display \"" + std::string (name) + "\" "
        + (reason.empty() ? "does not answer (no X server there?)" : "refuses this program: " + reason);
}
#else
bool DesktopWindowsUsable()
{
    return true;
}

std::string XDisplayUnreachable()
{
    return {};
}
#endif

} // namespace mirra
