#include "sample/jobs/job_seams.h"

#include "link/device/link_flags.h"
#include "model/app/notification_bus.h"
#include "model/app/progress_state.h"
#include "model/files/file_lists.h"
#include "model/record/project_record.h"
#include "sample/jobs/import_pipeline.h"

#include <algorithm>

// The offline classes of the sample task's seams (declared in job_seams.h). They sit apart from the
// installed set because the offline sample import runs the import pipeline, which itself calls
// through the seams.

namespace mirra
{

const char* const kJobUnavailableText = "Not available offline";

namespace
{
int unavailable()
{
    PostAlertText (kJobUnavailableText);
    return kJobUnavailable;
}

bool importCancelled()
{
    return progressIsAborted();
}

bool padHoldsSample (int pad)
{
    const ScopedRecordLock lock (SmplPrm());
    return SmplPrm().padRecords[pad][PW_DataEnd] != 0;
}
} // namespace

// ---- the offline link control ----

int OfflineLinkControl::deviceSelection()
{
    return GetLinkFlags().portSelection.load();
}

// ---- the offline job routines ----

int OfflineJobRoutines::exportProjectFolder (const JobSession&)
{
    return unavailable();
}

int OfflineJobRoutines::importProjectFolder (const JobSession&)
{
    return unavailable();
}

// Without the import jobs and their tempo detection the queued files are imported as they are: the
// first one into the pad, or each into the next pad without a sample.
int OfflineJobRoutines::remoteImportSample (const JobSession& session, int pad)
{
    if (ImportFileList.Count() < 1)
        return -126;
    return ImportFileToPad (session, ImportFileList.Get (0), pad, &importCancelled);
}

int OfflineJobRoutines::remoteImportSamples (const JobSession& session, int firstPad)
{
    const int files = ImportFileList.Count();
    int result = 0;
    for (int i = 0; i < files; ++i)
    {
        int pad = std::max (firstPad, 0);
        while (pad < 160 && padHoldsSample (pad))
            ++pad;
        if (pad >= 160)
            return -111; // "Not Found Empty Pad Error."
        result = ImportFileToPad (session, ImportFileList.Get (i), pad, &importCancelled);
        if (result < 0)
            break;
    }
    return result;
}

int OfflineJobRoutines::remoteImportPattern (const JobSession&, int)
{
    return unavailable();
}

int OfflineJobRoutines::remoteImportPatterns (const JobSession&, int, bool&)
{
    return unavailable();
}

int OfflineJobRoutines::padClear (const JobSession&, int)
{
    return unavailable();
}

int OfflineJobRoutines::padInitByScope (const JobSession&)
{
    return unavailable();
}

int OfflineJobRoutines::padSampleBpmRun (const JobSession&, int)
{
    return unavailable();
}

int OfflineJobRoutines::padSampleErrorToUiCode (int code)
{
    return PadSampleErrorTable (code);
}

int OfflineJobRoutines::exportSamplesAsWav (const JobSession&, bool, int, int)
{
    return unavailable();
}

int OfflineJobRoutines::patternExportJob (const JobSession&, int, int, int)
{
    return unavailable();
}

int OfflineJobRoutines::convertSmfFolder()
{
    return unavailable();
}

} // namespace mirra
