/*
 * Installs PatternExportJob as the pattern export job of a fresh PendingJobs set, through
 * SetPendingJobs.
 */
#include "program/core_wiring.h"

#include "sample/jobs/pattern_export.h"
#include "sample/jobs/pending_jobs.h"

namespace mirra
{

void InstallPatternExportJob()
{
    PendingJobs j;
    j.patternExportJob = &PatternExportJob;
    SetPendingJobs (j);
}

} // namespace mirra
