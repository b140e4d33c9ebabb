#pragma once

// Installs the tempo, clear and initialise jobs, the WAV and pattern exports, the SMF conversion
// and the sample and pattern import jobs behind the sample task's command handler, and connects
// their device seams to the device command client. Called once at start-up, before the sample task
// runs.

namespace mirra
{

void InstallJobRoutines();

} // namespace mirra
