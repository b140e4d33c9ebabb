#pragma once

#include "sample/jobs/job_seams.h"

// The job routines behind the sample task's command handler: the project folder transfers, the
// sample and pattern import jobs (with the tempo detection), pad clear, initialise and tempo, the
// shown result codes, the WAV and pattern exports and the SMF conversion. ProgramObjects owns the
// instance; the composition root (WireCoreParts) installs it.

namespace mirra
{

class SampleJobRoutines : public JobRoutines
{
public:
    int exportProjectFolder (const JobSession& session) override;
    int importProjectFolder (const JobSession& session) override;
    int remoteImportSample (const JobSession& session, int pad) override;
    int remoteImportSamples (const JobSession& session, int firstPad) override;
    int remoteImportPattern (const JobSession& session, int index) override;
    int remoteImportPatterns (const JobSession& session, int firstIndex, bool& refused) override;
    int padClear (const JobSession& session, int pad) override;
    int padInitByScope (const JobSession& session) override;
    int padSampleBpmRun (const JobSession& session, int pad) override;
    int padSampleErrorToUiCode (int code) override;
    int exportSamplesAsWav (const JobSession& session, bool all, int first, int last) override;
    int patternExportJob (const JobSession& session, int argument, int value, int mode) override;
    int convertSmfFolder() override;
};

} // namespace mirra
