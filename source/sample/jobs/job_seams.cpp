/*
 * Keeps the program-wide set of job seams: the constructor points every slot at its offline part,
 * and InstallJobSeam swaps in a real part or, for nullptr, the offline one again, so Jobs() never
 * hands out a null pointer.
 */
#include "sample/jobs/job_seams.h"

#include "sample/jobs/pad_clear.h"

namespace mirra
{

namespace
{
void pointAtOffline (JobSeamsState& s)
{
    s.installed.device = &s.offlineDevice;
    s.installed.link = &s.offlineLink;
    s.installed.routines = &s.offlineRoutines;
    s.installed.screenSaver = &s.noScreenSaver;
}

template <typename Part, typename Offline>
void install (Part*& slot, Part* part, Offline& offline)
{
    // A null part falls back to the offline instance held in the same JobSeamsState, so
    // uninstalling a part restores its offline behaviour.
    slot = part != nullptr ? part : &offline;
}
} // namespace

// ---- the installed set ----

JobSeamsState::JobSeamsState()
{
    pointAtOffline (*this);
}

const JobSeams& Jobs()
{
    return JobSeamsObjects().installed;
}

void InstallJobSeam (DeviceJobCommands* part)
{
    auto& s = JobSeamsObjects();
    install (s.installed.device, part, s.offlineDevice);
}

void InstallJobSeam (LinkControl* part)
{
    auto& s = JobSeamsObjects();
    install (s.installed.link, part, s.offlineLink);
}

void InstallJobSeam (JobRoutines* part)
{
    auto& s = JobSeamsObjects();
    install (s.installed.routines, part, s.offlineRoutines);
}

void InstallJobSeam (ScreenSaverSwitch* part)
{
    auto& s = JobSeamsObjects();
    install (s.installed.screenSaver, part, s.noScreenSaver);
}

int PadSampleErrorTable (int code)
{
    // Forwards to the pad clear unit's mapping, the same one SampleJobRoutines uses.
    return PadSampleErrorToUiCode (code);
}

} // namespace mirra
