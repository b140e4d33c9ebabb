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

// The command codes (the others: SMPLTASK_NOP, 27 and 28 in import_pipeline.h; 11, 30 to 33, 104,
// 1018 to 1020, 1030 and 1031 in pad_operations.h).
constexpr uint16_t SMPLTASK_CMD_RESYNC = 1;
constexpr uint16_t SMPLTASK_CMD_SAVE_PARAMS = 10;
constexpr uint16_t SMPLTASK_CMD_INIT_PROJECT = 13;
constexpr uint16_t SMPLTASK_CMD_TRUNCATE = 26;
constexpr uint16_t SMPLTASK_CMD_EXPORT_SAMPLES = 30;
constexpr uint16_t SMPLTASK_CMD_CHOP = 34;
constexpr uint16_t SMPLTASK_CMD_PROJECT_EXPORT = 100;
constexpr uint16_t SMPLTASK_CMD_PROJECT_IMPORT = 101;
constexpr uint16_t SMPLTASK_CMD_PAD_RECORD = 500;
constexpr uint16_t SMPLTASK_CMD_PROJECT_RECORD = 543;
constexpr uint16_t SMPLTASK_CMD_PAD_RECORD_EX = 544;
constexpr uint16_t SMPLTASK_CMD_NORMALIZE = 1000;
constexpr uint16_t SMPLTASK_CMD_EMPHASIS = 1003;
constexpr uint16_t SMPLTASK_CMD_BPM = 1004;
constexpr uint16_t SMPLTASK_CMD_IMPORT_PATTERN = 1015;
constexpr uint16_t SMPLTASK_CMD_IMPORT_PATTERNS = 1016;
constexpr uint16_t SMPLTASK_CMD_POLL_PATTERNS = 1017;
constexpr uint16_t SMPLTASK_CMD_PROJECT_EXPORT_DEV = 1021;
constexpr uint16_t SMPLTASK_CMD_PROJECT_IMPORT_DEV = 1022;
constexpr uint16_t SMPLTASK_CMD_JOB_DONE = 1023;
constexpr uint16_t SMPLTASK_CMD_RECONNECT = 1024;
constexpr uint16_t SMPLTASK_CMD_CHECK_CONNECTION = 1025;
constexpr uint16_t SMPLTASK_CMD_RECONNECT_FLAGGED = 1026;
constexpr uint16_t SMPLTASK_CMD_LINK_OFFLINE = 1027;
constexpr uint16_t SMPLTASK_CMD_ABORT = 1028;
constexpr uint16_t SMPLTASK_CMD_SMF_CONVERT = 1029;
constexpr uint16_t SMPLTASK_CMD_BANK_EXCHANGE = 1032;
constexpr uint16_t SMPLTASK_CMD_DEV_REQUEST_58 = 1033;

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
