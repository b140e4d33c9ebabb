// What a damaged pad file or an interrupted import leaves behind: the probe never trusts data the
// file does not hold, a version-1 project file cannot overflow a parameter, and the old sample of
// an import killed at any point comes back.
#include "model/files/project_file.h"
#include "support/import_fixture.h"
#include "support/pad_data_fixture.h"

#include <csignal>
#include <cstring>
#include <filesystem>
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

namespace
{
// A project file of 52000 bytes written here from the file's layout (header "KXPD", 160 pads,
// version 3, block length 31360; records of 172 bytes from offset 160) whose record of `pad`
// gives its sample the data end `dataEnd` (words 0 to 2: data end, start 512, end).
Bytes ProjectFileGiving (int pad, uint32_t dataEnd)
{
    Bytes file (52000, 0);
    const auto put = [&file] (size_t at, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            file[at + (size_t) i] = (uint8_t) (v >> (24 - 8 * i));
    };
    file[0] = 'K';
    file[1] = 'X';
    file[2] = 'P';
    file[3] = 'D';
    put (4, 160);
    file[8] = 3;
    put (12, 31360);
    const size_t record = 160 + (size_t) pad * 172;
    put (record, dataEnd);
    put (record + 4, dataEnd != 0 ? 512 : 0);
    put (record + 8, dataEnd);
    return file;
}

uint32_t DataEndOf (const Bytes& sampleFile)
{
    return (uint32_t) sampleFile.size();
}
} // namespace

// What an interrupted import left beside a pad's file is told apart by what the files and the
// project file hold. The import writes its new file's header last, so its unfinished file begins
// with zeros, and the old file comes back over it; a file written in full stays unless it is a
// sample that the pad's record does not describe beside a backup that it does (the import cut
// before its record was saved); in the local folders a backup beside a whole file goes. Before, the
// backup came back over every file that was not a whole sample (a header over fewer data, a file
// of any other bytes) and went beside every whole one, whatever the record said.
TEST_F (PadRecovery, TheBackupComesBackOverAnUnfinishedFileOrWhereTheRecordDescribesIt)
{
    const Bytes oldSample = SampleBytes (1, 4000, -1, 1);
    const Bytes newSample = SampleBytes (2, 8000, -1, 2);
    Bytes unfinished (512, 0); // the header's room still zero, data behind it
    for (int i = 0; i < 6000; ++i)
        unfinished.push_back ((uint8_t) (i * 7 + 1));
    const Bytes empty;
    const Bytes zerosShorterThanAHeader (300, 0);
    Bytes cutUnderItsHeader = newSample;
    cutUnderItsHeader.resize (512 + 6000); // the header claims 8000 bytes
    const Bytes onlyAHeader = SampleBytes (2, 0);
    Bytes otherBytes (2000, 0);
    std::memcpy (otherBytes.data(), "RIFF", 4);
    const Bytes link { 'L' }; // a link to nothing under the pad's name: it does not open

    enum Record
    {
        noProjectFile,
        describesOld,
        describesNew,
        describesCut,
    };
    struct Case
    {
        const char* what;
        const Bytes* pad; // nullptr: no file
        const Bytes* backup;
        Record record;
        const Bytes* padAfter;
        bool backupAfter;
    };
    const Case cases[] = {
        { "pad file missing", nullptr, &oldSample, noProjectFile, &oldSample, false },
        { "pad file unfinished", &unfinished, &oldSample, noProjectFile, &oldSample, false },
        { "pad file empty", &empty, &oldSample, describesOld, &oldSample, false },
        { "pad file shorter than a header, all zero", &zerosShorterThanAHeader, &oldSample, noProjectFile, &oldSample,
          false },
        { "new file whole, its record never saved", &newSample, &oldSample, describesOld, &oldSample, false },
        { "new file whole, its record saved", &newSample, &oldSample, describesNew, &newSample, false },
        { "new file whole, no project file", &newSample, &oldSample, noProjectFile, &newSample, false },
        { "a header over fewer data, the record the backup's", &cutUnderItsHeader, &oldSample, describesOld, &oldSample,
          false },
        { "a header over fewer data, the record its own", &cutUnderItsHeader, &oldSample, describesCut,
          &cutUnderItsHeader, true },
        { "a header over fewer data, no project file", &cutUnderItsHeader, &oldSample, noProjectFile,
          &cutUnderItsHeader, true },
        { "only a header", &onlyAHeader, &oldSample, noProjectFile, &onlyAHeader, true },
        { "other bytes, the record the backup's", &otherBytes, &oldSample, describesOld, &otherBytes, true },
        { "a link to nothing", &link, &oldSample, describesOld, nullptr, true },
        { "backup unusable", &unfinished, &onlyAHeader, noProjectFile, &unfinished, true },
        { "no backup", &unfinished, nullptr, describesOld, &unfinished, false },
    };
    const std::string projectFile = LocalPath (ProjectSettingsFilePath (0));
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        std::error_code ec;
        std::filesystem::remove (PadPath (5), ec);
        juce::File (backupPath (5)).deleteFile();
        juce::File (projectFile).deleteFile();
        if (c.pad == &link)
            std::filesystem::create_symlink (scratch.path ("nowhere"), PadPath (5));
        else if (c.pad != nullptr)
            WriteSample (5, *c.pad);
        if (c.backup != nullptr)
            WriteBytes (backupPath (5), *c.backup);
        if (c.record != noProjectFile)
            WriteBytes (projectFile,
                        ProjectFileGiving (5,
                                           c.record == describesOld       ? DataEndOf (oldSample)
                                               : c.record == describesNew ? DataEndOf (newSample)
                                                                          : 512 + 8000));

        PadRecoverInterruptedImport (5);
        if (c.padAfter == nullptr)
        {
            EXPECT_TRUE (std::filesystem::is_symlink (PadPath (5))) << "left as it was";
        }
        else
        {
            EXPECT_EQ (ReadBytes (PadPath (5)), *c.padAfter);
        }
        EXPECT_EQ (juce::File (backupPath (5)).exists(), c.backupAfter);
        if (c.backupAfter)
        {
            EXPECT_EQ (ReadBytes (backupPath (5)), *c.backup) << "the backup untouched";
        }
    }
    std::error_code ec;
    std::filesystem::remove (PadPath (5), ec);
}

TEST_F (PadRecovery, AReloadRestoresTheBackupAndARefusedImportKeepsIt)
{
    const Bytes oldSample = SampleBytes (2, 8000, -1, 3);
    WriteBytes (backupPath (6), oldSample);
    // What an import cut while it converts leaves: the header's room still zero.
    Bytes cut (512, 0);
    cut.resize (3000, 4);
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
        // The pad's file and its record in the project file agree: the data end the record gives
        // is the whole file's.
        const Bytes conf = readBytes (LocalPathFile (ProjectSettingsFilePath (0)));
        ASSERT_EQ (conf.size(), 52000u);
        const uint8_t* word = conf.data() + 160 + kKilledPad * 172;
        const uint32_t recordEnd =
            ((uint32_t) word[0] << 24) | ((uint32_t) word[1] << 16) | ((uint32_t) word[2] << 8) | word[3];
        EXPECT_EQ (recordEnd, (uint32_t) after.size()) << "kill " << kill;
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
