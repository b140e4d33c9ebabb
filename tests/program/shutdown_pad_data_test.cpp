// The pad tables and the pad file cache belong to the sample task. The last processor's shut-down
// re-applies the project (which posts a resync to the running task) and reloads the pad data itself;
// both walks open, read and close the same cached pad files. Repeated beside the running task, the
// two must never meet: ThreadSanitizer reports any access of the tables from two threads, and a
// cached stream closed by one walk while the other reads it is a use after free.
#include "model/files/folders.h"
#include "model/files/pad_sample_data.h"
#include "model/files/project_file.h"
#include "model/record/param_accessor.h"
#include "model/record/project_record.h"
#include "program/program_objects.h"
#include "program/services_lease.h"
#include "sample/jobs/sample_task.h"
#include "support/message_pump.h"
#include "support/pad_data_fixture.h"
#include "support/scoped_home.h"

#include <gtest/gtest.h>

using namespace mirra;

TEST (ShutdownPadData, TheDestructorsReloadBesideTheRunningSampleTaskKeepsEveryPad)
{
    testsupport::ScopedHome home;
    ScopedProgram program;
    ServicesLease lease;
    ASSERT_TRUE (SmplTaskIsRunning());

    CurrentProjectNumber = 0;
    juce::File (fixtures::LocalPath (SamplesFolderPath (0))).createDirectory();
    constexpr int kPads = 8;
    for (int pad = 0; pad < kPads; ++pad)
        fixtures::WriteBytes (fixtures::PadPath (pad),
                              fixtures::SampleBytes (pad % 2 + 1, 4000 * (uint32_t) (pad + 1)));
    // The project file of these pads, so that each reload keeps them.
    PadDataReloadFromDevice();
    ASSERT_TRUE (aPrmSaveV2 (SmplPrm()));

    for (int round = 0; round < 40; ++round)
    {
        // What the last processor's destructor does after leaving the link.
        PrmPadSmpl().SetValue (PrmProject, PrmPadSmpl().GetValue (PrmProject, -1), -2);
        PadDataReloadFromDevice();
    }
    // Whatever ran last, every pad is probed from its own file.
    ASSERT_TRUE (testsupport::pumpUntil ([] { return SmplTaskQueued (SmplTaskCommandRing()) == 0; }, 30000));
    PadDataReloadFromDevice();
    for (int pad = 0; pad < kPads; ++pad)
    {
        SCOPED_TRACE (pad);
        EXPECT_TRUE (PadInfoIsUsable (pad));
        EXPECT_EQ (PrmPadSmpl().GetValue (PrmSampleChannel, pad), pad % 2 + 1);
        EXPECT_EQ (PrmPadSmpl().GetValue (PrmSampleAbsEnd, pad), 4000 * (pad + 1) / (2 * (pad % 2 + 1)));
    }
    EXPECT_FALSE (PadInfoIsUsable (kPads));
}
