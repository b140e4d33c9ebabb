#pragma once

// The sample task's command handler: every command posted to the sample task (an AppEvent of kind
// 130) is one job, run on the task's thread one at a time. A job either sends device commands (in
// device mode) or works on the local project, then reports through the notification bus (result
// code 1, repaint 2, wave reload 5, ...) and closes the progress window.

#include "sample/jobs/import_pipeline.h"
#include "sample/jobs/pad_operations.h"
#include "sample/jobs/sample_task.h"

#include <cstdint>

namespace mirra
{

// The command codes: sample_task_codes.h.

// Result codes the handler raises itself.
constexpr int kResultDeviceFailed = -115;     // "Open Error.": a device operation of a job failed
constexpr int kResultSomeImports = -90;       // "Some IMPORT errors"
constexpr int kResultFailed = -1;             // "Error."
constexpr int kResultNoEmptyPad = -111;       // "Not Found Empty Pad Error."
extern const char* const kConnectedModeAlert; // "Not Available in Connected mode!"

// Runs one command (kind 130) and frees its record, if it carries one. Codes without a job do
// nothing. Thread: the sample task (or a test draining the rings on its own thread).
void SmplTaskHandleCommand (const SmplTaskMsg& msg);

} // namespace mirra
