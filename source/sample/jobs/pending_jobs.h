#pragma once

// The routines the sample task's command handler calls in parts that are built elsewhere: the device
// command client and the connection manager, the project folder transfers, the sample and pattern
// import jobs, the tempo, clear and initialise jobs, the WAV and pattern exports and the SMF
// conversion. Each entry starts as an offline default; the part that owns the routine installs it
// at start-up (before the sample task runs) with SetPendingJobs.
//
// Defaults: a device command answers false, as one that is not answered in time does (the job then
// reports -115 "Open Error."); job begin and end send nothing. The sample imports import the queued
// files through the import pipeline, without the tempo detection. Any other local job that is not
// installed shows the alert "Not available offline" and returns kJobUnavailable ("Error.").

namespace mirra
{

// The result of a job whose routine is not installed (shown as "Error.").
constexpr int kJobUnavailable = -100;
// The alert shown with it.
extern const char* const kJobUnavailableText;

struct PendingJobs
{
    // ---- device command client (commands 251, 252, 179, 152, 170, 163, 169, 173..177, 164, 146, 58)
    void (*devJobBegin) (int value) = nullptr;
    void (*devJobEnd)() = nullptr;
    bool (*devResync)() = nullptr;
    bool (*devTruncate) (int pad) = nullptr;
    bool (*devChop) (int pad, int method, int setting) = nullptr;
    bool (*devNormalize) (int pad) = nullptr;
    bool (*devSend169) (int pad) = nullptr;
    bool (*devPatternMove) (int source, int destination, int variant) = nullptr; // 0 move, 1 exchange
    bool (*devPatternCopy) (int source, int destination) = nullptr;
    bool (*devPatternDelete) (int index) = nullptr;
    bool (*devPatternDeleteRange) (int first, int last) = nullptr;
    bool (*devPatternImport)() = nullptr;
    bool (*devAbortJob)() = nullptr;
    bool (*devInitProject) (int project, int scope, int bank) = nullptr;
    bool (*devSendProjectNumber) (int project) = nullptr;
    bool (*devSend58)() = nullptr;

    // ---- connection manager and reply store
    // The device selection value of the reply store (0 none).
    int (*deviceSelection)() = nullptr;
    void (*pollPatternStates)() = nullptr;
    int (*linkReconnect) (int portSelection) = nullptr;
    void (*linkCheckConnection)() = nullptr;
    void (*linkSetOffline)() = nullptr;
    void (*setReconnectFlag)() = nullptr;

    // ---- project folder transfers
    int (*exportProjectFolder)() = nullptr;
    int (*importProjectFolder)() = nullptr;

    // ---- sample and pattern import jobs
    int (*remoteImportSample) (int pad) = nullptr;
    int (*remoteImportSamples) (int firstPad) = nullptr;
    int (*remoteImportPattern) (int index) = nullptr;
    int (*remoteImportPatterns) (int firstIndex, bool& refused) = nullptr;

    // ---- pad clear, initialise, tempo and the shown result codes
    int (*padClear) (int pad) = nullptr;
    int (*padInitByScope) (int project) = nullptr;
    int (*padSampleBpmRun) (int pad) = nullptr;
    int (*padSampleErrorToUiCode) (int code) = nullptr;

    // ---- exports and conversion
    int (*exportSamplesAsWav) (bool all, int first, int last) = nullptr;
    // The pattern export (command 104: argument and value as posted, the export form): its result.
    int (*patternExportJob) (int argument, int value, int mode) = nullptr;
    int (*convertSmfFolder)() = nullptr;

    // ---- the desktop: screen saver on or off during a project import onto the device
    void (*setScreenSaverEnabled) (bool enabled) = nullptr;
};

// The installed entries (the defaults until installed).
const PendingJobs& Jobs();
// Installs the non-null entries; null entries keep what is installed.
void SetPendingJobs (const PendingJobs& jobs);
// Back to the defaults.
void ResetPendingJobs();
const PendingJobs& DefaultPendingJobs();

// Internal result code of a sample routine -> the code shown to the user: 0 -> 0, -127 -> -128,
// -125, -123, -122 unchanged, -121 -> -127, -120 -> -118, -119 and -118 -> -119, -113 -> -95,
// -110 -> -94, any other -> -126.
int PadSampleErrorTable (int code);

// Owned by ProgramObjects.
struct PendingJobsState
{
    PendingJobs jobs = DefaultPendingJobs();
};
PendingJobsState& PendingJobsObjects();

} // namespace mirra
