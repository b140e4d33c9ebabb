// The project record's thread rule: an import on the sample task writes a pad's record and name
// while a reader on another thread walks the names and the pads. Under ThreadSanitizer this shows
// any write or read made outside the record lock; everywhere it checks that a reader never sees a
// pad's new sample length with the old name, or the reverse.
#include "link/files/file_facade.h"
#include "model/files/folders.h"
#include "model/files/pad_sample_data.h"
#include "model/files/project_file.h"
#include "model/record/pad_tables.h"
#include "model/record/param_accessor.h"
#include "model/record/project_record.h"
#include "program/program_objects.h"
#include "sample/jobs/import_pipeline.h"
#include "sample/jobs/job_seams.h"
#include "sample/jobs/sample_task.h"
#include "support/scoped_home.h"
#include "support/tool_fixtures.h"
#include "support/free_space.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

using namespace mirra;

namespace
{
constexpr int kPads = 6;
constexpr uint16_t kImportCode = SMPLTASK_CMD_IMPORT_ONE;

// The offline job routines (the import of the transfer list's first file into the pad the command
// names, as the sample task's import job calls it), counting the imports and their failures.
struct CountedImports : OfflineJobRoutines
{
    std::atomic<int> done { 0 };
    std::atomic<int> failures { 0 };

    int remoteImportSample (const JobSession& session, int pad) override
    {
        const int result = OfflineJobRoutines::remoteImportSample (session, pad);
        if (result != kImportOk)
            ++failures;
        ++done;
        return result;
    }
};

} // namespace

TEST (ProjectRecordThreads, ANameAndItsPadChangeTogetherForAReaderOnAnotherThread)
{
    testsupport::ScopedHome home;
    CountedImports imports; // outlives the program it is installed in
    ScopedProgram program;
    testsupport::ScratchDir scratch ("record_threads");
    const auto wav = scratch / "KICK.wav";
    ASSERT_EQ (testsupport::runTool ("sox -n -r 48000 -b 16 -c 1 " + testsupport::shellQuote (wav.getFullPathName())
                                     + " synth 0.25 sine 440 vol 0.5"),
               0);

    ASSERT_TRUE (SetupLocalFolders());
    CurrentProjectNumber = 0;
    testsupport::InstallPlentyOfFreeSpace();
    InstallPadSampleDataSeams();
    SmplPrm().ResetProject();

    char expectedName[24];
    ImportSampleName (wav.getFullPathName(), expectedName);
    ImportFileList.Clear();
    ImportFileList.Add (wav.getFullPathName(), 0); // the file every import job takes
    InstallJobSeam (&imports);
    ASSERT_EQ (SmplTaskStart(), 0);
    for (int pad = 0; pad < kPads; ++pad)
        ASSERT_TRUE (SmplTaskPostCommand (kImportCode, pad));

    // The reader: a pad holds a sample (data end set) exactly when it holds the new name.
    int torn = 0;
    int walks = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (60);
    while (imports.done.load() < kPads && std::chrono::steady_clock::now() < deadline)
    {
        const ScopedRecordLock recordLock (SmplPrm());
        for (int pad = 0; pad < kPads; ++pad)
        {
            const bool holdsSample = SmplPrm().padRecords[pad][PW_DataEnd] != 0;
            const bool named = std::memcmp (SmplPrm().sampleNames[pad], expectedName, sizeof (expectedName)) == 0;
            torn += holdsSample != named ? 1 : 0;
        }
        ++walks;
    }

    SmplTaskSetFlag (smplFlagStop);
    TaskKillAll();

    EXPECT_EQ (imports.done.load(), kPads);
    EXPECT_EQ (imports.failures.load(), 0);
    EXPECT_GT (walks, 0);
    EXPECT_EQ (torn, 0);
    for (int pad = 0; pad < kPads; ++pad)
        EXPECT_EQ (SmplPrm().SampleName (pad), NameFieldText (expectedName, 24)) << pad;

    PadDataResetAll();
}

// The interface reads the current pad's markers and the current project's name while another
// thread (a job, a rename) writes them. Every read goes through the record lock: under
// ThreadSanitizer no read is unguarded, and everywhere a reader sees each marker and the whole
// name as one write left them, never part of one and part of the next.
TEST (ProjectRecordThreads, MarkersAndTheProjectNameReadOnAnotherThreadAreWholeWrites)
{
    testsupport::ScopedHome home;
    ScopedProgram program;
    ASSERT_TRUE (SetupLocalFolders());
    CurrentProjectNumber = 0;
    testsupport::InstallPlentyOfFreeSpace();
    SmplPrm().ResetProject();

    // Two marker lists and two names, written in turn.
    const auto marker = [] (int round, int n) { return n == 0 ? 0 : n * (round % 2 == 0 ? 2000 : 3000); };
    const juce::String names[] = { juce::String::repeatedString ("A", 31), juce::String::repeatedString ("B", 31) };
    const std::string before (PrmGetProjectName (-1).data(), 31);
    std::array<int32_t, 16> markersBefore;
    for (int n = 0; n < 16; ++n)
        markersBefore[(size_t) n] = PadSlotGet (n);
    constexpr int kRounds = 200;
    std::atomic<bool> writing { true };
    std::thread writer (
        [&]
        {
            for (int round = 0; round < kRounds; ++round)
            {
                for (int n = 0; n < 16; ++n)
                    PadSlotSetAt (0, 0, n, marker (round, n));
                PrmSetProjectName (-1, names[round % 2]);
            }
            writing = false;
        });

    int badMarkers = 0, tornNames = 0, reads = 0;
    do
    {
        for (int n = 0; n < 16; ++n)
        {
            const int32_t v = PadSlotGet (n);
            badMarkers += v == markersBefore[(size_t) n] || v == marker (0, n) || v == marker (1, n) ? 0 : 1;
        }
        const auto name = PrmGetProjectName (-1);
        const std::string text (name.data(), 31);
        tornNames += text == before || text == std::string (31, 'A') || text == std::string (31, 'B') ? 0 : 1;
        ++reads;
    } while (writing.load());
    writer.join();

    EXPECT_GT (reads, 0);
    EXPECT_EQ (badMarkers, 0);
    EXPECT_EQ (tornNames, 0);
    EXPECT_EQ (PadSlotGet (15), marker (kRounds - 1, 15));
    EXPECT_EQ (std::string (PrmGetProjectName (-1).data(), 31), std::string (31, 'B'));
}
