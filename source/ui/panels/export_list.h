#pragma once

#include "ui/lists/pad_view_items.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace mirra
{
// The row of the table that stands for list entry r. The export listings already answer in the
// shown order (ExportListGetName reverses while the list is descending), so rows map straight.
int ExportListRowToEntry (int row);

class StemList;

// The table's rows: the entries of the listing that the folder choice selects.
class StemListModel : public juce::TableListBoxModel
{
public:
    int getNumRows() override;
    void paintRowBackground (juce::Graphics&, int row, int width, int height, bool selected) override;
    void paintCell (juce::Graphics&, int row, int column, int width, int height, bool selected) override;
    void cellClicked (int row, int column, const juce::MouseEvent&) override;
    juce::var getDragSourceDescription (const juce::SparseSet<int>& rows) override;

    StemList* list = nullptr;
};

class StemList : public juce::TableListBox
{
public:
    explicit StemList (StemListModel* model) : juce::TableListBox ("stemTable", model) {}
    void mouseDrag (const juce::MouseEvent&) override {}
};

// The export list: what was exported (WAV files, MIDI files), the place where a pattern (place 0,
// in the editor) or a pad (place 1, in the sample editor's FILES tab) is dropped to export it, and
// a source of rows dragged onto pads and patterns ("STEM_", "SMF_") or out to other programs.
class Stem_ListTable : public juce::Component,
                       public juce::MessageListener,
                       public juce::DragAndDropContainer,
                       public juce::DragAndDropTarget,
                       public juce::TableHeaderComponent::Listener
{
public:
    explicit Stem_ListTable (int place);
    ~Stem_ListTable() override;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override {}
    void paint (juce::Graphics&) override;
    void resized() override;
    void handleMessage (const juce::Message&) override;

    bool shouldDropFilesWhenDraggedExternally (const juce::DragAndDropTarget::SourceDetails&, juce::StringArray& files,
                                               bool& canMoveFiles) override;
    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDragMove (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;

    void tableColumnsChanged (juce::TableHeaderComponent*) override {}
    void tableColumnsResized (juce::TableHeaderComponent*) override {}
    void tableSortOrderChanged (juce::TableHeaderComponent*) override;

    void updateHeaderCaption();
    // The existing files of the selected rows, in ascending row order.
    juce::StringArray selectedExistingFiles() const;
    // The names of the selected rows, in ascending row order.
    juce::StringArray selectedNames() const;

    const int place;
    StemListModel model;
    std::unique_ptr<StemList> list;
    std::unique_ptr<PatternViewItem> dropPreview;
    bool dropHighlight = false;

private:
    // The pad or pattern index a description carries after the prefix; -1 when it is outside 0..159.
    static int describedIndex (const juce::String& description, const juce::String& prefix);
};

// The export lists alive (the program's, in InterfaceObjects; message thread only): the tiles'
// drags and row drops look them up.
std::vector<Stem_ListTable*>& ExportListTables();
} // namespace mirra
