#include "program/core_wiring.h"
#include "program/program_objects.h"

#include "link/files/file_tree.h"
#include "link/rfs/rfs_operations.h"
#include "model/files/pad_sample_data.h"
#include "model/files/pattern_names.h"
#include "model/files/project_file.h"
#include "sample/analysis/peak_cache.h"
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
    // The model's reset closes the cached pad readers.
    InstallModelSeam (&Program().padReadersClient);
    // The waveform overview reads local pads through the cached pad readers.
    InstallOverviewReader (&Program().overviewReader);
    InstallPatternNameSeams();
    SmplTaskInstallModelSeams();
    // The device half of the file facade and its endpoint on the link (whose requests go out
    // only while the link is up); the folder operations' link watchdog and the local folder sizes
    // of the project import and export.
    RfsAttachToLink();
    InstallFileTreeClient (&Program().folderTree);
    // Device mode: the command client behind the model's device seam (parameter changes, the pad
    // data's refreshes, project names, the readable settings' load); the reply parser behind the
    // receive path.
    InstallModelSeam (&Program().deviceCommandClient);
    InstallReplyParser();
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
