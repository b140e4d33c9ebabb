/*
 * Implements the installed JobRoutines by handing each call, with its session and arguments
 * unchanged, to the free routine of the same name from the included job headers: project folder
 * transfers, sample and pattern imports, pad clear, initialise and tempo, the WAV and pattern
 * exports and the SMF conversion. The class holds no state of its own, so each method's result is
 * exactly the routine's result.
 */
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

int SampleJobRoutines::exportProjectFolder (const JobSession& session)
{
    return ExportProjectFolder (session);
}

int SampleJobRoutines::importProjectFolder (const JobSession& session)
{
    return ImportProjectFolder (session);
}

int SampleJobRoutines::remoteImportSample (const JobSession& session, int pad)
{
    return RemoteImportSample (session, pad);
}

int SampleJobRoutines::remoteImportSamples (const JobSession& session, int firstPad)
{
    return RemoteImportSamples (session, firstPad);
}

int SampleJobRoutines::remoteImportPattern (const JobSession& session, int index)
{
    return RemoteImportPattern (session, index);
}

// refused goes through by reference, so whatever RemoteImportPatterns sets in it is what the
// caller sees.
int SampleJobRoutines::remoteImportPatterns (const JobSession& session, int firstIndex, bool& refused)
{
    return RemoteImportPatterns (session, firstIndex, refused);
}

int SampleJobRoutines::padClear (const JobSession& session, int pad)
{
    return PadClear (session, pad);
}

int SampleJobRoutines::padInitByScope (const JobSession& session)
{
    return PadInitByScope (session);
}

int SampleJobRoutines::padSampleBpmRun (const JobSession& session, int pad)
{
    return PadSampleBpmRun (session, pad);
}

// Takes no session: the mapping depends on the code alone, and PadSampleErrorTable in
// job_seams.cpp calls the same function, so both paths give one mapping.
int SampleJobRoutines::padSampleErrorToUiCode (int code)
{
    return PadSampleErrorToUiCode (code);
}

int SampleJobRoutines::exportSamplesAsWav (const JobSession& session, bool all, int first, int last)
{
    return ExportSamplesAsWav (session, all, first, last);
}

int SampleJobRoutines::patternExportJob (const JobSession& session, int argument, int value, int mode)
{
    return PatternExportJob (session, argument, value, mode);
}

// The only routine here without a session, so nothing about the project of the moment is handed
// on.
int SampleJobRoutines::convertSmfFolder()
{
    return ConvertSmfFolder();
}

} // namespace mirra
