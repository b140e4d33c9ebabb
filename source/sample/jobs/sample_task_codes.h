#pragma once

// The sample task's command codes (messages of kind 130), defined once. Codes not named here
// (3, 6..9, 14..25, 29, 35..99, 102, 103, 1005..1014, and every other number) have no job: the
// handler lets them fall through.
//
// Unscoped: `case SMPLTASK_CMD_TRUNCATE:` and `SmplTaskPostCommand (SMPLTASK_NOP)` cost what the
// bare numbers did.

#include <cstdint>

namespace mirra
{

enum SmplTaskCode : uint16_t
{
    SMPLTASK_CMD_RESYNC = 1,       // resynchronise pads and pattern states with the device
    SMPLTASK_NOP = 5,              // posted ahead of most jobs to wake the task; no job
    SMPLTASK_CMD_SAVE_PARAMS = 10, // write the project parameter file
    SMPLTASK_CMD_CLEAR_PAD = 11,
    SMPLTASK_CMD_INIT_PROJECT = 13,
    SMPLTASK_CMD_TRUNCATE = 26,
    SMPLTASK_CMD_IMPORT_ONE = 27,  // the first queued file into the pad of the argument
    SMPLTASK_CMD_IMPORT_MANY = 28, // every queued file into pads from the argument on
    SMPLTASK_CMD_EXPORT_SAMPLES = 30,
    SMPLTASK_CMD_PAD_MOVE = 31,
    SMPLTASK_CMD_PAD_COPY = 32,
    SMPLTASK_CMD_PAD_DELETE = 33,
    SMPLTASK_CMD_CHOP = 34,
    SMPLTASK_CMD_PROJECT_EXPORT = 100,
    SMPLTASK_CMD_PROJECT_IMPORT = 101,
    SMPLTASK_CMD_PATTERN_EXPORT = 104, // export or bounce patterns
    SMPLTASK_CMD_BOUNCE = SMPLTASK_CMD_PATTERN_EXPORT,
    SMPLTASK_CMD_PAD_RECORD = 500,     // carries a pad record from the device (SmplTaskRecordBytes)
    SMPLTASK_CMD_PROJECT_RECORD = 543, // carries a project record from the device
    SMPLTASK_CMD_PAD_RECORD_EX = 544,  // carries a pad record with its pad table
    SMPLTASK_CMD_NORMALIZE = 1000,
    SMPLTASK_CMD_EMPHASIS = 1003,
    SMPLTASK_CMD_BPM = 1004,
    SMPLTASK_CMD_IMPORT_PATTERN = 1015,
    SMPLTASK_CMD_IMPORT_PATTERNS = 1016,
    SMPLTASK_CMD_POLL_PATTERNS = 1017,
    SMPLTASK_CMD_DEV_PATTERN_MOVE = 1018,
    SMPLTASK_CMD_DEV_PATTERN_COPY = 1019,
    SMPLTASK_CMD_DEV_PATTERN_DELETE = 1020,
    SMPLTASK_CMD_PROJECT_EXPORT_DEV = 1021,
    SMPLTASK_CMD_PROJECT_IMPORT_DEV = 1022,
    SMPLTASK_CMD_JOB_DONE = 1023,
    SMPLTASK_CMD_RECONNECT = 1024, // value: port index (1 connect, 0 disconnect)
    SMPLTASK_CMD_CHECK_CONNECTION = 1025,
    SMPLTASK_CMD_RECONNECT_FLAGGED = 1026,
    SMPLTASK_CMD_LINK_OFFLINE = 1027,
    SMPLTASK_CMD_ABORT = 1028,
    SMPLTASK_CMD_SMF_CONVERT = 1029,
    SMPLTASK_CMD_PAD_EXCHANGE = 1030,
    SMPLTASK_CMD_DEV_PATTERN_EXCHANGE = 1031,
    SMPLTASK_CMD_BANK_EXCHANGE = 1032,
    SMPLTASK_CMD_DEV_REQUEST_58 = 1033, // the device's exit command
    // Posted behind a device reload's pad records: argument the content's epoch, value the project;
    // the content becomes the device project's (CSmplPrm::AdoptFilledContent).
    SMPLTASK_CMD_DEVICE_CONTENT_READ = 1034,
    // Posted when the device's late answer to the pad refresh at which a reload's read stopped was
    // applied: the pads after it are asked (PadDataResumeDeviceRead, model/files/pad_sample_data.h).
    SMPLTASK_CMD_DEVICE_READ_RESUME = 1035,
};

} // namespace mirra
