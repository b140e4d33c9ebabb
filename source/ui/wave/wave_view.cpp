/*
 * Pure arithmetic behind the waveform view, with no component state. Callers turn two parameters
 * into frames per pixel (F) and vertical zoom, then use those with the view start and item width
 * to map sample frames to columns. The same inputs bound, centre or anchor the view start, pick a
 * fitting zoom, lay out grid lines and snap points, place amplitudes on rows, find the tag under
 * the pointer and list context-menu items. Columns, view starts and snapped values pass through
 * saturate, so 64-bit intermediates cannot wrap.
 */
#include "ui/wave/wave_view.h"

#include "model/app/texts.h"

#include <algorithm>
#include <limits>

namespace mirra
{
namespace
{
// Clamps a 64-bit intermediate into int range instead of letting the cast wrap, so a column far
// past the view becomes INT_MAX, not a negative number.
int saturate (int64_t v)
{
    return (int) std::clamp<int64_t> (v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
}
} // namespace

int FramesPerPixelFrom (int param133)
{
    // Zero or less maps to 1, so later divisions by F never see 0.
    return param133 > 0 ? std::min (param133, kMaxFramesPerPixel) : 1;
}

int VerticalZoomFrom (int param134)
{
    return std::max (1, param134);
}

int ColumnOf (int64_t position, int viewStart, int framesPerPixel)
{
    // Division truncates toward zero, so with F 100 a position 99 frames left of the view start
    // still lands in column 0.
    return saturate ((position - viewStart) / std::max (1, framesPerPixel));
}

int ClampViewStart (int64_t wanted, int total, int framesPerPixel, int width)
{
    // The largest start allowed, e.g. total 100000, F 100, width 529 gives 50000; a shorter sample
    // makes this negative and the max below pins the start to 0.
    const int64_t last = (int64_t) total - (int64_t) framesPerPixel * (width - 29);
    return saturate (std::max<int64_t> (0, std::min (wanted, last)));
}

int CentreViewStart (int position, int total, int framesPerPixel, int width)
{
    // E.g. F 10, width 99 starts the view 500 frames before position, before clamping.
    return ClampViewStart ((int64_t) position - (int64_t) framesPerPixel * (width + 1) / 2, total, framesPerPixel,
                           width);
}

int AnchorViewStart (int anchor, int anchorPixel, int total, int framesPerPixel, int width)
{
    // Keeps the anchor frame under anchorPixel, e.g. anchor 10000 at pixel 50 with F 20 gives
    // 9000, then clamped.
    return ClampViewStart ((int64_t) anchor - (int64_t) framesPerPixel * anchorPixel, total, framesPerPixel, width);
}

int FitFramesPerPixel (int total, int width)
{
    int b = 1;
    // Doubles until the sample fits in width + 1 columns, e.g. total 100000, width 99 stops at
    // 1024 because 100 x 1024 exceeds 100000; a total of 0 keeps 1.
    while (b < kMaxFramesPerPixel && (int64_t) total >= (int64_t) (width + 1) * b)
        b *= 2;
    return b;
}

int BeatFrames (int tempo)
{
    if (tempo <= 0)
        return 10000;
    // E.g. tempo 12000 (120 BPM) gives 1152000000 / 48000 = 24000 frames.
    return (int) (1152000000LL / ((int64_t) tempo * 4));
}

int SnapStep (int beatFrames, int framesPerPixel)
{
    // E.g. beat 24000 at F 1000 spans 24 pixels, under 40, so the step is 96000.
    return beatFrames / std::max (1, framesPerPixel) >= 40 ? beatFrames : 4 * beatFrames;
}

int SnapToStep (int value, int origin, int step)
{
    // A non-positive step would divide by zero or misround, so the value is returned unsnapped.
    if (step <= 0)
        return value;
    const int64_t d = (int64_t) value - origin;
    const int64_t q = d / step;
    const int64_t r = d % step;
    // E.g. value 1070, origin 1000, step 100: r 70 is not below 50, so 1100; 1040 gives 1000.
    return saturate (r < step / 2 ? origin + (int64_t) step * q : origin + (int64_t) step * (q + 1));
}

int AmplitudeRow (int v, int areaHeight, int verticalZoom, int gainPercent, int verticalOffset)
{
    // No rows to place into, and the clamp below would otherwise get an upper bound under its
    // lower one.
    if (areaHeight <= 0)
        return 0;
    int64_t product = (int64_t) areaHeight * v * verticalZoom;
    if (gainPercent != 100)
        product = product * gainPercent / 100;
    // E.g. H 200, v -32768, zoom 1: product -6553600 / 65535 = -100, y = 200, clamped to 199.
    const int64_t y = areaHeight / 2 - product / 65535 - verticalOffset;
    return (int) std::clamp<int64_t> (y, 0, areaHeight - 1);
}

WaveTagZone TagZoneAt (float x, float y, int startColumn, int endColumn, int loopColumn)
{
    // Where x ranges overlap, the zone tested first wins; the End zone lies left of its column,
    // the others right of theirs.
    if (y > 60.0f && (float) loopColumn < x && x < (float) loopColumn + 30.0f)
        return zoneLoopTopTag;
    if (y > 30.0f && (float) endColumn - 30.0f < x && x < (float) endColumn)
        return zoneEndTag;
    if (y > 0.0f && (float) startColumn < x && x < (float) startColumn + 30.0f)
        return zoneStartTag;
    return zoneNoTag;
}

std::vector<WaveMenuItem> WaveContextMenuItems (const WaveMenuState& s)
{
    // Chop edit replaces every tag menu, whatever the zone.
    if (s.chopEdit)
        return { { 105, MessageText (105), true },
                 { 106, MessageText (106), s.chopSelected },
                 { 107, MessageText (107), true },
                 { 108, MessageText (108), true } };
    switch (s.zone)
    {
        case zoneLoopTopTag:
            // No loop top in use: the tag opens no menu.
            if (s.loopTopUse)
                return { { 213, MessageText (46), true } };
            return {};
        case zoneEndTag: return { { 212, MessageText (46), true } };
        case zoneStartTag:
            if (! s.gridFromStart)
                return { { 211, MessageText (46), true } };
            return {};
        case zoneNoTag: break;
    }
    // Away from any tag; the link item takes the caller's prepared text.
    return { { 45, s.linkText, true },
             { 41, MessageText (41), true },
             { 42, MessageText (42), true },
             { 43, MessageText (43), s.loopTopUse } };
}

std::vector<GridLine> BeatGridColumns (int beatFrames, int origin, int fromStartFlag, int total, int viewStart,
                                       int framesPerPixel, int width)
{
    std::vector<GridLine> lines;
    // A non-positive beat would never advance the position, so no lines are made.
    if (beatFrames <= 0)
        return lines;
    for (int64_t i = 0; i * beatFrames + fromStartFlag < total; ++i)
    {
        const int x = ColumnOf ((int64_t) origin + i * beatFrames, viewStart, framesPerPixel);
        // Columns only grow with i, so the first one past width + 1 ends the loop.
        if (x < 0)
            continue;
        if (x > width + 1)
            break;
        // Every fourth beat from origin is strong.
        lines.push_back ({ x, i % 4 == 0 });
    }
    return lines;
}

EnvelopeShape EnvelopeGeometry (int start, int end, int attack, int hold, int release, int viewStart,
                                int framesPerPixel, int height)
{
    const double s = start;
    // Attack end: up to three seconds after start, e.g. attack 127 is 144000 frames.
    const int64_t a = (int64_t) (s + attack / 127.0 * 48000.0 * 3.0);
    // Hold end: hold percent of the start-to-end span past start.
    const int64_t f = (int64_t) (s + hold / 100.0 * ((double) end - s));
    // Release length, scaled like attack; the release ends at the hold end.
    const int64_t g = (int64_t) (release / 127.0 * 48000.0 * 3.0);
    EnvelopeShape e;
    e.sx = ColumnOf (start, viewStart, framesPerPixel);
    e.ax = ColumnOf (a, viewStart, framesPerPixel);
    e.hx = ColumnOf (f, viewStart, framesPerPixel);
    e.rx = ColumnOf (f - g, viewStart, framesPerPixel);
    if (e.rx >= e.ax)
        return e;
    e.triangle = true;
    const double sum = (double) g + (double) (a - start);
    // Both ramps empty: the apex falls back to the start column and row 0.
    if (sum <= 0.0)
    {
        e.cx = e.sx;
        e.yc = 0;
        return e;
    }
    const double fs = (double) (f - start);
    // E.g. start 0, attack 100 frames, release 100, f 150: sum 200, c = 75, yc = 0.25 x height.
    const auto c = (int64_t) (s + fs * (double) (a - start) / sum);
    e.cx = ColumnOf (c, viewStart, framesPerPixel);
    e.yc = (1.0 - fs / sum) * height;
    return e;
}
} // namespace mirra
