// After start-up wiring, the project model reaches the real parts behind its seams: the record saves
// PADCONF.BIN, the accessor sees the pattern list, and renames and resync requests reach the sample
// task instead of being recorded.
#include "link/files/file_facade.h"
#include "link/files/file_tree.h"
#include "link/rfs/remote_files.h"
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
    // The command handler reaches the jobs themselves.
    EXPECT_EQ (Jobs().routines, &Program().jobRoutines);
    EXPECT_EQ (Jobs().device, &Program().deviceJobCommands);
    EXPECT_EQ (Jobs().link, &Program().linkControl);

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
}
