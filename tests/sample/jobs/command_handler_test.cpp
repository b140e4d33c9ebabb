// The sample task's command handler: each command is posted as an AppEvent and run by the task's
// drain, on a small local project (project 0 in a scratch home), with the notifications, the
// suppression flag, the progress record and the routines it reached checked.

#include "sample/jobs/command_handler.h"

#include "model/app/notification_bus.h"
#include "model/app/progress_state.h"
#include "model/app/server_app.h"
#include "model/app/texts.h"
#include "model/files/file_lists.h"
#include "model/files/pad_sample_data.h"
#include "model/files/project_file.h"
#include "model/record/pad_tables.h"
#include "program/program_objects.h"
#include "sample/jobs/chop.h"
#include "sample/jobs/pad_operations.h"
#include "sample/jobs/job_seams.h"
#include "support/pad_edit_fixture.h"
#include "support/tool_fixtures.h"

#include <string>
#include <vector>

using namespace mirra;
using namespace fixtures;

namespace
{
using Notes = std::vector<std::pair<int, int>>;

// What the installed stand-ins saw, in order.
std::vector<std::string>& calls()
{
    // A function-local static, so the log lives across tests; SetUp clears it and takeCalls
    // empties it after each look.
    static std::vector<std::string> log;
    return log;
}

void note (const std::string& text)
{
    calls().push_back (text);
}

// Answers of the stand-ins, set per test.
struct Answers
{
    // The answers the StandIn classes give: device for every device job command, local for
    // reconnect and the job routines, refused for the pattern import's out flag, selection for
    // deviceSelection; importIdleDuringJob and captionDuringJob are written by the routines so a
    // test can read what they saw while running.
    bool device = true;
    int local = 0;
    bool refused = false;
    bool importIdleDuringJob = true;
    juce::String captionDuringJob;
    int selection = 0;
};
// One global shared by every StandIn class; SetUp assigns a fresh Answers, so values set in one
// test never reach the next.
Answers answers;

// Stand-ins for the device's job commands, the link control, the job routines and the screen
// saver: each notes its call and gives the answer chosen by the test.
std::string numbers (std::initializer_list<int> values)
{
    // Puts a space before each value, so "chop" + numbers ({ 37, 1, 7 }) reads "chop 37 1 7", the
    // form the expected call lists use.
    std::string text;
    for (const int v : values)
        text += " " + std::to_string (v);
    return text;
}

bool deviceCall (const std::string& text)
{
    note (text);
    return answers.device;
}

int localCall (const std::string& text)
{
    note (text);
    return answers.local;
}

// jobBegin and jobEnd only note their call; every other command notes its name and numbers and
// returns answers.device, so one flag makes every device command fail. send169 notes itself as
// "emphasis".
class StandInDevice : public OfflineDeviceJobCommands
{
public:
    void jobBegin (int v) override { note ("jobBegin " + std::to_string (v)); }
    void jobEnd() override { note ("jobEnd"); }
    bool resync() override { return deviceCall ("resync"); }
    bool truncate (int pad) override { return deviceCall ("truncate" + numbers ({ pad })); }
    bool chop (int pad, int method, int setting) override
    {
        return deviceCall ("chop" + numbers ({ pad, method, setting }));
    }
    bool normalize (int pad) override { return deviceCall ("normalize" + numbers ({ pad })); }
    bool send169 (int pad) override { return deviceCall ("emphasis" + numbers ({ pad })); }
    // The third number tells a move (0) from an exchange (1) in the expected calls.
    bool patternMove (int a, int b, int v) override { return deviceCall ("patternMove" + numbers ({ a, b, v })); }
    bool patternCopy (int a, int b) override { return deviceCall ("patternCopy" + numbers ({ a, b })); }
    bool patternDelete (int a) override { return deviceCall ("patternDelete" + numbers ({ a })); }
    bool patternDeleteRange (int a, int b) override { return deviceCall ("patternDeleteRange" + numbers ({ a, b })); }
    bool patternImport() override { return deviceCall ("patternImport"); }
    bool abortJob() override { return deviceCall ("abort"); }
    bool initProject (int p, int scope, int bank) override
    {
        return deviceCall ("init" + numbers ({ p, scope, bank }));
    }
    bool sendProjectNumber (int p) override { return deviceCall ("projectNumber" + numbers ({ p })); }
    bool send58() override { return deviceCall ("send58"); }
};

// deviceSelection answers without noting, so it never shows in the call log; reconnect returns
// answers.local.
class StandInLink : public OfflineLinkControl
{
public:
    int deviceSelection() override { return answers.selection; }
    void pollPatternStates() override { note ("poll"); }
    int reconnect (int s) override { return localCall ("reconnect" + numbers ({ s })); }
    void checkConnection() override { note ("check"); }
    void setOffline() override { note ("offline"); }
    void setReconnectFlag() override { note ("reconnectFlag"); }
};

class StandInRoutines : public OfflineJobRoutines
{
public:
    int exportProjectFolder (const JobSession&) override { return localCall ("exportProject"); }
    int importProjectFolder (const JobSession&) override
    {
        // The flag is read at the moment of the call, so the note shows whether the handler had
        // turned suppression on around the import.
        return localCall ("importProject suppressed=" + std::to_string ((int) NotifySuppressFlag.load()));
    }
    int remoteImportSample (const JobSession&, int pad) override
    {
        // Recorded while the job runs so the test can see ImportIdle was false then; the other
        // sample import and the single pattern import do the same.
        answers.importIdleDuringJob = ImportIdle();
        return localCall ("importSample" + numbers ({ pad }));
    }
    int remoteImportSamples (const JobSession&, int pad) override
    {
        answers.importIdleDuringJob = ImportIdle();
        return localCall ("importSamples" + numbers ({ pad }));
    }
    int remoteImportPattern (const JobSession&, int i) override
    {
        answers.importIdleDuringJob = ImportIdle();
        return localCall ("importPattern" + numbers ({ i }));
    }
    int remoteImportPatterns (const JobSession&, int i, bool& refused) override
    {
        // Writes answers.refused into the caller's flag before returning answers.local, so a test
        // can give a failure and a refusal together.
        refused = answers.refused;
        return localCall ("importPatterns" + numbers ({ i }));
    }
    // Returns 0 whatever answers.local says, so the clear always succeeds here.
    int padClear (const JobSession&, int pad) override
    {
        note ("clear" + numbers ({ pad }));
        return 0;
    }
    // Notes the session's project number, which the local initialise test expects to be 0.
    int padInitByScope (const JobSession& s) override { return localCall ("initByScope" + numbers ({ s.project })); }
    int padSampleBpmRun (const JobSession&, int pad) override
    {
        // Reads the progress caption while the tempo job runs; the test expects "Detecting BPM".
        progressGetCaption (answers.captionDuringJob);
        return localCall ("bpm" + numbers ({ pad }));
    }
    int exportSamplesAsWav (const JobSession&, bool all, int a, int b) override
    {
        return localCall ("exportWav" + numbers ({ (int) all, a, b }));
    }
    int patternExportJob (const JobSession&, int a, int b, int mode) override
    {
        return localCall ("patternExport" + numbers ({ a, b, mode }));
    }
    int convertSmfFolder() override { return localCall ("smf"); }
};

class StandInScreenSaver : public ScreenSaverSwitch
{
public:
    void setScreenSaverEnabled (bool on) override { note (on ? "saverOn" : "saverOff"); }
};

// All four, installed together; the fixture's fresh program puts the offline parts back.
struct StandIns
{
    // The fixture declares standIns before program, so by the language's reverse order of
    // destruction these objects still exist while the program is torn down.
    StandInDevice device;
    StandInLink link;
    StandInRoutines routines;
    StandInScreenSaver screenSaver;

    void install()
    {
        InstallJobSeam (&device);
        InstallJobSeam (&link);
        InstallJobSeam (&routines);
        InstallJobSeam (&screenSaver);
    }
};

// The abort button pressed while a job ran, seen as its result is mapped.
class AbortOnResult : public OfflineJobRoutines
{
public:
    // Sets abortFlag while the result is being mapped, as if the abort button were pressed
    // mid-job, then maps the code through PadSampleErrorTable as usual.
    int padSampleErrorToUiCode (int code) override
    {
        GetProgressState().abortFlag = 1;
        return PadSampleErrorTable (code);
    }
};

// Each test gets a scratch project from PadEditTest, a fresh ScopedProgram and a
// RecordingListener; commands go in through run and the results come back through notes, jobNotes,
// firstResult, alerts and takeCalls.
class CommandHandlerTest : public PadEditTest
{
protected:
    // Base SetUp runs first; then the call log and answers are reset, the project record reset and
    // the listener added, and the final flush drains what setting up raised so each test starts
    // with an empty listener.
    void SetUp() override
    {
        PadEditTest::SetUp();
        calls().clear();
        answers = {};
        SmplPrm().ResetProject();
        AddListener (&listener);
        flush();
    }

    // The flush runs while the listener is still registered, so pending notifications are drained
    // before ClearListeners; the link's connected flag and NotifySuppressFlag are globals, reset
    // here for the next test.
    void TearDown() override
    {
        flush();
        ClearListeners();
        GetLinkFlags().connected = 0;
        NotifySuppressFlag = 0;
        PadEditTest::TearDown();
    }

    // Posts the command as the interface does and lets the task's drain run it.
    void run (uint16_t code, int64_t argument = 0, int64_t value = 0)
    {
        // A failed post stops the test; otherwise the drain has run the command by the time run
        // returns.
        ASSERT_TRUE (SmplTaskPost (AppEvent (code, argument, value)));
        SmplTaskDrain();
    }

    // Posts a marker with id -4242 and pumps until it arrives, giving up after 10000;
    // notifications posted before the marker are taken as delivered once it shows, and the marker
    // is then removed so no later reader sees it.
    void flush()
    {
        PostToListener (&listener, -4242, 0);
        testsupport::pumpUntil (
            [this]
            {
                for (auto& r : listener.received)
                    if (r.id == -4242)
                        return true;
                return false;
            },
            10000);
        auto& r = listener.received;
        r.erase (std::remove_if (r.begin(), r.end(), [] (const auto& m) { return m.id == -4242; }), r.end());
    }

    // Returns the (id, intValue) pairs received since the last look and clears them, so each call
    // sees only what happened since the previous one.
    Notes notes()
    {
        flush();
        Notes out;
        for (auto& r : listener.received)
            if (r.id != -4242)
                out.emplace_back (r.id, r.intValue);
        listener.received.clear();
        return out;
    }

    // The notifications of the job itself: without the record's parameter changes (3), its unsaved
    // flag (212) and the progress caption (49).
    Notes jobNotes()
    {
        Notes out;
        for (auto& n : notes())
            if (n.first != NOTIFY_PARAM_CHANGED && n.first != NOTIFY_UNSAVED_CHANGED
                && n.first != NOTIFY_PROGRESS_CAPTION)
                out.push_back (n);
        return out;
    }

    // The value of the first result notification since the last look (1 when there was none).
    int firstResult()
    {
        // Scans and clears everything received; since the fallback is 1, a test asking for 0 can
        // tell a result of 0 from no result.
        for (auto& n : notes())
            if (n.first == NOTIFY_RESULT)
                return n.second;
        return 1;
    }

    // Reads without flushing or clearing, so callers flush first and call it before notes(), which
    // would clear the alerts away.
    std::vector<juce::String> alerts()
    {
        std::vector<juce::String> out;
        for (auto& r : listener.received)
            if (r.id == NOTIFY_ALERT_TEXT)
                out.push_back (r.text);
        return out;
    }

    // remoteMode is set to 1 in both cases; only connected changes, so deviceMode (false) still
    // leaves remoteMode at 1.
    static void deviceMode (bool on)
    {
        GetLinkFlags().connected = on ? 1 : 0;
        GetLinkFlags().remoteMode = 1;
    }

    // An open progress record, as a job's request leaves it.
    static void openProgress()
    {
        // total 100 and current 40: progressClosed checks total back at 0, and a job that never
        // touched the progress record leaves current at 40.
        progressSetTotal (100);
        progressSetCurrent (40);
    }

    static bool progressClosed() { return GetProgressState().total.load() == 0; }

    static std::vector<std::string> takeCalls()
    {
        auto out = calls();
        calls().clear();
        return out;
    }

    // Interleaved frames with each channel shifted by c radians, e.g. Sine (2, 3000, 9000) gives
    // 6000 values peaking near 9000.
    static std::vector<int16_t> Sine (int channels, int frames, int amplitude)
    {
        std::vector<int16_t> s;
        for (int f = 0; f < frames; ++f)
            for (int c = 0; c < channels; ++c)
                s.push_back ((int16_t) std::lround (std::sin (f * 0.03 + c) * amplitude));
        return s;
    }

    StandIns standIns;
    ScopedProgram program;
    testsupport::RecordingListener listener;
};

// The usual ending of a local edit job: look changed, wave reloaded, result 0.
const Notes kWaveReloadAndSuccess = { { NOTIFY_LOOK_CHANGED, 0 }, { NOTIFY_WAVE_RELOAD, 0 }, { NOTIFY_RESULT, 0 } };

// Each code is posted with argument 3 and value 4 while the StandIn classes are installed, and
// after each one the notifications, the call log and the open progress record are all checked; the
// record's unsaved flag must still be 0 at the end.
TEST_F (CommandHandlerTest, CodesWithoutAJobChangeNothing)
{
    standIns.install();
    openProgress();
    for (const int code : { 0,   3,   5,   9,   14,  25,   29,   35,   99,   102,  103,  105,  200,
                            499, 501, 542, 545, 999, 1001, 1002, 1005, 1014, 1036, 5000, 65535 })
    {
        run ((uint16_t) code, 3, 4);
        EXPECT_TRUE (notes().empty()) << code;
        EXPECT_TRUE (takeCalls().empty()) << code;
        EXPECT_EQ (GetProgressState().current.load(), 40) << code;
    }
    EXPECT_EQ (SmplPrm().unsaved, 0);
}

// Without the routines of the parts that are not installed, a job fails visibly: the alert and a
// failure result, never "Success!".
TEST_F (CommandHandlerTest, AJobWithoutItsRoutineReportsAFailure)
{
    // The StandIn classes are not installed here, so each command reaches the offline routines:
    // every result notification must be negative, at least one must arrive, and exactly one alert
    // must show per command.
    const struct
    {
        uint16_t code;
        int argument;
    } cases[] = { { SMPLTASK_CMD_INIT_PROJECT, 0 },
                  { SMPLTASK_CMD_EXPORT_SAMPLES, 0 },
                  { SMPLTASK_CMD_PROJECT_EXPORT, 0 },
                  { SMPLTASK_CMD_IMPORT_PATTERN, 2 },
                  { SMPLTASK_CMD_BPM, 3 },
                  { SMPLTASK_CMD_CLEAR_PAD, 4 } };
    for (const auto& c : cases)
    {
        run (c.code, c.argument);
        const auto got = notes();
        int results = 0;
        for (auto& n : got)
            if (n.first == NOTIFY_RESULT)
            {
                ++results;
                EXPECT_LT (n.second, 0) << c.code;
            }
        EXPECT_GE (results, 1) << c.code;
        int alertsSeen = 0;
        for (auto& n : got)
            alertsSeen += n.first == NOTIFY_ALERT_TEXT ? 1 : 0;
        EXPECT_EQ (alertsSeen, 1) << c.code;
    }
    EXPECT_EQ (ResultText (kJobUnavailable), "Error.");
}

// Until the import jobs are installed, the queued files are imported as they are.
TEST_F (CommandHandlerTest, ImportOfQueuedFilesWithoutTheImportJobs)
{
    // sox writes 0.2 s of a 440 Hz sine at 48000 Hz, mono and 16-bit, which is 0.2 × 48000 = 9600
    // frames, the size each imported pad is checked for below.
    const auto wav = scratch.dir().getChildFile ("TONE.wav");
    ASSERT_EQ (testsupport::runTool ("sox -n -r 48000 -b 16 -c 1 " + testsupport::shellQuote (wav.getFullPathName())
                                     + " synth 0.2 sine 440 vol 0.5"),
               0);
    // With the list empty the single import has nothing to take and reports -126.
    ImportFileList.Clear();
    run (SMPLTASK_CMD_IMPORT_ONE, 33);
    EXPECT_EQ (firstResult(), -126); // nothing queued

    GivePad (34, 1, Ramp (1, 2000));
    // Two entries of the same file; pad 34 already holds 2000 frames and must keep them through
    // the import of many.
    AddFileListEntry (ImportFileList, wav.getFullPathName(), 0);
    AddFileListEntry (ImportFileList, wav.getFullPathName(), 0);
    run (SMPLTASK_CMD_IMPORT_ONE, 33);
    EXPECT_EQ (firstResult(), 0);
    EXPECT_EQ (SamplesOfFile (PadPath (33)).size(), 9600u);

    run (SMPLTASK_CMD_IMPORT_MANY, 33); // 33 and 34 hold samples: 35 and 36 take the files
    EXPECT_EQ (firstResult(), 0);
    EXPECT_EQ (SamplesOfFile (PadPath (34)).size(), 2000u);
    EXPECT_EQ (SamplesOfFile (PadPath (35)).size(), 9600u);
    EXPECT_EQ (SamplesOfFile (PadPath (36)).size(), 9600u);
    EXPECT_TRUE (ImportIdle());

    // The result of this first run from 158 is not checked; 158 is then given a sample again, and
    // the second run must report -111 among its results and end with a wave-show notification.
    run (SMPLTASK_CMD_IMPORT_MANY, 158); // 158 and 159, then no free pad
    GivePad (158, 1, Ramp (1, 2000));
    run (SMPLTASK_CMD_IMPORT_MANY, 158);
    const auto got = notes();
    EXPECT_EQ (got.back().first, NOTIFY_WAVE_SHOW);
    bool noEmptyPad = false;
    for (auto& n : got)
        noEmptyPad = noEmptyPad || (n.first == NOTIFY_RESULT && n.second == -111);
    EXPECT_TRUE (noEmptyPad);
    // The list is a global, cleared so its entries do not reach later tests.
    ImportFileList.Clear();
}

TEST_F (CommandHandlerTest, SaveWritesTheProjectFile)
{
    // The settings file must not exist before the save, so the size checked after it comes from
    // this save alone.
    const auto path = LocalPath (ProjectSettingsFilePath (0));
    ASSERT_FALSE (juce::File (path).exists());
    run (SMPLTASK_CMD_SAVE_PARAMS);
    EXPECT_EQ (juce::File (path).getSize(), 52000);
}

TEST_F (CommandHandlerTest, TruncateKeepsTheRegionAndReportsAFailure)
{
    GivePad (20, 1, Ramp (1, 6000));
    // Param 103 is read back as start and 104 as end; raising the start past the data start at 512
    // gives the truncation something to cut.
    SmplPrm().SetParam (103, 512 + 2000, 20);
    const auto start = SmplPrm().GetParam (103, 20), end = SmplPrm().GetParam (104, 20);
    ASSERT_GT (start, 512);
    notes();
    openProgress();
    run (SMPLTASK_CMD_TRUNCATE, 20);
    auto got = notes();
    ASSERT_GE (got.size(), 2u);
    EXPECT_EQ (Notes (got.end() - 2, got.end()), (Notes { { NOTIFY_LOOK_CHANGED, 0 }, { NOTIFY_WAVE_RELOAD, 0 } }));
    EXPECT_TRUE (progressClosed());
    EXPECT_EQ ((int64_t) SamplesOfFile (PadPath (20)).size(), (int64_t) (end - start)); // frames of a mono pad

    // An empty pad cannot be truncated: the user hears why instead of nothing.
    run (SMPLTASK_CMD_TRUNCATE, 30);
    EXPECT_EQ (notes(), (Notes { { NOTIFY_LOOK_CHANGED, 0 }, { NOTIFY_WAVE_RELOAD, 0 }, { NOTIFY_RESULT, -119 } }));
}

TEST_F (CommandHandlerTest, NormaliseShowsItsResultOrClosesTheDialogWhenAborted)
{
    GivePad (21, 2, Sine (2, 3000, 9000));
    openProgress();
    GetProgressState().abortFlag = 1; // left from an earlier job: cleared at the start
    run (SMPLTASK_CMD_NORMALIZE, 21);
    EXPECT_EQ (notes(), kWaveReloadAndSuccess);
    EXPECT_TRUE (progressClosed());
    int peak = 0;
    for (int16_t v : SamplesOfFile (PadPath (21)))
        peak = std::max (peak, std::abs ((int) v));
    EXPECT_GT (peak, 32000);

    // A pad without a sample: a failure with its own text.
    run (SMPLTASK_CMD_NORMALIZE, 40);
    EXPECT_EQ (notes().back(), (std::pair<int, int> { NOTIFY_RESULT, -119 }));

    // The abort button pressed while the job ran (seen as the result is mapped): 213, no result.
    static AbortOnResult abortOnResult; // outlives the test's program
    // From here the result mapping sets abortFlag, so the job ends with close-dialog in place of
    // its result notification.
    InstallJobSeam (&abortOnResult);
    run (SMPLTASK_CMD_NORMALIZE, 21);
    EXPECT_EQ (notes(), (Notes { { NOTIFY_LOOK_CHANGED, 0 }, { NOTIFY_WAVE_RELOAD, 0 }, { NOTIFY_CLOSE_DIALOG, 0 } }));
}

TEST_F (CommandHandlerTest, EmphasisFailuresAreNeverShownAsSuccess)
{
    GivePad (22, 1, Sine (1, 4000, 8000));
    PrmPadSmpl().SetValue (162, 0, -1); // pre-emphasis
    PrmPadSmpl().SetValue (163, 1, -1); // in place
    ASSERT_EQ (PrmPadSmpl().GetValue (162, -1), 0);
    ASSERT_EQ (PrmPadSmpl().GetValue (163, -1), 1);
    const auto before = SamplesOfFile (PadPath (22));
    notes();
    run (SMPLTASK_CMD_EMPHASIS, 22);
    EXPECT_EQ (notes(), kWaveReloadAndSuccess);
    EXPECT_NE (SamplesOfFile (PadPath (22)), before);

    // A pad without a sample: the routine's -1 reads "Media Error.", not "Media Full Error.".
    run (SMPLTASK_CMD_EMPHASIS, 45);
    EXPECT_EQ (notes().back(), (std::pair<int, int> { NOTIFY_RESULT, -126 }));
    EXPECT_EQ (ResultText (-126), "Media Error.");

    // Into a new pad while every bank is protected: there is no pad to write to.
    PrmPadSmpl().SetValue (163, 0, -1);
    // Params 23 to 32 are set for banks 0 to 9 (param 24 is bank B's protection below); with every
    // bank set and 163 at 0, no pad is free for the output.
    for (int bank = 0; bank < 10; ++bank)
        SmplPrm().SetParam (23 + bank, 1, 0);
    run (SMPLTASK_CMD_EMPHASIS, 22);
    EXPECT_EQ (notes().back(), (std::pair<int, int> { NOTIFY_RESULT, kResultNoEmptyPad }));
}

TEST_F (CommandHandlerTest, DeviceFailuresOfTheEditJobsReportOpenError)
{
    // Every device command answers false; the chop settings give method 1 and level 7, which
    // follow the pad in the expected chop call.
    standIns.install();
    deviceMode (true);
    answers.device = false;
    ServerAppObject().ChopAssignSettings.method = 1;
    ServerAppObject().ChopAssignSettings.level = 7;
    // Each row gives command, argument, value and the exact device calls expected. The chop's
    // argument 2 and value 5 make pad 2 × 16 + 5 = 37, and the truncate is the only one not
    // wrapped in jobBegin 0 and jobEnd.
    const struct
    {
        uint16_t code;
        int64_t argument, value;
        std::vector<std::string> calls;
    } cases[] = {
        { SMPLTASK_CMD_TRUNCATE, 17, 0, { "truncate 17" } },
        { SMPLTASK_CMD_CHOP, 2, 5, { "jobBegin 0", "chop 37 1 7", "jobEnd" } },
        { SMPLTASK_CMD_NORMALIZE, 9, 0, { "jobBegin 0", "normalize 9", "jobEnd" } },
        { SMPLTASK_CMD_EMPHASIS, 8, 0, { "jobBegin 0", "emphasis 8", "jobEnd" } },
    };
    for (const auto& c : cases)
    {
        run (c.code, c.argument, c.value);
        EXPECT_EQ (takeCalls(), c.calls) << c.code;
        // A device failure gives a single kResultDeviceFailed result and no repaint.
        EXPECT_EQ (notes(), (Notes { { NOTIFY_RESULT, kResultDeviceFailed } })) << c.code;
    }
    answers.device = true;
    // With the device answering true, the same commands raise no notification at all in device
    // mode.
    for (const auto& c : cases)
    {
        run (c.code, c.argument, c.value);
        takeCalls();
        EXPECT_TRUE (notes().empty()) << c.code;
    }
}

TEST_F (CommandHandlerTest, ChopUsesThePostedPadAndResolvesTheTemporaryPad)
{
    GivePad (18, 1, Ramp (1, 40000));
    GivePad (20, 2, Ramp (2, 40000));
    SmplPrm().currentBank = 0;
    SmplPrm().currentPad = 0; // the selection moved on after posting
    ServerAppObject().ChopAssignSettings.method = 0;
    ServerAppObject().ChopAssignSettings.divisions = 2; // four slices
    openProgress();
    notes();

    run (SMPLTASK_CMD_CHOP, 1, 2); // bank B, pad 3 = pad 18
    EXPECT_EQ (jobNotes(), (Notes { { NOTIFY_LOOK_CHANGED, 0 }, { NOTIFY_WAVE_RELOAD, 0 } }));
    EXPECT_TRUE (progressClosed());
    // Four slices give points 0, 10000, 20000 and 30000, then -1 ends the table.
    const auto& t18 = SmplPrm().padTables[18];
    EXPECT_EQ (std::vector<int> ({ t18[0], t18[1], t18[2], t18[3], t18[4] }),
               std::vector<int> ({ 0, 10000, 20000, 30000, -1 }));
    for (int n = 0; n < 16; ++n)
        EXPECT_EQ (SmplPrm().padTables[0][n], 0) << "the current pad is untouched";

    // Pad position 16 is the temporary pad, standing for pad 20: never bank x 16 + 16 (pad 32). In
    // mode 2 pad 20 reads as empty elsewhere while it is taken over, but the chop of the temporary
    // pad reads the sample behind it in both modes.
    ServerAppObject().ChopAssignSettings.divisions = 0; // two slices
    for (int mode : { 1, 2 })
    {
        // Pad 20's table is wiped to -1 before each mode, so the points found prove this run wrote
        // them.
        for (int n = 0; n < 16; ++n)
            SmplPrm().padTables[20][n] = -1;
        TemporaryPad().realPad = 20;
        TemporaryPad().mode = mode;
        // Argument 1 and value 16: position 16 must resolve to pad 20 through TemporaryPad; two
        // slices give points 0 and 20000 there, and pad 32's table keeps its 0.
        run (SMPLTASK_CMD_CHOP, 1, 16);
        notes();
        EXPECT_EQ (SmplPrm().padTables[20][0], 0) << "mode " << mode;
        EXPECT_EQ (SmplPrm().padTables[20][1], 20000) << "mode " << mode;
        EXPECT_EQ (SmplPrm().padTables[20][2], -1) << "mode " << mode;
        EXPECT_EQ (SmplPrm().padTables[32][1], 0) << "mode " << mode;
    }

    // With the temporary pad reset there is nothing to chop.
    TemporaryPadReset();
    run (SMPLTASK_CMD_CHOP, 1, 16);
    EXPECT_EQ (notes(), (Notes { { NOTIFY_RESULT, kResultFailed } }));
}

TEST_F (CommandHandlerTest, ChopPointsTooCloseOrTooLateAreRefused)
{
    GivePad (5, 1, Ramp (1, 9000)); // 16 slices of 562 frames: closer than 1000 frames
    ServerAppObject().ChopAssignSettings.method = 0;
    ServerAppObject().ChopAssignSettings.divisions = 14;
    run (SMPLTASK_CMD_CHOP, 0, 5);
    const auto& t = SmplPrm().padTables[5];
    std::vector<int> stored;
    for (int n = 0; n < 16; ++n)
        stored.push_back (t[n]);
    // 563 is refused (too close to marker 0); 1126 lands, 1689 is too close to it, and so on.
    EXPECT_EQ (stored[0], 0);
    for (int n = 1; n < 16; ++n)
    {
        if (stored[(size_t) n] == -1)
            continue;
        EXPECT_GT (stored[(size_t) n], 1000);
        EXPECT_LE (stored[(size_t) n], 9000 - 1000);
        // Walks back over refused -1 slots to the last kept marker, so each kept point is compared
        // with the one kept before it, e.g. 1126 against 0 when 563 was refused.
        int prev = -1;
        for (int m = n - 1; m >= 0 && prev == -1; --m)
            prev = stored[(size_t) m];
        EXPECT_GT (stored[(size_t) n], prev + 1000) << n;
    }
}

TEST_F (CommandHandlerTest, PadOperationsReportByTheirResult)
{
    // The request posts the move to the sample task.
    GivePad (3, 1, Ramp (1, 2000));
    // PadOpRequest only queues the move (one message); the drain runs it, and pad 3's file then
    // sits at pad 7.
    ASSERT_EQ (PadOpRequest (0, 3, 0, 7, PadOpPadMove), kPadOpRequested);
    ASSERT_EQ (SmplTaskQueued (SmplTaskCommandRing()), 1);
    SmplTaskDrain();
    auto got = notes();
    ASSERT_GE (got.size(), 3u);
    EXPECT_EQ (Notes (got.end() - 3, got.end()), kWaveReloadAndSuccess);
    EXPECT_TRUE (juce::File (PadPath (7)).exists());
    EXPECT_FALSE (juce::File (PadPath (3)).exists());

    GivePad (4, 1, Ramp (1, 2000));
    const auto seven = ReadBytes (PadPath (7));
    // The exchange reads source, destination and mode from the shared pad-operation state, not
    // from the posted argument; pad 4 must afterwards hold pad 7's former bytes.
    GetPadOpState().source = 4;
    GetPadOpState().destination = 7;
    GetPadOpState().mode = PadOpPadExchange;
    run (SMPLTASK_CMD_PAD_EXCHANGE);
    got = notes();
    ASSERT_GE (got.size(), 3u);
    EXPECT_EQ (Notes (got.end() - 3, got.end()), kWaveReloadAndSuccess);
    EXPECT_EQ (ReadBytes (PadPath (4)), seven);

    // The device refuses: a failure, not the success text the value 1 would show.
    deviceMode (true);
    // In device mode the same move must report kResultDeviceFailed and nothing else.
    GetPadOpState().mode = PadOpPadMove;
    run (SMPLTASK_CMD_PAD_MOVE);
    EXPECT_EQ (notes(), (Notes { { NOTIFY_RESULT, kResultDeviceFailed } }));
}

TEST_F (CommandHandlerTest, BankExchangeSwapsPadsPatternsTempoVolumeAndProtection)
{
    // Pad 2 of bank A and pad 9 of bank B hold samples, bank B is protected through param 24, and
    // params 33/34 and 53/54 hold distinct values so any swap between the two banks shows.
    GivePad (2, 1, Ramp (1, 2000));      // bank A
    GivePad (16 + 9, 2, Ramp (2, 3000)); // bank B
    auto& r = SmplPrm();
    r.SetParam (33, 10000, 0);
    r.SetParam (34, 14000, 0);
    r.SetParam (53, 3, 0);
    r.SetParam (54, 7, 0);
    r.SetParam (24, 1, 0); // bank B protected
    PrmPadSmpl().SetValue (160, 0, -1);
    PrmPadSmpl().SetValue (164, 1, -1);
    ASSERT_EQ (PrmPadSmpl().GetValue (164, -1), 1);
    openProgress();

    run (SMPLTASK_CMD_BANK_EXCHANGE, 1); // pads only
    auto got = notes();
    ASSERT_GE (got.size(), 3u);
    EXPECT_EQ (Notes (got.end() - 3, got.end()), kWaveReloadAndSuccess);
    EXPECT_TRUE (progressClosed());
    EXPECT_TRUE (juce::File (PadPath (16 + 2)).exists());
    EXPECT_TRUE (juce::File (PadPath (9)).exists());
    EXPECT_EQ (r.GetParam (33, 0), 14000);
    EXPECT_EQ (r.GetParam (34, 0), 10000);
    EXPECT_EQ (r.GetParam (53, 0), 7);
    EXPECT_EQ (r.GetParam (54, 0), 3);
    EXPECT_EQ (r.GetParam (23, 0), 1); // the protection moved with the pads
    EXPECT_EQ (r.GetParam (24, 0), 0);

    // Patterns only: the pads and their protection stay where they are.
    run (SMPLTASK_CMD_BANK_EXCHANGE, 2);
    // After the patterns-only exchange the pad files and protection stay as they were, while param
    // 33 is back at 10000.
    notes();
    EXPECT_TRUE (juce::File (PadPath (9)).exists());
    EXPECT_EQ (r.GetParam (23, 0), 1);
    EXPECT_EQ (r.GetParam (24, 0), 0);
    EXPECT_EQ (r.GetParam (33, 0), 10000);

    // In device mode: the alert, nothing exchanged, the window still closed and the same ending.
    deviceMode (true);
    // In device mode the connected-mode alert must be the only alert; the first notification is
    // skipped and the rest must still be the usual ending, with pad 9's file left in place.
    run (SMPLTASK_CMD_BANK_EXCHANGE, 0);
    flush();
    EXPECT_EQ (alerts(), std::vector<juce::String> ({ kConnectedModeAlert }));
    got = notes();
    EXPECT_EQ (Notes (got.begin() + 1, got.end()), kWaveReloadAndSuccess);
    deviceMode (false);
    EXPECT_TRUE (juce::File (PadPath (9)).exists());
}

TEST_F (CommandHandlerTest, DeviceRecordsAreAppliedAndFreed)
{
    InstallPadSampleDataSeams(); // a record is applied to a pad whose sample probes
    GivePad (12, 1, Ramp (1, 3000));
    GivePad (13, 1, Ramp (1, 3000));
    notes();
    // The count of live records before posting; each drain must bring it back, so every record the
    // task takes is released whether it is applied or dropped.
    const int before = SmplTaskLiveRecords();
    uint8_t padRecord[kPadRecordBytes] {};
    const uint32_t start = 512, end = 512 + 6000;
    // The layout as the test builds it: bytes 4 to 7 start, 8 to 11 end, and byte 12 the level
    // that reads back as param 105.
    std::memcpy (padRecord + 4, &start, 4); // little-endian words: start, end
    std::memcpy (padRecord + 8, &end, 4);
    padRecord[3 * 4] = 99; // level
    uint8_t name[kSampleNameBytes];
    // The name is padded with spaces to kSampleNameBytes; only its first four characters are
    // compared.
    std::memset (name, ' ', sizeof (name));
    std::memcpy (name, "KICK", 4);
    ASSERT_TRUE (SmplTaskPostPadRecord (12, padRecord, name));
    SmplTaskDrain();
    EXPECT_EQ (SmplPrm().GetParam (105, 12), 99);
    EXPECT_EQ (juce::String (SmplPrm().sampleNames[12], 4), "KICK");
    auto got = notes();
    ASSERT_GE (got.size(), 2u);
    EXPECT_EQ (Notes (got.end() - 2, got.end()), (Notes { { NOTIFY_PARAM_CHANGED, 100 }, { NOTIFY_WAVE_REBUILD, 0 } }));

    uint8_t table[smplPadTableBytes] {};
    padRecord[3 * 4] = 55;
    // The extended post also carries a pad table, and a project record is queued alongside; one
    // drain handles both.
    ASSERT_TRUE (SmplTaskPostPadRecordEx (13, padRecord, name, table));
    uint8_t block[smplProjectBlockBytes] {};
    ASSERT_TRUE (SmplTaskPostProjectRecord (0, block));
    SmplTaskDrain();
    EXPECT_EQ (SmplPrm().GetParam (105, 13), 55);
    EXPECT_EQ (SmplTaskLiveRecords(), before);

    // A record the device sent that the task reaches once the device is left: freed, not applied.
    deviceMode (true);
    padRecord[3 * 4] = 33;
    // Posted in device mode and drained after leaving it: level 33 must not reach param 105, which
    // stays 55.
    ASSERT_TRUE (SmplTaskPostPadRecordEx (13, padRecord, name, table));
    deviceMode (false);
    SmplTaskDrain();
    EXPECT_EQ (SmplPrm().GetParam (105, 13), 55);
    EXPECT_EQ (SmplTaskLiveRecords(), before);
    notes();
}

// The project model's device client of a device that answers every refresh of a reload.
class AnsweringDevice : public OfflineDeviceCommandClient
{
public:
    bool refreshProject (int) override { return true; }
    bool refreshPad (int) override { return true; }
    bool adoptAfterAnswers (int, uint64_t) override { return true; }
};

TEST_F (CommandHandlerTest, SuppressionAcrossResyncAndJobDone)
{
    standIns.install();
    static AnsweringDevice answering; // stateless; the fixture's fresh program forgets it
    InstallModelSeam (&answering);
    // Locally the resynchronisation ends itself.
    run (SMPLTASK_CMD_RESYNC);
    auto got = notes();
    ASSERT_GE (got.size(), 5u);
    EXPECT_EQ (Notes (got.end() - 5, got.end()),
               (Notes { { NOTIFY_CLOSE_POPUP, 0 },
                        { NOTIFY_RESULT, 0 },
                        { NOTIFY_PARAM_CHANGED, 100 },
                        { NOTIFY_WAVE_SHOW, 0 },
                        { NOTIFY_NAMES_CHANGED, 0 } }));
    // The local resync polls pattern states before calling the device's resync, and suppression is
    // off again afterwards.
    EXPECT_EQ (takeCalls(), (std::vector<std::string> { "poll", "resync" }));
    EXPECT_EQ (NotifySuppressFlag.load(), 0);

    // In device mode it shows the progress window (a device is selected) and stays suppressed...
    deviceMode (true);
    answers.selection = 1;
    run (SMPLTASK_CMD_RESYNC);
    EXPECT_EQ (notes(), (Notes { { NOTIFY_SHOW_PROGRESS, 0 } }));
    EXPECT_EQ (NotifySuppressFlag.load(), 1);
    // ...until the device's refresh event posts job-done.
    run (SMPLTASK_CMD_JOB_DONE);
    EXPECT_EQ (NotifySuppressFlag.load(), 0);
    EXPECT_EQ (notes(),
               (Notes { { NOTIFY_RESULT, 0 },
                        { NOTIFY_PARAM_CHANGED, 100 },
                        { NOTIFY_WAVE_SHOW, 0 },
                        { NOTIFY_NAMES_CHANGED, 0 } }));

    // A device that answered no pad refresh: the job-done says so, once, in place of success.
    InstallModelSeam (static_cast<DeviceCommandClient*> (nullptr));
    // With no device client installed, the next job done reports kResultDeviceFailed; a second job
    // done reports 0 again, so the failure is given only once.
    run (SMPLTASK_CMD_RESYNC);
    notes();
    run (SMPLTASK_CMD_JOB_DONE);
    EXPECT_EQ (notes(),
               (Notes { { NOTIFY_RESULT, kResultDeviceFailed },
                        { NOTIFY_PARAM_CHANGED, 100 },
                        { NOTIFY_WAVE_SHOW, 0 },
                        { NOTIFY_NAMES_CHANGED, 0 } }));
    run (SMPLTASK_CMD_JOB_DONE);
    EXPECT_EQ (firstResult(), 0);
}

TEST_F (CommandHandlerTest, ProjectImportOntoTheDevice)
{
    standIns.install();
    deviceMode (true);
    answers.local = 0;
    run (SMPLTASK_CMD_PROJECT_IMPORT_DEV);
    // Success: the result pop-up is dropped; only 223 passes; the device ends the suppression.
    EXPECT_EQ (notes(), (Notes { { NOTIFY_WAVE_HOLD, 0 }, { NOTIFY_PROJECT_IMPORT_DONE, 0 } }));
    EXPECT_EQ (NotifySuppressFlag.load(), 1);
    // Call order: job begin, screen saver off, the import (seen with suppression on), the project
    // number from PrmPadSmpl value 132, then job end.
    const auto c = takeCalls();
    EXPECT_EQ (
        c,
        (std::vector<std::string> { "jobBegin 0", "saverOff", "importProject suppressed=1",
                                    "projectNumber " + std::to_string (PrmPadSmpl().GetValue (132, -1)), "jobEnd" }));

    NotifySuppressFlag = 0;
    // A failing import passes its -126 to both the result and the import-done notification, and
    // suppression ends without the device.
    answers.local = -126;
    run (SMPLTASK_CMD_PROJECT_IMPORT_DEV);
    EXPECT_EQ (notes(),
               (Notes { { NOTIFY_WAVE_HOLD, 0 }, { NOTIFY_RESULT, -126 }, { NOTIFY_PROJECT_IMPORT_DONE, -126 } }));
    EXPECT_EQ (NotifySuppressFlag.load(), 0);
}

TEST_F (CommandHandlerTest, LocalProjectImportSuppressesOnlyDuringTheImport)
{
    standIns.install();
    // Pad 4's param 105 set to 77 must be gone afterwards, because the project is reset before the
    // import.
    SmplPrm().SetParam (105, 77, 4);
    answers.local = -116;
    run (SMPLTASK_CMD_PROJECT_IMPORT);
    // Suppression is on only inside the import routine; afterwards the first two notifications are
    // hold and resume, and the -116 result comes later.
    EXPECT_EQ (takeCalls(), (std::vector<std::string> { "importProject suppressed=1" }));
    EXPECT_EQ (NotifySuppressFlag.load(), 0);
    const auto got = notes();
    ASSERT_GE (got.size(), 3u);
    EXPECT_EQ (Notes (got.begin(), got.begin() + 2), (Notes { { NOTIFY_WAVE_HOLD, 0 }, { NOTIFY_WAVE_RESUME, 0 } }));
    // The project's records (and its local pads) are read again before the result shows.
    EXPECT_NE (std::find (got.begin() + 2, got.end(), std::pair<int, int> { NOTIFY_RESULT, -116 }), got.end());
    EXPECT_NE (SmplPrm().GetParam (105, 4), 77); // the project was reset before the import
}

TEST_F (CommandHandlerTest, ImportJobsClearImportIdleAndSelectThePad)
{
    standIns.install();
    answers.local = 0;
    // Pad 37 is bank 2, position 5 (37 = 2 × 16 + 5), which becomes the current selection; the job
    // begins with 38, one above the pad.
    run (SMPLTASK_CMD_IMPORT_ONE, 37);
    EXPECT_FALSE (answers.importIdleDuringJob);
    EXPECT_TRUE (ImportIdle());
    EXPECT_EQ (takeCalls(), (std::vector<std::string> { "jobBegin 38", "importSample 37", "jobEnd" }));
    EXPECT_EQ (SmplPrm().currentBank, 2);
    EXPECT_EQ (SmplPrm().currentPad, 5);
    auto got = notes();
    EXPECT_EQ (got.front(), (std::pair<int, int> { NOTIFY_WAVE_HIDE, 0 }));
    EXPECT_EQ (Notes (got.end() - 3, got.end()),
               (Notes { { NOTIFY_RESULT, 0 }, { NOTIFY_LOOK_CHANGED, 0 }, { NOTIFY_WAVE_SHOW, 0 } }));

    answers.local = -128;
    run (SMPLTASK_CMD_IMPORT_MANY, 50);
    EXPECT_EQ (takeCalls(), (std::vector<std::string> { "jobBegin 51", "importSamples 50", "jobEnd" }));
    got = notes();
    // A failing import of many puts its -128 in the second notification.
    EXPECT_EQ (got[1], (std::pair<int, int> { NOTIFY_RESULT, -128 }));

    // Patterns: a refused import is reported once, with -90.
    answers.local = -1;
    answers.refused = true;
    run (SMPLTASK_CMD_IMPORT_PATTERNS, 4);
    // A refused pattern import is followed by the device's patternImport and reports
    // kResultSomeImports once.
    EXPECT_EQ (takeCalls(), (std::vector<std::string> { "importPatterns 4", "patternImport" }));
    EXPECT_EQ (notes(), (Notes { { NOTIFY_LOOK_CHANGED, 0 }, { NOTIFY_RESULT, kResultSomeImports } }));

    answers.local = -119;
    run (SMPLTASK_CMD_IMPORT_PATTERN, 4);
    EXPECT_EQ (takeCalls(), (std::vector<std::string> { "importPattern 4" }));
    // The single pattern import's -119 appears as a result on both sides of the look-changed
    // notification, and ImportIdle is true again afterwards.
    EXPECT_EQ (notes(), (Notes { { NOTIFY_RESULT, -119 }, { NOTIFY_LOOK_CHANGED, 0 }, { NOTIFY_RESULT, -119 } }));
    EXPECT_TRUE (ImportIdle());
}

TEST_F (CommandHandlerTest, SmallJobsReachTheirRoutines)
{
    standIns.install();
    ImportFileList.Clear();
    run (SMPLTASK_CMD_SMF_CONVERT);
    EXPECT_TRUE (takeCalls().empty()); // no file: the converter is not called
    EXPECT_EQ (notes(), (Notes { { NOTIFY_RESULT, kResultFailed } }));

    // Values 161 = 2 and 160 = 4 reach the device's init as its second and third numbers ("init 0
    // 2 4").
    PrmPadSmpl().SetValue (161, 2, -1);
    PrmPadSmpl().SetValue (160, 4, -1);
    // Each row gives device mode, command, argument, value, answers.local, the expected calls and
    // the job notifications. Rows to note: a tempo of 1200 gives only the repaint, no result; a
    // value of -1 on pattern delete is a single delete; an abort outside device mode does nothing.
    const struct
    {
        bool device;
        uint16_t code;
        int64_t argument, value;
        int answer;
        std::vector<std::string> calls;
        Notes notes;
    } cases[] = {
        // The clear's routine writes the parameter file (PadClear); the job notifies 2 and 1.
        { false, SMPLTASK_CMD_CLEAR_PAD, 9, 0, 0, { "clear 9" }, { { NOTIFY_LOOK_CHANGED, 0 }, { NOTIFY_RESULT, 0 } } },
        { false,
          SMPLTASK_CMD_EXPORT_SAMPLES,
          3,
          8,
          -128,
          { "jobBegin 1000", "exportWav 0 3 8", "jobEnd" },
          { { NOTIFY_RESULT, -128 }, { NOTIFY_EXPORT_LISTS_CHANGED, 0 } } },
        { false,
          SMPLTASK_CMD_PROJECT_EXPORT,
          0,
          0,
          0,
          { "exportProject" },
          { { NOTIFY_LOOK_CHANGED, 0 }, { NOTIFY_RESULT, 0 } } }, // the save repaints
        { true,
          SMPLTASK_CMD_PROJECT_EXPORT_DEV,
          0,
          0,
          -115,
          { "jobBegin 1000", "exportProject", "jobEnd" },
          { { NOTIFY_RESULT, -115 } } },
        { false,
          SMPLTASK_CMD_PATTERN_EXPORT,
          2,
          9,
          -117,
          { "patternExport 2 9 1", "jobEnd" },
          { { NOTIFY_RESULT, -117 }, { NOTIFY_EXPORT_LISTS_CHANGED, 0 } } },
        { false,
          SMPLTASK_CMD_BPM,
          6,
          0,
          -94,
          { "jobBegin 0", "bpm 6", "jobEnd" },
          { { NOTIFY_RESULT, -94 }, { NOTIFY_LOOK_CHANGED, 0 } } },
        { false, SMPLTASK_CMD_BPM, 6, 0, 1200, { "jobBegin 0", "bpm 6", "jobEnd" }, { { NOTIFY_LOOK_CHANGED, 0 } } },
        { true, SMPLTASK_CMD_INIT_PROJECT, 0, 0, 0, { "init 0 2 4" }, {} },
        { true, SMPLTASK_CMD_POLL_PATTERNS, 0, 0, 0, { "poll" }, { { NOTIFY_RESULT, 0 } } },
        { true, SMPLTASK_CMD_DEV_PATTERN_MOVE, 3, 4, 0, { "patternMove 3 4 0" }, {} },
        { true, SMPLTASK_CMD_DEV_PATTERN_EXCHANGE, 3, 4, 0, { "patternMove 3 4 1" }, {} },
        { true, SMPLTASK_CMD_DEV_PATTERN_COPY, 3, 4, 0, { "patternCopy 3 4" }, {} },
        { true, SMPLTASK_CMD_DEV_PATTERN_DELETE, 7, -1, 0, { "patternDelete 7" }, {} },
        { true, SMPLTASK_CMD_RECONNECT, 0, 0, 0, { "reconnect 0" }, { { NOTIFY_PROJECT_CHANGED, 0 } } },
        { true, SMPLTASK_CMD_RECONNECT, 0, 2, 0, { "reconnect 2" }, {} },
        { true,
          SMPLTASK_CMD_RECONNECT_FLAGGED,
          0,
          0,
          0,
          { "reconnect 0", "reconnectFlag" },
          { { NOTIFY_PROJECT_CHANGED, 0 } } },
        { true, SMPLTASK_CMD_CHECK_CONNECTION, 0, 0, 0, { "check" }, {} },
        { true, SMPLTASK_CMD_LINK_OFFLINE, 0, 0, 0, { "offline" }, {} },
        { true, SMPLTASK_CMD_ABORT, 0, 0, 0, { "abort", "jobEnd" }, {} },
        { false, SMPLTASK_CMD_ABORT, 0, 0, 0, {}, {} },
        { true, SMPLTASK_CMD_DEV_REQUEST_58, 0, 0, 0, { "send58" }, {} },
    };
    // openProgress and notes() clear what earlier rows left before each run, and jobNotes filters
    // out the parameter, unsaved and caption changes.
    for (const auto& c : cases)
    {
        deviceMode (c.device);
        answers.local = c.answer;
        openProgress();
        notes();
        run (c.code, c.argument, c.value);
        EXPECT_EQ (takeCalls(), c.calls) << c.code;
        EXPECT_EQ (jobNotes(), c.notes) << c.code;
    }
    deviceMode (false);

    // The tempo job runs under its caption; a detected tempo closes the window.
    openProgress();
    answers.local = 1200;
    run (SMPLTASK_CMD_BPM, 6);
    EXPECT_EQ (answers.captionDuringJob, "Detecting BPM");
    EXPECT_TRUE (progressClosed());

    // A range delete on the device resynchronises afterwards.
    takeCalls();
    deviceMode (true);
    // Argument 9 and value 4 make a range delete, sent as "patternDeleteRange 4 9" with the value
    // first, then followed by a poll.
    SmplTaskPost (AppEvent (SMPLTASK_CMD_DEV_PATTERN_DELETE, 9, 4));
    SmplTaskDrain();
    const auto c = takeCalls();
    ASSERT_GE (c.size(), 2u);
    EXPECT_EQ (c[0], "patternDeleteRange 4 9");
    EXPECT_EQ (c[1], "poll");
    notes();
}

TEST_F (CommandHandlerTest, LocalInitialiseReportsTheScopeResultBetweenRepaints)
{
    standIns.install();
    answers.local = -91;
    openProgress();
    // The scope routine's -91 is reported between two look-changed notifications, and the
    // project's settings file is written.
    run (SMPLTASK_CMD_INIT_PROJECT, 0);
    EXPECT_EQ (takeCalls(), (std::vector<std::string> { "initByScope 0" }));
    EXPECT_TRUE (progressClosed());
    auto got = notes();
    ASSERT_GE (got.size(), 3u);
    EXPECT_EQ (Notes (got.end() - 3, got.end()),
               (Notes { { NOTIFY_LOOK_CHANGED, 0 }, { NOTIFY_RESULT, -91 }, { NOTIFY_LOOK_CHANGED, 0 } }));
    EXPECT_TRUE (juce::File (LocalPath (ProjectSettingsFilePath (0))).exists());
}

TEST_F (CommandHandlerTest, ErrorTableMapsInternalCodes)
{
    // Some codes pass through unchanged (0, -125, -123, -122, -119), others move (-127 to -128,
    // -118 to -119), and several map onto -126 (-1, -128, -114).
    const std::pair<int, int> cases[] = { { 0, 0 },       { -127, -128 }, { -125, -125 }, { -123, -123 },
                                          { -122, -122 }, { -121, -127 }, { -120, -118 }, { -119, -119 },
                                          { -118, -119 }, { -113, -95 },  { -110, -94 },  { -1, -126 },
                                          { -128, -126 }, { -114, -126 } };
    for (const auto& c : cases)
        EXPECT_EQ (PadSampleErrorTable (c.first), c.second) << c.first;
}

} // namespace
