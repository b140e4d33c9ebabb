// The waveform item's painting: the layers in order and the drawing of each.
#include "link/device/link_flags.h"
#include "model/record/param_accessor.h"
#include "ui/wave/wave_edit_item.h"

#include <algorithm>

namespace mirra
{
namespace
{
// Reads one parameter through PrmPadSmpl, passing pad -1 when no pad index is given.
int32_t param (int id, int pad = -1)
{
    return PrmPadSmpl().GetValue (id, pad);
}

// Fixed ARGB colours. A top byte of 0xff is opaque, while 0x88 and 0x22 are partly transparent, so
// those layers let the waveform show through.
constexpr juce::uint32 kBorderRows = 0xff2f3855;
constexpr juce::uint32 kGuideLine = 0xff354a62;
constexpr juce::uint32 kFollowedTag = 0xff80f2fc;
constexpr juce::uint32 kOtherTag = 0xff5a6ba3;
constexpr juce::uint32 kFollowedLetter = 0xff226677;
constexpr juce::uint32 kLinkBar = 0x88aa00aa;
constexpr juce::uint32 kChopLine = 0xff5a6ba3;
constexpr juce::uint32 kEnvelope = 0xffff0000;
constexpr juce::uint32 kGridStrong = 0xff009999;
constexpr juce::uint32 kGridWeak = 0x88777777;
constexpr juce::uint32 kAnchor = 0xff111111;
constexpr juce::uint32 kPlayCursor = 0xff80f2fc;
constexpr juce::uint32 kChopSegment = 0x22a0f2fc;

// The tags' letters ask for "Inter UI" bold; where the system has no such family the next choice is
// "Inter", then the system's sans-serif face.
juce::Font tagFont (float pointHeight)
{
    // Resolved once, on the first call, by scanning the installed typeface names. Every later call
    // reuses the cached family.
    static const juce::String family = []
    {
        const auto names = juce::Font::findAllTypefaceNames();
        for (const char* wanted : { "Inter UI", "Inter" })
            if (names.contains (wanted))
                return juce::String (wanted);
        return juce::Font::getDefaultSansSerifFontName();
    }();
    // The height 10 is only a starting size; withPointHeight replaces it with the requested point
    // height.
    return juce::Font (family, 10.0f, juce::Font::bold).withPointHeight (pointHeight);
}

// A 1-pixel line from (x, y0) to (x + 1, y1), as two vertical runs split at the middle row: what an
// aliased line between neighbouring columns covers, without the cost of a path per column.
void joinColumns (juce::Graphics& g, int x, int y0, int y1)
{
    // Example: y0 = 10 and y1 = 20 give mid 15. Column x fills rows 10 to 15 and column x + 1
    // fills rows 15 to 20, so both runs share the middle row. A falling line takes the else branch
    // and splits the same way from the other end.
    const int mid = (y0 + y1) / 2;
    if (y0 <= y1)
    {
        g.fillRect (x, y0, 1, mid - y0 + 1);
        g.fillRect (x + 1, mid, 1, y1 - mid + 1);
    }
    else
    {
        g.fillRect (x, mid, 1, y0 - mid + 1);
        g.fillRect (x + 1, y1, 1, mid - y1 + 1);
    }
}

// A vertical line of 2 pixels on, 2 off, from y0 to y1 (exclusive).
void dashedVertical (juce::Graphics& g, int x, int y0, int y1)
{
    // Example: y0 = 0 and y1 = 5 fill rows 0-1 and then row 4 alone, because std::min cuts the
    // last dash to what remains before y1.
    for (int y = y0; y < y1; y += 4)
        g.fillRect (x, y, 1, std::min (2, y1 - y));
}
} // namespace

juce::Colour CHMIItemSmplEdit::lookColour (int id) const
{
    auto& lf = getLookAndFeel();
    // Falls back to opaque black when the look-and-feel has no colour set for the id.
    return lf.isColourSpecified (id) ? lf.findColour (id) : juce::Colour (0xff000000);
}

void CHMIItemSmplEdit::paint (juce::Graphics& g)
{
    // Parameters are re-read on every paint, so the drawing follows the current values even when
    // no notification arrived.
    refreshAll();
    const int w = getWidth(), h = getHeight();
    g.fillAll (lookColour (10019));
    g.setColour (juce::Colour (kBorderRows));
    g.fillRect (0, 0, w, 1);
    g.fillRect (0, h - 1, w, 1);

    // While a reload countdown runs, only the background and the two border rows are drawn.
    if (reloadCountdown.load() != 0)
        return;
    if (isMerging())
    {
        // During a merge the paint schedules another repaint and returns, so the waveform is drawn
        // once the merge has ended.
        repaint();
        return;
    }
    // Peaks built for another zoom would be drawn at the wrong scale. A rebuild is therefore
    // requested and the waveform skipped until the snapshot's frames per pixel matches.
    if (snapshotFramesPerPixel.load() != getFramesPerPixel())
    {
        RequestRebuild();
        return;
    }

    // The waveform area starts at row 65 and leaves 4 rows at the bottom: for h = 200 it is 131
    // rows high.
    const juce::Rectangle<int> area (1, 65, w, h - 69);
    if (! stereo.load())
        drawChannel (g, area, 0);
    else
    {
        // Each channel gets half the area less one row. For 131 rows, half = 65: channel 0 covers
        // rows 65 to 129 and channel 1 starts at 65 + 66 = 131, leaving row 130 as a gap.
        const int half = (area.getHeight() + 1) / 2 - 1;
        drawChannel (g, { area.getX(), area.getY(), area.getWidth(), half }, 0);
        drawChannel (g, { area.getX(), area.getY() + (area.getHeight() + 1) / 2, area.getWidth(), half }, 1);
    }

    if (viewMode == viewModeEdit)
        drawMarkers (g, { 1, 1, w + 1, h - 4 });

    // A position of 0 or -1 (no preview playing) draws no cursor. The cursor sits 2 pixels right
    // of its column and runs from row 61 to the bottom.
    if (playPosition > 0)
    {
        g.setColour (juce::Colour (kPlayCursor));
        g.fillRect (playCursorPixel + 2, 61, 1, std::max (0, h - 61));
    }
    // The envelope, chop segment, grid and anchor are painted after the waveform and markers, so
    // they lie on top of them.
    if (param (PrmValue143) == 1)
        drawEnvelope (g);
    if (param (PrmChopEdit) != 0)
        drawChopSegment (g);
    drawGrid (g);
    drawAnchor (g);
}

void CHMIItemSmplEdit::drawChannel (juce::Graphics& g, juce::Rectangle<int> a, int channel)
{
    // An empty rectangle draws nothing, which also covers stereo halves of a very short area.
    if (a.getHeight() <= 0 || a.getWidth() <= 0)
        return;
    const int F = getFramesPerPixel();
    const int vs = viewStart.load();
    g.setColour (lookColour (10019));
    g.fillRect (a);

    // The columns that can hold data, never beyond the 1024 peak words.
    const int n = (int) std::clamp<int64_t> (
        std::min<int64_t> ((int64_t) a.getWidth() + 1, ((int64_t) totalLength - vs) / F), 0, kWaveColumns);
    const int s = ColumnOf (startPoint, vs, F);
    const int e = ColumnOf (endPoint, vs, F);
    const int top = a.getY() + 1, rows = a.getHeight();

    // In the edit view, the columns before the start column and those from the end column on are
    // shaded with colour 10020.
    if (viewMode == viewModeEdit)
    {
        g.setColour (lookColour (10020));
        if (s > 0)
            g.fillRect (a.getX(), top, std::min (s, a.getWidth() + 1), rows);
        if (e < a.getWidth() + 1)
            g.fillRect (a.getX() + std::max (0, e), top, n, rows);
    }

    g.setColour (juce::Colour (kGuideLine));
    // Draws three dotted guide rows (top, middle and bottom) with one dot on every other column.
    for (const int k : { 0, (rows - 1) / 2, rows - 1 })
        for (int c = 0; c < n; c += 2)
            g.fillRect (a.getX() + c, top + k, 1, 1);

    const bool chopEdit = param (PrmChopEdit) != 0;
    const juce::Colour inside = lookColour (IsDeviceMode() ? 10021 : 10022);
    const juce::Colour outside = lookColour (10018);
    // With chop editing on, every column uses the inside colour; otherwise only columns in [s, e)
    // do.
    auto colourOf = [&] (int c) { return chopEdit || (c >= s && c < e) ? inside : outside; };
    auto rowOf = [&] (int v) { return top + AmplitudeRow (v, rows, verticalZoom); };

    // With more than one frame per pixel, each column is a min-max bar. At one frame per pixel
    // only the minimum is drawn, as a connected line.
    if (F > 1)
    {
        int prevTop = 0, prevBottom = 0;
        for (int c = 0; c < n; ++c)
        {
            const uint32_t word = displayPeak (channel, c);
            // The first unfilled peak word stops the loop, so a snapshot still being filled is
            // drawn only up to that column.
            if (! PeakWordFilled (word))
                break;
            const int yTop = rowOf (PeakWordMax (word));
            // yBottom is never less than yTop, so every bar is at least one row high.
            const int yBottom = std::max (yTop, rowOf (PeakWordMin (word)));
            g.setColour (colourOf (c));
            const int x = a.getX() + c;
            g.fillRect (x, yTop, 1, yBottom - yTop + 1);
            // When neighbouring bars don't overlap vertically, joinColumns bridges the gap from
            // the previous bar's nearer end to this bar's nearer end. Overlapping bars need no
            // join.
            if (c > 0)
            {
                if (prevBottom < yTop)
                    joinColumns (g, x - 1, prevBottom, yTop);
                else if (yBottom < prevTop)
                    joinColumns (g, x - 1, prevTop, yBottom);
            }
            prevTop = yTop;
            prevBottom = yBottom;
        }
    }
    else
    {
        int prevY = 0;
        for (int c = 0; c < n; ++c)
        {
            const uint32_t word = displayPeak (channel, c);
            if (! PeakWordFilled (word))
                break;
            const int y = rowOf (PeakWordMin (word));
            g.setColour (colourOf (c));
            const int x = a.getX() + c;
            if (c == 0)
                g.fillRect (x, y, 1, 1);
            else
                joinColumns (g, x - 1, prevY, y);
            prevY = y;
        }
    }
}

void CHMIItemSmplEdit::drawTag (juce::Graphics& g, int column, int y0, bool leftSide, const juce::String& letter,
                                bool followed, juce::Rectangle<int>)
{
    // A tag is a 20 x 30 rounded rectangle plus a square fill that squares off the side facing the
    // marker line. Left tags span from column - 29 to column + 1 at row 33, and right tags start
    // one pixel after the column at y0.
    g.setColour (juce::Colour (followed ? kFollowedTag : kOtherTag));
    juce::Point<int> origin;
    if (leftSide)
    {
        origin = { column - 29, 33 };
        g.fillRect (origin.x + 10, origin.y, 20, 30);
        g.fillRoundedRectangle ((float) origin.x, (float) origin.y, 20.0f, 30.0f, 3.0f);
    }
    else
    {
        origin = { column + 1, y0 };
        g.fillRect (origin.x, origin.y, 20, 30);
        g.fillRoundedRectangle ((float) origin.x + 10.0f, (float) origin.y, 20.0f, 30.0f, 3.0f);
    }
    // The letter's x offset depends on the letter: 1 for S, 2 for E and 5 for any other letter.
    const int dx = letter == "S" ? 1 : (letter == "E" ? 2 : 5);
    g.setColour (juce::Colour (followed ? kFollowedLetter : 0xff000000));
    g.setFont (tagFont (30.0f));
    g.drawText (letter, origin.x + dx, origin.y + 2, 30, 30, juce::Justification::centred, true);
}

void CHMIItemSmplEdit::drawMarkers (juce::Graphics& g, juce::Rectangle<int> m)
{
    const int F = getFramesPerPixel();
    const int vs = viewStart.load();
    // V is the number of visible columns, one more than m's width. The end marker is tried from
    // column -20 upward and the start marker up to V + 20.
    const int V = m.getWidth() + 1;
    const int s = ColumnOf (startPoint, vs, F);
    const int l = ColumnOf (loopTopPoint, vs, F);
    const int r = ColumnOf (endPoint, vs, F);

    // The loop top and end are drawn only when both points are non-negative. The loop top also
    // needs loopTopUse set, and the end needs endPoint > 0.
    if (loopTopPoint >= 0 && endPoint >= 0)
    {
        if (l >= 0 && l < V && loopTopUse != 0)
        {
            const bool followed = followedMarker == followLoopTop;
            g.setColour (juce::Colour (followed ? kFollowedTag : kOtherTag));
            g.fillRect (m.getX() + l, m.getY(), 1, m.getHeight());
            drawTag (g, l, 62, false, "L", followed, m);
        }
        if (r >= -20 && r < V && endPoint > 0)
        {
            const bool followed = followedMarker == followEnd;
            g.setColour (juce::Colour (followed ? kFollowedTag : kOtherTag));
            g.fillRect (m.getX() + r, m.getY(), 1, m.getHeight());
            drawTag (g, r, 33, true, "E", followed, m);
        }
    }
    if (startPoint >= 0 && s >= 0 && s < V + 20 && endPoint > 0)
    {
        const bool followed = followedMarker == followStart;
        g.setColour (juce::Colour (followed ? kFollowedTag : kOtherTag));
        g.fillRect (m.getX() + s, m.getY(), 1, m.getHeight());
        drawTag (g, s, 3, false, "S", followed, m);
    }
    if (linkFlag != 0)
    {
        // The link bar runs from the start column to the end column and is 5 rows high at the top.
        // A negative start point, or a negative loop top or end point, puts that side at V, and a
        // negative width is clamped to zero.
        const int from = startPoint < 0 ? V : s;
        const int to = (loopTopPoint < 0 || endPoint < 0) ? V : r;
        g.setColour (juce::Colour (kLinkBar));
        g.fillRoundedRectangle ((float) from, 0.0f, (float) std::max (0, to - from), 5.0f, 2.0f);
    }
    if (param (PrmChopEdit) != 0)
        drawChopPoints (g, m);
}

void CHMIItemSmplEdit::drawChopPoints (juce::Graphics& g, juce::Rectangle<int> m)
{
    const int F = getFramesPerPixel();
    const int vs = viewStart.load();
    const int V = m.getWidth() + 1;
    // The first negative entry ends the list, so at most 16 points are drawn.
    for (int i = 0; i < 16 && chopPoints[(size_t) i] >= 0; ++i)
    {
        const int x = ColumnOf (chopPoints[(size_t) i], vs, F);
        // Points outside the visible columns are skipped, but they don't stop the loop.
        if (x < 0 || x >= V)
            continue;
        const int lx = m.getX() + x;
        g.setColour (juce::Colour (kChopLine));
        // Each point gets a dashed line, small two-row wedges near the top and bottom, and a 15 x
        // 15 box holding the letter M near the bottom.
        dashedVertical (g, lx, m.getY(), m.getY() + m.getHeight() - 2);
        g.fillRect (lx - 2, 2 * m.getY(), 5, 1);
        g.fillRect (lx - 1, 2 * m.getY() + 1, 3, 1);
        g.fillRect (lx - 1, m.getY() + m.getHeight() - 3, 3, 1);
        g.fillRect (lx - 2, m.getY() + m.getHeight() - 2, 5, 1);
        const int y = m.getY() + m.getHeight() - 12;
        g.fillRect (x + 1, y, 15, 15);
        g.setColour (juce::Colours::black);
        g.setFont (tagFont (10.0f));
        g.drawText ("M", x + 2, y + 1, 15, 15, juce::Justification::centred, true);
    }
}

void CHMIItemSmplEdit::drawEnvelope (juce::Graphics& g)
{
    const float t = 0.0f, b = (float) getHeight();
    // EnvelopeGeometry supplies the corner columns. The line rises from the bottom edge at sx to
    // the top at ax, stays flat to rx and falls to the bottom at hx. When triangle is set, it
    // instead peaks at (cx, yc), measured down from the top.
    const auto e = EnvelopeGeometry (startPoint, endPoint, attack, hold, release, viewStart.load(), getFramesPerPixel(),
                                     getHeight());
    g.setColour (juce::Colour (kEnvelope));
    if (! e.triangle)
    {
        g.drawLine ((float) e.sx, b, (float) e.ax, t, 2.0f);
        g.drawLine ((float) e.ax, t, (float) e.rx, t, 2.0f);
        g.drawLine ((float) e.rx, t, (float) e.hx, b, 2.0f);
    }
    else
    {
        const float yc = t + (float) e.yc;
        g.drawLine ((float) e.sx, b, (float) e.cx, yc, 2.0f);
        g.drawLine ((float) e.cx, yc, (float) e.hx, b, 2.0f);
    }
}

void CHMIItemSmplEdit::drawChopSegment (juce::Graphics& g)
{
    const int i = selectedChop;
    // A selection outside 0..15, or one pointing at an unset point, draws nothing.
    if (i < 0 || i > 15 || chopPoints[(size_t) i] < 0)
        return;
    const int F = getFramesPerPixel();
    const int vs = viewStart.load();
    const int from = ColumnOf (chopPoints[(size_t) i], vs, F);
    int to;
    // The segment ends at the next point, or at the sample's total length for the last point. A
    // total length whose column lies left of the view falls back to the full width.
    if (i < 15 && chopPoints[(size_t) i + 1] >= 0)
        to = ColumnOf (chopPoints[(size_t) i + 1], vs, F);
    else
    {
        to = ColumnOf (totalLength, vs, F);
        if (to < 0)
            to = getWidth();
    }
    if (from >= 0 && from < to)
    {
        g.setColour (juce::Colour (kChopSegment));
        g.fillRect (from, 1, to - from, getHeight() - 2);
    }
}

void CHMIItemSmplEdit::drawGrid (juce::Graphics& g)
{
    const int F = getFramesPerPixel();
    const int beat = BeatFrames (param (PrmSampleTempo));
    const int fromStart = param (PrmValue157);
    // With PrmValue157 set, the grid counts beats from the sample start; otherwise it counts from
    // frame 0.
    const int origin = fromStart != 0 ? startPoint : 0;
    // Weak lines show only when a beat spans more than 39 pixels. For example, 48000 frames at F =
    // 1000 gives 48 pixels, so weak lines show, while F = 2000 gives 24 pixels and only strong
    // lines show.
    const bool weakLines = beat / F > 39;
    for (const auto& line : BeatGridColumns (beat, origin, fromStart, totalLength, viewStart.load(), F, getWidth()))
    {
        if (! line.strong && ! weakLines)
            continue;
        g.setColour (juce::Colour (line.strong ? kGridStrong : kGridWeak));
        dashedVertical (g, line.column, 0, getHeight());
    }
}

void CHMIItemSmplEdit::drawAnchor (juce::Graphics& g)
{
    // The anchor is drawn only when no marker is followed.
    if (followedMarker != followNone)
        return;
    // The column is stored in anchorPixel, which centreOnAnchor later passes to AnchorViewStart.
    // Column 0 and anything from width + 1 on are not drawn.
    anchorPixel = ColumnOf (anchorPosition, viewStart.load(), getFramesPerPixel());
    if (anchorPixel >= 1 && anchorPixel < getWidth() + 1)
    {
        g.setColour (juce::Colour (kAnchor));
        g.fillRect (anchorPixel, 0, 1, getHeight());
    }
}
} // namespace mirra
