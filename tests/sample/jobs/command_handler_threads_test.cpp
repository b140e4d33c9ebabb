// The command handler's jobs under the project record's thread rule: an import, edit jobs and the
// device's pad records run on the sample task while a reader on another thread walks the pads.
// Under ThreadSanitizer this shows any access to the record made outside its lock.

#include "sample/jobs/command_handler.h"

#include "link/files/file_facade.h"
#include "model/files/folders.h"
#include "model/files/pad_sample_data.h"
#include "model/record/param_accessor.h"
#include "model/record/project_record.h"
#include "program/program_objects.h"
#include "sample/jobs/job_seams.h"
#include "support/pad_edit_fixture.h"
#include "support/tool_fixtures.h"
#include "support/free_space.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

using namespace mirra;
using namespace fixtures;

namespace
{
juce::String importPath;
std::atomic<bool> finished { false };
std::atomic<int> importResult { 1 };

// The import routine imports the chosen file; command 58 (sent by the job that ends the run) marks
// the end.
class ImportRoutine : public OfflineJobRoutines
{
public:
    int remoteImportSample (const JobSession& session, int pad) override
    {
        const int r = ImportFileToPad (session, importPath, pad, {});
        importResult = r;
        return r;
    }
};

class EndMark : public OfflineDeviceJobCommands
{
public:
    bool send58() override
    {
        finished = true;
        return true;
    }
};

class CommandHandlerThreads : public PadEditTest
{
protected:
    void TearDown() override
    {
        SmplTaskSetFlag (smplFlagStop);
        TaskKillAll();
        PadEditTest::TearDown();
    }

    ImportRoutine routines;
    EndMark device;
    ScopedProgram program;
};
} // namespace

TEST_F (CommandHandlerThreads, ImportEditsAndDeviceRecordsWhileAReaderWalksThePads)
{
    const auto wav = scratch.dir().getChildFile ("LOOP.wav");
    ASSERT_EQ (testsupport::runTool ("sox -n -r 48000 -b 16 -c 2 " + testsupport::shellQuote (wav.getFullPathName())
                                     + " synth 0.5 sine 330 vol 0.4"),
               0);
    testsupport::InstallPlentyOfFreeSpace();
    InstallPadSampleDataSeams();
    for (int pad = 1; pad <= 5; ++pad)
        GivePad (pad, 1, Ramp (1, 20000, 11, pad));
    PrmPadSmpl().SetValue (162, 1, -1); // de-emphasis
    PrmPadSmpl().SetValue (163, 1, -1); // in place

    importPath = wav.getFullPathName();
    finished = false;
    importResult = 1;
    InstallJobSeam (&routines);
    InstallJobSeam (&device);
    ASSERT_EQ (SmplTaskStart(), 0);

    // The device's echo of pad 5: its records arrive from the link's thread.
    std::thread echo (
        []
        {
            uint8_t record[kPadRecordBytes] {};
            const uint32_t start = 512, end = 512 + 40000;
            std::memcpy (record + 4, &start, 4);
            std::memcpy (record + 8, &end, 4);
            uint8_t name[kSampleNameBytes];
            std::memset (name, ' ', sizeof (name));
            for (int i = 0; i < 40; ++i)
            {
                record[3 * 4] = (uint8_t) (60 + i); // level
                std::memcpy (name, i % 2 == 0 ? "ECHO-A" : "ECHO-B", 6);
                SmplTaskPostPadRecord (5, record, name);
                std::this_thread::yield();
            }
        });

    SmplTaskPost (AppEvent (SMPLTASK_CMD_IMPORT_ONE, 40));
    SmplTaskPost (AppEvent (SMPLTASK_CMD_NORMALIZE, 1));
    SmplTaskPost (AppEvent (SMPLTASK_CMD_EMPHASIS, 2));
    SmplTaskPost (AppEvent (SMPLTASK_CMD_TRUNCATE, 3));
    SmplTaskPost (AppEvent (SMPLTASK_CMD_CHOP, 0, 4));

    // The reader: names and pad words of every pad, under the record lock, as the interface reads them.
    int walks = 0;
    int64_t checksum = 0;
    bool echoJoined = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (120);
    while (! finished.load() && std::chrono::steady_clock::now() < deadline)
    {
        {
            const ScopedRecordLock lock (SmplPrm());
            for (int pad = 0; pad < 160; ++pad)
            {
                checksum += SmplPrm().padRecords[pad][PW_Start] + SmplPrm().padRecords[pad][PW_Level];
                checksum += (uint8_t) SmplPrm().sampleNames[pad][0];
                checksum += SmplPrm().padTables[pad][1];
            }
        }
        checksum += SmplPrm().GetParam (105, 5);
        ++walks;
        if (! echoJoined && walks > 10)
        {
            echo.join();
            echoJoined = true;
            SmplTaskPost (AppEvent (SMPLTASK_CMD_DEV_REQUEST_58)); // last: ends the walk
        }
    }
    if (! echoJoined)
        echo.join();

    EXPECT_TRUE (finished.load());
    EXPECT_GT (walks, 10);
    EXPECT_NE (checksum, 0);
    EXPECT_EQ (importResult.load(), 0);
    EXPECT_TRUE (juce::File (PadPath (40)).exists());
    EXPECT_EQ (SmplPrm().GetParam (105, 5), 60 + 39); // the last record wins
    EXPECT_EQ (juce::String (SmplPrm().sampleNames[5], 6), "ECHO-B");
    EXPECT_EQ (SmplTaskLiveRecords(), 0);
}
