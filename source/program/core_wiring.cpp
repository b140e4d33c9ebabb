#include "program/core_wiring.h"

#include "link/files/file_tree.h"
#include "link/rfs/rfs_operations.h"
#include "link/device/link_flags.h"
#include "model/files/pad_sample_data.h"
#include "model/files/pattern_names.h"
#include "model/files/project_file.h"
#include "sample/analysis/peak_cache.h"
#include "sample/device/device_client.h"
#include "sample/device/reply_handlers.h"
#include "sample/format/device_sample_reader.h"
#include "sample/jobs/project_transfer.h"
#include "sample/device/connection_manager.h"
#include "sample/jobs/sample_task.h"
#include "sample/jobs/sample_task_link.h"

namespace mirra
{

void WireCoreParts()
{
    InstallProjectFileSeams();
    InstallPadSampleDataSeams();
    mirra::InstallPadReaderHooks();
    // The waveform overview reads local pads through the cached pad readers.
    WaveOverviewSeams overview;
    overview.readSample = &PadReaderSample;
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
    // The sample task runs the link commands (connect, link lost, command 58).
    SmplTaskSetLinkCommandRunner (&RunLinkCommand);
}

} // namespace mirra
