/*
 * Shows the exported WAV or MIDI files in a sortable table and turns pattern or pad drops onto it
 * into export requests. StemListModel draws rows straight from the export listings. The listings'
 * folder choice, read under their lock, decides between sample and pattern files and the drag
 * prefix. Each Stem_ListTable registers itself in ExportListTables and installs the containerFor
 * and rowsOf lookups; the tiles' drags and row drops use them to find a table and its selected
 * names. A drop carries a "PATTERN_" or "PAD_" description whose index is parsed, previewed as a
 * tile during the drag and handed to the pad operations on release.
 */
#include "ui/panels/export_list.h"

#include "link/device/link_flags.h"
#include "model/app/notification_bus.h"
#include "model/app/server_app.h"
#include "model/files/file_lists.h"
#include "sample/jobs/pad_operations.h"
#include "ui/look/look_and_feel.h"

#include <vector>

namespace mirra
{
namespace
{
// Folder choice 0 or 1 gives sample files and "STEM_" drags; 2 and above give pattern files and
// "SMF_" drags.
int listMode()
{
    auto& listings = GetExportListings();
    const juce::ScopedLock sl (listings.lock);
    return listings.ExportFolderChoice;
}

// A pattern drag goes to the showing table of place 0, a pad drag to that of place 1, so the
// table sees the drop; without one the tile's own parents are searched.
juce::DragAndDropContainer* containerFor (juce::Component& tile, bool patternDrag)
{
    for (auto* table : ExportListTables())
        if (table->place == (patternDrag ? 0 : 1) && table->isShowing())
            return table;
    return juce::DragAndDropContainer::findParentDragContainerFor (&tile);
}

bool rowsOf (juce::Component* source, juce::StringArray& names)
{
    // Finds the table whose list is the drag source and hands back its selected row names. A null
    // or unknown source returns false and leaves names untouched.
    for (auto* table : ExportListTables())
        if (source != nullptr && source == table->list.get())
        {
            names = table->selectedNames();
            return true;
        }
    return false;
}
} // namespace

int ExportListRowToEntry (int row)
{
    return row;
}

//==============================================================================
int StemListModel::getNumRows()
{
    return ExportListCount();
}

void StemListModel::paintRowBackground (juce::Graphics& g, int, int, int, bool)
{
    g.fillAll (juce::Colour (0xff000000));
}

void StemListModel::paintCell (juce::Graphics& g, int row, int, int width, int height, bool selected)
{
    g.fillAll (juce::Colour (selected ? 0xff555555 : 0xff000000));
    g.setColour (juce::Colour (0xff555555));
    g.drawRect (0, 0, width, height, 1);
    // Rows map one to one onto listing entries. An empty name leaves only the background and
    // frame.
    const auto entry = ExportListGetName (ExportListRowToEntry (row));
    if (entry.isEmpty())
        return;
    const juce::File file (entry);
    g.setFont (GetLookFont().withHeight (14.0f));
    // Names whose file no longer exists are drawn red.
    g.setColour (juce::Colour (file.existsAsFile() ? 0xffd3d3d3 : 0xffff0000));
    g.drawFittedText (file.getFileName(), 0, 0, width - 2, height - 2, juce::Justification::centredLeft, 1);
}

void StemListModel::cellClicked (int, int, const juce::MouseEvent&)
{
    // A click only repaints the list, so the selection colour updates.
    if (list != nullptr)
        list->repaint();
}

juce::var StemListModel::getDragSourceDescription (const juce::SparseSet<int>&)
{
    // The description carries only the kind, with no row index; a target gets the dragged names
    // through rowsOf.
    return listMode() >= 2 ? "SMF_" : "STEM_";
}

//==============================================================================
Stem_ListTable::Stem_ListTable (int placeIn) : juce::Component ("Stem_ListTable"), place (placeIn)
{
    list = std::make_unique<StemList> (&model);
    auto& header = list->getHeader();
    header.addColumn ("EXPORT SAMPLE Folder", 1, 210, 210, 210,
                      juce::TableHeaderComponent::visible | juce::TableHeaderComponent::draggable
                          | juce::TableHeaderComponent::appearsOnColumnMenu | juce::TableHeaderComponent::sortable);
    // One sortable column, sorted ascending at the start; tableSortOrderChanged maps its direction
    // onto the listing order.
    header.setSortColumnId (1, true);
    header.addListener (this);
    list->setHeaderHeight (20);
    list->setRowHeight (20);
    list->setMultipleSelectionEnabled (true);
    addAndMakeVisible (*list);
    // The model needs the list pointer for its repaints, so it is set once the list exists.
    model.list = list.get();

    // A hidden tile stands ready as the drop preview; isInterestedInDragSource replaces it when
    // the dragged index changes.
    dropPreview = std::make_unique<PatternViewItem> (0, 0);
    addChildComponent (*dropPreview);

    // Each table registers itself. The lookups are the same functions for every table and are
    // cleared only when the last table goes.
    ExportListTables().push_back (this);
    SetDragContainerLookup (&containerFor);
    SetExportRowsLookup (&rowsOf);
}

Stem_ListTable::~Stem_ListTable()
{
    auto& all = ExportListTables();
    all.erase (std::remove (all.begin(), all.end(), this), all.end());
    if (all.empty())
    {
        SetDragContainerLookup (nullptr);
        SetExportRowsLookup (nullptr);
    }
    // The header listener is removed before the list that owns the header is destroyed.
    list->getHeader().removeListener (this);
    dropPreview.reset();
    list.reset();
}

void Stem_ListTable::resized()
{
    // The list grows with the entries: a 20-pixel header plus 20 pixels per row, capped by the
    // inner height. With 3 entries in a 300-pixel table that gives min(294, 80) = 80, leaving room
    // below for the drop hint.
    const int count = ExportListCount();
    list->setBounds (3, 3, juce::jmax (0, getWidth() - 6),
                     juce::jmin (juce::jmax (0, getHeight() - 6), 20 * (count + 1)));
}

void Stem_ListTable::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    g.fillAll (juce::Colour (0xff000000));
    // While a drag hovers inside, a yellow 3-pixel frame is drawn along all four edges.
    if (dropHighlight)
    {
        g.setColour (juce::Colour (0xffffff00));
        g.drawLine (0.0f, 0.0f, (float) w, 0.0f, 3.0f);
        g.drawLine (0.0f, (float) (h - 3), (float) w, (float) (h - 3), 3.0f);
        g.drawLine (0.0f, 0.0f, 0.0f, (float) h, 3.0f);
        g.drawLine ((float) (w - 3), 0.0f, (float) (w - 3), (float) h, 3.0f);
    }
    // An empty list shows, in its bottom 20 pixels, which kind of drop this place accepts.
    if (ExportListCount() == 0)
    {
        g.setFont (GetLookFont().withHeight (14.0f));
        g.setColour (juce::Colour (0xffd3d3d3));
        g.drawFittedText (place == 0 ? "Drag&Drop Pattern here" : "Drag&Drop Pad here", 0, h - 20, w, 15,
                          juce::Justification::centred, 1);
    }
}

void Stem_ListTable::mouseDown (const juce::MouseEvent&)
{
    // A click on the table outside the list clears the selection.
    list->deselectAllRows();
}

void Stem_ListTable::handleMessage (const juce::Message& message)
{
    // Only CustomMessage notifications matter; other messages are ignored.
    auto* m = dynamic_cast<const CustomMessage*> (&message);
    if (m == nullptr)
        return;
    if (m->id == NOTIFY_PROJECT_CHANGED)
        repaint();
    else if (m->id == NOTIFY_EXPORT_LISTS_CHANGED)
    {
        // Both listings are re-read before the caption, row count and size are refreshed.
        ListExportMidFiles();
        ListExportWavFiles();
        updateHeaderCaption();
    }
}

void Stem_ListTable::updateHeaderCaption()
{
    // resized runs here because a changed row count changes the list height. The selection is
    // cleared because rows may now name other files.
    repaint();
    resized();
    list->getHeader().setColumnName (
        1, listMode() > 1 ? "EXPORT PATTERN folder on MAC/PC" : "EXPORT SAMPLE folder on MAC/PC");
    list->updateContent();
    list->repaint();
    list->setSelectedRows (juce::SparseSet<int>(), juce::sendNotification);
}

void Stem_ListTable::tableSortOrderChanged (juce::TableHeaderComponent* header)
{
    if (header != &list->getHeader())
        return;
    // Only a backwards sort on column 1 makes the listing descending; every other state sets it
    // ascending.
    if (header->getSortColumnId() == 1 && ! header->isSortedForwards())
        SetExportListDescending();
    else
        SetExportListAscending();
    updateHeaderCaption();
}

juce::StringArray Stem_ListTable::selectedNames() const
{
    juce::StringArray names;
    const int count = ExportListCount();
    for (int row = 0; row < count; ++row)
        if (list->isRowSelected (row))
            names.add (ExportListGetName (ExportListRowToEntry (row)));
    return names;
}

juce::StringArray Stem_ListTable::selectedExistingFiles() const
{
    juce::StringArray files;
    for (const auto& name : selectedNames())
        if (juce::File (name).existsAsFile())
            files.add (juce::File (name).getFullPathName());
    return files;
}

bool Stem_ListTable::shouldDropFilesWhenDraggedExternally (const juce::DragAndDropTarget::SourceDetails&,
                                                           juce::StringArray& files, bool& canMoveFiles)
{
    // Only selected rows whose files exist are offered to other programs, and the target may move
    // those files.
    files = selectedExistingFiles();
    canMoveFiles = true;
    return true;
}

int Stem_ListTable::describedIndex (const juce::String& description, const juce::String& prefix)
{
    // For prefix "PAD_": "PAD_37" gives 37 and a bare "PAD_" gives 0. "PAD_1234" (more than three
    // digits), "PAD_x" and "PAD_200" (not below 160) give -1.
    if (! description.startsWith (prefix))
        return -1;
    const auto digits = description.fromFirstOccurrenceOf (prefix, false, false);
    if (digits.isEmpty())
        return 0;
    if (digits.length() > 3 || ! digits.containsOnly ("0123456789"))
        return -1;
    const int n = digits.getIntValue();
    return juce::isPositiveAndBelow (n, 160) ? n : -1;
}

bool Stem_ListTable::isInterestedInDragSource (const SourceDetails& details)
{
    // Place 0 accepts only pattern drags, place 1 only pad drags.
    const int n = describedIndex (details.description.toString(), place == 0 ? "PATTERN_" : "PAD_");
    if (n < 0)
        return false;
    // The preview is rebuilt only for a new index; index 37, for example, builds a PatternViewItem
    // with 2 and 5 (n / 16, n % 16).
    if (dropPreview->index() != n)
    {
        dropPreview = std::make_unique<PatternViewItem> (n / 16, n % 16);
        addChildComponent (*dropPreview);
    }
    return true;
}

void Stem_ListTable::itemDragMove (const SourceDetails& details)
{
    const auto p = details.localPosition;
    // Inside the table the highlight is switched on, repainting only on a change, and the 30-pixel
    // preview follows the pointer centred; outside, both are hidden.
    if (p.x >= 0 && p.x < getWidth() && p.y >= 0 && p.y < getHeight())
    {
        if (! dropHighlight)
        {
            dropHighlight = true;
            repaint();
        }
        dropPreview->setBounds (p.x - 15, p.y - 15, 30, 30);
        dropPreview->setVisible (true);
        dropPreview->toFront (false);
    }
    else
    {
        if (dropHighlight)
        {
            dropHighlight = false;
            repaint();
        }
        dropPreview->setVisible (false);
    }
}

void Stem_ListTable::itemDragExit (const SourceDetails&)
{
    if (dropHighlight)
    {
        dropHighlight = false;
        repaint();
    }
    dropPreview->setVisible (false);
}

void Stem_ListTable::itemDropped (const SourceDetails& details)
{
    const int source = describedIndex (details.description.toString(), place == 0 ? "PATTERN_" : "PAD_");
    if (source >= 0)
    {
        if (place == 0)
        {
            if (! IsDeviceMode())
                ServerAppObject().PatternExportMode = 0;
            // The tiles' range anchor goes with the dropped index. It is then reset together with
            // the drag flag, so the next drag starts fresh.
            const int anchor = SharedTiles().PatternRangeAnchor;
            PadOpRequestBounce (source, anchor);
            SharedTiles().PatternRangeAnchor = -1;
            SharedTiles().PatternDragActive = false;
        }
        else
        {
            // A pad drop exports samples, so a pattern-file view is switched back to folder choice
            // 0 first.
            if (listMode() != 0)
                ReloadExportLists (0); // stores 0 and broadcasts 228 before the confirmation opens
            PadOpRequestSampleExport (source, SharedTiles().PadRangeAnchor);
            SharedTiles().PadRangeAnchor = -1;
            SharedTiles().PadDragActive = false;
        }
    }
    // Whatever the description was, the preview and highlight are cleared after a drop.
    dropPreview->setVisible (false);
    if (dropHighlight)
    {
        dropHighlight = false;
        repaint();
    }
}
} // namespace mirra
