#include "sample/jobs/command_handler.h"

#include "link/device/link_flags.h"
#include "model/app/notification_bus.h"
#include "model/app/progress_state.h"
#include "model/app/server_app.h"
#include "model/app/texts.h"
#include "model/files/file_lists.h"
#include "model/files/pad_sample_data.h"
#include "model/files/pattern_names.h"
#include "model/files/project_file.h"
#include "model/record/pad_tables.h"
#include "model/record/param_accessor.h"
#include "model/record/project_record.h"
#include "sample/pads/device_sample_reader.h"
#include "sample/jobs/chop.h"
#include "sample/jobs/emphasis.h"
#include "sample/jobs/normalize_truncate.h"
#include "sample/jobs/pad_operations.h"
#include "sample/jobs/job_seams.h"

namespace mirra
{

const char* const kConnectedModeAlert = "Not Available in Connected mode!";

namespace
{
constexpr int kPadCount = 160;
constexpr int kTemporaryPad = 160;
constexpr int kAllPadParameters = 100;
constexpr int kMinChopSpacing = 1000;
constexpr int kDetectingBpmText = 56;

// ---- shared steps ----

void notify (int id, int value = 0)
{
    NotifyListeners (id, value, 0.0f);
}

// No sample file of the pad being changed stays open in the waveform's readers.
void releasePadReaders()
{
    const std::lock_guard<std::recursive_mutex> guard (PadReaderCacheLock());
    PadReaderClose (&PadReaders().readers[0]);
    PadReaderClose (&PadReaders().readers[1]);
}

void resetProgress()
{
    progressSetTotal (100);
    progressSetCurrent (0);
}

void close()
{
    progressFinish();
}

void jobBegin (int value = 0)
{
    Jobs().device->jobBegin (value);
}

void jobEnd()
{
    Jobs().device->jobEnd();
}

int param (int id)
{
    return PrmPadSmpl().GetValue (id, -1);
}

bool setParam (int id, int value)
{
    return PrmPadSmpl().SetValue (id, value, -1);
}

int shownSampleError (int code)
{
    return Jobs().routines->padSampleErrorToUiCode (code);
}

// ---- the jobs ----

void resync()
{
    const bool device = IsDeviceMode();
    if (device)
    {
        NotifySuppressFlag = 0;
        if (Jobs().link->deviceSelection() > 0)
            notify (NOTIFY_SHOW_PROGRESS);
        NotifySuppressFlag = 1;
    }
    PadDataReloadFromDevice();
    Jobs().link->pollPatternStates();
    Jobs().device->resync();
    if (device)
        return; // the device's refresh event posts the job-done command, which ends the suppression
    NotifySuppressFlag = 0;
    notify (NOTIFY_CLOSE_POPUP);
    // A change that the reload could not save into its project's file is the result to show.
    notify (NOTIFY_RESULT, TakeUnreportedSaveFailure());
    notify (NOTIFY_PARAM_CHANGED, kAllPadParameters);
    notify (NOTIFY_WAVE_SHOW);
    notify (NOTIFY_NAMES_CHANGED);
}

void clearPad (int pad)
{
    TemporaryPadReset();
    releasePadReaders();
    const int result = Jobs().routines->padClear (pad);
    // The cleared record reaches the project's parameter file at once, as after a move or a copy:
    // otherwise the file keeps the deleted sample's region and name until some other change.
    if (! IsDeviceMode())
        aPrmSaveV2 (SmplPrm());
    notify (NOTIFY_LOOK_CHANGED);
    notify (NOTIFY_RESULT, result < 0 ? result : 0);
}

void initProject (int project)
{
    if (IsDeviceMode())
    {
        Jobs().device->initProject (0, param (PrmInitOption), param (PrmInitBank));
        return;
    }
    releasePadReaders();
    PadCacheCloseAll();
    const int result = Jobs().routines->padInitByScope (project);
    aPrmSaveV2 (SmplPrm());
    PadDataReloadFromDevice();
    close();
    notify (NOTIFY_LOOK_CHANGED);
    notify (NOTIFY_RESULT, result);
    notify (NOTIFY_LOOK_CHANGED);
}

void truncate (int pad)
{
    if (IsDeviceMode())
    {
        if (! Jobs().device->truncate (pad))
            notify (NOTIFY_RESULT, kResultDeviceFailed);
        return;
    }
    releasePadReaders();
    const int result = PadSampleTruncate (pad);
    close();
    notify (NOTIFY_LOOK_CHANGED);
    notify (NOTIFY_WAVE_RELOAD);
    // A failed truncation leaves the pad as it was; say so rather than nothing.
    if (result < 0)
        notify (NOTIFY_RESULT, shownSampleError (result));
}

void importSamples (uint16_t code, int pad)
{
    jobBegin (pad + 1);
    notify (NOTIFY_WAVE_HIDE);
    ImportJobIdle = 0;
    releasePadReaders();
    int result;
    if (code == SMPLTASK_CMD_IMPORT_ONE)
    {
        result = Jobs().routines->remoteImportSample (pad);
        if (result >= 0 && ! IsDeviceMode())
        {
            PrmPadSmpl().SetValue (PrmBank, pad / 16, -1);
            PrmPadSmpl().SetValue (PrmPad, pad % 16, -1);
        }
    }
    else
    {
        result = Jobs().routines->remoteImportSamples (pad);
    }
    jobEnd();
    close();
    ImportJobIdle = 1;
    notify (NOTIFY_RESULT, result);
    notify (NOTIFY_LOOK_CHANGED);
    notify (NOTIFY_WAVE_SHOW);
}

void exportSamples (int first, int last)
{
    {
        auto& listings = GetExportListings();
        const juce::ScopedLock sl (listings.lock);
        listings.LastWavExportList.clear();
    }
    jobBegin (1000);
    const int result = Jobs().routines->exportSamplesAsWav (false, first, last);
    jobEnd();
    close();
    notify (NOTIFY_RESULT, result);
    notify (NOTIFY_EXPORT_LISTS_CHANGED);
}

void padOperation()
{
    releasePadReaders();
    const int result = PadOpExecute();
    switch (result)
    {
        case 3: SmplTaskPostCommand (SMPLTASK_CMD_RESYNC); break;
        case 1:
            close();
            notify (NOTIFY_LOOK_CHANGED);
            notify (NOTIFY_WAVE_RELOAD);
            notify (NOTIFY_RESULT, 0);
            break;
        case 2: break; // the device reports through its refresh event
        case 0:
            close();
            // In device mode the device refused or did not answer; locally a delete was handed on
            // to one clear command per pad, each of which reports.
            notify (NOTIFY_RESULT, IsDeviceMode() ? kResultDeviceFailed : 1);
            break;
        default:
            close();
            notify (NOTIFY_RESULT, result);
            break;
    }
}

// The pad index a chop command names: bank x 16 + pad, where pad position 16 is the temporary pad,
// which stands for its real pad. -1 when it names no pad with a sample to chop.
int chopTarget (int bank, int pad)
{
    if (bank < 0 || bank > 9 || pad < 0 || pad > 16)
        return -1;
    if (pad < 16)
        return bank * 16 + pad;
    const int real = TemporaryPadMap (kTemporaryPad);
    return real >= 0 && real < kPadCount ? real : -1;
}

// Stores a chop point as marker n of the pad, with the accessor's rules for id 175: markers 1 to 15
// only, each more than 1000 frames after the one before and before the one after, and at least
// 1000 frames before the end of the sample.
void storeChopPoint (int pad, int n, int32_t value, int64_t length)
{
    if (n < 1 || n > 15)
        return;
    // The neighbours are read and the marker written in one hold of the record lock (a local
    // write only: the chop runs outside device mode).
    const ScopedRecordLock recordLock (SmplPrm());
    const auto& table = SmplPrm().padTables[pad];
    const int64_t previous = table[n - 1];
    const int64_t next = n < 15 ? table[n + 1] : -1;
    const bool accepted = (previous == -1 || value > previous + kMinChopSpacing) && value <= length - kMinChopSpacing
        && (next == -1 || value < next - kMinChopSpacing);
    if (accepted)
        PadSlotSetAt (pad / 16, pad % 16, n, value);
}

void chop (int bank, int padNumber)
{
    jobBegin();
    releasePadReaders();
    const auto& settings = ServerAppObject().ChopAssignSettings;
    const int method = settings.method.load();

    if (IsDeviceMode())
    {
        int setting = 0;
        if (method == 0)
            setting = settings.divisions.load();
        else if (method == 1)
            setting = settings.level.load();
        else if (method == 2)
            setting = settings.strength.load();
        // Position 16 is the temporary pad (the device's pad 160, or the real pad it stands for),
        // never the next bank's first pad.
        int pad = -1;
        if (bank >= 0 && bank <= 9 && padNumber >= 0 && padNumber < 16)
            pad = bank * 16 + padNumber;
        else if (bank >= 0 && bank <= 9 && padNumber == 16)
        {
            pad = kTemporaryPad;
            TemporaryPadMapWrite (pad);
        }
        if (pad < 0)
            notify (NOTIFY_RESULT, kResultFailed);
        else if (! Jobs().device->chop (pad, method, setting))
            notify (NOTIFY_RESULT, kResultDeviceFailed);
        close();
        jobEnd();
        return;
    }

    const int pad = chopTarget (bank, padNumber);
    if (pad < 0)
    {
        close();
        notify (NOTIFY_RESULT, kResultFailed);
        jobEnd();
        return;
    }

    ChopRequest request;
    request.bank = pad / 16;
    request.pad = pad % 16;
    request.resolvedTemporaryPad = padNumber == 16;
    if (method >= 0 && method <= 2)
        request.method = method;
    request.level = settings.level.load();
    request.slices = settings.divisions.load() + 2;
    request.strength = settings.strength.load();

    // The markers are cleared and refilled as one change of the record, and only in the local
    // content the chop started on: a connect meanwhile replaced it with the device's (and made the
    // marker writes device commands, which must not wait under the record lock).
    const uint64_t contentEpoch = SmplPrm().Owner().epoch;
    bool replaced = false;
    {
        const ScopedRecordLock lock (SmplPrm());
        replaced = ! SmplPrm().HoldsContentOf (contentEpoch);
        for (int n = 0; n < 16 && ! replaced; ++n)
            PadSlotSetAt (request.bank, request.pad, n, -1);
        if (! replaced)
            PadSlotSetAt (request.bank, request.pad, 0, 0);
    }
    if (! replaced)
        PadSampleChop (request);
    {
        const ScopedRecordLock lock (SmplPrm());
        replaced = replaced || ! SmplPrm().HoldsContentOf (contentEpoch);
        const int64_t length =
            SmplPrm().GetParam (PrmSampleAbsEnd, pad); // the pad itself, not the temporary pad's view
        const int shift = request.points[0] != 0 ? 1 : 0;
        for (int i = 0; i < 16 && ! replaced; ++i)
            storeChopPoint (pad, i + shift, request.points[i], length);
    }
    if (replaced)
        notify (NOTIFY_RESULT, CSmplPrm::kJobRecordReplaced);
    NotifyListeners (NOTIFY_PARAM_CHANGED, 175, 0.0f);
    close();
    notify (NOTIFY_LOOK_CHANGED);
    notify (NOTIFY_WAVE_RELOAD);
    close();
    jobEnd();
}

void patternExport (int first, int last)
{
    const int result = Jobs().routines->patternExportJob (first, last, ServerAppObject().PatternExportMode.load());
    jobEnd();
    close();
    notify (NOTIFY_RESULT, result);
    notify (NOTIFY_EXPORT_LISTS_CHANGED);
}

void projectExport()
{
    aPrmSaveV2 (SmplPrm());
    const int result = Jobs().routines->exportProjectFolder();
    close();
    NotifyListenersClearSuppress (NOTIFY_RESULT, result);
}

void projectImport()
{
    NotifyListenersClearSuppress (NOTIFY_WAVE_HOLD, 0);
    NotifySuppressFlag = 1;
    PadCacheCloseAll();
    SmplPrm().ResetProject();
    const int result = Jobs().routines->importProjectFolder();
    NotifySuppressFlag = 0;
    const bool device = IsDeviceMode();
    if (result >= 0 && device)
        SmplTaskPostCommand (SMPLTASK_CMD_RESYNC);
    NotifyListenersClearSuppress (NOTIFY_WAVE_RESUME, 0);
    close();
    NotifyListenersClearSuppress (NOTIFY_RESULT, result);
    if (! device)
    {
        PadDataReloadFromDevice();
        aPrmSaveV2 (SmplPrm());
        PrmPadSmpl().SetValue (PrmProject, param (PrmProject), -2);
    }
}

int32_t readLE32 (const uint8_t* p)
{
    return (int32_t) ((uint32_t) p[0] | ((uint32_t) p[1] << 8) | ((uint32_t) p[2] << 16) | ((uint32_t) p[3] << 24));
}

void applyRecord (const SmplTaskMsg& msg)
{
    const auto* rec = reinterpret_cast<const uint8_t*> ((intptr_t) msg.argument);
    if (rec == nullptr)
        return;
    switch (msg.code)
    {
        case SMPLTASK_CMD_PAD_RECORD:
        case SMPLTASK_CMD_PAD_RECORD_EX:
        {
            const int pad = readLE32 (rec);
            if (msg.code == SMPLTASK_CMD_PAD_RECORD)
                SmplPrm().ApplyPadRecordShort (rec + 4, pad);
            else
                SmplPrm().ApplyPadRecord (rec + 4, pad);
            SmplTaskFreeRecord (msg);
            NotifyListenersClearSuppress (NOTIFY_PARAM_CHANGED, kAllPadParameters);
            NotifyListenersClearSuppress (NOTIFY_WAVE_REBUILD, 0);
            break;
        }
        case SMPLTASK_CMD_PROJECT_RECORD:
            SmplPrm().ApplyProjectRecord (rec, readLE32 (rec + smplProjectBlockBytes));
            NotifyListenersClearSuppress (NOTIFY_PARAM_CHANGED, kAllPadParameters);
            SmplTaskFreeRecord (msg);
            break;
        default: break;
    }
}

// Ends a local normalise or emphasis job: the dialog is closed when the user aborted, otherwise
// the result is shown.
void finishEdit (bool aborted, int shown)
{
    notify (NOTIFY_LOOK_CHANGED);
    notify (NOTIFY_WAVE_RELOAD);
    if (aborted)
        notify (NOTIFY_CLOSE_DIALOG);
    else
        notify (NOTIFY_RESULT, shown);
}

bool takeAbort()
{
    return GetProgressState().abortFlag.load() != 0;
}

void normalize (int pad)
{
    jobBegin();
    releasePadReaders();
    resetProgress();
    if (IsDeviceMode())
    {
        if (! Jobs().device->normalize (pad))
            notify (NOTIFY_RESULT, kResultDeviceFailed);
        jobEnd();
        return;
    }
    GetProgressState().abortFlag = 0;
    const int shown = shownSampleError (PadSampleNormalize (pad));
    const bool aborted = takeAbort(); // read before the close clears it
    close();
    finishEdit (aborted, shown);
    jobEnd();
}

// The code shown for an emphasis routine's result: 0 for success (the routines answer 1); a failure
// keeps its own meaning instead of reading as success or as a full medium.
int emphasisShown (int result, int pad, int target)
{
    if (result >= 0)
        return 0;
    if (result == -114 && target == 0 && EmphasisFreePad (pad) < 0)
        return kResultNoEmptyPad;
    return shownSampleError (result);
}

void emphasis (int pad)
{
    jobBegin();
    releasePadReaders();
    resetProgress();
    if (IsDeviceMode())
    {
        if (! Jobs().device->send169 (pad))
            notify (NOTIFY_RESULT, kResultDeviceFailed);
        jobEnd();
        return;
    }
    GetProgressState().abortFlag = 0;
    EmphasisRequest request;
    request.bank = pad / 16;
    request.pad = pad % 16;
    request.kind = param (PrmEmphasisType);
    request.target = param (PrmEmphasisOverwrite);

    int shown;
    if ((request.kind != 0 && request.kind != 1) || (request.target != 0 && request.target != 1))
    {
        shown = kResultFailed;
    }
    else
    {
        int result;
        if (request.kind == 0)
            result = request.target == 0 ? PadPreEmphasisNew (request) : PadPreEmphasisInPlace (request);
        else
            result = request.target == 0 ? PadDeEmphasisNew (request) : PadDeEmphasisInPlace (request);
        shown = emphasisShown (result, pad, request.target);
    }
    const bool aborted = takeAbort();
    close();
    finishEdit (aborted, shown);
    jobEnd();
}

void bpm (int pad)
{
    jobBegin();
    releasePadReaders();
    resetProgress();
    progressSetCaption (MessageText (kDetectingBpmText));
    const int result = Jobs().routines->padSampleBpmRun (pad);
    if (result < 0)
        notify (NOTIFY_RESULT, result);
    else
        close();
    notify (NOTIFY_LOOK_CHANGED);
    jobEnd();
}

void importPattern (int index)
{
    ImportJobIdle = 0;
    releasePadReaders();
    const int result = Jobs().routines->remoteImportPattern (index);
    if (result >= 0)
        Jobs().device->patternImport();
    notify (NOTIFY_RESULT, result);
    close();
    ImportJobIdle = 1;
    notify (NOTIFY_LOOK_CHANGED);
    if (result < 0)
        notify (NOTIFY_RESULT, result); // again, after the pop-ups were closed
}

void importPatterns (int index)
{
    ImportJobIdle = 0;
    releasePadReaders();
    bool refused = false;
    const int result = Jobs().routines->remoteImportPatterns (index, refused);
    close();
    ImportJobIdle = 1;
    if (result >= 0 || refused)
        Jobs().device->patternImport();
    if (! refused)
        notify (NOTIFY_RESULT, result);
    notify (NOTIFY_LOOK_CHANGED);
    if (refused)
        notify (NOTIFY_RESULT, kResultSomeImports);
}

void patternDelete (int first, int last)
{
    if (last == -1)
    {
        Jobs().device->patternDelete (first);
        return;
    }
    Jobs().device->patternDeleteRange (std::min (first, last), std::max (first, last));
    SmplTaskPostCommand (SMPLTASK_CMD_RESYNC);
}

void projectExportToDevice()
{
    jobBegin (1000);
    const int result = Jobs().routines->exportProjectFolder();
    close();
    NotifyListenersClearSuppress (NOTIFY_RESULT, result);
    jobEnd();
}

void projectImportToDevice()
{
    jobBegin();
    Jobs().screenSaver->setScreenSaverEnabled (false);
    NotifyListenersClearSuppress (NOTIFY_WAVE_HOLD, 0);
    NotifySuppressFlag = 1;
    const int result = Jobs().routines->importProjectFolder();
    NotifyListenersClearSuppress (NOTIFY_WAVE_RESUME, 0);
    close();
    if (result >= 0)
    {
        // Still suppressed: the device's refresh event ends the job through the job-done command.
        NotifyListenersClearSuppress (NOTIFY_RESULT, result);
        Jobs().device->sendProjectNumber (param (PrmProject));
        jobEnd();
    }
    else
    {
        jobEnd();
        NotifySuppressFlag = 0;
        NotifyListenersClearSuppress (NOTIFY_RESULT, result);
    }
    NotifyListenersClearSuppress (NOTIFY_PROJECT_IMPORT_DONE, result);
}

void jobDone()
{
    NotifySuppressFlag = 0;
    // The end of a connect's reload: a local change the connect could not save is shown here.
    notify (NOTIFY_RESULT, TakeUnreportedSaveFailure());
    notify (NOTIFY_PARAM_CHANGED, kAllPadParameters);
    notify (NOTIFY_WAVE_SHOW);
    notify (NOTIFY_NAMES_CHANGED);
}

void reconnect (int selection, bool flagged)
{
    const int result = Jobs().link->reconnect (selection);
    if (flagged)
        Jobs().link->setReconnectFlag();
    if (selection == 0 && result == 0)
        notify (NOTIFY_PROJECT_CHANGED);
}

void abortJob()
{
    if (! IsDeviceMode())
        return;
    Jobs().device->abortJob();
    jobEnd();
}

void smfConvert()
{
    int outcome = kResultFailed;
    if (ImportFileList.Count() > 0)
        outcome = Jobs().routines->convertSmfFolder() == 0 ? 0 : kResultFailed;
    close();
    NotifyListenersClearSuppress (NOTIFY_RESULT, outcome);
}

void bankExchange (int what)
{
    releasePadReaders();
    const int a = param (PrmInitBank);
    const int b = param (PrmValue164);
    const bool valid = a >= 0 && a <= 9 && b >= 0 && b <= 9;
    if (IsDeviceMode())
    {
        PostAlertText (kConnectedModeAlert);
    }
    else if (valid && a != b)
    {
        const bool pads = what == 0 || what == 1;
        const bool patterns = what == 0 || what == 2;
        if (pads)
            for (int i = 0; i < 16; ++i)
            {
                PadExchange (a * 16 + i, b * 16 + i);
                progressSetCurrent (i * 50 / 16);
            }
        if (patterns)
        {
            for (int i = 0; i < 16; ++i)
            {
                ExchangePatternNames (a * 16 + i, b * 16 + i);
                progressSetCurrent (i * 50 / 16 + 50);
            }
            WritePatternXml (param (PrmProject));
        }
        // The protect flags are cleared first so that the tempo and volume writes are not refused.
        // A bank's protection belongs to its pads: it moves with them and stays when only the
        // patterns are exchanged. A reader of the record sees the banks before or after, never
        // with their protection cleared.
        const ScopedRecordLock lock (SmplPrm());
        const int protectA = param (PrmBankProtectA + a);
        const int protectB = param (PrmBankProtectA + b);
        setParam (23 + a, 0);
        setParam (23 + b, 0);
        const int tempoA = param (PrmBankTempoA + a);
        const int tempoB = param (PrmBankTempoA + b);
        setParam (33 + a, tempoB);
        setParam (33 + b, tempoA);
        const int volumeA = param (PrmBankVolumeA + a);
        const int volumeB = param (PrmBankVolumeA + b);
        setParam (53 + a, volumeB);
        setParam (53 + b, volumeA);
        setParam (23 + a, pads ? protectB : protectA);
        setParam (23 + b, pads ? protectA : protectB);
    }
    close();
    notify (NOTIFY_LOOK_CHANGED);
    notify (NOTIFY_WAVE_RELOAD);
    notify (NOTIFY_RESULT, 0);
}
} // namespace

void SmplTaskHandleCommand (const SmplTaskMsg& msg)
{
    if (msg.kind != smplKindCommand)
        return;
    const int argument = (int) msg.argument;
    const int value = (int) msg.value;
    const auto& jobs = Jobs();

    switch (msg.code)
    {
        case SMPLTASK_CMD_RESYNC: resync(); break;
        case SMPLTASK_CMD_SAVE_PARAMS: aPrmSaveV2 (SmplPrm()); break;
        case SMPLTASK_CMD_CLEAR_PAD: clearPad (argument); break;
        case SMPLTASK_CMD_INIT_PROJECT: initProject (argument); break;
        case SMPLTASK_CMD_TRUNCATE: truncate (argument); break;
        case SMPLTASK_CMD_IMPORT_ONE:
        case SMPLTASK_CMD_IMPORT_MANY: importSamples (msg.code, argument); break;
        case SMPLTASK_CMD_EXPORT_SAMPLES: exportSamples (argument, value); break;
        case SMPLTASK_CMD_PAD_MOVE:
        case SMPLTASK_CMD_PAD_COPY:
        case SMPLTASK_CMD_PAD_DELETE:
        case SMPLTASK_CMD_PAD_EXCHANGE: padOperation(); break;
        case SMPLTASK_CMD_CHOP: chop (argument, value); break;
        case SMPLTASK_CMD_PROJECT_EXPORT: projectExport(); break;
        case SMPLTASK_CMD_PROJECT_IMPORT: projectImport(); break;
        case SMPLTASK_CMD_PATTERN_EXPORT: patternExport (argument, value); break;
        case SMPLTASK_CMD_PAD_RECORD:
        case SMPLTASK_CMD_PROJECT_RECORD:
        case SMPLTASK_CMD_PAD_RECORD_EX: applyRecord (msg); break;
        case SMPLTASK_CMD_NORMALIZE: normalize (argument); break;
        case SMPLTASK_CMD_EMPHASIS: emphasis (argument); break;
        case SMPLTASK_CMD_BPM: bpm (argument); break;
        case SMPLTASK_CMD_IMPORT_PATTERN: importPattern (argument); break;
        case SMPLTASK_CMD_IMPORT_PATTERNS: importPatterns (argument); break;
        case SMPLTASK_CMD_POLL_PATTERNS:
            jobs.link->pollPatternStates();
            notify (NOTIFY_RESULT, 0);
            break;
        case SMPLTASK_CMD_DEV_PATTERN_MOVE: jobs.device->patternMove (argument, value, 0); break;
        case SMPLTASK_CMD_DEV_PATTERN_COPY: jobs.device->patternCopy (argument, value); break;
        case SMPLTASK_CMD_DEV_PATTERN_DELETE: patternDelete (argument, value); break;
        case SMPLTASK_CMD_PROJECT_EXPORT_DEV: projectExportToDevice(); break;
        case SMPLTASK_CMD_PROJECT_IMPORT_DEV: projectImportToDevice(); break;
        case SMPLTASK_CMD_JOB_DONE: jobDone(); break;
        case SMPLTASK_CMD_RECONNECT: reconnect (value, false); break;
        case SMPLTASK_CMD_CHECK_CONNECTION: jobs.link->checkConnection(); break;
        case SMPLTASK_CMD_RECONNECT_FLAGGED: reconnect (value, true); break;
        case SMPLTASK_CMD_LINK_OFFLINE: jobs.link->setOffline(); break;
        case SMPLTASK_CMD_ABORT: abortJob(); break;
        case SMPLTASK_CMD_SMF_CONVERT: smfConvert(); break;
        case SMPLTASK_CMD_DEV_PATTERN_EXCHANGE: jobs.device->patternMove (argument, value, 1); break;
        case SMPLTASK_CMD_BANK_EXCHANGE: bankExchange (argument); break;
        case SMPLTASK_CMD_DEV_REQUEST_58: jobs.device->send58(); break;
        default: break; // no job
    }
}

} // namespace mirra
