// Pattern names and pattern.xml of the local project.
#include "link/device/link_flags.h"
#include "model/files/file_lists.h"
#include "model/files/folders.h"
#include "model/record/model_seams.h"
#include "model/record/param_accessor.h"
#include "model/files/pattern_names.h"
#include "program/program_objects.h"
#include "support/tool_fixtures.h"

#include <gtest/gtest.h>

using namespace mirra;

using testsupport::shellQuote;
using testsupport::toolOutput;

namespace
{
// Each test starts with project 3 chosen, its pattern folder created and no pattern.xml, so the
// list holds 160 empty entries. The tests write and overwrite the xml file directly to control
// what the next read sees.
class PatternNames : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (SetupLocalFolders());
        CurrentProjectNumber = 3;
        ptn = LocalPathFile (PatternsFolderPath (3));
        ASSERT_TRUE (ptn.createDirectory());
        xml = LocalPathFile (ProjectFolderPath (3)).getChildFile ("pattern.xml");
        // The project opens without pattern.xml: 160 empty entries.
        ReadPatternXml();
    }
    // remoteMode is set to 1 either way, so only the connected flag turns device mode on or off.
    static void setDeviceMode (bool on)
    {
        GetLinkFlags().connected = on ? 1 : 0;
        GetLinkFlags().remoteMode = 1;
    }
    // Writes a one-byte file into the pattern folder. A name without such a file counts as a gone
    // file for WritePatternXml.
    void makePattern (const char* name) { ASSERT_TRUE (ptn.getChildFile (name).replaceWithText ("p")); }

    testsupport::ScopedHome home;
    ScopedProgram program;
    juce::File ptn, xml;
};
} // namespace

TEST_F (PatternNames, SetAndQueryWithinTheList)
{
    EXPECT_FALSE (IsPatternIndexUsed (5));
    EXPECT_EQ (SetPatternName ("PTN00006.BIN", 5), 0);
    EXPECT_EQ (PatternNameListLength(), 160);
    EXPECT_TRUE (IsPatternIndexUsed (5));
    EXPECT_EQ (GetLocalPatternName (5), "PTN00006.BIN");
    // Valid indexes are 0..159. Index 160 and -1 read as an empty name rather than failing.
    EXPECT_EQ (GetLocalPatternName (160), "");
    EXPECT_EQ (GetLocalPatternName (-1), "");

    const auto before = PatternNameListSnapshot();
    EXPECT_EQ (SetPatternName ("x.BIN", 160), -1);
    EXPECT_EQ (SetPatternName ("x.BIN", -1), -1);
    // A set at an index outside the list returns -1, and the snapshot comparison shows it changed
    // nothing.
    EXPECT_EQ (PatternNameListSnapshot(), before);

    EXPECT_EQ (ClearPatternName (5), 0);
    EXPECT_FALSE (IsPatternIndexUsed (5));
    // Clearing an index far outside the list still returns 0.
    EXPECT_EQ (ClearPatternName (300), 0);
}

TEST_F (PatternNames, MovesAndExchangesStayInsideTheIndexes)
{
    SetPatternName ("three.BIN", 3);
    // With the destination empty, an exchange moves the name. With the source empty, as on the
    // next call, it returns -1.
    EXPECT_EQ (ExchangePatternNames (3, 7), 0); // 7 empty: a move
    EXPECT_EQ (GetLocalPatternName (7), "three.BIN");
    EXPECT_EQ (GetLocalPatternName (3), "");
    EXPECT_EQ (ExchangePatternNames (3, 7), -1); // 3 empty

    SetPatternName ("zero.BIN", 0);
    // Both entries hold names, so they swap: 0 "zero" and 7 "three" become 0 "three" and 7 "zero".
    EXPECT_EQ (ExchangePatternNames (0, 7), 0);
    EXPECT_EQ (GetLocalPatternName (0), "three.BIN");
    EXPECT_EQ (GetLocalPatternName (7), "zero.BIN");

    // A destination outside 0..159 is refused: the pattern keeps its index.
    const auto before = PatternNameListSnapshot();
    EXPECT_EQ (MovePatternName (0, 200), -1);
    EXPECT_EQ (MovePatternName (0, 160), -1);
    EXPECT_EQ (MovePatternName (0, -1), -1);
    EXPECT_EQ (ExchangePatternNames (0, 160), -1);
    EXPECT_EQ (PatternNameListSnapshot(), before);

    EXPECT_EQ (MovePatternName (5, 6), -1); // source empty
    // 159 is the last valid destination. The move does not grow the list past 160.
    EXPECT_EQ (MovePatternName (0, 159), 0);
    EXPECT_EQ (GetLocalPatternName (159), "three.BIN");
    EXPECT_EQ (PatternNameListLength(), 160);
}

TEST_F (PatternNames, WriteClearsGoneFilesAndPassesAnXmlReader)
{
    makePattern ("a.BIN");
    makePattern ("Song 1.MID");
    SetPatternName ("a.BIN", 0);
    SetPatternName ("gone.BIN", 2);
    SetPatternName ("Song 1.MID", 159);
    ASSERT_TRUE (WritePatternXml (3));
    // The write empties entry 2 because gone.BIN has no file in the pattern folder. It also leaves
    // no pattern.xml.new sibling behind.
    EXPECT_EQ (GetLocalPatternName (2), "");
    EXPECT_FALSE (xml.getSiblingFile ("pattern.xml.new").exists());

    const auto q = shellQuote (xml.getFullPathName());
    EXPECT_EQ (testsupport::runTool ("xmllint --noout " + q), 0);
    // Python's ElementTree parses the file independently of the code under test. It prints the
    // root tag and child count, then every child that has text or number 1 or 2. So empty entries
    // are checked to still carry their number attribute.
    const auto decoded =
        toolOutput ("python3 -c \"import sys, xml.etree.ElementTree as E; r = E.parse(sys.argv[1]).getroot(); "
                    "print(r.tag, len(r)); [print(c.tag, c.get('number'), repr(c.text or '')) for c in r if c.text or "
                    "c.get('number') in ('1','2')]\" "
                    + q);
    EXPECT_EQ (decoded, "scheme 160\npattern 0 'a.BIN'\npattern 1 ''\npattern 2 ''\npattern 159 'Song 1.MID'\n");

    const auto text = xml.loadFileAsString();
    // The declaration line ends in CR LF, not a bare LF.
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));
    EXPECT_TRUE (text.contains ("<pattern number=\"0\">a.BIN</pattern>"));
}

TEST_F (PatternNames, ReadIsPositionalAndRefusesNamesThatLeaveTheFolder)
{
    makePattern ("p0.BIN");
    makePattern ("p2.BIN");
    makePattern ("p161.MID");
    ASSERT_TRUE (LocalPathFile (ProjectFolderPath (3)).getChildFile ("PADCONF.BIN").replaceWithText ("keep"));

    juce::String body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<scheme>"
                        "<pattern number=\"9\">p0.BIN</pattern><x>p2.BIN</x><pattern>p2.BIN</pattern>"
                        "<pattern>../PADCONF.BIN</pattern><pattern>a/b.BIN</pattern><pattern>..</pattern>"
                        "<pattern>p\x01.BIN</pattern><pattern>missing.BIN</pattern>";
    // Fills indexes 8 through 160, so p161.MID becomes the child at index 161.
    for (int i = 8; i < 161; ++i)
        body << "<pattern/>";
    body << "<pattern>p161.MID</pattern></scheme>";
    ASSERT_TRUE (xml.replaceWithText (body));

    EXPECT_EQ (ReadPatternXml(), 4);
    // The list gets one entry per child of scheme, including the x element, so a file with 162
    // children gives 162 entries, not 160.
    EXPECT_EQ (PatternNameListLength(), 162);
    // The number="9" attribute is ignored: the first child lands at index 0.
    EXPECT_EQ (GetLocalPatternName (0), "p0.BIN");
    // Index 1 is the position of the x element. It takes a slot but gives no name.
    EXPECT_EQ (GetLocalPatternName (1), "");
    EXPECT_EQ (GetLocalPatternName (2), "p2.BIN");
    // Indexes 3 to 6 hold names that leave the folder, hold a path separator or a control byte; 7
    // names a file that does not exist. All of them read as empty.
    for (int i = 3; i <= 7; ++i)
        EXPECT_EQ (GetLocalPatternName (i), "") << i;
    EXPECT_EQ (GetLocalPatternName (161), "p161.MID");

    // A name that would leave the pattern folder deletes nothing, even when set directly.
    SetPatternName ("../PADCONF.BIN", 4);
    // Returns 0 although nothing is deleted, as the next line checks.
    EXPECT_EQ (DeletePatternFile (4), 0);
    EXPECT_TRUE (LocalPathFile (ProjectFolderPath (3)).getChildFile ("PADCONF.BIN").existsAsFile());
    EXPECT_EQ (DeletePatternFile (0), 0);
    EXPECT_FALSE (ptn.getChildFile ("p0.BIN").exists());
    // Deleting the file leaves the entry in the list.
    EXPECT_EQ (GetLocalPatternName (0), "p0.BIN"); // the entry is kept

    // Another root, a broken file or no file: 160 empty entries.
    for (const char* content : { "<other><pattern>p2.BIN</pattern></other>", "<scheme><pattern>p2" })
    {
        ASSERT_TRUE (xml.replaceWithText (content));
        // A wrong root and a truncated document both count as unreadable. Either one resets the
        // list to 160 empty entries, dropping names from the previous read.
        EXPECT_EQ (ReadPatternXml(), 0);
        EXPECT_EQ (PatternNameListLength(), 160);
        EXPECT_FALSE (IsPatternIndexUsed (2));
    }
    ASSERT_TRUE (xml.deleteFile());
    SetPatternName ("p2.BIN", 2);
    // Without the file, the read also resets the list, so the name set just before is lost.
    ReadPatternXml();
    EXPECT_FALSE (IsPatternIndexUsed (2));
}

// Documents that once hung or over-read a parser: each is "not read" at once, like any broken file.
TEST_F (PatternNames, HostileDocumentsAreNotReadAndLeaveAnEmptyList)
{
    makePattern ("p2.BIN");
    const auto inputs = juce::File (MIRRA_TEST_SOURCE_DIR).getChildFile ("fuzz/regressions/pattern_xml");
    for (const char* name :
         { "pattern-xml-pi-hang.xml", "pattern-xml-utf8-overread.xml", "pattern-xml-entity-overread.xml" })
    {
        // The name is set again on each pass, so an empty entry 2 afterwards shows that this read
        // reset the list.
        SetPatternName ("p2.BIN", 2);
        ASSERT_TRUE (inputs.getChildFile (name).copyFileTo (xml)) << name;
        // The 5000 ms bound turns a parser hang into a failure instead of a stuck test.
        const auto started = juce::Time::getMillisecondCounterHiRes();
        EXPECT_EQ (ReadPatternXml(), 0) << name;
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 5000.0) << name;
        EXPECT_EQ (PatternNameListLength(), 160) << name;
        EXPECT_FALSE (IsPatternIndexUsed (2)) << name;
    }
}

TEST_F (PatternNames, DeviceModeLeavesTheListAndTheDiskAlone)
{
    makePattern ("a.BIN");
    SetPatternName ("a.BIN", 1);
    ASSERT_TRUE (WritePatternXml (3));
    const auto written = xml.loadFileAsString();

    setDeviceMode (true);
    // The set reports 0 in device mode, yet entry 2 is still empty after device mode ends.
    EXPECT_EQ (SetPatternName ("b.BIN", 2), 0);
    EXPECT_FALSE (WritePatternXml (3));
    EXPECT_EQ (ReadPatternXml(), 0);
    // In device mode the local list reads as empty, even though it still holds a.BIN.
    EXPECT_EQ (GetLocalPatternName (1), "");
    EXPECT_EQ (DeletePatternFile (1), 0);

    // In device mode IsPatternIndexUsed follows PatternSlotStates: only a state of 1 counts as
    // used, 0 and -1 do not, and index 160 is outside the table.
    PatternSlotStates[1] = 0;
    PatternSlotStates[4] = 1;
    PatternSlotStates[5] = -1;
    EXPECT_FALSE (IsPatternIndexUsed (1));
    EXPECT_TRUE (IsPatternIndexUsed (4));
    EXPECT_FALSE (IsPatternIndexUsed (5));
    EXPECT_FALSE (IsPatternIndexUsed (160));
    PatternSlotStates[4] = 0;

    setDeviceMode (false);
    EXPECT_EQ (xml.loadFileAsString(), written);
    EXPECT_TRUE (ptn.getChildFile ("a.BIN").existsAsFile());
    // The local name is back after leaving device mode, so device mode hid the list rather than
    // clearing it.
    EXPECT_EQ (GetLocalPatternName (1), "a.BIN");
    EXPECT_EQ (GetLocalPatternName (2), "");
}

TEST_F (PatternNames, TheModelAsksThroughItsSeams)
{
    makePattern ("a.BIN");
    SetPatternName ("a.BIN", 6);
    ASSERT_TRUE (WritePatternXml (3));
    // The list is emptied first, so index 6 being used afterwards shows that the seam's read
    // loaded the written file.
    ResetPatternList();
    InstallPatternNameSeams();
    Seams().patternNames->readPatternXml();
    EXPECT_TRUE (Seams().patternNames->isPatternIndexUsed (6));
    EXPECT_FALSE (Seams().patternNames->isPatternIndexUsed (7));
}

namespace
{
// The list holds project 4's names (project 4 chosen and read); a job of project 4 changes them
// while project 3 is chosen, and the other way round: each project's pattern.xml gets only its own
// names, and the list only the names of the project it holds.
TEST_F (PatternNames, AProjectsNamesGoOnlyIntoItsOwnFileAndList)
{
    makePattern ("three.BIN");
    SetPatternName ("three.BIN", 0);
    ASSERT_TRUE (WritePatternXml (3));
    const auto threeWritten = xml.loadFileAsString();

    const juce::File ptn4 = LocalPathFile (PatternsFolderPath (4));
    ASSERT_TRUE (ptn4.createDirectory());
    ASSERT_TRUE (ptn4.getChildFile ("four.BIN").replaceWithText ("p"));
    const juce::File xml4 = LocalPathFile (ProjectFolderPath (4)).getChildFile ("pattern.xml");

    // The list holds project 3's names: it is never written as project 4's.
    EXPECT_FALSE (WritePatternXml (4));
    EXPECT_FALSE (xml4.exists());

    // A change of project 4 goes into its file; the list keeps project 3's names.
    ASSERT_TRUE (ChangePatternNamesOfProject (4, [] (juce::StringArray& names) { names.set (7, "four.BIN"); }));
    EXPECT_EQ (GetLocalPatternName (0), "three.BIN");
    EXPECT_EQ (GetLocalPatternName (7), "");
    EXPECT_EQ (xml.loadFileAsString(), threeWritten);
    EXPECT_EQ (PatternNamesOfProject (4)[7], "four.BIN");
    EXPECT_EQ (PatternNamesOfProject (4)[0], "");

    // Project 4 chosen: its file is read into the list; now a change of project 3 leaves the list.
    CurrentProjectNumber = 4;
    // Setting CurrentProjectNumber alone does not load anything. The read is what puts project 4's
    // names into the list.
    ReadPatternXml();
    EXPECT_EQ (GetLocalPatternName (7), "four.BIN");
    ASSERT_TRUE (ChangePatternNamesOfProject (3, [] (juce::StringArray& names) { names.set (9, "three.BIN"); }));
    EXPECT_EQ (GetLocalPatternName (9), "");
    // Index 0 is empty because the list now holds project 4, whose entry 0 was never set.
    EXPECT_EQ (GetLocalPatternName (0), "");
    EXPECT_EQ (PatternNamesOfProject (3)[9], "three.BIN");
    EXPECT_EQ (PatternNamesOfProject (3)[0], "three.BIN");

    // A change of the project the list holds changes the list and its file together; an entry
    // whose file is gone is emptied in both.
    ASSERT_TRUE (ptn4.getChildFile ("four.BIN").deleteFile());
    ASSERT_TRUE (ptn4.getChildFile ("new.BIN").replaceWithText ("p"));
    ASSERT_TRUE (ChangePatternNamesOfProject (4, [] (juce::StringArray& names) { names.set (2, "new.BIN"); }));
    EXPECT_EQ (GetLocalPatternName (2), "new.BIN");
    EXPECT_EQ (GetLocalPatternName (7), "");
    const auto root = juce::XmlDocument::parse (xml4);
    ASSERT_NE (root, nullptr);
    // The file is checked through its own parse. The child position equals the pattern index.
    EXPECT_EQ (root->getChildElement (2)->getAllSubText(), "new.BIN");
    EXPECT_EQ (root->getChildElement (7)->getAllSubText(), "");
}
} // namespace
