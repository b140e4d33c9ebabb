// A local import cut off (a crash, a kill) is mended by the next read of its project: into an
// empty pad nothing of the import is left, into an occupied one the old sample is back, and the
// pad's file and its record agree. The imports run in a child process of this binary, which ends
// itself at the chosen point, as a kill would; the parent then reads the project as the program's
// start does (PadDataReloadFromDevice). Files in the samples folder that no import of this program
// marked are left as they are.
#include "model/files/project_file.h"
#include "support/import_fixture.h"
#include "support/self_child.h"

#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <future>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace mirra;
using namespace mirra::testsupport;

namespace local_cut_import_test
{
constexpr const char* kSourceVar = "MIRRA_LOCAL_CUT_SOURCE";
constexpr const char* kPadVar = "MIRRA_LOCAL_CUT_PAD";
constexpr const char* kStageVar = "MIRRA_LOCAL_CUT_STAGE";
constexpr int kOtherPad = 3; // a pad with a sample beside the one imported into
using Bytes = std::vector<uint8_t>;

// Where the child ends the import.
enum Stage
{
    beforeHeader, // the conversion under way: the new file's header room still zero
    wholeUnnamed, // the new file complete, its record not yet changed nor the project file saved
    noCut,        // the import finishes
};

// The child's exit status: the import cut where asked, or it ended without reaching that point.
constexpr int kCutHere = 42;
constexpr int kImportEnded = 43;
constexpr int kNeverWhole = 44;

std::string padPath (int pad)
{
    return LocalPathFile (PadSampleFilePath (pad, 0, 0)).getFullPathName().toStdString();
}

// Whether the file's first 512 bytes are there and not all zero: the import wrote the header, its
// last write. Read with the C++ library, no lock of the program taken.
bool headerWritten (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
    std::array<char, 512> head {};
    if (! in.read (head.data(), (std::streamsize) head.size()))
        return false;
    for (char c : head)
        if (c != 0)
            return true;
    return false;
}

// The cancel query of the child's import: it ends the process where the stage says. For a whole
// new file it first has the record held on a thread of its own, so the import, once its file is
// complete, waits for the record (to take the new sample) and never reaches the project file's
// save; that thread ends the process once the file's header is written.
ImportCancel CutAt (Stage stage, int pad)
{
    return [stage, pad]
    {
        if (stage == beforeHeader)
            _exit (kCutHere);
        static std::atomic<bool> started { false };
        if (stage != wholeUnnamed || started.exchange (true))
            return false;
        static std::promise<void> held;
        std::thread (
            [pad]
            {
                const ScopedRecordLock locked (SmplPrm());
                held.set_value();
                const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (30);
                while (std::chrono::steady_clock::now() < end)
                {
                    if (headerWritten (padPath (pad)))
                        _exit (kCutHere);
                    std::this_thread::sleep_for (std::chrono::milliseconds (1));
                }
                _exit (kNeverWhole);
            })
            .detach();
        held.get_future().wait();
        return false;
    };
}

// A 32-bit big-endian word of the project file on disk: the data end pad `pad`'s record gives its
// sample (word 0 of the record at 160 + 172 × pad). -1 when there is no whole project file.
int64_t projectFileDataEnd (int pad)
{
    const auto file = LocalPathFile (ProjectSettingsFilePath (0));
    if (! file.existsAsFile())
        return -1;
    const auto bytes = readBytes (file);
    if (bytes.size() != 52000u)
        return -1;
    const uint8_t* w = bytes.data() + 160 + (size_t) pad * 172;
    return (int64_t) (((uint32_t) w[0] << 24) | ((uint32_t) w[1] << 16) | ((uint32_t) w[2] << 8) | w[3]);
}

class LocalCutImport : public ImportFixture
{
protected:
    // Runs the import of `source` into `pad` in a child process, cut at `stage`; its exit status.
    int importInChild (const juce::String& source, int pad, Stage stage)
    {
        const auto log = home.dir().getChildFile ("child.log");
        const pid_t child = StartSelfChild ("LocalCutImportChild.Run",
                                            { juce::String (kSourceVar) + "=" + source,
                                              juce::String (kPadVar) + "=" + juce::String (pad),
                                              juce::String (kStageVar) + "=" + juce::String ((int) stage) },
                                            log);
        if (child < 0)
            return -1;
        int status = 0;
        if (waitpid (child, &status, 0) != child)
            return -1;
        const int code = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
        if (code != kCutHere && code != kImportEnded)
            ADD_FAILURE() << "the child ended with status " << status << ": " << log.loadFileAsString();
        return code;
    }

    // The pad's file, its record and the project file agree on the pad's sample: `bytes`, or
    // none (nullptr). Checked after the read, and again after a save of the record.
    void expectPadHolds (int pad, const Bytes* bytes)
    {
        const int32_t dataEnd = bytes == nullptr ? 0 : (int32_t) bytes->size();
        if (bytes == nullptr)
        {
            EXPECT_FALSE (padFile (pad).exists()) << "the import's file is left";
        }
        else
        {
            EXPECT_EQ (readBytes (padFile (pad)), *bytes);
        }
        EXPECT_FALSE (backupFile (pad).exists()) << "the backup or mark is left";
        EXPECT_EQ (PadInfoIsUsable (pad), bytes != nullptr);
        EXPECT_EQ (PadSampleInfoCopy (pad).dataEnd, dataEnd);
        {
            const ScopedRecordLock locked (SmplPrm());
            EXPECT_EQ (SmplPrm().padRecords[pad][PW_DataEnd], dataEnd);
        }
        const int64_t onDisk = projectFileDataEnd (pad);
        if (onDisk >= 0)
        {
            EXPECT_EQ (onDisk, dataEnd) << "the project file";
        }
        ASSERT_TRUE (aPrmSaveV2 (SmplPrm()));
        EXPECT_EQ (projectFileDataEnd (pad), dataEnd) << "the project file saved after the read";
    }
};
} // namespace local_cut_import_test

using namespace local_cut_import_test;

// Not a test of its own: the body of the child process, in the parent's home folder. It reads the
// project as the program's start does, then imports.
TEST (LocalCutImportChild, Run)
{
    const char* source = std::getenv (kSourceVar);
    const char* pad = std::getenv (kPadVar);
    const char* stage = std::getenv (kStageVar);
    if (source == nullptr || pad == nullptr || stage == nullptr)
        GTEST_SKIP() << "runs only as the child of the cut import tests";
    // The child ends with its parent, and never outlives a minute (a hang shows as a signal).
    prctl (PR_SET_PDEATHSIG, SIGKILL);
    alarm (60);
    GetLinkFlags().connected = 0;
    SetupLocalFolders();
    CurrentProjectNumber = 0;
    InstallPlentyOfFreeSpace();
    InstallPadSampleDataSeams();
    PadDataReloadFromDevice();
    ImportFileToPad (source, std::atoi (pad), CutAt ((Stage) std::atoi (stage), std::atoi (pad)));
    _exit (kImportEnded);
}

// Each case: the pad empty or holding a sample, the project saved before or never, the import cut
// at the step given. Before, an import into an empty pad left no mark: cut before its header, its
// unfinished file stayed in the samples folder for good; cut once its file was whole, that file
// played though the project file does not name it.
TEST_F (LocalCutImport, TheNextReadLeavesNothingOfItOrTheOldSample)
{
    struct Case
    {
        const char* what;
        bool occupied;     // the pad holds a sample before the import
        bool projectSaved; // the project file exists (another pad's import saved it)
        Stage stage;
        const char* source;
    };
    const Case cases[] = {
        { "empty pad, cut during the conversion", false, true, beforeHeader, "w44.wav" },
        { "empty pad, cut during an MP3 conversion", false, true, beforeHeader, "m48.mp3" },
        { "empty pad, cut with the new file whole", false, true, wholeUnnamed, "w44.wav" },
        { "empty pad of a project never saved, cut during the conversion", false, false, beforeHeader, "w44.wav" },
        { "empty pad of a project never saved, cut with the new file whole", false, false, wholeUnnamed, "w44.wav" },
        { "occupied pad, cut during the conversion", true, true, beforeHeader, "w44.wav" },
        { "occupied pad, cut with the new file whole", true, true, wholeUnnamed, "w44.wav" },
    };
    int pad = 40;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ++pad;
        LocalPathFile (ProjectSettingsFilePath (0)).deleteFile();
        PadDataReloadFromDevice();
        Bytes other;
        if (c.projectSaved)
        {
            ASSERT_EQ (import (source ("w48.wav"), kOtherPad), 0);
            other = readBytes (padFile (kOtherPad));
        }
        Bytes old;
        if (c.occupied)
        {
            ASSERT_EQ (import (source ("w48.wav"), pad), 0);
            old = readBytes (padFile (pad));
        }
        const int64_t recordedBefore = projectFileDataEnd (pad);

        ASSERT_EQ (importInChild (source (c.source), pad, c.stage), kCutHere);
        // The state the cut left: the new file unfinished or whole, the old one as its backup, the
        // project file as it was.
        if (c.occupied)
        {
            ASSERT_TRUE (backupFile (pad).existsAsFile());
            EXPECT_EQ (readBytes (backupFile (pad)), old);
        }
        const StoredFile cut = InspectStoredFile (padPath (pad));
        if (c.stage == beforeHeader)
        {
            EXPECT_NE (cut.kind, StoredFileKind::Written);
        }
        else
        {
            EXPECT_EQ (cut.state, SampleFileState::Whole);
        }
        EXPECT_EQ (projectFileDataEnd (pad), recordedBefore);

        PadDataReloadFromDevice();
        expectPadHolds (pad, c.occupied ? &old : nullptr);
        if (c.projectSaved)
            expectPadHolds (kOtherPad, &other);
    }
}

// A cut after the project file named the new sample, before the mark went: the new sample stays
// and the mark goes. Files in the samples folder without a backup or a mark beside them are no
// import's of this program to mend: the read leaves them byte for byte.
TEST_F (LocalCutImport, TheReadTouchesOnlyWhatAnImportMarked)
{
    ASSERT_EQ (import (source ("w48.wav"), kOtherPad), 0);
    const int pad = 60;
    ASSERT_EQ (importInChild (source ("w44.wav"), pad, noCut), kImportEnded);
    const Bytes imported = readBytes (padFile (pad));
    ASSERT_EQ (projectFileDataEnd (pad), (int64_t) imported.size());
    ASSERT_TRUE (backupFile (pad).create()); // the empty mark the import leaves until it finished

    Bytes unfinished (512, 0); // what a cut conversion leaves, but with no mark beside it
    for (int i = 0; i < 6000; ++i)
        unfinished.push_back ((uint8_t) (i * 7 + 1));
    const Bytes unnamed = readBytes (padFile (kOtherPad)); // a whole sample the project does not name
    const int unmarkedUnfinished = 61, unmarkedWhole = 62;
    ASSERT_TRUE (padFile (unmarkedUnfinished).replaceWithData (unfinished.data(), unfinished.size()));
    ASSERT_TRUE (padFile (unmarkedWhole).replaceWithData (unnamed.data(), unnamed.size()));

    PadDataReloadFromDevice();
    expectPadHolds (pad, &imported);
    EXPECT_EQ (readBytes (padFile (unmarkedUnfinished)), unfinished);
    EXPECT_EQ (readBytes (padFile (unmarkedWhole)), unnamed);
    EXPECT_FALSE (backupFile (unmarkedUnfinished).exists());
    EXPECT_FALSE (backupFile (unmarkedWhole).exists());
}
