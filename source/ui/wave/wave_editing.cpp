// Mouse editing on the waveform item: marker drags by their tags, pan and vertical-drag zoom, chop
// point selection and drags, and the right-button menus with their results.
#include "model/record/pad_tables.h"
#include "model/record/param_accessor.h"
#include "ui/panels/project_dialogs.h"
#include "ui/wave/wave_edit_item.h"

#include <cstdlib>

namespace mirra
{
namespace
{
// Thin wrappers over the pad-sample parameter accessor; the pad argument passes through unchanged
// and is -1 unless a caller gives one.
int32_t param (int id, int pad = -1)
{
    return PrmPadSmpl().GetValue (id, pad);
}

void setParam (int id, int32_t value, int pad = -1)
{
    PrmPadSmpl().SetValue (id, value, pad);
}
} // namespace

bool CHMIItemSmplEdit::SelectChopAt (float x)
{
    // Chop segments are only picked while chop editing is on; otherwise the press falls back to
    // the anchor or marker handling.
    if (param (PrmChopEdit) == 0)
        return false;
    // The chop points are re-read first so the segment test uses the values now in the parameters,
    // not ones from the last paint.
    refreshChopPoints();
    chopUnderMouse = -1;
    if (chopPoints[0] == -1)
        return false;
    const int F = getFramesPerPixel();
    const int vs = viewStart.load();
    for (int i = 0; i < 16; ++i)
    {
        // Segment i runs from the column of chop point i to the column of the next set point; the
        // first -1 entry ends the list.
        const int left = ColumnOf (chopPoints[(size_t) i], vs, F);
        // The last segment ends at the total length itself, not its column.
        const int right = (i < 15 && chopPoints[(size_t) i + 1] != -1) ? ColumnOf (chopPoints[(size_t) i + 1], vs, F)
                                                                       : param (PrmSampleAbsEnd);
        if ((float) left < x && x < (float) right)
        {
            chopUnderMouse = i;
            // The found segment becomes the selected one in the parameters at once, so paint and
            // the menu see it.
            setParam (PrmValue153, i);
            refreshSelection();
            return true;
        }
    }
    return false;
}

void CHMIItemSmplEdit::mouseDown (const juce::MouseEvent& e)
{
    const auto pos = e.position;
    // The press is the origin of a drag: lastDragPosition advances with each acting drag event,
    // while pressPosition stays for the vertical-zoom test.
    pressPosition = lastDragPosition = pos;
    // The values the zones are tested against, as the picture under the pointer shows them.
    refreshAll();
    // Only a right press from a real mouse opens the menu; a right press from another source goes
    // on as a left press.
    if (e.mods.isRightButtonDown() && e.source.isMouse())
    {
        showContextMenu (pos.x, pos.y);
        return;
    }
    // A press that picks no marker, pan or chop point leaves nothing for the drag to move.
    dragMode = dragNone;
    const float x = pos.x, y = pos.y;
    if (y > (float) kMarkerAreaBottom)
    {
        // A press in the bottom 20 pixels that lands in a segment starts a chop drag when it is
        // within 30 pixels to the right of a chop column; any other press below the marker area
        // sets the anchor and selects the segment there.
        if (SelectChopAt (x) && y > (float) (getHeight() - 20))
        {
            const int F = getFramesPerPixel();
            const int vs = viewStart.load();
            for (int i = 0; i < 16; ++i)
            {
                if (chopPoints[(size_t) i] < 0)
                    continue;
                const int c = ColumnOf (chopPoints[(size_t) i], vs, F);
                if ((float) c < x && x < (float) c + 30.0f)
                {
                    dragMode = dragChop;
                    break;
                }
            }
            return;
        }
        setAnchorAt (x);
        SelectChopAt (x);
        return;
    }

    // Following is off while a tag is held so the view does not jump under the pointer; mouseUp
    // turns it back on.
    followFlag = false;
    const int F = getFramesPerPixel();
    const int vs = viewStart.load();
    switch (TagZoneAt (x, y, ColumnOf (startPoint, vs, F), ColumnOf (endPoint, vs, F), ColumnOf (loopTopPoint, vs, F)))
    {
        case zoneLoopTopTag:
            dragMode = dragLoopTop;
            followedMarker = followLoopTop;
            repaint();
            break;
        case zoneEndTag:
            dragMode = dragEnd;
            followedMarker = followEnd;
            repaint();
            break;
        case zoneStartTag:
            dragMode = dragStart;
            followedMarker = followStart;
            repaint();
            break;
        case zoneNoTag:
            if (! SelectChopAt (x))
                setAnchorAt (x);
            break;
    }
}

void CHMIItemSmplEdit::mouseDrag (const juce::MouseEvent& e)
{
    auto& counter = DragEventCounter();
    // The counter is shared and never reset, so which drag event acts depends on earlier drags
    // too.
    ++counter;
    // Clearing this on every drag event means mouseUp commits a chop selection only for a press
    // with no drag.
    chopUnderMouse = -1;
    if (counter % 5 != 0)
        return;

    const auto pos = e.position;
    const int dx = (int) (pos.x - lastDragPosition.x);
    const int dy = (int) (lastDragPosition.y - pos.y);
    const int dtotal = (int) (pressPosition.y - pos.y);
    // Only the whole pixels are consumed, so fractions carry over: a move of 2.7 px acts as 2 and
    // leaves 0.7 for the next event.
    lastDragPosition.x += (float) dx;
    lastDragPosition.y = pos.y;
    const int frames = (int) std::clamp<int64_t> ((int64_t) param (PrmZoomHorz) * dx, INT32_MIN, INT32_MAX);

    // Once the pointer has moved mostly vertically and more than 30 px from the press, the drag
    // stays a zoom until the next press.
    if (std::abs (dy) > std::abs (dx) && std::abs (dtotal) > 30)
        dragMode = dragZoom;

    if (dragMode == dragChop)
    {
        const int index = param (PrmValue153);
        // Chop point 0 is never moved; only points 1 to 15 follow the drag, shifted by horizontal
        // zoom times dx frames.
        if (index > 0 && index < 16)
            setParam (PrmMarker, (int32_t) ((int64_t) chopPoints[(size_t) index] + frames), index);
        return;
    }

    switch (dragMode)
    {
        case dragPan: panByPixels (-dx); break;
        case dragStart:
        case dragEnd:
        case dragLoopTop:
            if (param (PrmValue158) != 0)
                dragLinked (frames);
            else
                PrmStepValue (
                    dragMode == dragStart ? PrmStepStart : (dragMode == dragEnd ? PrmStepEnd : PrmStepLoopTop), frames);
            break;
        // dy is positive when the pointer moves up, so moving up steps the horizontal zoom
        // parameter down.
        case dragZoom: PrmStepValue (PrmZoomHorz, -dy); break;
        default: break;
    }
}

void CHMIItemSmplEdit::dragLinked (int frames)
{
    if (frames == 0)
        return;
    const int pad = param (PrmBank) * 16 + param (PrmPad);
    const int64_t m = PrmStepInFrames (PrmSampleStart, frames, pad);
    const int64_t e = PrmStepInFrames (PrmSampleEnd, frames, pad);
    const int64_t l = PrmStepInFrames (PrmSampleLoopTop, frames, pad);
    // If start, end and loop top would move in different directions, none of them moves.
    if (m * e < 0 || m * l < 0 || e * l < 0)
        return;
    int64_t f = frames;
    // When start and end would move by different amounts, both move by the smaller one: frames 100
    // with m 100 and e 40 moves both by 40.
    if (m != e)
    {
        const int64_t cut = std::min (std::abs (m), std::abs (e));
        f = frames < 0 ? -cut : cut;
    }
    if (f == 0)
        return;
    // The loop top keeps its distance from the start: it is set to the new start plus the old
    // offset rather than stepped itself.
    const int64_t offset = (int64_t) param (PrmSampleLoopTop) - param (PrmSampleStart);
    PrmStepValue (PrmStepStart, (int32_t) f);
    PrmStepValue (PrmStepEnd, (int32_t) f);
    setParam (PrmSampleLoopTop, (int32_t) std::clamp<int64_t> (param (PrmSampleStart) + offset, INT32_MIN, INT32_MAX));
}

void CHMIItemSmplEdit::mouseUp (const juce::MouseEvent&)
{
    // A segment found at the press is stored only if it differs from the selection already in the
    // parameters.
    if (chopUnderMouse != -1 && chopUnderMouse != param (PrmValue153))
    {
        setParam (PrmValue153, chopUnderMouse);
        refreshSelection();
    }
    followFlag = true;
}

std::vector<WaveMenuItem> CHMIItemSmplEdit::contextMenuItemsAt (float x, float y)
{
    // The menu state comes from current values, not from what was last painted.
    refreshAll();
    const int F = getFramesPerPixel();
    const int vs = viewStart.load();
    WaveMenuState state;
    state.chopEdit = param (PrmChopEdit) == 1;
    state.chopSelected = param (PrmValue153) >= 0;
    state.zone =
        TagZoneAt (x, y, ColumnOf (startPoint, vs, F), ColumnOf (endPoint, vs, F), ColumnOf (loopTopPoint, vs, F));
    state.loopTopUse = param (PrmSampleLoopTopUse) == 1;
    state.gridFromStart = param (PrmValue157) != 0;
    state.linkText =
        PrmPadSmpl().GetLabel (PrmValue158) + " " + PrmPadSmpl().GetValueText (PrmValue158, param (PrmValue158), -1);
    return WaveContextMenuItems (state);
}

void CHMIItemSmplEdit::showContextMenu (float x, float y)
{
    // Stored before the menu opens because the result arrives later, in OnMenuResult, which has no
    // position of its own.
    LastRightPressX() = x;
    const auto items = contextMenuItemsAt (x, y);
    if (items.empty())
        return;
    juce::PopupMenu menu;
    for (const auto& item : items)
        menu.addItem (item.id, item.text, item.enabled);
    // The menu is asynchronous: the item may be gone when it closes, and a result of 0 means it
    // was dismissed.
    juce::Component::SafePointer<CHMIItemSmplEdit> safe (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea (juce::Rectangle<int> (1, 1).withPosition (
                            localPointToGlobal (juce::Point<float> (x, y)).toInt())),
                        [safe] (int result)
                        {
                            if (safe != nullptr && result > 0)
                                safe->OnMenuResult (result);
                        });
}

void CHMIItemSmplEdit::OnMenuResult (int id)
{
    // The press x is truncated before scaling: x 120.7 with F 64 and view start 1000 gives 120 *
    // 64 + 1000 = 8680.
    const int p = (int) LastRightPressX() * getFramesPerPixel() + viewStart.load();
    switch (id)
    {
        case 41: setParam (PrmSampleStart, p); break;
        case 42: setParam (PrmSampleEnd, p); break;
        case 43: setParam (PrmSampleLoopTop, p); break;
        case 45: setParam (PrmValue158, param (PrmValue158) == 0 ? 1 : 0); break;
        case 105:
            PadSlotInsert (p);
            repaint();
            break;
        case 106:
        {
            const int i = param (PrmValue153);
            // Chop point 0 cannot be removed; the selection is cleared before the slot goes so
            // nothing refers to the removed index.
            if (i >= 1)
            {
                selectedChop = -1;
                chopUnderMouse = -1;
                setParam (PrmValue153, -1);
                PadSlotRemove (i);
                repaint();
            }
            break;
        }
        case 107:
            selectedChop = -1;
            chopUnderMouse = -1;
            setParam (PrmValue153, -1);
            PadSlotsClearCurrent();
            repaint();
            break;
        case 108:
            host.showPopup (new ImportExportProjectDialog (ImportExportProjectDialog::autoAssignChopPoints));
            break;
        case 211: snapMarker (followStart); break;
        case 212: snapMarker (followEnd); break;
        case 213: snapMarker (followLoopTop); break;
        default: break;
    }
}

void CHMIItemSmplEdit::snapMarker (int which)
{
    const int step = SnapStep (BeatFrames (param (PrmSampleTempo)), getFramesPerPixel());
    const int id = which == followStart ? PrmSampleStart : (which == followEnd ? PrmSampleEnd : PrmSampleLoopTop);
    // With the grid counted from the start, End and Loop Top snap to a grid that begins at the
    // start point; the start itself always snaps from frame 0.
    const int origin = (which != followStart && param (PrmValue157) != 0) ? param (PrmSampleStart) : 0;
    const int snapped = SnapToStep (param (id), origin, step);
    // The snapped marker becomes the followed one before its value changes, so the view keeps to
    // that marker.
    followedMarker = which;
    setParam (id, snapped);
}
} // namespace mirra
