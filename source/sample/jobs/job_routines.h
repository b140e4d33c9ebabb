#pragma once

// Installs the tempo, clear and initialise jobs, the WAV and pattern exports, the SMF conversion
// and the sample and pattern import jobs behind the sample task's command handler, and connects
// their device seams to the device command client. Called once at start-up, before the sample task
// runs.

namespace mirra
{

void InstallJobRoutines();

// Command 104 as the handler runs it: the export in the chosen export form, then the job's end,
// the progress window closed and notifications 1 (the result) and 228.
void RunPatternExportJob (int argument, int value);

} // namespace mirra
