#pragma once

#include <functional>
#include <string>

namespace mirra
{

// Hands a local folder or file to the desktop's default handler (xdg-open) and returns at once.
// No shell is involved: the path goes over as one argument. The spawn runs on the caller's thread
// (it reads the environment); the child is reaped by a short-lived thread. Returns false when the
// opener could not be started (not installed, or not executable). When the opener ends with a
// status other than 0 (it found no handler, or the handler failed; -1 when a signal ended it),
// failed, when given, is called with that status on the reaping thread, which may be after the
// caller has gone: what it reaches must outlive it or be guarded. Thread: any.
bool DesktopOpen (const std::string& path, std::function<void (int status)> failed = {});

} // namespace mirra
