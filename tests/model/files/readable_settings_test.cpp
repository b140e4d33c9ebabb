// The readable project settings: the text and XML forms checked with independent readers, and
// the text form read back (round trip, line ends, refused files, bounds, device mode).
#include "link/device/link_flags.h"
#include "model/files/folders.h"
#include "model/files/project_file.h"
#include "model/files/readable_settings.h"
#include "model/record/model_seams.h"
#include "model/record/param_accessor.h"
#include "model/record/project_record.h"
#include "support/model_fixture.h"
#include "support/scoped_home.h"
#include "support/temp_folder.h"
#include "support/tool_fixtures.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace mirra;

using testsupport::readFile;
using testsupport::writeFile;

namespace
{
// Project columns and pad columns of the text form, in order.
std::vector<int> projectIds()
{
    // Collects the project column ids by asking list 0 for successive entries until it answers
    // with a negative id, so the set follows the parameter table rather than a fixed count; the
    // XML test expects 43 of them.
    std::vector<int> ids;
    for (int k = 0; ParamIdByListIndex (k, 0) >= 0; ++k)
        ids.push_back (ParamIdByListIndex (k, 0));
    return ids;
}
// There are 25 pad column ids, in the order of the text form; 112, 114 and 124 are left out. With
// the Bank-Pad label, the name and the empty field after the final tab, they give the 28 fields of
// each pad row.
const int kPadIds[] = { 100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 113,
                        115, 116, 117, 118, 119, 120, 121, 122, 123, 125, 126, 127 };

struct ReadableSettingsTest : testsupport::ModelFixture
{
    testsupport::ScopedHome home;

    // Project index 0 gives the file names PROJECT_1_PADCONF, as the first test shows, so txtPath
    // and xmlPath match what the export writes.
    void SetUp() override
    {
        ModelFixture::SetUp();
        SetupLocalFolders();
        CurrentProjectNumber = 0;
    }

    // Pads with samples and settings away from their defaults.
    static void fillProject()
    {
        // Touches the first pad (A-01), pad 17 (B-02) and the last pad (J-16), so both ends of the
        // table and one pad inside it differ from the defaults. The last name has 23 characters,
        // one short of the 24-character field. The name "Snare\tTab" holds the column separator
        // itself.
        auto& r = SmplPrm();
        givePadSample (0, 2, 48000);
        givePadSample (17, 1, 30000);
        givePadSample (159, 2, 5000);
        CopyNameField (r.sampleNames[0], 24, "Kick Deep", 24, ' ');
        CopyNameField (r.sampleNames[17], 24, "Snare\tTab", 24, ' ');
        CopyNameField (r.sampleNames[159], 24, "Last Pad Name 23 chars!", 24, ' ');
        CopyNameField (r.projectName, 32, "My Project", 32, ' ');
        r.SetParam (10, 12345, 0);
        r.SetParam (11, 1, 0);
        r.SetParam (14, 77, 0);
        r.SetParam (25, 1, 0); // bank C protected
        r.SetParam (35, 15000, 0);
        r.SetParam (55, 100, 0); // bank C volume
        r.SetParam (103, 512, 0);
        r.SetParam (104, 40000, 0);
        r.SetParam (113, 1000, 0);
        r.SetParam (105, 99, 0);
        r.SetParam (107, 1, 0);
        r.SetParam (111, 13000, 17);
        r.SetParam (115, -5, 17);
        r.SetParam (118, 15000, 17);
        r.SetParam (120, 30, 159);
        r.SetParam (127, 88, 159);
    }

    // Every value of the text form's columns, read through the accessor.
    static std::vector<int32_t> snapshot()
    {
        // Values run project columns first, then pad by pad with the kPadIds order inside each
        // pad. TextRoundTripWithAnEdit relies on this layout to find one pad's value by index.
        std::vector<int32_t> values;
        for (int id : projectIds())
            values.push_back (PrmPadSmpl().GetValue (id, 0));
        for (int pad = 0; pad < 160; ++pad)
            for (int id : kPadIds)
                values.push_back (PrmPadSmpl().GetValue (id, pad));
        return values;
    }

    static std::string txtPath() { return UserFolder() + "/PROJECT_1_PADCONF.txt"; }
    static std::string xmlPath() { return UserFolder() + "/PROJECT_1_PADCONF.xml"; }

    // Writing the parameter file first lets the export succeed at once. A successful export writes
    // both the .txt and the .xml file.
    static void exportBoth()
    {
        aPrmSaveV2 (SmplPrm()); // the project has a parameter file
        ASSERT_TRUE (ExportProjectSettingsXml());
    }
};
} // namespace

TEST_F (ReadableSettingsTest, FileNamesFollowTheProjectAndTheMode)
{
    // Project indexes are 0-based and file names 1-based: index 11 gives PROJECT_12.
    EXPECT_EQ (ReadableSettingsPath (0, ".xml"), UserFolder() + "/PROJECT_1_PADCONF.xml");
    EXPECT_EQ (ReadableSettingsPath (11, ".txt"), UserFolder() + "/PROJECT_12_PADCONF.txt");
    // In device mode the files go to a REMOTE subfolder of the user folder.
    setDeviceMode (true);
    EXPECT_EQ (ReadableSettingsPath (0, ".txt"), UserFolder() + "/REMOTE/PROJECT_1_PADCONF.txt");
}

TEST_F (ReadableSettingsTest, TextFormReadByPythonCsv)
{
    fillProject();
    exportBoth();
    const std::string text = readFile (txtPath());
    // Every row ends in CR LF after a tab.
    size_t rows = 0;
    // Checks that each '\n' is preceded by "\t\r", so every row, including the last, ends in a tab
    // and CR LF.
    for (size_t i = text.find ('\n'); i != std::string::npos; i = text.find ('\n', i + 1), ++rows)
        ASSERT_TRUE (i >= 2 && text[i - 1] == '\r' && text[i - 2] == '\t') << "row " << rows;
    // There are 163 rows: project keys, project values, the pad header, then 160 pad rows (banks A
    // to J with 16 pads each).
    EXPECT_EQ (rows, 163u);
    EXPECT_EQ (text.back(), '\n');

    const auto q = testsupport::shellQuote (txtPath());
    // Python's csv reader with QUOTE_NONE splits only on tabs. The set of last fields being {''}
    // confirms the trailing tab on every row.
    const juce::String facts = testsupport::toolOutput (
        "python3 -c \"import sys, csv\n"
        "rows = list(csv.reader(open(sys.argv[1], newline=''), delimiter='\\t', quoting=csv.QUOTE_NONE))\n"
        "print(len(rows), len(rows[0]), len(rows[1]), len(rows[2]), len(rows[3]), set(r[-1] for r in rows))\n"
        "print(rows[0][0], rows[0][42], rows[1][0], rows[2][0], rows[2][1], rows[2][2])\n"
        "print(repr(rows[3][:2]), rows[3][5], rows[3][6], rows[3][14])\n"
        "print(repr(rows[20][1]), repr(rows[4][1]), rows[162][0], repr(rows[162][1]))\" "
        + q);
    const auto lines = juce::StringArray::fromLines (facts.trimEnd());
    ASSERT_EQ (lines.size(), 4) << facts;
    // Project rows have 44 fields (the 43 columns plus the empty one); the header and pad rows
    // have 28.
    EXPECT_EQ (lines[0], "163 44 44 28 28 {''}");
    EXPECT_EQ (lines[1],
               ParamKeyName (10) + " " + ParamKeyName (62) + " 12345 Bank-Pad(r.o.) Sample.Name[24] "
                   + ParamKeyName (100));
    // Pad field i holds kPadIds[i-2], so fields 5, 6 and 14 are ids 103, 104 and 113. They are
    // written zero-padded to ten digits: 512 becomes 0000000512.
    EXPECT_EQ (lines[2], "['A-01', 'Kick Deep               '] 0000000512 0000040000 0000001000");
    // The tab in pad 17's name comes out as a space. A pad without a sample (row 4, pad 1) shows
    // EMPTY padded to 24 characters. Row 162 is J-16, pad 159.
    EXPECT_EQ (lines[3], "'Snare Tab               ' 'EMPTY                   ' J-16 'Last Pad Name 23 chars! '");
}

TEST_F (ReadableSettingsTest, XmlFormReadWithoutNamespaces)
{
    fillProject();
    exportBoth();
    const std::string text = readFile (xmlPath());
    // rfind at position 0 tests that the file starts with the declaration followed by CR LF.
    EXPECT_EQ (text.rfind ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n", 0), 0u);

    const auto q = testsupport::shellQuote (xmlPath());
    // Element names end in ':' for the tempos: legal XML 1.0, a warning for a namespace-aware reader.
    EXPECT_EQ (testsupport::runTool ("xmllint --noout " + q + " 2>/dev/null"), 0);
    // Expat is created without namespace handling, so names like Project_Tempo: are read as plain
    // element names. The script records each element's value attribute by path and counts children
    // per parent.
    const juce::String facts = testsupport::toolOutput (
        "python3 -c \"import sys, xml.parsers.expat as X\n"
        "path = []; out = {}; counts = {}\n"
        "def start(n, a):\n"
        "    path.append(n); key = '/'.join(path)\n"
        "    out[key] = a.get('value')\n"
        "    parent = '/'.join(path[:-1]); counts[parent] = counts.get(parent, 0) + 1\n"
        "def end(n): path.pop()\n"
        "p = X.ParserCreate(); p.StartElementHandler = start; p.EndElementHandler = end\n"
        "p.ParseFile(open(sys.argv[1], 'rb'))\n"
        "for k in ['PADCONF/Project_Settings/Project_Tempo:', 'PADCONF/Project_Settings/Bank_C_Tempo:',\n"
        "          'PADCONF/Project_Settings/BANK_C_VOLUME', 'PADCONF/Project_Settings/BANK_C_Protect',\n"
        "          'PADCONF/BANK_A/PAD_1/Pad_Name', 'PADCONF/BANK_A/PAD_1/Length_smpl_', "
        "'PADCONF/BANK_A/PAD_2/Status',\n"
        "          'PADCONF/BANK_J/PAD_16/Pad_Name']:\n"
        "    print(k.split('/', 1)[1], '=', out.get(k, '(missing)'))\n"
        "print(counts['PADCONF'], counts['PADCONF/Project_Settings'], counts['PADCONF/BANK_A'],\n"
        "      counts['PADCONF/BANK_A/PAD_1'], counts['PADCONF/BANK_A/PAD_2'], counts['PADCONF/BANK_B/PAD_2'])\" "
        + q);
    auto& a = PrmPadSmpl();
    // The expected counts are 11 children of PADCONF (settings plus ten banks), 43 project
    // settings, 16 pads in BANK_A, 25 values for a filled pad, and only Status for the empty
    // PAD_2.
    const juce::String expected = "Project_Settings/Project_Tempo: = " + a.GetValueText (10, 12345, 0) + "\n"
        + "Project_Settings/Bank_C_Tempo: = " + a.GetValueText (35, a.GetValue (35, 0), 0) + "\n"
        + "Project_Settings/BANK_C_VOLUME = " + a.GetValueText (55, a.GetValue (55, 0), 0) + "\n"
        + "Project_Settings/BANK_C_Protect = " + a.GetValueText (25, 1, 0) + "\n" + "BANK_A/PAD_1/Pad_Name = "
        + PrmSampleNameOrEmpty (0) + "\n" + "BANK_A/PAD_1/Length_smpl_ = " + a.GetValueText (102, 48000, 0) + "\n"
        + "BANK_A/PAD_2/Status = EMPTY\n" + "BANK_J/PAD_16/Pad_Name = Last Pad Name 23 chars!\n" + "11 43 16 25 1 25\n";
    EXPECT_EQ (facts, expected);
}

TEST_F (ReadableSettingsTest, OfflineExportNeedsTheParameterFileButSavesIt)
{
    fillProject();
    // Without a parameter file the export fails and writes neither readable file.
    EXPECT_FALSE (ExportProjectSettingsXml());
    EXPECT_FALSE (testsupport::exists (txtPath()));
    EXPECT_FALSE (testsupport::exists (xmlPath()));
    // The failed call wrote the parameter file, so this second call succeeds without aPrmSaveV2.
    EXPECT_TRUE (ExportProjectSettingsXml());
    EXPECT_TRUE (testsupport::exists (txtPath()));
    EXPECT_TRUE (testsupport::exists (xmlPath()));
}

TEST_F (ReadableSettingsTest, TextRoundTripWithAnEdit)
{
    fillProject();
    exportBoth();
    auto expected = snapshot();

    // The user edits pad 17's level in the table: 127 becomes 64.
    std::string text = readFile (txtPath());
    const auto row = text.find ("B-02\t");
    ASSERT_NE (row, std::string::npos);
    const auto levelField = [&]
    {
        size_t at = row;
        // Skipping seven tabs from the start of the row lands on field 7, which is kPadIds[5] =
        // 105, the level.
        for (int f = 0; f < 7; ++f) // fields 0..6 come before the level (105)
            at = text.find ('\t', at) + 1;
        return at;
    }();
    ASSERT_EQ (text.compare (levelField, 4, "127\t"), 0);
    // Replacing three characters with two shortens the row, so the reader must not depend on fixed
    // column widths.
    text.replace (levelField, 3, "64");
    writeFile (txtPath(), text);
    // The index is 43 project values plus 17 pads of 25 values each, plus position 5 for id 105
    // within pad 17.
    expected[projectIds().size() + 17 * std::size (kPadIds) + 5] = 64;

    // Everything back to the defaults, then the file read in.
    auto& r = SmplPrm();
    r.ResetProject();
    // The text form carries no project name, so it is set again here to show that the load keeps
    // the name already in the record.
    CopyNameField (r.projectName, 32, "My Project", 32, ' ');
    // Flushing and draining the notifications first leaves only those raised by the load for the
    // checks below.
    flush();
    takeNotifications();
    ASSERT_TRUE (LoadProjectSettingsTxt (txtPath()));
    EXPECT_EQ (snapshot(), expected);
    EXPECT_EQ (r.SampleName (0).trimEnd(), "Kick Deep");
    EXPECT_EQ (r.SampleName (17).trimEnd(), "Snare Tab");
    EXPECT_EQ (r.SampleName (159).trimEnd(), "Last Pad Name 23 chars!");
    EXPECT_EQ (r.ProjectName().trimEnd(), "My Project"); // the text form holds none: kept
    EXPECT_EQ (r.unsaved, 1);                            // so the loaded values get saved
    EXPECT_GT (r.saveCountdown, 0);
    const auto params = valuesOf (NOTIFY_PARAM_CHANGED);
    // The load is reported as one parameter change with value 1 and one look change, with no name
    // change; the suppress flag is back to 0 afterwards.
    EXPECT_EQ (params, std::vector<int> { 1 });
    EXPECT_EQ (valuesOf (NOTIFY_LOOK_CHANGED).size(), 1u);
    EXPECT_TRUE (valuesOf (NOTIFY_NAMES_CHANGED).empty());
    EXPECT_EQ (NotifySuppressFlag.load(), 0);
}

TEST_F (ReadableSettingsTest, LineEndsLfCrlfAndNoneAtTheEnd)
{
    fillProject();
    exportBoth();
    const auto expected = snapshot();
    const std::string crlf = readFile (txtPath());
    std::string lf = juce::String (crlf).replace ("\r\n", "\n").toStdString();
    std::string noFinal = crlf.substr (0, crlf.size() - 2);
    // The three variants are LF only, CR LF without the final line end, and the exported CR LF.
    // The reset before each one means every variant must restore the values itself.
    for (const auto& text : { lf, noFinal, crlf })
    {
        SmplPrm().ResetProject();
        writeFile (txtPath(), text);
        ASSERT_TRUE (LoadProjectSettingsTxt (txtPath()));
        EXPECT_EQ (snapshot(), expected);
    }
}

TEST_F (ReadableSettingsTest, RefusedFilesLeaveTheProjectAlone)
{
    fillProject();
    exportBoth();
    const std::string good = readFile (txtPath());
    auto& r = SmplPrm();
    // Moving tempo 10 off the exported value and clearing unsaved makes any partial load visible
    // in the raw bytes or the flag.
    r.SetParam (10, 9100, 0);
    r.SetUnsaved (0);
    std::vector<uint8_t> before (sizeof (r.padRecords) + sizeof (r.projectWords));
    std::memcpy (before.data(), r.padRecords, sizeof (r.padRecords));
    std::memcpy (before.data() + sizeof (r.padRecords), &r.projectWords, sizeof (r.projectWords));

    // Each case has to be refused as a whole: an empty file, values where the key row belongs, one
    // unknown key, and an unrelated table.
    const std::string cases[] = {
        "",                                                   // empty
        good.substr (good.find ("\r\n") + 2),                 // first row missing: values where the keys belong
        "Project.Foo\t" + good.substr (good.find ('\t') + 1), // one key wrong
        "a,b,c\r\n1,2,3\r\n",                                 // another table
    };
    for (const auto& text : cases)
    {
        SCOPED_TRACE (text.substr (0, 40));
        writeFile (txtPath(), text);
        EXPECT_FALSE (LoadProjectSettingsTxt (txtPath()));
        EXPECT_EQ (std::memcmp (before.data(), r.padRecords, sizeof (r.padRecords)), 0);
        EXPECT_EQ (std::memcmp (before.data() + sizeof (r.padRecords), &r.projectWords, sizeof (r.projectWords)), 0);
        EXPECT_EQ (r.unsaved, 0);
    }
    // A missing file and a folder path are refused as well.
    EXPECT_FALSE (LoadProjectSettingsTxt (UserFolder() + "/missing.txt"));
    EXPECT_FALSE (LoadProjectSettingsTxt (UserFolder()));
    EXPECT_EQ (NotifySuppressFlag.load(), 0);
}

TEST_F (ReadableSettingsTest, ExtraRowsLongLinesAndWildNumbers)
{
    fillProject();
    exportBoth();
    const auto expected = snapshot();
    std::string text = readFile (txtPath());
    // Seven more pad rows (pads "160".."166") that must not land anywhere.
    for (int i = 0; i < 7; ++i)
        text += "A-"
                "01\tIntruder\t1\t2\t0\t0000000000\t0000000010\t1\t1\t1\t1\t1\t1\t1\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0"
                "\t0\t\r\n";
    writeFile (txtPath(), text);
    SmplPrm().ResetProject();
    ASSERT_TRUE (LoadProjectSettingsTxt (txtPath()));
    EXPECT_EQ (snapshot(), expected);

    // A row far longer than any real one is cut; the rows after it still apply.
    text = readFile (txtPath());
    const auto row = text.find ("A-03\t");
    // The 200000 x's are inserted at the start of A-03's name field.
    text.insert (row + 5, std::string (200000, 'x'));
    // Numbers beyond 32 bits saturate instead of wrapping.
    const auto projectRow = text.find ("\r\n") + 2;
    // The second row holds the project values. Its first field, tempo 10, becomes a 20-digit
    // number that must clamp to the parameter's maximum.
    text.replace (projectRow, text.find ('\t', projectRow) - projectRow, "99999999999999999999");
    writeFile (txtPath(), text);
    SmplPrm().ResetProject();
    ASSERT_TRUE (LoadProjectSettingsTxt (txtPath()));
    int32_t min = 0, max = 0;
    PrmPadSmpl().GetRange (10, min, max);
    EXPECT_EQ (PrmPadSmpl().GetValue (10, 0), max);
    // Pad 159 still gets its values, so the rows after the long one are read normally.
    EXPECT_EQ (PrmPadSmpl().GetValue (120, 159), 30);
    EXPECT_EQ (SmplPrm().SampleName (159).trimEnd(), "Last Pad Name 23 chars!");
}

TEST_F (ReadableSettingsTest, LoadingKeepsTheOtherProjectsNames)
{
    // The seam counts calls to clearProjectNames; the load must make none, keeping the names of
    // other projects.
    struct CountingNames : OfflineProjectFiles
    {
        int clears = 0;
        void clearProjectNames() override { ++clears; }
    } names;
    InstallModelSeam (&names);
    fillProject();
    exportBoth();
    flush();
    takeNotifications();
    ASSERT_TRUE (LoadProjectSettingsTxt (txtPath()));
    EXPECT_EQ (names.clears, 0);
    EXPECT_TRUE (valuesOf (NOTIFY_NAMES_CHANGED).empty());
}

namespace
{
// The vectors sit at namespace scope because the local device class below cannot use the test
// function's local variables.
std::vector<int> sentPads;
std::vector<int32_t> sentTempos;
std::vector<int32_t> sentLevels;
} // namespace

TEST_F (ReadableSettingsTest, DeviceModeSendsTheFileAndLeavesTheRecord)
{
    fillProject();
    exportBoth();
    std::string text = readFile (txtPath());
    const auto projectRow = text.find ("\r\n") + 2;
    // The first field of the values row, tempo 10, is changed to 11111 so the test can tell the
    // file's value from the record's 12345.
    text.replace (projectRow, text.find ('\t', projectRow) - projectRow, "11111");
    writeFile (txtPath(), text);

    sentPads.clear();
    sentTempos.clear();
    sentLevels.clear();
    // A device that takes the rows the load sends (the other commands as offline).
    struct RowRecordingDevice : OfflineDeviceCommandClient
    {
        bool sendProjectParams (const CSmplPrm& r) override
        {
            sentTempos.push_back (r.GetParam (10, 0));
            return true;
        }
        bool sendPadRecord (const CSmplPrm& r, int pad) override
        {
            sentPads.push_back (pad);
            sentLevels.push_back (r.GetParam (105, pad));
            return true;
        }
    } device;
    // With the recording device installed and device mode on, the load is expected to send the
    // file's rows to the device instead of writing them into the record.
    InstallModelSeam (&device);
    setDeviceMode (true);
    SmplPrm().SetUnsaved (0);
    ASSERT_TRUE (LoadProjectSettingsTxt (txtPath()));
    setDeviceMode (false);
    // Removing the seam keeps the recording device out of later tests.
    InstallModelSeam ((DeviceCommandClient*) nullptr);

    // Project parameters are sent once with the file's tempo, then every pad record in pad order.
    // Pad 0's level is 99 from fillProject.
    EXPECT_EQ (sentTempos, std::vector<int32_t> { 11111 });
    ASSERT_EQ (sentPads.size(), 160u);
    for (int pad = 0; pad < 160; ++pad)
        EXPECT_EQ (sentPads[(size_t) pad], pad);
    EXPECT_EQ (sentLevels[0], 99);
    EXPECT_EQ (SmplPrm().GetParam (10, 0), 12345); // the local record is not changed
    EXPECT_EQ (SmplPrm().unsaved, 0);
}
