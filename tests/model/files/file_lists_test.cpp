// The transfer list and the four export listings.
#include "model/files/file_lists.h"
#include "model/files/folders.h"
#include "program/program_objects.h"
#include "support/desktop_open_recorder.h"
#include "support/message_pump.h"
#include "support/recording_listener.h"
#include "support/tool_fixtures.h"

#include <gtest/gtest.h>

using namespace mirra;

namespace
{
// Gives each test a fresh home with the local folders made in SetUp, a program object and a
// recording listener; TearDown removes the listener whether or not the test added it.
class ExportListingsTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE (SetupLocalFolders()); }
    void TearDown() override { RemoveListener (&listener); }
    static juce::File folder (const std::string& path) { return LocalPathFile (path); }
    static void touch (const juce::File& f) { ASSERT_TRUE (f.create().wasOk()); }
    // Pumps messages so queued notifications reach the listener, counts only the export-list
    // notices, then clears what was received so the next call counts new notices alone.
    int exportListChanges()
    {
        testsupport::pumpMessages (50);
        int n = 0;
        for (int id : listener.ids())
            n += id == NOTIFY_EXPORT_LISTS_CHANGED;
        listener.received.clear();
        return n;
    }

    // Members are destroyed in reverse order, so the scoped home outlives the program and the
    // listener.
    testsupport::ScopedHome home;
    ScopedProgram program;
    testsupport::RecordingListener listener;
};
} // namespace

TEST (FileList, StoresForwardSlashesAndGuardsItsIndexes)
{
    FileListClear();
    // Backslashes are stored as forward slashes, and the flag argument is kept per entry; indexes
    // outside the list read as an empty string.
    AddFileListEntry (ImportFileList, "C:\\Users\\a\\x.wav", 0);
    AddFileListEntry (ImportFileList, "/home/u/folder", 1);
    EXPECT_EQ (FileListCount(), 2);
    EXPECT_EQ (FileListGet (0), "C:/Users/a/x.wav");
    EXPECT_EQ (FileListGet (1), "/home/u/folder");
    EXPECT_EQ (ImportFileList.GetFlag (1), 1);
    EXPECT_EQ (FileListGet (-1), "");
    EXPECT_EQ (FileListGet (2), "");
    FileListClear();
    EXPECT_EQ (FileListCount(), 0);
    EXPECT_EQ (FileListGet (0), "");
}

TEST_F (ExportListingsTest, FolderListingIsSortedWithoutCaseAndReversedOnce)
{
    AddListener (&listener);
    const auto samples = folder (ExportSamplesFolder());
    ASSERT_TRUE (samples.createDirectory());
    // Only ".wav" names in any case are listed: the text file, the ".wave" file and the folder
    // named e.wav are left out.
    for (const char* name : { "B.wav", "a.wav", "C.WAV", "notes.txt", "d.wave" })
        touch (samples.getChildFile (name));
    ASSERT_TRUE (samples.getChildFile ("e.wav").createDirectory()); // a folder is not listed

    ReloadExportLists (1);
    // A reload to a new choice sends exactly one change notice.
    EXPECT_EQ (exportListChanges(), 1);
    ASSERT_EQ (ExportListCount(), 3);
    EXPECT_EQ (juce::File (ExportListGetName (0)).getFileName(), "a.wav");
    EXPECT_EQ (juce::File (ExportListGetName (1)).getFileName(), "B.wav");
    EXPECT_EQ (juce::File (ExportListGetName (2)).getFileName(), "C.WAV");
    EXPECT_TRUE (ExportListGetName (0).startsWith (home.dir().getFullPathName()));

    // Descending reverses the existing rows without a reload; rows past the end and negative rows
    // still read as empty.
    SetExportListDescending();
    EXPECT_EQ (juce::File (ExportListGetName (0)).getFileName(), "C.WAV");
    EXPECT_EQ (juce::File (ExportListGetName (2)).getFileName(), "a.wav");
    EXPECT_EQ (ExportListGetName (3), "");
    EXPECT_EQ (ExportListGetName (-1), "");
    SetExportListAscending();
    EXPECT_EQ (juce::File (ExportListGetName (0)).getFileName(), "a.wav");

    // The same choice again reloads nothing and says nothing.
    touch (samples.getChildFile ("0.wav"));
    // Choice 1 is already current, so the new 0.wav is not picked up and no notice is sent.
    ReloadExportLists (1);
    EXPECT_EQ (exportListChanges(), 0);
    EXPECT_EQ (ExportListCount(), 3);
}

TEST_F (ExportListingsTest, EachFolderListingOnlyForItsOwnChoice)
{
    const auto patterns = folder (ExportPatternsFolder());
    ASSERT_TRUE (patterns.createDirectory());
    touch (patterns.getChildFile ("p1.MID"));
    touch (patterns.getChildFile ("p0.mid"));

    ReloadExportLists (1);
    // Choice 1 is the samples folder; listing the MID files while it is current leaves the pattern
    // listing empty.
    ListExportMidFiles(); // choice 1: the MID listing stays untouched
    EXPECT_TRUE (GetExportListings().ExportMidFolderList.isEmpty());

    ReloadExportLists (3);
    ASSERT_EQ (ExportListCount(), 2);
    EXPECT_EQ (juce::File (ExportListGetName (0)).getFileName(), "p0.mid");

    // A missing folder leaves its listing empty.
    ASSERT_TRUE (patterns.deleteRecursively());
    // Switching to 0 first forces the reload of 3, since the same choice twice reloads nothing;
    // the deleted folder then lists no rows.
    ReloadExportLists (0);
    ReloadExportLists (3);
    EXPECT_EQ (ExportListCount(), 0);
}

TEST_F (ExportListingsTest, LastExportListsAndAChoiceOutsideTheFour)
{
    // Choice 0 shows the last WAV export sorted without case ("A" before "b"); choice 2 shows the
    // last SMF export; an unknown choice such as 7 shows nothing.
    ExportListAddName ("/x/b.WAV");
    ExportListAddName ("/x/A.WAV");
    ExportListAddSmfName ("/x/z.MID");
    EXPECT_EQ (ExportListGetName (0), "/x/A.WAV");
    EXPECT_EQ (ExportListGetName (1), "/x/b.WAV");

    ReloadExportLists (2);
    EXPECT_EQ (ExportListGetName (0), "/x/z.MID");

    ReloadExportLists (7);
    EXPECT_EQ (ExportListCount(), 0);
    EXPECT_EQ (ExportListGetName (0), "");

    ExportListClearLast (0);
    ReloadExportLists (0);
    EXPECT_EQ (ExportListCount(), 0);

    juce::StringArray keys { "old" };
    // The keys array is replaced, not appended to, by the four labels in choice order 0 to 3.
    ExportFolderKeys (keys);
    EXPECT_EQ (
        keys,
        juce::StringArray ({ "Last WAV Export", "EXPORT SAMPLES folder", "Last SMF Export", "EXPORT PATTERN folder" }));
}

TEST_F (ExportListingsTest, OpenExportFolderPicksTheFolderOfTheChoice)
{
    // The desktop gets each folder as a full path; one choice at a time, so the order is the calls'.
    testsupport::DesktopOpenRecorder desktop;
    int count = 0;
    for (int choice : { -1, 0, 1, 2, 3 })
    {
        // Each call opens exactly one folder: choices -1, 0 and 1 open the samples folder, and 2,
        // 3 and 4 open the patterns folder.
        OpenExportFolder (choice);
        ASSERT_EQ (desktop.opened (++count).size(), count) << choice;
    }
    OpenExportFolder (4);
    const juce::StringArray openedFolders = desktop.openedSoFar();
    ASSERT_EQ (openedFolders.size(), 5);
    for (int i : { 0, 1, 2 })
        EXPECT_EQ (openedFolders[i], LocalPathFile (ExportSamplesFolder()).getFullPathName());
    for (int i : { 3, 4 })
        EXPECT_EQ (openedFolders[i], LocalPathFile (ExportPatternsFolder()).getFullPathName());
}

// "Open Folder" where the desktop cannot open the folder says so, naming the folder: at once when
// no xdg-open is on PATH, and once the opener has ended when it ends with a failure (3: it found no
// handler). An opener that succeeds brings no message.
TEST_F (ExportListingsTest, OpenExportFolderSaysWhenTheDesktopCannotOpenIt)
{
    AddListener (&listener);
    // Collects only the alert notices from everything the listener received.
    auto alerts = [this]
    {
        std::vector<testsupport::Received> found;
        for (const auto& r : listener.received)
            if (r.id == NOTIFY_ALERT_TEXT)
                found.push_back (r);
        return found;
    };
    const auto samples = LocalPathFile (ExportSamplesFolder()).getFullPathName();
    const auto patterns = LocalPathFile (ExportPatternsFolder()).getFullPathName();
    {
        // With no opener available, the alert names the cause and the samples folder at once,
        // shown for kReadingAlertMs.
        testsupport::NoDesktopOpener none;
        OpenExportFolder (1);
    }
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return ! alerts().empty(); }));
    EXPECT_EQ (alerts()[0].text, "The folder could not be opened: xdg-open was not found.\n" + samples);
    EXPECT_EQ (alerts()[0].intValue, kReadingAlertMs);
    listener.received.clear();
    {
        // The recorder makes the opener end with status 3, and the alert quotes that status and
        // the patterns folder.
        testsupport::DesktopOpenRecorder failing (3);
        OpenExportFolder (3);
        ASSERT_EQ (failing.opened (1), juce::StringArray (patterns));
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return ! alerts().empty(); }));
        EXPECT_EQ (alerts()[0].text, "The folder could not be opened: xdg-open ended with status 3.\n" + patterns);
    }
    listener.received.clear();
    {
        testsupport::DesktopOpenRecorder fine;
        OpenExportFolder (0);
        ASSERT_EQ (fine.opened (1), juce::StringArray (samples));
    }
    // Pumps for a while, so a late alert from the successful opener would still be seen.
    testsupport::pumpMessages (50);
    EXPECT_TRUE (alerts().empty());
}
