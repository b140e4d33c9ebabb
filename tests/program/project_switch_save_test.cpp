// A change made just before another project is chosen is saved into its own project's file.
#include "link/files/file_facade.h"
#include "model/files/folders.h"
#include "model/files/pad_sample_data.h"
#include "model/files/project_file.h"
#include "model/record/param_accessor.h"
#include "model/record/project_record.h"
#include "program/program_objects.h"
#include "program/services_lease.h"
#include "sample/jobs/sample_task.h"
#include "support/message_pump.h"
#include "support/scoped_home.h"

#include <gtest/gtest.h>

using namespace mirra;

TEST (ProjectSwitchSave, AChangeMadeJustBeforeASwitchGoesToItsOwnProjectsFile)
{
    testsupport::ScopedHome home;
    ScopedProgram program;
    ServicesLease lease;
    auto& accessor = PrmPadSmpl();
    // Two projects with files of their own: tempo 100.0 in the first, 130.0 in the second.
    for (int project : { 1, 0 })
    {
        accessor.SetValue (PrmProject, project, -1);
        ASSERT_TRUE (testsupport::pumpUntil ([] { return SmplTaskQueued (SmplTaskCommandRing()) == 0; }, 30000));
        PadDataReloadFromDevice();
        accessor.SetValue (PrmProjectTempo, project == 0 ? 10000 : 13000, -1);
        ASSERT_TRUE (aPrmSaveV2 (SmplPrm()));
    }
    // The first project's tempo changes, and at once the second project is chosen.
    accessor.SetValue (PrmProjectTempo, 11000, -1);
    accessor.SetValue (PrmProject, 1, -1);
    testsupport::pumpMessages (1500); // the save clock's countdown runs out meanwhile
    ASSERT_TRUE (testsupport::pumpUntil ([] { return SmplTaskQueued (SmplTaskCommandRing()) == 0; }, 30000));
    PadDataReloadFromDevice();
    EXPECT_EQ (accessor.GetValue (PrmProjectTempo, -1), 13000) << "the second project keeps its own tempo";
    accessor.SetValue (PrmProject, 0, -1);
    ASSERT_TRUE (testsupport::pumpUntil ([] { return SmplTaskQueued (SmplTaskCommandRing()) == 0; }, 30000));
    PadDataReloadFromDevice();
    EXPECT_EQ (accessor.GetValue (PrmProjectTempo, -1), 11000) << "the first project has its change";
}
