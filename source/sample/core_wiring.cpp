/*
 * Installs the project file, pad data, pattern name and sample task seams, in that order.
 */
#include "sample/core_wiring.h"

#include "model/pad_sample_data.h"
#include "model/pattern_names.h"
#include "model/project_file.h"
#include "sample/sample_task.h"

void WireCoreParts()
{
    InstallProjectFileSeams();
    InstallPadSampleDataSeams();
    InstallPatternNameSeams();
    SmplTaskInstallModelSeams();
}
