// Exchange and move of pad sample files in a local project's samples folder.
#include "link/device/link_flags.h"
#include "model/files/folders.h"
#include "support/scoped_home.h"
#include "support/temp_folder.h"
#include "program/program_objects.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace mirra;

namespace
{
// Each test runs under its own scoped home and program object, with the SMPL folder of local
// project 04 created inside that home.
class PadFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetupLocalFolders();
        // The path ends in a slash, so put and get build a file's path by appending its bare name.
        smpl = home.path() + "/MIRRA User/QUORIN/MIRRA-VEX9_LOCAL/PROJECT_04/SMPL/";
        juce::File (smpl).createDirectory();
    }

    void put (const std::string& name, const std::string& bytes) { testsupport::writeFile (smpl + name, bytes); }
    std::string get (const std::string& name)
    {
        return testsupport::exists (smpl + name) ? testsupport::readFile (smpl + name) : "<none>";
    }

    testsupport::ScopedHome home;
    ScopedProgram program; // offline link flags
    std::string smpl;
};
} // namespace

TEST_F (PadFiles, ExchangeSwapsTheSampleFiles)
{
    put ("BANK1-01.SMP", "a");
    put ("BANK2-02.SMP", "b");
    // The checks tie pad 0 to BANK1-01 and pad 17 to BANK2-02, which fits sixteen pads to a bank
    // (17 = 16 + 1), and no BANK2-02.SMPtmp may be left beside them.
    PadFilesExchangeIn (3, false, 0, 17);
    EXPECT_EQ (get ("BANK1-01.SMP"), "b");
    EXPECT_EQ (get ("BANK2-02.SMP"), "a");
    EXPECT_EQ (get ("BANK2-02.SMPtmp"), "<none>");

    // The first pad without a file: the second pad's file becomes the first's.
    PadFilesExchangeIn (3, false, 5, 0);
    // Pad 5 had no file and pad 0 held "b", so "b" lands in BANK1-06 and BANK1-01 is left with
    // nothing.
    EXPECT_EQ (get ("BANK1-06.SMP"), "b");
    EXPECT_EQ (get ("BANK1-01.SMP"), "<none>");

    PadFilesExchangeIn (3, false, 5, 5);
    EXPECT_EQ (get ("BANK1-06.SMP"), "b") << "a pad exchanged with itself keeps its file";
}

TEST_F (PadFiles, MoveTakesTheWavFirstAndReplacesTheTarget)
{
    put ("BANK1-01.WAV", "wav a");
    put ("BANK1-01.SMP", "smp a");
    put ("BANK1-02.SMP", "smp b");
    put ("BANK1-02.WAV", "wav b");
    // Both pads hold a WAV and an SMP: only the source's WAV reaches the target, and every other
    // file of both pads is removed.
    PadFileMoveIn (3, false, 0, 1);
    EXPECT_EQ (get ("BANK1-02.WAV"), "wav a");
    EXPECT_EQ (get ("BANK1-02.SMP"), "<none>");
    EXPECT_EQ (get ("BANK1-01.WAV"), "<none>");
    EXPECT_EQ (get ("BANK1-01.SMP"), "<none>");

    put ("BANK1-03.SMP", "smp c");
    // Pad 2 has only an SMP, so that file moves, and the WAV the target got from the move before
    // is removed.
    PadFileMoveIn (3, false, 2, 1);
    EXPECT_EQ (get ("BANK1-02.SMP"), "smp c");
    EXPECT_EQ (get ("BANK1-02.WAV"), "<none>");

    PadFileMoveIn (3, false, 1, 1);
    EXPECT_EQ (get ("BANK1-02.SMP"), "smp c") << "a move onto itself deletes nothing";

    PadFileMoveIn (3, false, 7, 1);
    EXPECT_EQ (get ("BANK1-02.SMP"), "<none>") << "moving an empty pad empties the target";
}
