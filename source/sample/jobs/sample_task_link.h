#pragma once

// The sample task's link commands (1024 reconnect, 1027 link lost, 1033 device command 58) until its
// command handler runs every command: the default handler offers each command to this runner first
// and records only what it did not run. The connection manager installs its runner at start-up.

#include "sample/jobs/sample_task.h"

namespace mirra
{

// Returns true when it ran the command. nullptr: none (every command is recorded).
using SmplTaskLinkCommandRunner = bool (*) (const SmplTaskMsg& msg);
void SmplTaskSetLinkCommandRunner (SmplTaskLinkCommandRunner runner);

} // namespace mirra
