// What a damaged pad file or an interrupted import leaves behind: the probe never trusts data the
// file does not hold, a version-1 project file cannot overflow a parameter, and the old sample of
// an import killed at any point comes back.
#include "model/files/project_file.h"
#include "support/import_fixture.h"
#include "support/pad_data_fixture.h"

#include <csignal>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>
#include <sys/wait.h>
#include <unistd.h>

using namespace mirra;

using namespace fixtures;
using testsupport::readBytes;
using testsupport::regressionInput;

namespace
{
class PadRecovery : public PadDataTest
{
protected:
    std::string backupPath (int pad) { return PadSampleBackupPath (PadPath (pad)); }
};
} // namespace

TEST_F (PadRecovery, ProbeOfAFileWithoutAWholeFrameIsNotUsable)
{
    WriteSample (3,
                 ReadBytes (regressionInput ("smp", "smp-no-frame-probes-usable.SMP").getFullPathName().toStdString()));
    EXPECT_FALSE (PadInfoProbe (3));
    EXPECT_FALSE (PadInfoIsUsable (3));

    // A header claiming 4000 bytes over 2401 real ones: the region ends on the last whole frame.
    WriteSample (4, ReadBytes (regressionInput ("smp", "smp-partial-frame.SMP").getFullPathName().toStdString()));
    ASSERT_TRUE (PadInfoProbe (4));
    EXPECT_EQ (PadSampleInfoEntry (4)->end, 512 + 2400);
    EXPECT_EQ (PadSampleInfoEntry (4)->dataEnd, 512 + 2400);
}

TEST_F (PadRecovery, AVersion1TimeStretchIsScaledWithoutOverflow)
{
    // Pad 0 of this file stores 2147483647, which ten times over leaves 32 bits.
    WriteSample (0, SampleBytes (2, 8000));
    ASSERT_TRUE (PadInfoProbe (0));
    const auto conf = regressionInput ("padconf", "padconf-version1-timestretch-overflow.bin");
    ASSERT_TRUE (conf.copyFileTo (LocalPathFile (ProjectSettingsFilePath (0))));
    SmplPrm().LoadPadConf();
    EXPECT_EQ (SmplPrm().padRecords[0][PW_TimeStretch], 15000);
}

TEST_F (PadRecovery, TheBackupComesBackOnlyWhenThePadFileIsNotWhole)
{
    const Bytes oldSample = SampleBytes (1, 4000, -1, 1);
    const Bytes newSample = SampleBytes (2, 8000, -1, 2);
    Bytes cut = newSample;
    cut.resize (512 + 6000); // the header claims 8000 bytes: an unfinished copy
    Bytes placeholder = SampleBytes (2, 0);

    struct Case
    {
        const char* what;
        const Bytes* pad;
        const Bytes* backup;
        const Bytes* padAfter;
        bool backupAfter;
    };
    const Case cases[] = {
        { "pad file missing", nullptr, &oldSample, &oldSample, false },
        { "pad file cut short", &cut, &oldSample, &oldSample, false },
        { "pad file only a header", &placeholder, &oldSample, &oldSample, false },
        { "import had finished", &newSample, &oldSample, &newSample, false },
        { "backup unusable: both kept", &cut, &placeholder, &cut, true },
        { "no backup", &cut, nullptr, &cut, false },
    };
    for (const auto& c : cases)
    {
        juce::File (PadPath (5)).deleteFile();
        juce::File (backupPath (5)).deleteFile();
        if (c.pad != nullptr)
            WriteSample (5, *c.pad);
        if (c.backup != nullptr)
            WriteBytes (backupPath (5), *c.backup);

        PadRecoverInterruptedImport (5);
        EXPECT_EQ (ReadBytes (PadPath (5)), *c.padAfter) << c.what;
        EXPECT_EQ (juce::File (backupPath (5)).exists(), c.backupAfter) << c.what;
    }
}

TEST_F (PadRecovery, AReloadRestoresTheBackupAndARefusedImportKeepsIt)
{
    const Bytes oldSample = SampleBytes (2, 8000, -1, 3);
    WriteBytes (backupPath (6), oldSample);
    Bytes cut = SampleBytes (2, 8000, -1, 4);
    cut.resize (3000);
    WriteSample (6, cut);

    PadDataReloadFromDevice();
    EXPECT_EQ (ReadBytes (PadPath (6)), oldSample);

    // The same state met by an import of a file that is refused.
    WriteBytes (backupPath (6), oldSample);
    WriteSample (6, cut);
    const auto refused = scratch.path ("refused.wav");
    WriteBytes (refused, Bytes (100, 1));
    EXPECT_LT (ImportFileToPad (juce::String (refused), 6, {}), 0);
    EXPECT_EQ (ReadBytes (PadPath (6)), oldSample);
    EXPECT_FALSE (juce::File (backupPath (6)).exists());
}

//==============================================================================
// An import in a child process killed with SIGKILL at random points.

namespace
{
constexpr const char* kChildSourceVar = "MIRRA_KILLED_IMPORT_SOURCE";
constexpr const char* kChildReadyVar = "MIRRA_KILLED_IMPORT_READY_FD";
constexpr int kKilledPad = 90;

// Runs the child: this test binary again, running only the child test below. The child's
// environment is this one's without GoogleTest's shard variables: where the tests run as shards
// (the sanitizer builds), a child that kept them would run its one test only in the first shard
// and nothing in the others, so no import of its would ever finish.
pid_t StartChild (const juce::String& sourcePath, int readyFd)
{
    const std::string source = std::string (kChildSourceVar) + "=" + sourcePath.toStdString();
    const std::string ready = std::string (kChildReadyVar) + "=" + std::to_string (readyFd);
    std::vector<std::string> variables { source, ready };
    for (char** variable = environ; *variable != nullptr; ++variable)
    {
        const std::string text (*variable);
        if (text.rfind ("GTEST_SHARD_", 0) != 0 && text.rfind ("GTEST_TOTAL_SHARDS=", 0) != 0
            && text.rfind (std::string (kChildSourceVar) + "=", 0) != 0
            && text.rfind (std::string (kChildReadyVar) + "=", 0) != 0)
            variables.push_back (text);
    }
    std::vector<char*> environment;
    for (auto& variable : variables)
        environment.push_back (variable.data());
    environment.push_back (nullptr);

    char exe[] = "/proc/self/exe";
    char filter[] = "--gtest_filter=KilledImportChild.Run";
    char* argv[] = { exe, filter, nullptr };
    const pid_t pid = fork();
    if (pid == 0)
    {
        execve (exe, argv, environment.data());
        _exit (127);
    }
    return pid;
}

// The pad file as a whole sample: the header's fields and digest, and the data. The filler bytes
// come from a generator whose state differs between processes.
Bytes Essential (const Bytes& file)
{
    if (file.size() < 512)
        return file;
    Bytes out (file.begin(), file.begin() + 48);
    out.insert (out.end(), file.begin() + 512, file.end());
    return out;
}

class KilledImport : public testsupport::ImportFixture
{
};
} // namespace

// Not a test of its own: the body of the child process, in the parent's home folder.
TEST (KilledImportChild, Run)
{
    const char* sourcePath = std::getenv (kChildSourceVar);
    const char* readyFd = std::getenv (kChildReadyVar);
    if (sourcePath == nullptr || readyFd == nullptr)
        GTEST_SKIP() << "runs only as the child of the kill test";
    GetLinkFlags().connected = 0;
    SetupLocalFolders();
    CurrentProjectNumber = 0;
    testsupport::InstallPlentyOfFreeSpace();
    InstallPadSampleDataSeams();
    const int fd = std::atoi (readyFd);
    const char ready = 1;
    if (write (fd, &ready, 1) != 1)
        _exit (1);
    close (fd);
    ImportFileToPad (sourcePath, kKilledPad, {});
    _exit (0); // no clean-up: the parent owns the folders
}

TEST_F (KilledImport, ThePadHoldsTheOldOrTheNewSampleWhole)
{
    // Three kinds with different writers: rate conversion, device sample copy, MP3 decode.
    const juce::String sourcesToImport[] = { source ("w44.wav"), home.dir().getChildFile ("copy.SMP").getFullPathName(),
                                             source ("m48.mp3") };
    ASSERT_EQ (import (source ("w44.wav"), 91), 0);
    ASSERT_TRUE (padFile (91).copyFileTo (juce::File (sourcesToImport[1])));
    std::vector<Bytes> expectedNew;
    for (const auto& s : sourcesToImport)
    {
        ASSERT_EQ (import (s, 92), 0) << s;
        expectedNew.push_back (Essential (readBytes (padFile (92))));
    }
    ASSERT_EQ (import (source ("w48.wav"), kKilledPad), 0);

    // How long one import takes in a child, from its ready signal to its end.
    auto runChild = [] (const juce::String& path, int killAfterMicros)
    {
        int fds[2];
        if (pipe (fds) != 0)
            return -1.0;
        const pid_t pid = StartChild (path, fds[1]);
        close (fds[1]);
        char ready = 0;
        const bool started = read (fds[0], &ready, 1) == 1;
        close (fds[0]);
        const auto t0 = std::chrono::steady_clock::now();
        if (started && killAfterMicros >= 0)
        {
            usleep ((useconds_t) killAfterMicros); // the kill point, not a synchronisation
            kill (pid, SIGKILL);
        }
        int status = 0;
        waitpid (pid, &status, 0);
        return std::chrono::duration<double, std::micro> (std::chrono::steady_clock::now() - t0).count();
    };
    double window = 0;
    for (const auto& s : sourcesToImport)
        window = std::max (window, runChild (s, -1));
    ASSERT_GT (window, 0.0);

    std::mt19937 random (23);
    int sawOld = 0, sawNew = 0;
    for (int kill = 0; kill < 100; ++kill)
    {
        const int kind = kill % 3;
        const Bytes before = readBytes (padFile (kKilledPad));
        runChild (sourcesToImport[kind], (int) std::uniform_real_distribution<double> (0, window * 1.2) (random));

        // What start-up does before it probes the pads.
        PadRecoverInterruptedImport (kKilledPad);
        const Bytes after = readBytes (padFile (kKilledPad));
        const bool isOld = after == before;
        const bool isNew = Essential (after) == expectedNew[(size_t) kind];
        ASSERT_TRUE (isOld || isNew) << "kill " << kill << ": " << after.size() << " bytes";
        EXPECT_FALSE (backupFile (kKilledPad).exists()) << "kill " << kill;
        sawOld += isOld && ! isNew;
        sawNew += isNew;
    }
    // The kills landed both before and after the new file was complete.
    EXPECT_GT (sawOld, 0);
    EXPECT_GT (sawNew, 0);
}
