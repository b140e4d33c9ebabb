#pragma once

// SIGTERM and SIGINT (a logout, a service manager, Ctrl+C) turned into a readable file descriptor,
// so the program can end through its ordinary shut-down on its own thread instead of dying at once.

namespace mirra
{

// Installs the handlers for SIGTERM and SIGINT (once) and returns the read end of the pipe they
// write one byte into per signal; -1 when the pipe cannot be made.
int TerminationSignalFd();

// Reads the pending bytes of that pipe (non-blocking); true when a signal arrived.
bool DrainTerminationSignals (int fd);

} // namespace mirra
