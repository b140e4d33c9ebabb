// The export list over real files in the user folder: layout, rows, the header's order, the drag
// out of the application, drops of patterns and pads, and a pattern tile dragged onto the
// editor's list with the real mouse.
#include "link/device/link_flags.h"
#include "model/app/server_app.h"
#include "model/files/file_lists.h"
#include "model/files/folders.h"
#include "model/record/model_seams.h"
#include "model/record/param_accessor.h"
#include "sample/jobs/pad_operations.h"
#include "support/message_pump.h"
#include "support/model_fixture.h"
#include "support/ui/ui_harness.h"

#include <gtest/gtest.h>

using namespace mirra;

namespace
{
// Only the description matters to the list's checks, so these details carry no source component
// and a fixed position of (10, 10) unless another is given.
struct Details : juce::DragAndDropTarget::SourceDetails
{
    Details (const juce::String& description, juce::Point<int> at = { 10, 10 })
        : SourceDetails (description, nullptr, at)
    {
    }
};

// Each test gets the model fixture, an editor harness and a temporary folder of its own, while the
// export list itself is reached through free functions and so outlives the table.
class ExportList : public testsupport::ModelFixture
{
protected:
    void SetUp() override
    {
        ModelFixture::SetUp();
        harness = std::make_unique<testsupport::EditorHarness>();
        // A folder of this run's own: ctest runs the tests of this file in parallel processes.
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getChildFile ("export_list_test_" + juce::Uuid().toString());
        folder.deleteRecursively();
        folder.createDirectory();
    }
    void TearDown() override
    {
        // The export list and its order are not part of the table, so they are reset before the
        // harness goes; without this the next test would start with these names or in descending
        // order.
        ExportListClearLast (0);
        SetExportListAscending();
        harness.reset();
        folder.deleteRecursively();
        ModelFixture::TearDown();
    }
    // Three exported files, the middle one deleted again.
    juce::StringArray fillLastWav()
    {
        // All three paths are returned, b's included, so the tests can check that a listed but
        // deleted file is left out of drags and drawn red.
        juce::StringArray paths;
        for (auto name : { "a.WAV", "b.WAV", "c.WAV" })
        {
            auto f = folder.getChildFile (name);
            f.replaceWithText ("x");
            paths.add (f.getFullPathName());
            ExportListAddName (f.getFullPathName());
        }
        // The file is deleted after its name was added, so the list keeps a name whose file is
        // gone.
        folder.getChildFile ("b.WAV").deleteFile();
        return paths;
    }
    std::unique_ptr<testsupport::EditorHarness> harness;
    juce::File folder;
};
} // namespace

TEST_F (ExportList, LayoutHintAndHeader)
{
    // The constructor's number picks the list. This test uses 1, the drag test uses 0, and the
    // drop test uses 0 for patterns and 1 for pads.
    Stem_ListTable table (1);
    table.setSize (230, 300);
    // With no names the list is only as tall as its header, and the grey hint is counted in a
    // strip from 280 to 295 pixels down.
    EXPECT_EQ (table.list->getHeight(), 20) << "empty: header only";
    auto image = table.createComponentSnapshot (table.getLocalBounds());
    EXPECT_GT (testsupport::countPixels (image, { 0, 280, 230, 15 }, juce::Colour (0xffd3d3d3), 60), 10)
        << "the hint line";

    const auto paths = fillLastWav();
    table.updateHeaderCaption();
    // Three names, the deleted one counted too, make the list 80 high; with thirty more it is
    // expected at 294 inside the 300-pixel table.
    EXPECT_EQ (table.list->getHeight(), 80);
    EXPECT_EQ (table.list->getHeader().getColumnName (1), "EXPORT SAMPLE folder on MAC/PC");
    for (int i = 0; i < 30; ++i)
        ExportListAddName (folder.getChildFile ("z" + juce::String (i) + ".WAV").getFullPathName());
    table.updateHeaderCaption();
    EXPECT_EQ (table.list->getHeight(), 294);
    // A drag from the table is described as STEM_ whatever rows are picked.
    EXPECT_EQ (table.model.getDragSourceDescription ({}).toString(), "STEM_");
}

TEST_F (ExportList, RowsDragOutOnlyExistingFilesInShownOrder)
{
    const auto paths = fillLastWav();
    Stem_ListTable table (0);
    table.setSize (230, 300);
    table.updateHeaderCaption();
    // Rows 0 to 2 inclusive are selected, which is a, b and c in ascending order.
    table.list->selectRangeOfRows (0, 2);
    juce::StringArray files;
    bool canMove = false;
    // Of the three selected rows only the files still on disk are offered, in the order shown, and
    // the system may move them.
    EXPECT_TRUE (table.shouldDropFilesWhenDraggedExternally (Details ("STEM_"), files, canMove));
    EXPECT_EQ (files, juce::StringArray (paths[0], paths[2])) << "the deleted one is left out";
    EXPECT_TRUE (canMove);

    // The header's click: descending order, the selection cleared.
    table.list->getHeader().setSortColumnId (1, false);
    harness->pump (20); // the header tells its listeners asynchronously
    // In descending order c comes first and the deleted b second, so row 1 is the missing file.
    EXPECT_EQ (ExportListGetName (0), paths[2]);
    EXPECT_EQ (table.list->getNumSelectedRows(), 0);
    table.list->selectRow (0);
    EXPECT_TRUE (table.shouldDropFilesWhenDraggedExternally (Details ("STEM_"), files, canMove));
    EXPECT_EQ (files, juce::StringArray (paths[2]));
    table.list->selectRow (1);
    EXPECT_TRUE (table.shouldDropFilesWhenDraggedExternally (Details ("STEM_"), files, canMove));
    EXPECT_TRUE (files.isEmpty()) << "a missing file drags nothing";

    // The missing file's row is drawn red.
    table.list->deselectAllRows();
    const auto image = table.createComponentSnapshot (table.getLocalBounds());
    // The strip starting 43 pixels down and 20 high lies over the second row, b's, and must hold
    // more than five red pixels.
    EXPECT_GT (testsupport::countPixels (image, { 3, 43, 224, 20 }, juce::Colour (0xffff0000), 80), 5);
}

TEST_F (ExportList, DropsAreCheckedAndRequestTheExport)
{
    Stem_ListTable patterns (0), pads (1);
    struct Case
    {
        int place;
        const char* description;
        bool accepted;
        int preview;
    };
    // PATTERN_ with no number is read as 0, numbers such as 160 and -3 are turned away, and each
    // list takes only its own prefix; PAD_159 is still accepted by the pad list.
    const Case cases[] = {
        { 0, "PATTERN_37", true, 37 },  { 0, "PAD_37", false, 0 },     { 0, "PATTERN_", true, 0 },
        { 0, "PATTERN_160", false, 0 }, { 0, "PATTERN_-3", false, 0 }, { 1, "PAD_159", true, 159 },
        { 1, "SMF_", false, 0 },
    };
    for (const auto& c : cases)
    {
        auto& table = c.place == 0 ? patterns : pads;
        EXPECT_EQ (table.isInterestedInDragSource (Details (c.description)), c.accepted) << c.description;
        if (c.accepted)
        {
            // For an accepted drop, the number after the prefix is what the drop preview shows.
            EXPECT_EQ (table.dropPreview->index(), c.preview) << c.description;
        }
    }

    // A pattern dropped offline: SMF mode, operation 10, the kind-10 confirmation.
    ServerAppObject().PatternExportMode = 2;
    // Mode 2 was set just above, so the check after the drop shows an offline pattern drop falling
    // back to 0, the SMF export. The interest check runs before the drop, as in a real drag.
    patterns.isInterestedInDragSource (Details ("PATTERN_37"));
    patterns.itemDropped (Details ("PATTERN_37"));
    EXPECT_EQ (ServerAppObject().PatternExportMode.load(), 0);
    EXPECT_EQ (GetPadOpState().mode, PadOpPatternExport);
    harness->pump (30);
    auto* dialog = dynamic_cast<ImportConfirmationDialog*> (harness->editor->currentPopup());
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->kind, 10);
    EXPECT_EQ (dialog->titleLabel.getText(), "Exporting Pattern as SMF(Existing files will be overwritten)");
    // With sixteen pads a bank, 37 is 2 × 16 + 5, which gives BANK:C PAD:6, with the trailing
    // space of the single-pad export texts.
    EXPECT_EQ (dialog->locationLabel.getText(), "BANK:C PAD:6 ");
    harness->editor->closeAllPopups();

    // A pad dropped while "Last SMF Export" shows: the list goes back to the WAV export first.
    ReloadExportLists (2);
    // List 2 is shown and its notifications are drained first, so only the drop's own change is
    // left to count.
    flush();
    takeNotifications();
    pads.isInterestedInDragSource (Details ("PAD_3"));
    pads.itemDropped (Details ("PAD_3"));
    {
        auto& listings = GetExportListings();
        const juce::ScopedLock sl (listings.lock);
        EXPECT_EQ (listings.ExportFolderChoice, 0);
    }
    flush();
    // Exactly one change notification follows from the switch back to the WAV export list.
    EXPECT_EQ (valuesOf (NOTIFY_EXPORT_LISTS_CHANGED).size(), 1u);
    EXPECT_EQ (GetPadOpState().mode, PadOpSampleExport);
}
