#include "sample/jobs/core_wiring.h"

#include "model/files/pad_sample_data.h"
#include "model/files/pattern_names.h"
#include "model/files/project_file.h"
#include "sample/jobs/sample_task.h"

namespace mirra
{

void WireCoreParts()
{
    InstallProjectFileSeams();
    InstallPadSampleDataSeams();
    InstallPatternNameSeams();
    SmplTaskInstallModelSeams();
}

} // namespace mirra
