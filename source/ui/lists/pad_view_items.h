#pragma once

#include "ui/lists/scrollable_list.h"
#include "ui/widgets/parameter_widgets.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <initializer_list>

namespace mirra
{
// The pad and pattern tiles of the bank views, and the bank tiles that hold sixteen of them. A pad
// tile shows the pad's state, marks the current pad and a Shift-click range, starts pad drags
// ("PAD_" + index) and takes dropped audio files and "STEM_" rows of the export list, which it
// hands to the import thread. Pattern tiles are their twins for patterns ("PATTERN_" + index,
// MID and BIN files, "SMF_" rows).

// Where a tile's drag goes: the export list's table's drag container, which the sample editor
// builds. The default looks for a drag container among the tile's parents; the export list
// installs its own lookup. nullptr restores the default.
using DragContainerLookup = juce::DragAndDropContainer* (*) (juce::Component& tile, bool patternDrag);
// The names of the selected rows of the export list's table, when source is that table; false for
// any other source. The default (no export list yet) answers false; the export list installs its own.
using ExportRowsLookup = bool (*) (juce::Component* source, juce::StringArray& names);

// The state the tiles share (the program's, in InterfaceObjects): drag and range state (message
// thread only) and the two lookups above.
struct TileSharedState
{
    bool PadDragActive = false;
    int DraggedPadBank = 0;
    int DraggedPad = 0;
    int PadRangeAnchor = -1; // -1 without a range
    // What the pad tiles draw besides the state: 0 nothing, 1 mute group, 2 pad link, 3 MIDI note,
    // 4 MIDI note in the host's octave numbering.
    int PadInfoMode = 0;
    bool PatternDragActive = false;
    int DraggedPatternBank = 0;
    int DraggedPattern = 0;
    int PatternRangeAnchor = -1;
    std::atomic<DragContainerLookup> containerLookup { nullptr };
    std::atomic<ExportRowsLookup> rowsLookup { nullptr };
};
TileSharedState& SharedTiles();

// The note and channel texts of a pad in info modes 3 and 4, from the MIDI map (parameters 172
// mode, 173 channel, 174 note offset).
struct PadNoteText
{
    int note = 0;
    int channel = 0;
    juce::String noteText;    // "C3", "Eb2", ...
    juce::String channelText; // "Ch:1"
};
PadNoteText PadNoteTextFor (int padIndex, int infoMode, int mapMode, int mapChannel, int mapNoteOffset);

// Whether tile me lies in the range from the anchor to the current tile (the current one never).
bool TileInRange (int anchor, int current, int me);

// True when every path has one of the extensions (upper case, at most 4 characters after the last
// '.') and none begins with '.'.
bool FilesHaveExtensions (const juce::StringArray& files, std::initializer_list<const char*> extensions);
bool PadAcceptsFiles (const juce::StringArray& files);
bool PatternAcceptsFiles (const juce::StringArray& files);
// What a tile says when a drop holds a file it does not take (the whole drop is refused): the
// names of the files it does not take, then the kinds it takes. Two lines.
juce::String PadRefusalText (const juce::StringArray& files);
juce::String PatternRefusalText (const juce::StringArray& files);

// The line printed when a drag finds no drag container.
extern const char* const kNoDragContainerText;

// The drag container of a tile (see DragContainerLookup).
void SetDragContainerLookup (DragContainerLookup lookup);
juce::DragAndDropContainer* FindDragContainerFor (juce::Component& tile, bool patternDrag);

// The export list's selected rows (see ExportRowsLookup).
void SetExportRowsLookup (ExportRowsLookup lookup);

// The state shared by the pad and pattern tiles.
class TileBase : public ScrollableItem,
                 public juce::FileDragAndDropTarget,
                 public juce::MessageListener,
                 public juce::DragAndDropTarget
{
public:
    TileBase (int bank, int number);
    ~TileBase() override;

    void resized() override {}
    // A tile is the target of every file drag over it, whatever the files: it refuses what it does
    // not take when they are dropped, with a message that says why. Were it not the target, the
    // drop would find none, and the framework (its X11 drag-and-drop in JUCE 7) would keep the tile
    // as the component last under a drag without a target: every later drag that arrives over the
    // same tile would then never ask it again, and no drop on it would ever be taken.
    bool isInterestedInFileDrag (const juce::StringArray&) override { return true; }
    // The tile highlights only files it takes.
    void fileDragEnter (const juce::StringArray&, int, int) override;
    void fileDragExit (const juce::StringArray&) override;
    void itemDragEnter (const SourceDetails&) override;
    void itemDragMove (const SourceDetails&) override {}
    void itemDragExit (const SourceDetails&) override;
    // Files dropped on the tile, and rows of the export list whose description starts with the
    // tile's prefix, are imported into it unless its bank is protected. A drop with a file of a
    // kind the tile does not take imports nothing and shows why.
    void filesDropped (const juce::StringArray&, int, int) override;
    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;

    int index() const { return bank * 16 + number; }
    bool bankProtected() const;

    const int bank;
    const int number;
    int status = 0;
    int copyMark = 0;
    bool floatingCopy = false;
    bool pressed = false;
    bool dropHighlight = false;
    bool dragHover = false;

protected:
    // The floating copy's look: blue outline, "+" when copying, the caption ("C7").
    void paintFloatingCopy (juce::Graphics&);
    // The outlines of current tile, drop highlight, drag hover and range.
    void paintOutlines (juce::Graphics&, bool current, bool inRange, int anchor);
    // Starts a drag with the description once the mouse moved 4 px; false when it did not start.
    bool startTileDrag (const juce::MouseEvent&, const juce::String& description, bool patternDrag);
    // Shift sets the anchor once, no Shift clears it.
    static void updateAnchor (int& anchor, int currentIndex);
    // Hands the files to the tile's import (after the protection and busy checks).
    virtual void importInto (const juce::StringArray& files) = 0;
    // Whether the tile takes every one of the files (by their extensions).
    virtual bool acceptsFiles (const juce::StringArray& files) const = 0;
    // The message of a drop that holds files the tile does not take.
    virtual juce::String refusalText (const juce::StringArray& files) const = 0;
    // The description prefix of the export-list rows the tile takes ("STEM_", "SMF_").
    virtual const char* exportRowPrefix() const = 0;

    bool alertShown = false; // "Protected!" once per press
};

class PadViewItem : public TileBase
{
public:
    PadViewItem (int bank, int pad);
    ~PadViewItem() override;

    void mouseMove (const juce::MouseEvent&) override {}
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    void handleMessage (const juce::Message&) override;

    const int pad;

private:
    // Hands the files to the import thread for this pad (after the protection and busy checks).
    void importInto (const juce::StringArray& files) override;
    bool acceptsFiles (const juce::StringArray& files) const override { return PadAcceptsFiles (files); }
    juce::String refusalText (const juce::StringArray& files) const override { return PadRefusalText (files); }
    const char* exportRowPrefix() const override { return "STEM_"; }
};

class PatternViewItem : public TileBase
{
public:
    PatternViewItem (int bank, int pattern);
    ~PatternViewItem() override;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    void handleMessage (const juce::Message&) override;

    const int pattern;

private:
    void importInto (const juce::StringArray& files) override;
    bool acceptsFiles (const juce::StringArray& files) const override { return PatternAcceptsFiles (files); }
    juce::String refusalText (const juce::StringArray& files) const override { return PatternRefusalText (files); }
    const char* exportRowPrefix() const override { return "SMF_"; }
};

// A bank: the letter, the bank tempo and the protect switch under a 4 x 4 grid of tiles, 132 x 150.
class BankViewItem : public ScrollableItem
{
public:
    explicit BankViewItem (int bank, bool patterns = false);
    ~BankViewItem() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    const int bank;
    ScrollableCollection collection;
    std::unique_ptr<SampleParameterComponentsToggleButton> protectToggle;
};

class BankPtnViewItem : public BankViewItem
{
public:
    explicit BankPtnViewItem (int bank) : BankViewItem (bank, true) {}
};
} // namespace mirra
