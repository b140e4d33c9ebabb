#pragma once

// Sample-task command 104: exports a pattern or a range of patterns of the current project
//  - as Standard MIDI Files (mode 0, and always outside device mode);
//  - MULTIPAD (device mode, mode 1): the device renders each pad the pattern plays into its own WAV;
//  - BOUNCE (device mode, mode 2): the device renders the whole pattern into one WAV.
// In the WAV modes the file is created here and its FileHandle index passed in command 184; the
// device fills it through its own remote-file-system writes before it answers.

#include "link/device/device_protocol.h"
#include "model/files/job_session.h"

#include <array>
#include <cstdint>
#include <string>

namespace mirra
{

// The steps of command 184 (kExportStepBegin, ...): link/device/device_protocol.h.

// The pads the last command 183 reported for its pattern (one flag per pad).
std::array<uint8_t, 160>& PatternUsageMap();

// The export sends its device commands (183, 184 and the job's begin step) through the installed
// DeviceJobCommands (job_seams.h); offline 183 and 184 answer -1 as unanswered commands do.

// A file-name component from a name of the device or PADCONF.BIN: path separators, reserved and
// control characters become '_'.
std::string SafeNameComponent (const std::string& name);
// EXPORT SAMPLE + the current project's name (PrmGetProjectName: in device mode the device's) + "_"
// + letter + "-" + number + "_" + sample name (trailing blanks cut) + ".WAV"; the bounce form ends
// "_BOUNCE.WAV".
std::string PatternPadExportPath (int pattern, int pad);
std::string PatternBounceExportPath (int pattern);

// Runs the export of argument alone (value -1) or of the range between the two in the given mode:
// 0; -126 a refused begin or render step, a file not created or a failed command 183 (the rest is
// not exported); -117 aborted; the SMF export's result. Every pattern begun is ended with step
// 1001. Mode above 2 in device mode does nothing and answers 0. The caller then ends the job,
// closes the progress window and posts 1 (the result) and 228.
// The export runs in the session it was asked in (model/files/job_session.h): the WAV modes on its
// device, each pattern and each pad only while the session is current (kJobSessionEnded once it
// ended: the files rendered before stay, a pattern begun is still ended); the SMF form as
// ExportPatternsAsSmf says.
int PatternExportJob (const JobSession& session, int argument, int value, int mode);

} // namespace mirra
