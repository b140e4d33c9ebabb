#pragma once

// One typed post for each command the interface posts to the sample task, so no caller picks a
// message field by name. Each puts its number where the command handler reads it:
//   - the command's number in `argument` (the pad of 1003, the project of 13, the bank of 34);
//   - a second number, and the port of the connection commands, in `value` (the pad of 34; the port
//     of 1024: 1 connect, 0 disconnect, k the k-th listed port).
// (The system's own table calls the first of these the command's value, and the second its
// argument or record field.)
// Thread: any. False when the task did not take the command (ring full, or the task stopped).

namespace mirra
{

bool PostNop();                           // 5 SMPLTASK_NOP, ahead of a job
bool PostInitProject (int project);       // 13 SMPLTASK_CMD_INIT_PROJECT (scope and bank: ids 161, 160)
bool PostChop (int bank, int pad);        // 34 SMPLTASK_CMD_CHOP
bool PostProjectExport (bool deviceMode); // 100, or 1021 in device mode
bool PostProjectImport (bool deviceMode); // 101, or 1022 in device mode
bool PostEmphasis (int pad);              // 1003 SMPLTASK_CMD_EMPHASIS (direction and target: ids 162, 163)
bool PostReconnect (int port);            // 1024 SMPLTASK_CMD_RECONNECT
bool PostReconnectFlagged();              // 1026 SMPLTASK_CMD_RECONNECT_FLAGGED (port 0)
bool PostAbort();                         // 1028 SMPLTASK_CMD_ABORT
bool PostDeviceRequest58();               // 1033 SMPLTASK_CMD_DEV_REQUEST_58

} // namespace mirra
