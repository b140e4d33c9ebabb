#pragma once

#include <string>

namespace mirra
{

// Hands a local folder or file to the desktop's default handler (xdg-open) and returns at once.
// No shell is involved: the path goes over as one argument. The spawn runs on the caller's thread
// (it reads the environment); the child is reaped by a short-lived thread. Thread: any.
void DesktopOpen (const std::string& path);

} // namespace mirra
