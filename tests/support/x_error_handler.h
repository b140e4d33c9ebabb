#pragma once

namespace mirra
{

namespace testsupport
{
// Replaces Xlib's fatal error handler with one that ignores protocol errors (see the .cpp).
void installTolerantXErrorHandler();
} // namespace testsupport

} // namespace mirra
