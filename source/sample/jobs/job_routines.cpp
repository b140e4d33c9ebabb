#include "sample/jobs/job_routines.h"

#include "sample/jobs/pad_clear.h"
#include "sample/jobs/pad_tempo.h"
#include "sample/jobs/pattern_export.h"
#include "sample/jobs/pattern_sample_import.h"
#include "sample/jobs/pattern_smf.h"
#include "sample/jobs/project_transfer.h"
#include "sample/jobs/sample_wav_export.h"

namespace mirra
{

int SampleJobRoutines::exportProjectFolder()
{
    return ExportProjectFolder();
}

int SampleJobRoutines::importProjectFolder()
{
    return ImportProjectFolder();
}

int SampleJobRoutines::remoteImportSample (int pad)
{
    return RemoteImportSample (pad);
}

int SampleJobRoutines::remoteImportSamples (int firstPad)
{
    return RemoteImportSamples (firstPad);
}

int SampleJobRoutines::remoteImportPattern (int index)
{
    return RemoteImportPattern (index);
}

int SampleJobRoutines::remoteImportPatterns (int firstIndex, bool& refused)
{
    return RemoteImportPatterns (firstIndex, refused);
}

int SampleJobRoutines::padClear (int pad)
{
    return PadClear (pad);
}

int SampleJobRoutines::padInitByScope (int project)
{
    return PadInitByScope (project);
}

int SampleJobRoutines::padSampleBpmRun (int pad)
{
    return PadSampleBpmRun (pad);
}

int SampleJobRoutines::padSampleErrorToUiCode (int code)
{
    return PadSampleErrorToUiCode (code);
}

int SampleJobRoutines::exportSamplesAsWav (bool all, int first, int last)
{
    return ExportSamplesAsWav (all, first, last);
}

int SampleJobRoutines::patternExportJob (int argument, int value, int mode)
{
    return PatternExportJob (argument, value, mode);
}

int SampleJobRoutines::convertSmfFolder()
{
    return ConvertSmfFolder();
}

} // namespace mirra
