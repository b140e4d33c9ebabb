#include "program/core_wiring.h"

#include "link/files/file_tree.h"
#include "link/ipc/ipc_route.h"
#include "link/rfs/rfs_operations.h"
#include "link/rfs/rfs_transport.h"
#include "link/device/link_flags.h"
#include "model/files/pad_sample_data.h"
#include "model/files/pattern_names.h"
#include "model/files/project_file.h"
#include "model/files/readable_settings.h"
#include "sample/analysis/peak_cache.h"
#include "sample/device/device_client.h"
#include "sample/device/reply_handlers.h"
#include "sample/format/device_sample_reader.h"
#include "sample/jobs/job_routines.h"
#include "sample/jobs/pad_clear.h"
#include "sample/jobs/pad_tempo.h"
#include "sample/jobs/pattern_sample_import.h"
#include "sample/jobs/pattern_smf.h"
#include "sample/jobs/pending_jobs.h"
#include "sample/jobs/project_transfer.h"
#include "sample/jobs/sample_wav_export.h"
#include "sample/device/connection_manager.h"
#include "sample/jobs/sample_task.h"
#include "sample/jobs/sample_task_link.h"

namespace mirra
{

namespace
{
// The project import's initialising command through the command client: true when answered (a
// missing answer is reported by the client itself, with notification 216).
bool initProjectThroughClient (int code, int scope, int bank)
{
    constexpr int kNoAnswer = -115;
    return DevCmdInitProject (code, scope, bank) != kNoAnswer;
}

void enterRfsWriteLock()
{
    RfsWriteLock().lock();
}
void leaveRfsWriteLock()
{
    RfsWriteLock().unlock();
}
} // namespace

void InstallSampleTaskJobs()
{
    PendingJobs j;
    j.devJobBegin = [] (int value) { DevCmdJobBegin (value); };
    j.devJobEnd = [] { DevCmdJobEnd(); };
    j.devResync = &DevCmdResync;
    j.devTruncate = &DevCmdTruncate;
    j.devChop = &DevCmdChop;
    j.devNormalize = &DevCmdNormalize;
    j.devSend169 = &DevCmdSend169;
    j.devPatternMove = &DevCmdPatternMove;
    j.devPatternCopy = &DevCmdPatternCopy;
    j.devPatternDelete = &DevCmdPatternDelete;
    j.devPatternDeleteRange = &DevCmdPatternDeleteRange;
    j.devPatternImport = [] { return DevCmdPatternImport() == 0; };
    j.devAbortJob = [] { return DevCmdAbortJob() == 1; };
    j.devInitProject = [] (int project, int scope, int bank) { return DevCmdInitProject (project, scope, bank) >= 0; };
    j.devSendProjectNumber = &DevCmdSendProjectNumber;
    j.devSend58 = [] { return DevCmdSend58() >= 0; };
    j.deviceSelection = [] { return LinkSelectedDevice (-1); };
    j.pollPatternStates = [] { PollPatternStates(); };
    j.linkReconnect = &LinkReconnect;
    j.linkCheckConnection = &LinkCheckConnection;
    j.linkSetOffline = &LinkSetOffline;
    // The reconnect flag: the port is closed and opened again at the next reconnect.
    j.setReconnectFlag = [] { GetLinkFlags().reopenNeeded = 1; };
    j.exportProjectFolder = &ExportProjectFolder;
    j.importProjectFolder = &ImportProjectFolder;
    j.remoteImportSample = &RemoteImportSample;
    j.remoteImportSamples = &RemoteImportSamples;
    j.remoteImportPattern = &RemoteImportPattern;
    j.remoteImportPatterns = &RemoteImportPatterns;
    j.padClear = &PadClear;
    j.padInitByScope = &PadInitByScope;
    j.padSampleBpmRun = &PadSampleBpmRun;
    j.padSampleErrorToUiCode = &PadSampleErrorToUiCode;
    j.exportSamplesAsWav = &ExportSamplesAsWav;
    j.convertSmfFolder = &ConvertSmfFolder;
    SetPendingJobs (j);
    InstallPatternExportJob();
}

void WireCoreParts()
{
    InstallProjectFileSeams();
    InstallPadSampleDataSeams();
    mirra::InstallPadReaderHooks();
    // The waveform overview reads local pads through the cached pad readers.
    WaveOverviewSeams overview;
    overview.readSample = &PadReaderSample;
    overview.readRun = &PadReaderRun;
    SetWaveOverviewSeams (overview);
    InstallPatternNameSeams();
    SmplTaskInstallModelSeams();
    // The device half of the file facade and its endpoint on the link (whose requests go out
    // only while the link is up), and the local folder sizes of the project import and export.
    RfsAttachToLink();
    SetLocalFolderSizeProvider (&LocalFolderSizeKB);
    // Device mode: the command client behind the model's, the import's, the pad data's, the pad
    // operations' and the overview's device seams; the reply parser behind the receive path.
    InstallDeviceClientSeams();
    InstallReplyParser();
    SetTreeCopyWatchdogSetter (&LinkWatchdogSet);
    // The readable project settings' load sends its project and pad rows in device mode.
    ReadableSettingsDevice readable;
    readable.sendProjectParams = &DevCmdSendProjectParams;
    readable.sendPadRecord = [] (const CSmplPrm& record, int pad) { return DevCmdSendPadRecord (pad, record); };
    SetReadableSettingsDevice (readable);
    // The sample task runs the link commands (connect, link lost, command 58).
    SmplTaskSetLinkCommandRunner (&RunLinkCommand);
    // The keep-alive holds the remote file system's write lock, so it never falls between the
    // frames of a write block and their status; the project import initialises through the client.
    SetRfsWriteLockHooks ({ &enterRfsWriteLock, &leaveRfsWriteLock });
    SetProjectInitCommand (&initProjectThroughClient);
    // The sample task's jobs reach the device client, the connection manager and the job routines;
    // the export and import jobs reach their device commands.
    InstallSampleTaskJobs();
    InstallJobRoutines();
    // When the connection manager opens a port it links the remote file system's endpoint into the
    // link's clients again (linking is idempotent).
    SetRfsEndpointLinker ([] { IpcListenerAdd (GetRfsServ()); });
}

} // namespace mirra
