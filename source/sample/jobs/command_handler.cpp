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
#include "model/record/pad_sample_info.h"
#include "model/record/param_accessor.h"
#include "model/record/project_record.h"
#include "sample/pads/device_sample_reader.h"
#include "sample/pads/pad_reload.h"
#include "sample/jobs/chop.h"
#include "sample/jobs/emphasis.h"
#include "sample/jobs/normalize_truncate.h"
#include "sample/jobs/pad_operations.h"
#include "sample/jobs/job_seams.h"

#include <functional>
#include <optional>

namespace mirra
{

const char* const kConnectedModeAlert = "Not Available in Connected mode!";

namespace
{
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

// The local pads play what a local job left in its project's pad files and records: the records'
// values are published for local playback, then `pads` are read again, and every other pad whose
// file changed, before the job posts its result (pad_reload.h). Nothing for a device job (its pads
// play on the device).
void reloadPads (const JobSession& session, const PadSet& pads = {})
{
    if (session.remote)
        return;
    SmplPrm().PublishPlaybackAll();
    ReloadChangedPads (session.project, pads);
}

PadSet bankPads (int bank)
{
    PadSet pads;
    for (int i = 0; i < 16; ++i)
        pads.set ((size_t) (bank * 16 + i));
    return pads;
}

// Every pad: a job that replaced the project's pads as a whole.
PadSet allPads()
{
    return PadSet().set();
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
    // A job whose session ended says so in its own words.
    if (code == kJobSessionEnded)
        return kJobSessionEnded;
    return Jobs().routines->padSampleErrorToUiCode (code);
}

// The job's session ended before it could do its work: the new session is left alone, and the
// user is told.
void endedBeforeItsWork()
{
    close();
    notify (NOTIFY_RESULT, kJobSessionEnded);
}

// The device a job may reach while it runs: its own session's, or none for a local job
// (link_flags.h): whatever a job computes, its commands and remote file requests reach no other.
class SessionLink
{
public:
    explicit SessionLink (const JobSession& session)
    {
        if (session.remote)
            scope.emplace (session.port);
        else
            scope.emplace();
    }

private:
    std::optional<LinkScope> scope;
};

// A device job's command goes out only while its session is the one of the moment: the same
// device, in device mode, with the same project chosen. False (and "Cancelled." shown) otherwise.
bool deviceSessionStill (const JobSession& session)
{
    if (session.isCurrent())
        return true;
    endedBeforeItsWork();
    return false;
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

// The pad's files go in its own session's project (a clear asked before a switch or a connect still
// removes what the user deleted there); its record and tables change only while the record holds
// that project, and the cleared record is then saved to its file at once (PadClear).
void clearPad (const JobSession& session, int pad)
{
    if (session.recordHolds (session.epoch))
        TemporaryPadReset();
    releasePadReaders();
    const int result = Jobs().routines->padClear (session, pad);
    reloadPads (session, OnePad (pad));
    notify (NOTIFY_LOOK_CHANGED);
    notify (NOTIFY_RESULT, result < 0 ? result : 0);
}

// Runs only in its own session of the moment: a queued initialise of an ended session is
// "Cancelled." (never the device's project for a local one, nor the next project). A local one
// stops between banks when its session ends meanwhile (PadInitByScope).
void initProject (const JobSession& session)
{
    if (! session.isCurrent() || (! session.remote && ! session.recordHolds (session.epoch)))
    {
        endedBeforeItsWork();
        return;
    }
    if (session.remote)
    {
        Jobs().device->initProject (0, param (PrmInitOption), param (PrmInitBank));
        return;
    }
    releasePadReaders();
    PadCacheCloseAll();
    const int result = Jobs().routines->padInitByScope (session);
    if (session.recordHolds (session.epoch))
        aPrmSaveV2 (SmplPrm());
    if (session.isCurrent())
        PadDataReloadFromDevice();
    reloadPads (session, allPads());
    close();
    notify (NOTIFY_LOOK_CHANGED);
    // A change the reload could not save into the project's file is the result to show, as after
    // any reload, where the initialise itself succeeded.
    notify (NOTIFY_RESULT, result != 0 ? result : TakeUnreportedSaveFailure());
    notify (NOTIFY_LOOK_CHANGED);
}

void truncate (const JobSession& session, int pad)
{
    if (session.remote)
    {
        if (deviceSessionStill (session) && ! Jobs().device->truncate (pad))
            notify (NOTIFY_RESULT, kResultDeviceFailed);
        return;
    }
    releasePadReaders();
    const int result = PadSampleTruncate (TruncateBegin (session, pad)); // (it reloads the pad)
    close();
    notify (NOTIFY_LOOK_CHANGED);
    notify (NOTIFY_WAVE_RELOAD);
    // A failed truncation leaves the pad as it was; say so rather than nothing.
    if (result < 0)
        notify (NOTIFY_RESULT, shownSampleError (result));
}

void importSamples (const JobSession& session, uint16_t code, int pad)
{
    jobBegin (pad + 1);
    notify (NOTIFY_WAVE_HIDE);
    ImportJobIdle = 0;
    releasePadReaders();
    int result;
    if (code == SMPLTASK_CMD_IMPORT_ONE)
    {
        result = Jobs().routines->remoteImportSample (session, pad);
        // The imported pad becomes the current one only in its own session.
        if (result >= 0 && ! session.remote && session.isCurrent())
        {
            PrmPadSmpl().SetValue (PrmBank, pad / 16, -1);
            PrmPadSmpl().SetValue (PrmPad, pad % 16, -1);
        }
    }
    else
    {
        result = Jobs().routines->remoteImportSamples (session, pad);
    }
    // Several files go to the free pads from `pad` on, which had no reader: the load opens each
    // pad whose file appeared, and every other pad keeps its reader and its sounding note.
    reloadPads (session, code == SMPLTASK_CMD_IMPORT_ONE ? OnePad (pad) : PadSet {});
    jobEnd();
    close();
    ImportJobIdle = 1;
    notify (NOTIFY_RESULT, result);
    notify (NOTIFY_LOOK_CHANGED);
    notify (NOTIFY_WAVE_SHOW);
}

// Exports its own session's pads under that project's names (the names of the record's content as it
// starts, "Cancelled." when the record holds another): a local export from its project's files
// whatever happened since, a device export only while its session is current.
void exportSamples (const JobSession& session, int first, int last)
{
    {
        auto& listings = GetExportListings();
        const juce::ScopedLock sl (listings.lock);
        listings.LastWavExportList.clear();
    }
    jobBegin (1000);
    const int result = Jobs().routines->exportSamplesAsWav (session, false, first, last);
    jobEnd();
    close();
    notify (NOTIFY_RESULT, result);
    notify (NOTIFY_EXPORT_LISTS_CHANGED);
}

void padOperation (const JobSession& session)
{
    releasePadReaders();
    const int result = PadOpExecute (session);
    // A copy, move or exchange writes or renames the pads' files: the pads whose files are no longer
    // those their readers read are read again (a delete is handed on to the clear commands).
    if (result == 1)
        reloadPads (session);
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
            notify (NOTIFY_RESULT, session.remote ? kResultDeviceFailed : 1);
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

void chop (const JobSession& session, int bank, int padNumber)
{
    jobBegin();
    releasePadReaders();
    const auto& settings = ServerAppObject().ChopAssignSettings;
    const int method = settings.method.load();

    if (session.remote)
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
        if (! session.isCurrent())
            notify (NOTIFY_RESULT, kJobSessionEnded);
        else if (pad < 0)
            notify (NOTIFY_RESULT, kResultFailed);
        else if (! Jobs().device->chop (pad, method, setting))
            notify (NOTIFY_RESULT, kResultDeviceFailed);
        close();
        jobEnd();
        return;
    }

    // A local chop works from the record's content of its own session (the pad's facts, its
    // markers): queued behind a connect or a reload of another project, it has nothing to work on.
    const int pad = session.recordHolds (session.epoch) ? chopTarget (bank, padNumber) : -1;
    if (pad < 0)
    {
        close();
        notify (NOTIFY_RESULT, session.recordHolds (session.epoch) ? kResultFailed : kJobSessionEnded);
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
    request.samplesFolder = session.samplesFolder();
    PadSampleChop (request);

    // The markers are cleared and refilled as one change of the record, made once the points are
    // known and only in the content the chop worked from: a connect or a reload meanwhile replaced
    // it (and a cleared list left behind would be saved as the user's change), so nothing changes.
    const bool stored =
        session.changeRecordIfHeld (session.epoch,
                                    [&request, pad]
                                    {
                                        for (int n = 0; n < 16; ++n)
                                            PadSlotSetAt (request.bank, request.pad, n, -1);
                                        PadSlotSetAt (request.bank, request.pad, 0, 0);
                                        const int64_t length = SmplPrm().GetParam (
                                            PrmSampleAbsEnd, pad); // the pad itself, not the temporary pad's view
                                        const int shift = request.points[0] != 0 ? 1 : 0;
                                        for (int i = 0; i < 16; ++i)
                                            storeChopPoint (pad, i + shift, request.points[i], length);
                                    });
    if (! stored)
        notify (NOTIFY_RESULT, kJobSessionEnded);
    NotifyListeners (NOTIFY_PARAM_CHANGED, 175, 0.0f);
    close();
    notify (NOTIFY_LOOK_CHANGED);
    notify (NOTIFY_WAVE_RELOAD);
    close();
    jobEnd();
}

// Exports its own session's patterns (pattern_export.h, pattern_smf.h).
void patternExport (const JobSession& session, int first, int last)
{
    const int result =
        Jobs().routines->patternExportJob (session, first, last, ServerAppObject().PatternExportMode.load());
    jobEnd();
    close();
    notify (NOTIFY_RESULT, result);
    notify (NOTIFY_EXPORT_LISTS_CHANGED);
}

// The export copies its own session's project under that project's name: a change of that project
// still in the record is saved first (only while the record holds it). A local export runs from the
// local folders whatever happened since it was asked; a device export needs its device (the
// routine and the device's remote file requests see to it).
void projectExport (const JobSession& session)
{
    if (session.recordHolds())
        aPrmSaveV2 (SmplPrm());
    const int result = Jobs().routines->exportProjectFolder (session);
    close();
    NotifyListenersClearSuppress (NOTIFY_RESULT, result);
}

// A local import replaces its session's project and reads it again: it runs only in its own
// session of the moment ("Cancelled." otherwise). When the session ended during the copy, the copy
// finishes in its own project's folder and nothing is read into the new session.
void projectImport (const JobSession& session)
{
    if (! session.isCurrent())
    {
        endedBeforeItsWork();
        return;
    }
    NotifyListenersClearSuppress (NOTIFY_WAVE_HOLD, 0);
    NotifySuppressFlag = 1;
    PadCacheCloseAll();
    if (session.recordHolds (session.epoch))
        SmplPrm().ResetProject();
    const int result = Jobs().routines->importProjectFolder (session);
    NotifySuppressFlag = 0;
    const bool current = session.isCurrent();
    if (result >= 0 && session.remote && current)
        SmplTaskPostCommand (SMPLTASK_CMD_RESYNC);
    NotifyListenersClearSuppress (NOTIFY_WAVE_RESUME, 0);
    close();
    // The imported project's records are read, and its pads with them, before the result shows.
    const bool readAgain = ! session.remote && current;
    if (readAgain)
    {
        PadDataReloadFromDevice();
        aPrmSaveV2 (SmplPrm());
        reloadPads (session, allPads());
    }
    NotifyListenersClearSuppress (NOTIFY_RESULT, result);
    if (readAgain)
        PrmPadSmpl().SetValue (PrmProject, param (PrmProject), -2);
}

int32_t readLE32 (const uint8_t* p)
{
    return (int32_t) ((uint32_t) p[0] | ((uint32_t) p[1] << 8) | ((uint32_t) p[2] << 16) | ((uint32_t) p[3] << 24));
}

// A record of the device is applied only while the record holds the content of the session it
// came in (that device's, the same connection's and project's; `session` is renewed as the command
// starts) and still the very content of that moment as it is stored: a record of a device left for
// another, of a connection since lost or of a project since left reaches no other content.
void applyRecord (const SmplTaskMsg& msg, const JobSession& session)
{
    const auto* rec = reinterpret_cast<const uint8_t*> ((intptr_t) msg.argument);
    if (rec == nullptr)
        return;
    if (session.epoch == JobSession::kNoContent)
    {
        SmplTaskFreeRecord (msg);
        return;
    }
    switch (msg.code)
    {
        case SMPLTASK_CMD_PAD_RECORD:
        case SMPLTASK_CMD_PAD_RECORD_EX:
        {
            const int pad = readLE32 (rec);
            if (msg.code == SMPLTASK_CMD_PAD_RECORD)
                SmplPrm().ApplyPadRecordShort (rec + 4, pad, session.epoch);
            else
                SmplPrm().ApplyPadRecord (rec + 4, pad, session.epoch);
            SmplTaskFreeRecord (msg);
            NotifyListenersClearSuppress (NOTIFY_PARAM_CHANGED, kAllPadParameters);
            NotifyListenersClearSuppress (NOTIFY_WAVE_REBUILD, 0);
            // The late answer to the refresh at which a reload's read of the device stopped: the
            // pads after it are asked, in this session.
            if (PadDataDeviceReadAnswered (session, pad))
                SmplTaskPostCommand (session, SMPLTASK_CMD_DEVICE_READ_RESUME);
            break;
        }
        case SMPLTASK_CMD_PROJECT_RECORD:
            SmplPrm().ApplyProjectRecord (rec, readLE32 (rec + smplProjectBlockBytes), session.epoch);
            NotifyListenersClearSuppress (NOTIFY_PARAM_CHANGED, kAllPadParameters);
            SmplTaskFreeRecord (msg);
            break;
        default: break;
    }
}

// The device's answers to a reload were all applied: the content they filled is the device
// project's, while the program is still in the session the reload ran in. Where the reload's end
// had shown that the device left a refresh unanswered, its late answers completed the read: that
// is shown now.
void adoptDeviceContent (const JobSession& session, uint64_t epoch, int project)
{
    bool adopted = false;
    {
        auto& record = SmplPrm();
        const ScopedRecordLock locked (record);
        adopted = session.remote && session.isCurrent() && record.AdoptFilledContent (epoch, project);
    }
    if (adopted && PadDataDeviceReadAdopted (epoch))
    {
        notify (NOTIFY_RESULT, 0);
        notify (NOTIFY_PARAM_CHANGED, kAllPadParameters);
        notify (NOTIFY_WAVE_SHOW);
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

void normalize (const JobSession& session, int pad)
{
    jobBegin();
    releasePadReaders();
    resetProgress();
    if (session.remote)
    {
        if (deviceSessionStill (session) && ! Jobs().device->normalize (pad))
            notify (NOTIFY_RESULT, kResultDeviceFailed);
        jobEnd();
        return;
    }
    GetProgressState().abortFlag = 0;
    const int shown = shownSampleError (PadSampleNormalize (session, pad));
    reloadPads (session, OnePad (pad));
    const bool aborted = takeAbort(); // read before the close clears it
    close();
    finishEdit (aborted, shown);
    jobEnd();
}

// The code shown for an emphasis routine's result: 0 for success (the routines answer 1); a failure
// keeps its own meaning instead of reading as success or as a full medium.
int emphasisShown (const EmphasisRequest& request, int result, int pad)
{
    if (result >= 0)
        return 0;
    if (result == -114 && request.target == 0 && EmphasisFreePad (request.session, pad) < 0)
        return kResultNoEmptyPad;
    return shownSampleError (result);
}

void emphasis (const JobSession& session, int pad)
{
    jobBegin();
    releasePadReaders();
    resetProgress();
    if (session.remote)
    {
        if (deviceSessionStill (session) && ! Jobs().device->send169 (pad))
            notify (NOTIFY_RESULT, kResultDeviceFailed);
        jobEnd();
        return;
    }
    GetProgressState().abortFlag = 0;
    EmphasisRequest request;
    request.session = session;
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
        shown = emphasisShown (request, result, pad);
    }
    // In place: the pad; onto a free pad: the pad whose file appeared.
    reloadPads (session, OnePad (pad));
    const bool aborted = takeAbort();
    close();
    finishEdit (aborted, shown);
    jobEnd();
}

void bpm (const JobSession& session, int pad)
{
    jobBegin();
    releasePadReaders();
    resetProgress();
    progressSetCaption (MessageText (kDetectingBpmText));
    const int result = Jobs().routines->padSampleBpmRun (session, pad);
    if (result < 0)
        notify (NOTIFY_RESULT, result);
    else
        close();
    notify (NOTIFY_LOOK_CHANGED);
    jobEnd();
}

// The device is told of the new pattern (172) only while the import's session is current: a device
// that changed its project or went meanwhile ends the job with "Cancelled.".
bool patternImportAnnounced (const JobSession& session)
{
    if (session.remote && ! session.isCurrent())
        return false;
    Jobs().device->patternImport();
    return true;
}

// A local import finishes in its own project (its pattern folder and pattern.xml) whatever is chosen
// meanwhile; a device import places each file only while its session is current.
void importPattern (const JobSession& session, int index)
{
    ImportJobIdle = 0;
    releasePadReaders();
    int result = Jobs().routines->remoteImportPattern (session, index);
    if (result >= 0 && ! patternImportAnnounced (session))
        result = kJobSessionEnded;
    notify (NOTIFY_RESULT, result);
    close();
    ImportJobIdle = 1;
    notify (NOTIFY_LOOK_CHANGED);
    if (result < 0)
        notify (NOTIFY_RESULT, result); // again, after the pop-ups were closed
}

void importPatterns (const JobSession& session, int index)
{
    ImportJobIdle = 0;
    releasePadReaders();
    bool refused = false;
    int result = Jobs().routines->remoteImportPatterns (session, index, refused);
    close();
    ImportJobIdle = 1;
    if (result == kJobSessionEnded)
        refused = false; // the job was cut short: that is what is shown
    if ((result >= 0 || refused) && ! patternImportAnnounced (session))
    {
        result = kJobSessionEnded;
        refused = false;
    }
    if (! refused)
        notify (NOTIFY_RESULT, result);
    notify (NOTIFY_LOOK_CHANGED);
    if (refused)
        notify (NOTIFY_RESULT, kResultSomeImports);
}

// The device's pattern operations go to the device of their session only while it is current
// ("Cancelled." otherwise, and when it ended before the device answered); their outcome is not shown.
void devicePatternCommand (const JobSession& session, const std::function<bool()>& command)
{
    if (deviceSessionStill (session) && ! command() && ! session.isCurrent())
        notify (NOTIFY_RESULT, kJobSessionEnded);
}

void patternDelete (const JobSession& session, int first, int last)
{
    if (last == -1)
    {
        devicePatternCommand (session, [first] { return Jobs().device->patternDelete (first); });
        return;
    }
    devicePatternCommand (
        session,
        [first, last] { return Jobs().device->patternDeleteRange (std::min (first, last), std::max (first, last)); });
    if (session.isCurrent())
        SmplTaskPostCommand (SMPLTASK_CMD_RESYNC);
}

void projectExportToDevice (const JobSession& session)
{
    if (! deviceSessionStill (session))
        return;
    jobBegin (1000);
    int result = Jobs().routines->exportProjectFolder (session);
    // A copy cut off by another device, a disconnect or the device's own project change says so.
    if (result < 0 && ! session.isCurrent())
        result = kJobSessionEnded;
    close();
    NotifyListenersClearSuppress (NOTIFY_RESULT, result);
    jobEnd();
}

// Writes into its own device's project only, and only while that is the project of the moment;
// a device changed during the copy refuses the rest (LinkScope), and the job then ends with the
// copy's failure.
void projectImportToDevice (const JobSession& session)
{
    if (! deviceSessionStill (session))
    {
        NotifyListenersClearSuppress (NOTIFY_PROJECT_IMPORT_DONE, kJobSessionEnded);
        return;
    }
    jobBegin();
    Jobs().screenSaver->setScreenSaverEnabled (false);
    NotifyListenersClearSuppress (NOTIFY_WAVE_HOLD, 0);
    NotifySuppressFlag = 1;
    int result = Jobs().routines->importProjectFolder (session);
    if (result < 0 && ! session.isCurrent())
        result = kJobSessionEnded;
    NotifyListenersClearSuppress (NOTIFY_WAVE_RESUME, 0);
    close();
    if (result >= 0 && session.isCurrent())
    {
        // Still suppressed: the device's refresh event ends the job through the job-done command.
        NotifyListenersClearSuppress (NOTIFY_RESULT, result);
        Jobs().device->sendProjectNumber (session.project);
        jobEnd();
    }
    else
    {
        jobEnd();
        NotifySuppressFlag = 0;
        NotifyListenersClearSuppress (NOTIFY_RESULT, result >= 0 ? kJobSessionEnded : result);
    }
    NotifyListenersClearSuppress (NOTIFY_PROJECT_IMPORT_DONE, result);
}

void jobDone()
{
    NotifySuppressFlag = 0;
    // The end of a connect's reload: a local change the connect could not save is shown here, and
    // a read of the device's project that the device left unanswered ("Open Error.", as every
    // device command of a job that the device did not carry out) in place of success.
    int result = TakeUnreportedSaveFailure();
    if (PadDataTakeDeviceReadFailure() && result != kSaveFailedResult)
        result = kResultDeviceFailed;
    notify (NOTIFY_RESULT, result);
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

// The conversion works on the chosen folder alone: no project, no device; it runs whatever session
// is current.
void smfConvert()
{
    int outcome = kResultFailed;
    if (ImportFileList.Count() > 0)
        outcome = Jobs().routines->convertSmfFolder() == 0 ? 0 : kResultFailed;
    close();
    NotifyListenersClearSuppress (NOTIFY_RESULT, outcome);
}

void bankExchange (const JobSession& session, int what)
{
    releasePadReaders();
    const int a = param (PrmInitBank);
    const int b = param (PrmValue164);
    const bool valid = a >= 0 && a <= 9 && b >= 0 && b <= 9;
    int result = 0;
    if (session.remote)
    {
        PostAlertText (kConnectedModeAlert);
    }
    else if (valid && a != b)
    {
        const bool pads = what == 0 || what == 1;
        const bool patterns = what == 0 || what == 2;
        // Each pad pair is exchanged in the session's project; the first that cannot be (its
        // session ended, or the record's content was replaced) stops the rest and is shown.
        if (pads)
            for (int i = 0; i < 16 && result == 0; ++i)
            {
                result = PadExchange (session, a * 16 + i, b * 16 + i);
                progressSetCurrent (i * 50 / 16);
            }
        // The protect flags are cleared first so that the tempo and volume writes are not refused.
        // A bank's protection belongs to its pads: it moves with them and stays when only the
        // patterns are exchanged. A reader of the record sees the banks before or after, never
        // with their protection cleared; the banks change only in the content the job worked on.
        if (result == 0
            && ! session.changeRecordIfHeld (session.epoch,
                                             [&]
                                             {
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
                                             }))
            result = kJobSessionEnded;
        // The pattern names are exchanged in the session's own project (its pattern.xml, and the
        // list while it holds that project's names), whatever is chosen meanwhile.
        if (result == 0 && patterns)
        {
            ChangePatternNamesOfProject (session.project,
                                         [a, b] (juce::StringArray& names)
                                         {
                                             for (int i = 0; i < 16; ++i)
                                             {
                                                 const juce::String nameA = names[a * 16 + i];
                                                 names.set (a * 16 + i, names[b * 16 + i]);
                                                 names.set (b * 16 + i, nameA);
                                             }
                                         });
            progressSetCurrent (100);
        }
        if (pads)
            reloadPads (session, bankPads (a) | bankPads (b));
    }
    close();
    notify (NOTIFY_LOOK_CHANGED);
    notify (NOTIFY_WAVE_RELOAD);
    notify (NOTIFY_RESULT, result);
}
} // namespace

namespace
{
// The jobs that the user asks for in a session: each runs in the session it was asked in, and
// reaches no device but that session's (SessionLink). The rest keep the program's own state with
// the link and the record as they are now: the reload (1), the save (10), the device's records and
// events (500, 543, 544, 1017, 1023; a record is applied only to its own session's content), the
// end of a reload's answers (1034, only in its own session), the link's commands and the abort.
bool runsInItsSession (uint16_t code)
{
    switch (code)
    {
        case SMPLTASK_CMD_RESYNC:
        case SMPLTASK_CMD_SAVE_PARAMS:
        case SMPLTASK_CMD_PAD_RECORD:
        case SMPLTASK_CMD_PROJECT_RECORD:
        case SMPLTASK_CMD_PAD_RECORD_EX:
        case SMPLTASK_CMD_DEVICE_CONTENT_READ:
        case SMPLTASK_CMD_POLL_PATTERNS:
        case SMPLTASK_CMD_JOB_DONE:
        case SMPLTASK_CMD_RECONNECT:
        case SMPLTASK_CMD_CHECK_CONNECTION:
        case SMPLTASK_CMD_RECONNECT_FLAGGED:
        case SMPLTASK_CMD_LINK_OFFLINE:
        case SMPLTASK_CMD_ABORT:
        case SMPLTASK_CMD_DEV_REQUEST_58: return false;
        default: return true;
    }
}

// Runs one job in its session (the command handler's switch below).
void runJob (const SmplTaskMsg& msg, const JobSession& session)
{
    const int argument = (int) msg.argument;
    const int value = (int) msg.value;
    const auto& jobs = Jobs();

    switch (msg.code)
    {
        case SMPLTASK_CMD_RESYNC: resync(); break;
        case SMPLTASK_CMD_SAVE_PARAMS: aPrmSaveV2 (SmplPrm()); break;
        case SMPLTASK_CMD_CLEAR_PAD: clearPad (session, argument); break;
        case SMPLTASK_CMD_INIT_PROJECT: initProject (session); break;
        case SMPLTASK_CMD_TRUNCATE: truncate (session, argument); break;
        case SMPLTASK_CMD_IMPORT_ONE:
        case SMPLTASK_CMD_IMPORT_MANY: importSamples (session, msg.code, argument); break;
        case SMPLTASK_CMD_EXPORT_SAMPLES: exportSamples (session, argument, value); break;
        case SMPLTASK_CMD_PAD_MOVE:
        case SMPLTASK_CMD_PAD_COPY:
        case SMPLTASK_CMD_PAD_DELETE:
        case SMPLTASK_CMD_PAD_EXCHANGE: padOperation (session); break;
        case SMPLTASK_CMD_CHOP: chop (session, argument, value); break;
        case SMPLTASK_CMD_PROJECT_EXPORT: projectExport (session); break;
        case SMPLTASK_CMD_PROJECT_IMPORT: projectImport (session); break;
        case SMPLTASK_CMD_PATTERN_EXPORT: patternExport (session, argument, value); break;
        case SMPLTASK_CMD_PAD_RECORD:
        case SMPLTASK_CMD_PROJECT_RECORD:
        case SMPLTASK_CMD_PAD_RECORD_EX: applyRecord (msg, session); break;
        case SMPLTASK_CMD_DEVICE_CONTENT_READ: adoptDeviceContent (session, (uint64_t) msg.argument, value); break;
        case SMPLTASK_CMD_DEVICE_READ_RESUME: PadDataResumeDeviceRead (session); break;
        case SMPLTASK_CMD_NORMALIZE: normalize (session, argument); break;
        case SMPLTASK_CMD_EMPHASIS: emphasis (session, argument); break;
        case SMPLTASK_CMD_BPM: bpm (session, argument); break;
        case SMPLTASK_CMD_IMPORT_PATTERN: importPattern (session, argument); break;
        case SMPLTASK_CMD_IMPORT_PATTERNS: importPatterns (session, argument); break;
        case SMPLTASK_CMD_POLL_PATTERNS:
            jobs.link->pollPatternStates();
            notify (NOTIFY_RESULT, 0);
            break;
        case SMPLTASK_CMD_DEV_PATTERN_MOVE:
            devicePatternCommand (session, [&] { return jobs.device->patternMove (argument, value, 0); });
            break;
        case SMPLTASK_CMD_DEV_PATTERN_COPY:
            devicePatternCommand (session, [&] { return jobs.device->patternCopy (argument, value); });
            break;
        case SMPLTASK_CMD_DEV_PATTERN_DELETE: patternDelete (session, argument, value); break;
        case SMPLTASK_CMD_PROJECT_EXPORT_DEV: projectExportToDevice (session); break;
        case SMPLTASK_CMD_PROJECT_IMPORT_DEV: projectImportToDevice (session); break;
        case SMPLTASK_CMD_JOB_DONE: jobDone(); break;
        case SMPLTASK_CMD_RECONNECT: reconnect (value, false); break;
        case SMPLTASK_CMD_CHECK_CONNECTION: jobs.link->checkConnection(); break;
        case SMPLTASK_CMD_RECONNECT_FLAGGED: reconnect (value, true); break;
        case SMPLTASK_CMD_LINK_OFFLINE: jobs.link->setOffline(); break;
        case SMPLTASK_CMD_ABORT: abortJob(); break;
        case SMPLTASK_CMD_SMF_CONVERT: smfConvert(); break;
        case SMPLTASK_CMD_DEV_PATTERN_EXCHANGE:
            devicePatternCommand (session, [&] { return jobs.device->patternMove (argument, value, 1); });
            break;
        case SMPLTASK_CMD_BANK_EXCHANGE: bankExchange (session, argument); break;
        case SMPLTASK_CMD_DEV_REQUEST_58: jobs.device->send58(); break;
        default: break; // no job
    }
}
} // namespace

void SmplTaskHandleCommand (const SmplTaskMsg& msg)
{
    if (msg.kind != smplKindCommand)
        return;
    // The session the job was asked in, with the record's content of that session as it starts (a
    // reload of the same project since it was asked does not end it).
    const JobSession session = (msg.session.taken ? msg.session : JobSession::Now()).renewed();
    if (! runsInItsSession (msg.code))
    {
        runJob (msg, session);
        return;
    }
    const SessionLink link (session);
    runJob (msg, session);
}

} // namespace mirra
