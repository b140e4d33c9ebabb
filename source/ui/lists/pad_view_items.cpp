/*
 * Implements the bank views' pad and pattern tiles and the bank tile that holds sixteen tiles of
 * one kind. Both tile kinds share TileBase. A press writes the tile's bank and number into the
 * sample parameter record and updates the Shift range anchor in SharedTiles. A drag past 4 px
 * records the dragged tile there and starts a framework drag. A drop of files or export-list rows
 * passes the extension and protection checks before reaching the subclass's importInto. Paint
 * reads the record on every call, and the drag-container and export-row lookups are atomic
 * function pointers in SharedTiles, with local defaults used while none is set.
 */
#include "ui/lists/pad_view_items.h"

#include "model/app/notification_bus.h"
#include "model/app/progress_state.h"
#include "model/files/file_lists.h"
#include "model/files/folders.h"
#include "model/record/param_accessor.h"
#include "sample/jobs/import_pipeline.h"
#include "ui/look/look_and_feel.h"

#include <iostream>

namespace mirra
{
const char* const kNoDragContainerText = "TargetSource::mouseDrag(): can't find parent drag container";

namespace
{
// Default container lookup: the nearest parent that is a drag container. The pattern flag is
// ignored.
juce::DragAndDropContainer* parentContainer (juce::Component& tile, bool)
{
    return juce::DragAndDropContainer::findParentDragContainerFor (&tile);
}

// Default row lookup, used until the export list installs its own: it reports nothing to import,
// so itemDropped imports nothing.
bool noExportRows (juce::Component*, juce::StringArray&)
{
    return false;
}

bool exportRows (juce::Component* source, juce::StringArray& names)
{
    // The pointer is loaded once, so the one tested is the one called even if another thread
    // installs a lookup in between.
    auto lookup = SharedTiles().rowsLookup.load();
    return (lookup != nullptr ? lookup : &noExportRows) (source, names);
}

constexpr juce::uint32 kRangeOutline = 0xFFFFA500;

juce::String descriptionOf (const juce::DragAndDropTarget::SourceDetails& details)
{
    return details.description.toString();
}
} // namespace

void SetDragContainerLookup (DragContainerLookup lookup)
{
    // Setting nullptr brings back parentContainer at the next FindDragContainerFor.
    SharedTiles().containerLookup = lookup;
}

juce::DragAndDropContainer* FindDragContainerFor (juce::Component& tile, bool patternDrag)
{
    auto lookup = SharedTiles().containerLookup.load();
    return (lookup != nullptr ? lookup : &parentContainer) (tile, patternDrag);
}

void SetExportRowsLookup (ExportRowsLookup lookup)
{
    SharedTiles().rowsLookup = lookup;
}

//==============================================================================
PadNoteText PadNoteTextFor (int n, int infoMode, int mapMode, int mapChannel, int mapNoteOffset)
{
    // Pad index modulo 16 picks a base value, and the table reverses the order of the rows of
    // four: indices 0 to 3 get 12 to 15, and indices 12 to 15 get 0 to 3.
    static const int base[16] = { 12, 13, 14, 15, 8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3 };
    PadNoteText t;
    // The double modulo keeps the table index within 0 to 15 for a negative n as well.
    const int b = base[((n % 16) + 16) % 16];
    if (mapMode == 0)
    {
        // Map mode 0: n = 0 gives note 12 + 36 = 48 on channel 1, and n = 16 gives note 48 on
        // channel 2.
        t.note = b + 36;
        t.channel = n / 16 + 1;
    }
    else
    {
        // In other map modes, each run of 16 pads raises the note by 16, and pads from 80 on use
        // the next channel. For example, n = 20 gives base 8 + 1 + 16 = 25 plus the offset on
        // mapChannel + 1, while n = 85 wraps to 9 + 1 + 0 = 10 plus the offset on mapChannel + 2.
        t.note = b + 1 + (n % 80) / 16 * 16 + mapNoteOffset;
        t.channel = mapChannel + 1 + (n >= 80 ? 1 : 0);
    }
    // The octave is note / 12 - 1, so note 48 gives 3. Info mode 4 takes one more off and gives 2.
    int octave = t.note / 12 - 1;
    if (infoMode == 4)
        --octave;
    t.noteText = juce::String (NoteName (t.note % 12)) + juce::String (octave);
    t.channelText = "Ch:" + juce::String (t.channel);
    return t;
}

bool TileInRange (int anchor, int current, int me)
{
    // Without an anchor, or for the current tile itself, the answer is false; when the anchor
    // equals current the range is empty too.
    if (anchor == -1 || me == current)
        return false;
    // Anchor 3 with current 7 covers tiles 3 to 6, and anchor 7 with current 3 covers tiles 4 to
    // 7. Either way the anchor end counts and the current end does not.
    if (anchor < current)
        return anchor <= me && me < current;
    if (anchor > current)
        return current < me && me <= anchor;
    return false;
}

bool FilesHaveExtensions (const juce::StringArray& files, std::initializer_list<const char*> extensions)
{
    // An empty list passes, since no path can fail the loop.
    for (const auto& path : files)
    {
        // A name that starts with '.' is refused even when its tail would match.
        if (path.startsWithChar ('.'))
            return false;
        const int dot = path.lastIndexOfChar ('.');
        if (dot < 0)
            return false;
        // The tail comes after the last dot anywhere in the path. For "dir.x/file" that is
        // "x/file", six characters, so the length test refuses it.
        const auto tail = path.substring (dot + 1);
        if (tail.length() > 4)
            return false;
        juce::String upper;
        // Only a to z are upper-cased, so "kick.wav" yields "WAV" and matches. The extension lists
        // must therefore be written in upper case.
        for (auto c : tail)
            upper += (c >= 'a' && c <= 'z') ? (juce::juce_wchar) (c - 'a' + 'A') : c;
        bool known = false;
        for (auto* e : extensions)
            known = known || upper == e;
        if (! known)
            return false;
    }
    return true;
}

namespace
{
const std::initializer_list<const char*> kPadExtensions { "WAV", "AIF", "AIFF", "SMP", "MP3", "FLAC" };
const std::initializer_list<const char*> kPatternExtensions { "MID", "BIN" };

// "Nothing imported: x.m4a, y.txt" and "A pad takes WAV, AIF, ... and FLAC files."
juce::String RefusalText (const juce::StringArray& files, std::initializer_list<const char*> extensions,
                          const char* tile)
{
    // Each file is tested on its own, so the message names every refused file and not only the
    // first. Accepted files from the same drop are left out of the list.
    juce::StringArray refused;
    for (const auto& path : files)
        if (! FilesHaveExtensions ({ path }, extensions))
            refused.add (path.fromLastOccurrenceOf ("/", false, false));
    juce::StringArray kinds;
    for (auto* e : extensions)
        kinds.add (e);
    // The last kind is split off so the sentence ends with "and": the pattern list gives "MID and
    // BIN". This indexing needs a non-empty list, which both lists here are.
    const auto last = kinds[kinds.size() - 1];
    kinds.remove (kinds.size() - 1);
    return "Nothing imported: " + refused.joinIntoString (", ") + "\nA " + tile + " takes "
        + kinds.joinIntoString (", ") + " and " + last + " files.";
}
} // namespace

bool PadAcceptsFiles (const juce::StringArray& files)
{
    return FilesHaveExtensions (files, kPadExtensions);
}

bool PatternAcceptsFiles (const juce::StringArray& files)
{
    return FilesHaveExtensions (files, kPatternExtensions);
}

juce::String PadRefusalText (const juce::StringArray& files)
{
    return RefusalText (files, kPadExtensions, "pad");
}

juce::String PatternRefusalText (const juce::StringArray& files)
{
    return RefusalText (files, kPatternExtensions, "pattern");
}

//==============================================================================
TileBase::TileBase (int bankIn, int numberIn) : bank (bankIn), number (numberIn)
{
    // 30 x 30 matches the cell size of the bank's grid.
    setSize (30, 30);
    // The tile is registered for the program's notifications. The destructor removes it, so no
    // notification reaches a destroyed tile.
    AddListener (this);
}

TileBase::~TileBase()
{
    RemoveListener (this);
}

bool TileBase::bankProtected() const
{
    // Reads the parameter that the bank's protect toggle is built on (bank + 23). Any nonzero
    // value protects the bank.
    return PrmPadSmpl().GetValue (bank + 23, -1) != 0;
}

void TileBase::fileDragEnter (const juce::StringArray& files, int, int)
{
    // Files the tile would refuse get no highlight, though the tile still stays the drag's target.
    dragHover = acceptsFiles (files);
    repaint();
}

void TileBase::fileDragExit (const juce::StringArray&)
{
    dragHover = false;
    repaint();
}

void TileBase::itemDragEnter (const SourceDetails&)
{
    // Always highlights, because only rows that passed isInterestedInDragSource arrive here.
    dragHover = true;
    repaint();
}

void TileBase::itemDragExit (const SourceDetails&)
{
    dragHover = false;
    repaint();
}

void TileBase::paintFloatingCopy (juce::Graphics& g)
{
    const auto area = getLocalBounds();
    g.setColour (juce::Colour (0xFF0000FF));
    g.drawRect (area, 3);
    g.setColour (juce::Colour (0xFFFFFFFF));
    g.setFont (GetSharedTypeface());
    // A nonzero copyMark adds the plus in the corner. The caption is the bank letter followed by
    // the 1-based tile number.
    if (copyMark != 0)
        g.drawText ("+", area, juce::Justification::topRight, true);
    g.drawText (juce::String (BankLetter (bank)) + juce::String (number + 1), area, juce::Justification::topLeft, true);
}

void TileBase::paintOutlines (juce::Graphics& g, bool current, bool inRange, int anchor)
{
    const auto area = getLocalBounds().toFloat();
    auto outline = [&] (juce::uint32 argb)
    {
        g.setColour (juce::Colour (argb));
        g.drawRoundedRectangle (area, 3.0f, 5.0f);
    };
    // Outlines are drawn in this order on the same rectangle, so each later one covers the earlier
    // ones: range over hover, hover over drop highlight, drop highlight over current.
    if (current)
        outline (0xFFFF0000);
    // Drop highlight and hover are hidden while a Shift range is anchored.
    if (dropHighlight && anchor == -1)
        outline (0xFF800080);
    if (dragHover && anchor == -1)
        outline (0xFF008000);
    if (inRange)
        outline (kRangeOutline);
}

void TileBase::updateAnchor (int& anchor, int currentIndex)
{
    // Shift keeps an anchor that is already set, so a chain of Shift-clicks extends from the first
    // selection. A click without Shift drops the range.
    if (juce::ModifierKeys::currentModifiers.isShiftDown())
    {
        // Callers pass the selection as it was before the click moves it. With current 5, a
        // Shift-click on 9 makes 5 the anchor and 9 current, so tiles 5 to 8 draw as in range.
        if (anchor == -1)
            anchor = currentIndex;
    }
    else if (anchor != -1)
        anchor = -1;
}

bool TileBase::startTileDrag (const juce::MouseEvent& e, const juce::String& description, bool patternDrag)
{
    // Movement under 4 px on both axes still counts as a click. mouseDrag keeps calling until the
    // threshold is passed.
    if (std::abs (e.getDistanceFromDragStartX()) < 4 && std::abs (e.getDistanceFromDragStartY()) < 4)
        return false;
    if (bankProtected())
    {
        // alertShown limits the alert to one per press, and mouseDown resets it.
        if (! alertShown)
            PostAlertText ("Protected!");
        alertShown = true;
        return false;
    }
    // The dragged tile and the active flag go into SharedTiles before the container is sought, and
    // listeners learn which kind of drag began.
    if (patternDrag)
    {
        SharedTiles().DraggedPatternBank = bank;
        SharedTiles().DraggedPattern = number;
        SharedTiles().PatternDragActive = true;
        NotifyListeners (NOTIFY_PATTERN_DRAG, 0, 0.0f);
    }
    else
    {
        SharedTiles().DraggedPadBank = bank;
        SharedTiles().DraggedPad = number;
        SharedTiles().PadDragActive = true;
        NotifyListeners (NOTIFY_PAD_DRAG, 0, 0.0f);
    }
    auto* container = FindDragContainerFor (*this, patternDrag);
    if (container == nullptr)
    {
        std::cout << kNoDragContainerText << std::endl;
        return false;
    }
    // A drag already running in the container is not restarted, and the method still returns true.
    if (! container->isDragAndDropActive())
    {
        // An empty image would make the framework draw a snapshot of the tile: one transparent
        // pixel shows nothing.
        container->startDragging (description, this, juce::ScaledImage (juce::Image (juce::Image::ARGB, 1, 1, true)));
    }
    return true;
}

//==============================================================================
void TileBase::filesDropped (const juce::StringArray& files, int, int)
{
    // The extension test comes before the protection test, so a wrong file kind is reported even
    // on a protected bank, using the longer reading-time alert.
    if (! acceptsFiles (files))
    {
        PostAlertText (refusalText (files), kReadingAlertMs);
        dragHover = false;
        repaint();
        return;
    }
    if (bankProtected())
    {
        PostAlertText ("Protected!");
        return;
    }
    importInto (files);
    dragHover = false;
    repaint();
}

bool TileBase::isInterestedInDragSource (const SourceDetails& details)
{
    // Only export-list rows carrying this tile's prefix make the tile a target; all other item
    // drags pass it by.
    return descriptionOf (details).startsWith (exportRowPrefix());
}

void TileBase::itemDropped (const SourceDetails& details)
{
    // The prefix is tested again, so a drop with any other description imports nothing and only
    // clears the highlight.
    if (descriptionOf (details).startsWith (exportRowPrefix()))
    {
        if (bankProtected())
        {
            PostAlertText ("Protected!");
            return;
        }
        juce::StringArray names;
        // With no selected row the list stays empty and the import still goes out; the job then
        // reports that it found nothing.
        if (exportRows (details.sourceComponent.get(), names))
            importInto (names);
    }
    dragHover = false;
    repaint();
}

PadViewItem::PadViewItem (int bankIn, int padIn) : TileBase (bankIn, padIn), pad (padIn) {}

PadViewItem::~PadViewItem()
{
    // When a tile drawn as the floating copy is destroyed, the pad drag ends. While PadDragActive
    // stays set, mouseDrag starts no new pad drag.
    if (floatingCopy)
        SharedTiles().PadDragActive = false;
}

void PadViewItem::paint (juce::Graphics& g)
{
    auto& prm = PrmPadSmpl();
    const int me = index();
    // Status is read before the floating-copy branch, so the field holds the pad's state in both
    // cases.
    status = prm.GetValue (PrmPadStatus, me);
    if (floatingCopy)
    {
        paintFloatingCopy (g);
        return;
    }
    if (GetMainEditor() == nullptr)
        return;
    // The current pad is built as an index in the same form as index(): bank 2, pad 5 gives 37.
    const int current = prm.GetValue (PrmBank, -1) * 16 + prm.GetValue (PrmPad, -1);
    const int anchor = SharedTiles().PadRangeAnchor;
    bool inRange = TileInRange (anchor, current, me);

    juce::uint32 fill;
    // Status 1 is white, or light grey while pressed, and status 2 is yellow. Any other value is
    // black and never in range, so an empty pad gets no range outline.
    if (status == 1)
        fill = pressed ? 0xFFD3D3D3 : 0xFFFFFFFF;
    else if (status == 2)
        fill = 0xFFFFFF00;
    else
    {
        fill = pressed ? 0xFF111111 : 0xFF000000;
        inRange = false;
    }
    const auto area = getLocalBounds();
    g.setColour (juce::Colour (fill));
    g.fillRoundedRectangle (area.toFloat(), 3.0f);
    paintOutlines (g, me == current, inRange, anchor);

    // Info modes 1 and 2 print one parameter of this pad in the centre, only on pads whose status
    // is above 0. A value below 1 prints a dash.
    if (status > 0 && (SharedTiles().PadInfoMode == 1 || SharedTiles().PadInfoMode == 2))
    {
        const int id = SharedTiles().PadInfoMode == 1 ? 109 : 121;
        const int32_t v = prm.GetValue (id, me);
        g.setColour (juce::Colour (SharedTiles().PadInfoMode == 1 ? 0xFFFF0000 : 0xFF008000));
        g.setFont (GetSharedTypeface().withHeight (20.0f));
        g.drawText (v < 1 ? juce::String ("-") : prm.GetValueText (id, v, me), area, juce::Justification::centred,
                    true);
    }
    // Modes 3 and 4 print the MIDI note at the bottom and the channel at top right on every pad,
    // worked out from the project's three map parameters.
    if (SharedTiles().PadInfoMode == 3 || SharedTiles().PadInfoMode == 4)
    {
        const auto t = PadNoteTextFor (me, SharedTiles().PadInfoMode, prm.GetValue (PrmMidiMapMode, -1),
                                       prm.GetValue (PrmMidiMapBase, -1), prm.GetValue (PrmMidiMapNote, -1));
        g.setColour (juce::Colour (0xFF555555));
        g.setFont (GetSharedTypeface());
        g.drawText (t.noteText, area, juce::Justification::centredBottom, true);
        g.setFont (GetSharedTypeface().withHeight (10.0f));
        g.drawText (t.channelText, area, juce::Justification::topRight, true);
    }
}

void PadViewItem::mouseEnter (const juce::MouseEvent&)
{
    if (SharedTiles().PadDragActive)
        repaint();
}

void PadViewItem::mouseExit (const juce::MouseEvent&)
{
    if (SharedTiles().PadDragActive)
        repaint();
}

void PadViewItem::mouseDown (const juce::MouseEvent&)
{
    if (GetMainEditor() == nullptr)
        return;
    auto& prm = PrmPadSmpl();
    const int before = SharedTiles().PadRangeAnchor;
    updateAnchor (SharedTiles().PadRangeAnchor, prm.GetValue (PrmBank, -1) * 16 + prm.GetValue (PrmPad, -1));
    // A changed anchor alters the range outline of tiles in every bank, so the panel holding the
    // banks repaints and not just this tile.
    if (before != SharedTiles().PadRangeAnchor)
        if (auto* parentBank = findParentComponentOfClass<BankViewItem>())
            if (auto* panel = parentBank->getParentComponent())
                panel->repaint();
    alertShown = false;
    // The click selects this pad by writing its bank and number into the record that paint reads
    // the current tile from.
    prm.SetValue (PrmBank, bank, -1);
    prm.SetValue (PrmPad, pad, -1);
    pressed = true;
    repaint();
}

void PadViewItem::mouseDrag (const juce::MouseEvent& e)
{
    // Only a pad with status 1 can be dragged, and not while another pad drag is active.
    if (SharedTiles().PadDragActive || PrmPadSmpl().GetValue (PrmPadStatus, index()) != 1)
        return;
    startTileDrag (e, "PAD_" + juce::String (index()), false);
}

void PadViewItem::mouseUp (const juce::MouseEvent&)
{
    pressed = false;
    repaint();
}

void PadViewItem::importInto (const juce::StringArray& files)
{
    // While an import still reads its lists, a second one would rewrite them under it and its
    // own files would never be imported: refuse, as the import thread refuses a second start.
    if (ImportBusy())
    {
        // While an import is busy, listeners get an import error and nothing starts.
        NotifyListeners (NOTIFY_RESULT, kImportError, 0.0f);
        return;
    }
    // Closes any open pop-up and opens the progress display before the thread starts with this
    // pad's index and the files.
    PostToMainEditor (NOTIFY_CLOSE_POPUP, 0);
    progressOpen (1);
    GetImportThread().Start (index(), files);
}

void PadViewItem::handleMessage (const juce::Message& message)
{
    auto* m = dynamic_cast<const CustomMessage*> (&message);
    if (m == nullptr || m->id != NOTIFY_PARAM_CHANGED)
        return;
    // Repaints only for parameters that this tile's drawing reads. Other changes would otherwise
    // redraw every tile.
    switch (m->intValue)
    {
        case PrmBank:
        case PrmPad:
        case PrmSampleStatus:
        case PrmProject:
        case PrmMidiMapMode:
        case PrmMidiMapBase:
        case PrmMidiMapNote: repaint(); break;
        default: break;
    }
}

//==============================================================================
PatternViewItem::PatternViewItem (int bankIn, int patternIn) : TileBase (bankIn, patternIn), pattern (patternIn) {}

PatternViewItem::~PatternViewItem()
{
    if (floatingCopy)
        SharedTiles().PatternDragActive = false;
}

void PatternViewItem::paint (juce::Graphics& g)
{
    auto& prm = PrmPadSmpl();
    const int me = index();
    status = prm.GetValue (PrmPatternUsed, me);
    if (floatingCopy)
    {
        paintFloatingCopy (g);
        return;
    }
    if (GetMainEditor() == nullptr)
        return;
    const int current = prm.GetValue (PrmPatternBank, -1) * 16 + prm.GetValue (PrmPatternNumber, -1);
    const int anchor = SharedTiles().PatternRangeAnchor;
    bool inRange = TileInRange (anchor, current, me);
    juce::uint32 fill;
    // Used patterns are light blue, darker while pressed. Unused ones are dark and never in range.
    if (status == 1)
        fill = pressed ? 0xFF444477 : 0xFF9999FF;
    else
    {
        fill = pressed ? 0xFF111144 : 0xFF242B41;
        inRange = false;
    }
    g.setColour (juce::Colour (fill));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 3.0f);
    paintOutlines (g, me == current, inRange, anchor);
}

void PatternViewItem::mouseEnter (const juce::MouseEvent&)
{
    if (SharedTiles().PatternDragActive)
        repaint();
}

void PatternViewItem::mouseExit (const juce::MouseEvent&)
{
    if (SharedTiles().PatternDragActive)
        repaint();
}

void PatternViewItem::mouseDown (const juce::MouseEvent&)
{
    if (GetMainEditor() == nullptr)
        return;
    auto& prm = PrmPadSmpl();
    const int before = SharedTiles().PatternRangeAnchor;
    updateAnchor (SharedTiles().PatternRangeAnchor,
                  prm.GetValue (PrmPatternBank, -1) * 16 + prm.GetValue (PrmPatternNumber, -1));
    if (before != SharedTiles().PatternRangeAnchor)
        if (auto* parentBank = findParentComponentOfClass<BankViewItem>())
            if (auto* panel = parentBank->getParentComponent())
                panel->repaint();
    alertShown = false;
    prm.SetValue (PrmPatternBank, bank, -1);
    prm.SetValue (PrmPatternNumber, pattern, -1);
    pressed = true;
    repaint();
}

void PatternViewItem::mouseDrag (const juce::MouseEvent& e)
{
    // Unused patterns cannot be dragged, and no pattern drag starts while one is active.
    if (SharedTiles().PatternDragActive || PrmPadSmpl().GetValue (PrmPatternUsed, index()) == 0)
        return;
    startTileDrag (e, "PATTERN_" + juce::String (index()), true);
}

void PatternViewItem::mouseUp (const juce::MouseEvent&)
{
    pressed = false;
    // Release clears the pattern drag flag so the next pattern drag can start. The pad tile's
    // mouseUp leaves PadDragActive as it is.
    SharedTiles().PatternDragActive = false;
    repaint();
}

void PatternViewItem::importInto (const juce::StringArray& files)
{
    // A job still reading ImportFileList would see it rewritten: refuse while one runs.
    if (ImportBusy())
    {
        NotifyListeners (NOTIFY_RESULT, kImportError, 0.0f);
        return;
    }
    PostToMainEditor (NOTIFY_CLOSE_POPUP, 0);
    progressOpen (0);
    // The list is cleared first, so files from an earlier import are not taken again.
    ImportFileList.Clear();
    for (const auto& f : files)
        AddFileListEntry (ImportFileList, f, 0);
    // Several files go out by one request and a single file by the other, each carrying this
    // tile's index.
    if (files.size() > 1)
        PostExportPad1016 (index());
    else
        PostExportPattern1015 (index());
}

void PatternViewItem::handleMessage (const juce::Message& message)
{
    auto* m = dynamic_cast<const CustomMessage*> (&message);
    if (m != nullptr && m->id == NOTIFY_PARAM_CHANGED && (m->intValue == 155 || m->intValue == 156))
        repaint();
}

//==============================================================================
BankViewItem::BankViewItem (int bankIn, bool patterns) : bank (bankIn)
{
    // Horizontal layout with 30 x 30 cells and 2 px gaps. The 138 px width set in resized holds
    // four cells (126 px) but not five (158 px).
    collection.clearVertical();
    collection.setHorizontal();
    collection.setVariableItemSize();
    collection.setGrid (30, 30);
    collection.setColumnGap (2);
    collection.setRowGap (2);
    // Tile i gets number i, so its index is bank * 16 + i.
    for (int i = 0; i < 16; ++i)
    {
        if (patterns)
            collection.addItem (new PatternViewItem (bank, i));
        else
            collection.addItem (new PadViewItem (bank, i));
    }
    addAndMakeVisible (collection);
    // The toggle sits on the same parameter that bankProtected reads, and is registered as a
    // listener.
    protectToggle = std::make_unique<SampleParameterComponentsToggleButton> (bank + 23);
    addAndMakeVisible (*protectToggle);
    AddListener (protectToggle.get());
    setSize (132, 150);
}

BankViewItem::~BankViewItem()
{
    // The listener is removed before the toggle is destroyed, so no notification reaches a freed
    // toggle.
    RemoveListener (protectToggle.get());
    protectToggle.reset();
}

void BankViewItem::resized()
{
    const int w = getWidth(), h = getHeight();
    collection.setBounds (2, 2, 138, 130);
    // The strip below y 130 is split three ways: the letter in the left tenth, the tempo from 10%
    // to 75%, and the toggle in the last quarter.
    protectToggle->setBounds ((int) (w * 0.75), 130, (int) (w * 0.25), h - 130);
}

void BankViewItem::paint (juce::Graphics& g)
{
    auto& prm = PrmPadSmpl();
    const int w = getWidth(), h = getHeight();
    g.fillAll (findColour (colourFrame));
    g.setColour (findColour (colourValueLabel));
    g.setFont (GetSharedTypeface());
    g.drawText (BankLetter (bank), juce::Rectangle<int> (0, 130, (int) (w * 0.1), h - 130),
                juce::Justification::centred, true);
    // When project tempo is in use, the bank tempo is drawn grey; otherwise it keeps the
    // value-label colour.
    if (prm.GetValue (PrmProjectTempoUse, -1) == 1)
        g.setColour (juce::Colour (0xFF808080));
    // Each bank's value is read at PrmBankTempoA + bank but formatted with PrmBankTempoA's text
    // rules, so all banks share one format.
    g.drawText (prm.GetValueText (PrmBankTempoA, prm.GetValue (PrmBankTempoA + bank, -1), -1),
                juce::Rectangle<int> ((int) (w * 0.1), 130, (int) (w * 0.65), h - 130), juce::Justification::centred,
                true);
}
} // namespace mirra
