// The export listings read the way the export list's table paints them (count, then each row's
// name) while a thread rewrites them the way the sample task's export jobs do (clear, append and
// sort, rescan the folder). Under ThreadSanitizer this shows every access goes through the lock; in
// every build, that a row read during a rewrite is either a whole name or empty, never a torn one.
#include "model/files/file_lists.h"
#include "model/files/folders.h"
#include "support/scoped_home.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace mirra;

TEST (ExportListingRace, RowsReadWhileAnExportJobRewritesTheLists)
{
    testsupport::ScopedHome home;
    ASSERT_TRUE (SetupLocalFolders());
    const auto folder = LocalPathFile (ExportSamplesFolder());
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE (folder.getChildFile ("Proj1_1-0" + juce::String (i) + " TONE.WAV").create().wasOk());

    std::atomic<bool> done { false };
    std::thread job (
        [&]
        {
            for (int round = 0; round < 300; ++round)
            {
                ExportListClearLast (0);
                for (int k = 0; k < 16; ++k)
                    ExportListAddName (
                        folder.getChildFile ("Proj1_2-" + juce::String (k) + " LOOP.WAV").getFullPathName());
                ReloadExportLists (round % 2); // the listing shown follows the folder choice
                ListExportWavFiles();
            }
            done = true;
        });

    int rowsRead = 0;
    do
    {
        const int count = ExportListCount();
        for (int row = 0; row < count; ++row)
        {
            const auto name = ExportListGetName (row);
            ++rowsRead;
            EXPECT_TRUE (name.isEmpty() || name.endsWith (".WAV")) << name;
        }
        if (rowsRead % 7 == 0)
            SetExportListDescending();
        else
            SetExportListAscending();
    } while (! done);
    job.join();
    ReloadExportLists (0);
    ExportListClearLast (0);
    SetExportListAscending();
}
