#pragma once

// Installs the tempo, clear and initialise jobs, the WAV export, the SMF conversion and the sample
// and pattern import jobs behind the sample task's command handler (the pattern export job is
// InstallPatternExportJob's), and connects their device seams to the device command client. Called once at start-up, before the sample task
// runs.

namespace mirra
{

void InstallJobRoutines();

} // namespace mirra
