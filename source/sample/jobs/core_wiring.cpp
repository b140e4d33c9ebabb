/*
 * Installs, in one call, the seams and hooks that join the project files, pad sample data, pattern
 * names, device sample reader and sample task.
 */
#include "sample/jobs/core_wiring.h"

#include "model/files/pad_sample_data.h"
#include "model/files/pattern_names.h"
#include "model/files/project_file.h"
#include "sample/format/device_sample_reader.h"
#include "sample/jobs/sample_task.h"

namespace mirra
{

void WireCoreParts()
{
    InstallProjectFileSeams();
    InstallPadSampleDataSeams();
    mirra::InstallPadReaderHooks();
    InstallPatternNameSeams();
    SmplTaskInstallModelSeams();
}

} // namespace mirra
