// Every path and name builder, as exact strings; file-type tests, note and bank names, tempo arithmetic.
#include "link/device/link_flags.h"
#include "model/files/folders.h"
#include "model/record/pad_sample_info.h"
#include "model/record/param_accessor.h"
#include "model/record/project_record.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace mirra;

namespace
{
// Sets device mode (connected and remote mode) for its lifetime.
struct DeviceMode
{
    // Saves both link flags, sets connected from the argument and always sets remote mode, and
    // restores both saved values on destruction.
    DeviceMode (bool on) : connected (GetLinkFlags().connected.load()), remote (GetLinkFlags().remoteMode.load())
    {
        GetLinkFlags().connected = on ? 1 : 0;
        GetLinkFlags().remoteMode = 1;
    }
    ~DeviceMode()
    {
        GetLinkFlags().connected = connected;
        GetLinkFlags().remoteMode = remote;
    }
    int connected, remote;
};

// A home folder of its own for the test.
struct TestHome
{
    // The temp folder is built before the body runs, so HOME can point at it before
    // SetupLocalFolders makes the local tree; the destructor restores HOME before the temp folder
    // is removed.
    TestHome()
    {
        if (const char* h = std::getenv ("HOME"))
            previous = h;
        ::setenv ("HOME", tmp.path().c_str(), 1);
        SetupLocalFolders();
    }
    ~TestHome() { ::setenv ("HOME", previous.c_str(), 1); }
    testsupport::TempFolder tmp;
    std::string previous;
};
} // namespace

TEST (FolderNames, DevicePathsAndNames)
{
    DeviceMode device (true);
    const struct
    {
        std::string got, expected;
    } cases[] = {
        { RemoteOrLocalRoot(), "/MIRRAREMOTE//" },
        { ProductFolderName(), "MIRRA-VEX9\\" },
        { ProjectFolderPath (0), "/MIRRAREMOTE///QUORIN\\MIRRA-VEX9\\PROJECT_01/" },
        { ProjectFolderPath (127), "/MIRRAREMOTE///QUORIN\\MIRRA-VEX9\\PROJECT_128/" },
        { ProjectFolderPath (128), "/MIRRAREMOTE///QUORIN\\MIRRA-VEX9\\PROJECT_01/" },
        { ProjectFolderPath (-1), "/MIRRAREMOTE///QUORIN\\MIRRA-VEX9\\PROJECT_01/" },
        { ProjectFolderPathNoSlash (9), "/MIRRAREMOTE///QUORIN\\MIRRA-VEX9\\PROJECT_10" },
        { SamplesFolderPath (0), "/MIRRAREMOTE///QUORIN\\MIRRA-VEX9\\PROJECT_01/SMPL\\" },
        { PatternsFolderPath (1), "/MIRRAREMOTE///QUORIN\\MIRRA-VEX9\\PROJECT_02/PTN\\" },
        { PatternFilePath (0, 0), "/MIRRAREMOTE///QUORIN\\MIRRA-VEX9\\PROJECT_01/PTN\\PTN00001.BIN" },
        { ProjectSettingsFilePath (2), "/MIRRAREMOTE///QUORIN\\MIRRA-VEX9\\PROJECT_03/PADCONF.BIN" },
        { PadSampleFilePath (159, 0, 0), "/MIRRAREMOTE///QUORIN\\MIRRA-VEX9\\PROJECT_01/SMPL\\BANK10-16.SMP" },
        { PatternFileName (0), "PTN00001.BIN" },
        { PatternFileName (159), "PTN00160.BIN" },
        { PatternBaseName (33), "PTN00034" },
        { DcoPatternName (4), "DCOPTN005" },
        { PadSampleFileName (0, 0), "BANK1-01.SMP" },
        { PadSampleFileName (159, 0), "BANK10-16.SMP" },
        { PadSampleFileName (17, 0), "BANK2-02.SMP" },
        { PadSampleFileName (17, 1), "BANK2-02.WAV" },
        { PadSampleFileName (17, 2), "BANK2-02.AIF" },
        { PadSampleFileName (17, 3), "BANK2-02.SMP" },
        { ExportPatternFileNameFor (2, 33, false), "Proj3_PTN_BANK_C-02.MID" },
        { ExportPatternFileNameFor (0, 159, true), "Proj1_PTN_BANK_J-16.BIN" },
        { ExportSampleFileNameFor (0, 5, "KICK" + std::string (19, ' ') + '\0'), "Proj1_1-06 KICK.WAV" },
        { ExportSampleFileNameFor (0, 5, "EMPTY"), "Proj1_1-06 EMPTY.WAV" },
        { ExportSampleFileNameFor (127, 159, "Snare 2\t\x7f\xff"), "Proj128_10-16 Snare 2.WAV" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (c.got, c.expected);
}

TEST (FolderNames, LocalPathsLieUnderTheTestHome)
{
    TestHome home;
    DeviceMode device (false);
    // In local mode the root is the user folder under HOME, and projects live in the product's
    // _LOCAL folder rather than under the remote root.
    const std::string user = home.tmp.path() + "/MIRRA User";
    EXPECT_EQ (UserFolder(), user);
    EXPECT_EQ (LocalRoot(), user);
    EXPECT_EQ (std::string (UserFolderName()), "MIRRA User");
    EXPECT_EQ (RemoteOrLocalRoot(), user);
    EXPECT_EQ (SamplesFolderPath (0), user + "/QUORIN\\MIRRA-VEX9_LOCAL\\PROJECT_01/SMPL\\");
    EXPECT_EQ (ExportSamplesFolder(), user + "/EXPORT SAMPLE/");
    EXPECT_EQ (ExportPatternsFolder(), user + "/EXPORT PATTERN/");

    // SetupLocalFolders makes the backgrounds and product folders, but no project folder.
    EXPECT_TRUE (juce::File (user + "/backgrounds").isDirectory());
    EXPECT_TRUE (juce::File (user + "/QUORIN/MIRRA-VEX9_LOCAL").isDirectory());
    EXPECT_FALSE (juce::File (user + "/QUORIN/MIRRA-VEX9_LOCAL/PROJECT_01").exists())
        << "project folders are made by their first writer";
}

TEST (FolderNames, ExportNamesCannotLeaveTheExportFolder)
{
    const struct
    {
        std::string name, expected;
    } cases[] = {
        { "../../etc/passwd", "Proj1_1-01 .._.._etc_passwd.WAV" },
        { "..\\..\\x", "Proj1_1-01 .._.._x.WAV" },
        { "C:evil", "Proj1_1-01 C_evil.WAV" },
        { std::string ("a\nb\x01"
                       "c"),
          "Proj1_1-01 a_b_c.WAV" },
        { "twenty-four characters!!and more", "Proj1_1-01 twenty-four characters!!.WAV" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (ExportSampleFileNameFor (0, 0, c.name), c.expected) << c.name;
}

TEST (FolderNames, FileTypesAndNameTests)
{
    const struct
    {
        const char* name;
        int type;
        bool audio, pattern;
    } cases[] = {
        { "kick.flac", 4, true, false },
        { "loop.m4a", 5, false, false },
        { "pad.AIFF", 2, true, false },
        { "pad.aiff", 2, true, false },
        { "take.WAVE", 1, false, false },
        { "take.wav", 1, true, false },
        { ".wav", 1, false, false },
        { "noext", -1, false, false },
        { "BANK1-01.SMP", 0, true, false },
        { "song.Mp3", 3, true, false },
        { "groove.mid", -1, false, true },
        { "PTN00001.BIN", -1, false, true },
        { "a.b/c", -1, false, false },
        { "x.txt", -1, false, false },
        // The extension is the file name's, never a folder's.
        { "/music/drums.wav/kick", -1, false, false },
        { "C:\\sets\\x.mp3\\take", -1, false, false },
        { "C:\\sets.v2\\kick.wav", 1, true, false },
        { "/home/u/.wav", 1, false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (FileTypeFromExtension (c.name), c.type);
        EXPECT_EQ (IsAudioFileName (c.name), c.audio);
        EXPECT_EQ (IsPatternFileName (c.name), c.pattern);
    }

    // The whole name is compared without case; in a pattern with a leading "*", the rest must
    // match the end, so "groove.midi" and "MID" fail.
    EXPECT_TRUE (NameMatchesIgnoringCase ("padconf.bin", "PADCONF.BIN"));
    EXPECT_TRUE (NameMatchesIgnoringCase ("groove.mid", "*.MID"));
    EXPECT_TRUE (NameMatchesIgnoringCase ("Smpl", "SMPL"));
    EXPECT_FALSE (NameMatchesIgnoringCase ("groove.midi", "*.MID"));
    EXPECT_FALSE (NameMatchesIgnoringCase ("PADCONF.BIN.OLD", "PADCONF.BIN"));
    EXPECT_FALSE (NameMatchesIgnoringCase ("MID", "*.MID"));

    testsupport::TempFolder tmp;
    testsupport::writeFile (tmp / "padconf.bin", "x");
    // A file found under another case comes back with its real spelling; a name not found comes
    // back as the folder joined with the name asked for.
    EXPECT_EQ (FindNameIgnoringCase (tmp.path() + "/", "PADCONF.BIN"), tmp / "padconf.bin");
    EXPECT_EQ (FindNameIgnoringCase (tmp.path() + "/", "PTN00001.BIN"), tmp / "PTN00001.BIN");
}

TEST (FolderNames, NotesBanksAndTempoArithmetic)
{
    // Notes use flats for indexes 0 to 11, and bank letters cover 0 to 9; anything outside gives
    // "-".
    EXPECT_STREQ (NoteName (0), "C");
    EXPECT_STREQ (NoteName (3), "Eb");
    EXPECT_STREQ (NoteName (10), "Bb");
    EXPECT_STREQ (NoteName (11), "B");
    EXPECT_STREQ (NoteName (12), "-");
    EXPECT_STREQ (NoteName (-1), "-");
    EXPECT_STREQ (BankLetter (0), "A");
    EXPECT_STREQ (BankLetter (9), "J");
    EXPECT_STREQ (BankLetter (10), "-");

    // A zero length or a zero second argument falls back to 9600, and SamplesPerBeat (0) falls
    // back to 10000. Tempos read as hundredths of a BPM, as the 300 BPM note below shows.
    EXPECT_EQ (TempoFromLength (96000, 256), 12000u);
    EXPECT_EQ (TempoFromLength (0, 256), 9600u);
    EXPECT_EQ (TempoFromLength (96000, 0), 9600u);
    EXPECT_EQ (SamplesPerBeat (12000), 24000);
    EXPECT_EQ (SamplesPerBeat (0), 10000);

    const struct
    {
        uint64_t length;
        int64_t target, expected;
    } tempos[] = {
        { 96000, 0, 12000 }, // 12000 (2400 away) is nearer to 9600 than 6000 (3600 away)
        { 96000, 12000, 12000 }, { 0, 0, 9600 }, { 240000, 0, 9600 }, // 4 beats give 4800, 8 beats exactly 9600
        { 200000, 7000, 5760 },  // 8 beats (11520) overshoot further than 4 beats (5760) fall short
        { 10000, 29000, 28800 }, // the next doubling (57600) lies above 300 BPM
        { 48000, 12000, 12000 },
    };
    for (const auto& t : tempos)
        EXPECT_EQ (NearestTempoForLength (t.length, t.target), t.expected) << t.length << " " << t.target;
}

TEST (FolderNames, ExportNamesOfTheCurrentProject)
{
    TestHome home;
    // Project 0 gives the "Proj1" prefix; the name field is blank-padded as stored.
    CurrentProjectNumber = 0;
    CSmplPrm& rec = SmplPrm();
    CopyNameField (rec.sampleNames[5], kSampleNameBytes, "KICK", kSampleNameBytes - 1, ' ');
    // A pad with channels and data uses its stored name; after reset it exports as EMPTY, and pad
    // 160 maps to bank 11, slot 01.
    PadSampleInfoTable()[5].channels = 1;
    PadSampleInfoTable()[5].dataEnd = 100000;
    EXPECT_EQ (ExportSampleFileName (5), "Proj1_1-06 KICK.WAV");
    EXPECT_EQ (ExportSampleFilePath (5), LocalRoot() + "/EXPORT SAMPLE/Proj1_1-06 KICK.WAV");
    PadSampleInfoTable()[5].reset();
    EXPECT_EQ (ExportSampleFileName (5), "Proj1_1-06 EMPTY.WAV");
    EXPECT_EQ (ExportSampleFileName (160), "Proj1_11-01 EMPTY.WAV");

    CurrentProjectNumber = 2;
    EXPECT_EQ (ExportPatternFileName (33, false), "Proj3_PTN_BANK_C-02.MID");
    EXPECT_EQ (ExportPatternFilePath (33, true), LocalRoot() + "/EXPORT PATTERN/Proj3_PTN_BANK_C-02.BIN");
    // Resets the project number and record so later tests do not inherit this project.
    CurrentProjectNumber = -1;
    rec.ResetProject();
}
