#include "sample/jobs/job_routines.h"

#include "link/device/link_flags.h"
#include "link/device/reply_store.h"
#include "model/app/notification_bus.h"
#include "model/app/progress_state.h"
#include "model/app/server_app.h"
#include "sample/device/device_client.h"
#include "sample/jobs/pad_clear.h"
#include "sample/jobs/pad_tempo.h"
#include "sample/jobs/pattern_export.h"
#include "sample/jobs/pattern_sample_import.h"
#include "sample/jobs/pattern_smf.h"
#include "sample/jobs/pending_jobs.h"
#include "sample/jobs/sample_wav_export.h"

namespace mirra
{

namespace
{

// Command 183 with the reply store's usage map cleared first, so that a command that is not
// answered leaves no pad of an earlier pattern behind.
int Send183 (int pattern, std::array<uint8_t, 160>& usage)
{
    for (auto& flag : Replies().usageMap)
        flag = 0;
    const int count = DevCmdSend183 (pattern);
    for (int pad = 0; pad < 160; ++pad)
        usage[(size_t) pad] = (uint8_t) (DevUsageMapGet (pad) != 0 ? 1 : 0);
    return count;
}

void JobBeginDefault()
{
    DevCmdJobBeginDefault();
}
} // namespace

void InstallJobRoutines()
{
    PendingJobs jobs;
    jobs.remoteImportSample = &RemoteImportSample;
    jobs.remoteImportSamples = &RemoteImportSamples;
    jobs.remoteImportPattern = &RemoteImportPattern;
    jobs.remoteImportPatterns = &RemoteImportPatterns;
    jobs.padClear = &PadClear;
    jobs.padInitByScope = &PadInitByScope;
    jobs.padSampleBpmRun = &PadSampleBpmRun;
    jobs.padSampleErrorToUiCode = &PadSampleErrorToUiCode;
    jobs.exportSamplesAsWav = &ExportSamplesAsWav;
    jobs.convertSmfFolder = &ConvertSmfFolder;
    SetPendingJobs (jobs);

    PatternExportHooks exportHooks;
    exportHooks.send183 = &Send183;
    exportHooks.send184 = &DevCmdSend184;
    exportHooks.jobBegin = &JobBeginDefault;
    SetPatternExportHooks (exportHooks);

    ImportJobHooks importHooks;
    importHooks.setWatchdogCountdown = &LinkWatchdogSet;
    importHooks.padRefresh = &DevCmdPadRefresh;
    SetImportJobHooks (importHooks);
}

} // namespace mirra
