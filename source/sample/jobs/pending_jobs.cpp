/*
 * Holds the offline defaults of the pending job table and installs or resets its entries.
 * makeDefaults gives every entry a routine: one that does nothing, answers false or -1, posts the
 * unavailable alert, reads the link's port selection, or imports queued files through
 * ImportFileToPad. DefaultPendingJobs builds that table once. SetPendingJobs copies only non-null
 * entries into the live table of PendingJobsObjects, so each part can install its own routines
 * alone, and ResetPendingJobs puts the whole default table back.
 */
#include "sample/jobs/pending_jobs.h"

#include "link/device/link_flags.h"
#include "model/app/notification_bus.h"
#include "model/app/progress_state.h"
#include "model/files/file_lists.h"
#include "model/record/project_record.h"
#include "sample/jobs/import_pipeline.h"

#include <algorithm>

namespace mirra
{

const char* const kJobUnavailableText = "Not available offline";

namespace
{
// Posts the alert before returning kJobUnavailable (-100), so each default that uses it shows the
// same message and code.
int unavailable()
{
    PostAlertText (kJobUnavailableText);
    return kJobUnavailable;
}

// Passed to ImportFileToPad as its cancel check, so aborting the progress stops an import in
// progress.
bool importCancelled()
{
    return progressIsAborted();
}

// Until the import jobs with their tempo detection are installed, the queued files are imported
// as they are: the first one into the pad, or each into the next pad without a sample.
int importFirstQueued (int pad)
{
    // With an empty queue nothing is imported and -126 is returned; files after the first are
    // never imported here.
    if (ImportFileList.Count() < 1)
        return -126;
    return ImportFileToPad (ImportFileList.Get (0), pad, &importCancelled);
}

bool padHoldsSample (int pad)
{
    // The record lock is held while reading; a pad counts as holding a sample when its PW_DataEnd
    // word is not 0.
    const ScopedRecordLock lock (SmplPrm());
    return SmplPrm().padRecords[pad][PW_DataEnd] != 0;
}

int importEveryQueued (int firstPad)
{
    const int files = ImportFileList.Count();
    int result = 0;
    for (int i = 0; i < files; ++i)
    {
        // Each file starts its search again at firstPad (a negative one counts as 0) and takes the
        // first pad below 160 without a data end: with firstPad 3 and pads 3 and 4 filled, the
        // file goes to pad 5.
        int pad = std::max (firstPad, 0);
        while (pad < 160 && padHoldsSample (pad))
            ++pad;
        // Files imported before this one stay imported when no empty pad is left.
        if (pad >= 160)
            return -111; // "Not Found Empty Pad Error."
        result = ImportFileToPad (ImportFileList.Get (i), pad, &importCancelled);
        // The first failed import ends the loop and its code is returned; otherwise the last
        // import's result, or 0 when the queue is empty.
        if (result < 0)
            break;
    }
    return result;
}

PendingJobs makeDefaults()
{
    PendingJobs d;
    d.devJobBegin = [] (int) {};
    d.devJobEnd = [] {};
    d.devResync = [] { return false; };
    d.devTruncate = [] (int) { return false; };
    d.devChop = [] (int, int, int) { return false; };
    d.devNormalize = [] (int) { return false; };
    d.devSend169 = [] (int) { return false; };
    d.devPatternMove = [] (int, int, int) { return false; };
    d.devPatternCopy = [] (int, int) { return false; };
    d.devPatternDelete = [] (int) { return false; };
    d.devPatternDeleteRange = [] (int, int) { return false; };
    d.devPatternImport = [] { return false; };
    d.devAbortJob = [] { return false; };
    d.devInitProject = [] (int, int, int) { return false; };
    d.devSendProjectNumber = [] (int) { return false; };
    d.devSend58 = [] { return false; };

    // Unlike the other link entries, this default reads the port selection from the link flags
    // instead of answering a constant.
    d.deviceSelection = [] { return GetLinkFlags().portSelection.load(); };
    d.pollPatternStates = [] {};
    d.linkReconnect = [] (int) { return -1; };
    d.linkCheckConnection = [] {};
    d.linkSetOffline = [] {};
    d.setReconnectFlag = [] {};

    d.exportProjectFolder = [] { return unavailable(); };
    d.importProjectFolder = [] { return unavailable(); };

    d.remoteImportSample = &importFirstQueued;
    d.remoteImportSamples = &importEveryQueued;
    d.remoteImportPattern = [] (int) { return unavailable(); };
    d.remoteImportPatterns = [] (int, bool&) { return unavailable(); };

    d.padClear = [] (int) { return unavailable(); };
    d.padInitByScope = [] (int) { return unavailable(); };
    d.padSampleBpmRun = [] (int) { return unavailable(); };
    d.padSampleErrorToUiCode = &PadSampleErrorTable;

    d.exportSamplesAsWav = [] (bool, int, int) { return unavailable(); };
    d.patternExportJob = [] (int, int, int) { return unavailable(); };
    d.convertSmfFolder = [] { return unavailable(); };

    d.setScreenSaverEnabled = [] (bool) {};
    return d;
}

// A null source leaves the installed entry as it was, which is how SetPendingJobs keeps entries
// that a caller did not set.
template <typename Fn>
void take (Fn& into, Fn from)
{
    if (from != nullptr)
        into = from;
}
} // namespace

const PendingJobs& DefaultPendingJobs()
{
    // Built on the first call only; later calls return the same table.
    static const PendingJobs defaults = makeDefaults();
    return defaults;
}

const PendingJobs& Jobs()
{
    return PendingJobsObjects().jobs;
}

void SetPendingJobs (const PendingJobs& j)
{
    // Each field is named here one by one: a field added to PendingJobs without a line here can
    // never be installed.
    auto& d = PendingJobsObjects().jobs;
    take (d.devJobBegin, j.devJobBegin);
    take (d.devJobEnd, j.devJobEnd);
    take (d.devResync, j.devResync);
    take (d.devTruncate, j.devTruncate);
    take (d.devChop, j.devChop);
    take (d.devNormalize, j.devNormalize);
    take (d.devSend169, j.devSend169);
    take (d.devPatternMove, j.devPatternMove);
    take (d.devPatternCopy, j.devPatternCopy);
    take (d.devPatternDelete, j.devPatternDelete);
    take (d.devPatternDeleteRange, j.devPatternDeleteRange);
    take (d.devPatternImport, j.devPatternImport);
    take (d.devAbortJob, j.devAbortJob);
    take (d.devInitProject, j.devInitProject);
    take (d.devSendProjectNumber, j.devSendProjectNumber);
    take (d.devSend58, j.devSend58);
    take (d.deviceSelection, j.deviceSelection);
    take (d.pollPatternStates, j.pollPatternStates);
    take (d.linkReconnect, j.linkReconnect);
    take (d.linkCheckConnection, j.linkCheckConnection);
    take (d.linkSetOffline, j.linkSetOffline);
    take (d.setReconnectFlag, j.setReconnectFlag);
    take (d.exportProjectFolder, j.exportProjectFolder);
    take (d.importProjectFolder, j.importProjectFolder);
    take (d.remoteImportSample, j.remoteImportSample);
    take (d.remoteImportSamples, j.remoteImportSamples);
    take (d.remoteImportPattern, j.remoteImportPattern);
    take (d.remoteImportPatterns, j.remoteImportPatterns);
    take (d.padClear, j.padClear);
    take (d.padInitByScope, j.padInitByScope);
    take (d.padSampleBpmRun, j.padSampleBpmRun);
    take (d.padSampleErrorToUiCode, j.padSampleErrorToUiCode);
    take (d.exportSamplesAsWav, j.exportSamplesAsWav);
    take (d.patternExportJob, j.patternExportJob);
    take (d.convertSmfFolder, j.convertSmfFolder);
    take (d.setScreenSaverEnabled, j.setScreenSaverEnabled);
}

void ResetPendingJobs()
{
    // Replaces every entry, the installed ones included.
    PendingJobsObjects().jobs = DefaultPendingJobs();
}

int PadSampleErrorTable (int code)
{
    // Any code not listed, positive ones included, is shown as -126.
    switch (code)
    {
        case 0: return 0;
        case -127: return -128;
        case -125:
        case -123:
        case -122: return code;
        case -121: return -127;
        case -120: return -118;
        case -119:
        case -118: return -119;
        case -113: return -95;
        case -110: return -94;
        default: return -126;
    }
}

} // namespace mirra
