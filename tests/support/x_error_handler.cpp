#include "support/x_error_handler.h"

#include <dlfcn.h>

namespace mirra
{

namespace
{
// Xlib's default handler ends the process on any protocol error. Under a bare Xvfb, without a window
// manager, the framework's window set-up meets errors (an unknown atom, a property no manager
// answers) that a desktop never shows; they are harmless for the tests, so they are ignored.
int ignoreXError (void*, void*)
{
    return 0;
}
} // namespace

namespace testsupport
{
void installTolerantXErrorHandler()
{
    using Handler = int (*) (void*, void*);
    using SetHandler = Handler (*) (Handler);
    if (void* x11 = dlopen ("libX11.so.6", RTLD_NOW | RTLD_GLOBAL))
        if (auto set = reinterpret_cast<SetHandler> (dlsym (x11, "XSetErrorHandler")))
            set (&ignoreXError);
}
} // namespace testsupport

} // namespace mirra
