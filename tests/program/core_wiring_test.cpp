// After start-up wiring, the project model reaches the real parts behind its seams: the record saves
// PADCONF.BIN, the accessor sees the pattern list, and renames and resync requests reach the sample
// task instead of being recorded; the sample task's jobs reach the real job routines, the device
// command client and the connection manager's link control.
#include "link/files/file_facade.h"
#include "link/files/file_tree.h"
#include "link/device/link_flags.h"
#include "link/ipc/ipc_tasks.h"
#include "link/rfs/rfs_transport.h"
#include "link/rfs/remote_files.h"
#include "model/files/file_lists.h"
#include "model/files/folders.h"
#include "model/record/model_seams.h"
#include "model/record/pad_sample_info.h"
#include "model/record/param_accessor.h"
#include "model/files/pattern_names.h"
#include "model/record/project_record.h"
#include "program/core_wiring.h"
#include "program/program_objects.h"
#include "sample/jobs/pad_clear.h"
#include "sample/jobs/pattern_export.h"
#include "sample/jobs/pattern_sample_import.h"
#include "sample/jobs/job_seams.h"
#include "sample/jobs/sample_task.h"
#include "sample/jobs/sample_wav_export.h"
#include "support/tool_fixtures.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace mirra;

TEST (CoreWiring, TheModelReachesTheRealPartsBehindItsSeams)
{
    testsupport::ScopedHome home;
    ScopedProgram program;
    ASSERT_TRUE (SetupLocalFolders());

    // Offline defaults: nothing is saved and the sample task is not reached.
    EXPECT_FALSE (Seams().projectFiles->saveProject (SmplPrm()));
    Seams().sampleTask->requestResync();
    EXPECT_EQ (TakeRecordedSampleTaskPosts().size(), 1u);

    WireCoreParts();

    // A save needs a chosen project (before a choice nothing is written).
    CurrentProjectNumber = 0;
    EXPECT_TRUE (Seams().projectFiles->saveProject (SmplPrm()));
    FileStatRecord padconf {};
    EXPECT_EQ (FileStat (ProjectSettingsFilePath (0), padconf), 1);
    EXPECT_EQ (padconf.size, 52000u);

    EXPECT_FALSE (Seams().patternNames->isPatternIndexUsed (5));
    ASSERT_EQ (SetPatternName ("GROOVE.BIN", 5), 0);
    EXPECT_TRUE (Seams().patternNames->isPatternIndexUsed (5));

    // Pad 3 holds a usable sample (a rename of an empty pad is ignored).
    PadSampleInfo& info = PadSampleInfoTable()[3];
    info.channels = 1;
    info.dataStart = 512;
    info.dataEnd = info.fileSize = 512 + 96000;
    info.setRegion (512, 512 + 96000, 512);

    Seams().sampleTask->requestResync();
    Seams().sampleTask->postSampleRename (3, "SNARE");
    EXPECT_TRUE (TakeRecordedSampleTaskPosts().empty());

    // Only the posting is checked here: the commands are noted, not run (a link control that takes
    // every command the handler offers it, so the resynchronisation does not reload pad 3).
    struct NotingLinkControl : OfflineLinkControl
    {
        std::vector<uint16_t> codes;
        bool runLinkCommand (const SmplTaskMsg& msg) override
        {
            codes.push_back (msg.code);
            return true;
        }
    };
    NotingLinkControl noting;
    InstallJobSeam (&noting);
    SmplTaskDrain();
    EXPECT_EQ (noting.codes, std::vector<uint16_t> ({ 1 }));
    EXPECT_EQ (juce::String (SmplPrm().sampleNames[3], 5), "SNARE");
    InstallJobSeam (&Program().linkControl); // before the noting control goes

    // The sample task's jobs reach the real parts too. Their routines: a posted pad clear removes
    // the pad's file (offline it would only show "Not available offline").
    const juce::File padFile = LocalPathFile (PadSampleFilePath (7, 0, 0));
    ASSERT_TRUE (padFile.getParentDirectory().createDirectory());
    ASSERT_TRUE (padFile.replaceWithText ("a sample"));
    ASSERT_TRUE (SmplTaskPostCommand (SMPLTASK_CMD_CLEAR_PAD, 7));
    SmplTaskDrain();
    EXPECT_FALSE (padFile.exists());

    // Their device commands go to the link's send task (offline nothing is sent).
    auto& out = GetIpcOut(); // its thread is not running here: the test pops its mailbox
    out.Init();
    out.mailboxOpen = 1;
    GetLinkFlags().linkUp = 1;
    Jobs().device->jobBegin (4);
    IpcMsg sent;
    ASSERT_TRUE (out.Pop (sent));
    EXPECT_EQ (sent.channel(), 5);
    ASSERT_EQ (sent.GetLength(), 3u);
    EXPECT_EQ (std::vector<uint8_t> (sent.GetData(), sent.GetData() + 3), (std::vector<uint8_t> { 251, 4, 0 }));

    // Their link control holds the remote file system's write lock for the keep-alive, so a
    // transfer on another thread waits (offline it holds a lock of its own).
    const auto transferCouldWrite = []
    {
        bool took = false;
        std::thread transfer (
            [&took]
            {
                took = RfsWriteLock().try_lock();
                if (took)
                    RfsWriteLock().unlock();
            });
        transfer.join();
        return took;
    };
    Jobs().link->lockRfsWrites();
    EXPECT_FALSE (transferCouldWrite());
    Jobs().link->unlockRfsWrites();
    EXPECT_TRUE (transferCouldWrite());
}
