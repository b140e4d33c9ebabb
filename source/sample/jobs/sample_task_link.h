#pragma once

// The sample task's link commands (SMPLTASK_CMD_RECONNECT, SMPLTASK_CMD_LINK_OFFLINE,
// SMPLTASK_CMD_DEV_REQUEST_58): the default handler offers each command to this runner first and
// notes and runs as its job only what the runner did not run. The connection manager installs its
// runner at start-up.

#include "sample/jobs/sample_task.h"

namespace mirra
{

// The runner (SmplTaskLinkCommandRunner, sample_task.h) returns true when it ran the command.
// nullptr: none (every command goes to its job). Thread: message thread, at start-up.
void SmplTaskSetLinkCommandRunner (SmplTaskLinkCommandRunner runner);

} // namespace mirra
