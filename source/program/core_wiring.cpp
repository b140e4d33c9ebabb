#include "program/core_wiring.h"
#include "program/program_objects.h"

#include "link/files/file_tree.h"
#include "link/rfs/rfs_operations.h"
#include "link/device/link_flags.h"
#include "model/files/pad_sample_data.h"
#include "model/files/pattern_names.h"
#include "model/files/project_file.h"
#include "model/files/readable_settings.h"
#include "sample/analysis/peak_cache.h"
#include "sample/device/device_client.h"
#include "sample/device/reply_handlers.h"
#include "sample/pads/device_sample_reader.h"
#include "sample/device/connection_manager.h"
#include "sample/jobs/project_transfer.h"
#include "sample/jobs/sample_task.h"

namespace mirra
{

void WireCoreParts()
{
    InstallProjectFileSeams();
    InstallPadSampleDataSeams();
    mirra::InstallPadReaderHooks();
    // The waveform overview reads local pads through the cached pad readers.
    InstallOverviewReader (&Program().overviewReader);
    InstallPatternNameSeams();
    SmplTaskInstallModelSeams();
    // The device half of the file facade and its endpoint on the link (whose requests go out
    // only while the link is up), and the local folder sizes of the project import and export.
    RfsAttachToLink();
    SetLocalFolderSizeProvider (&LocalFolderSizeKB);
    // Device mode: the command client behind the pad data's hooks and the model's device seam; the
    // reply parser behind the receive path.
    InstallDeviceClientSeams();
    InstallModelSeam (&Program().deviceCommandClient);
    InstallReplyParser();
    SetTreeCopyWatchdogSetter (&LinkWatchdogSet);
    // The readable project settings' load sends its project and pad rows in device mode.
    ReadableSettingsDevice readable;
    readable.sendProjectParams = &DevCmdSendProjectParams;
    readable.sendPadRecord = [] (const CSmplPrm& record, int pad) { return DevCmdSendPadRecord (pad, record); };
    SetReadableSettingsDevice (readable);
    // The sample task's jobs: their device commands through the command client; the link control
    // through the connection manager (the sample task runs the link commands: connect, link lost,
    // command 58; the keep-alive holds the remote file system's write lock, so it never falls
    // between the frames of a write block and their status; a port that opens links the remote
    // file system's endpoint into the link's clients again); the job routines of the command
    // handler.
    InstallJobSeam (&Program().deviceJobCommands);
    InstallJobSeam (&Program().linkControl);
    InstallJobSeam (&Program().jobRoutines);
}

} // namespace mirra
