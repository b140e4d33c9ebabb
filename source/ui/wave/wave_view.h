#pragma once

// The waveform item's arithmetic as plain functions: frames per pixel, columns, the view start's
// bounds, centring, fit, the beat grid and snapping, the amplitude's row, the tag zones and the
// context menus' contents. Positions are sample frames at 48000 Hz; x and y are item pixels.

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

namespace mirra
{
// The one cap of frames per pixel: the top of parameter 133's range. Fit stops there too, so a
// longer sample scrolls at the widest zoom.
constexpr int kMaxFramesPerPixel = 65536;

// F from parameter 133: 1 for 0 or less, at most the cap.
int FramesPerPixelFrom (int param133);
// The vertical zoom from parameter 134: at least 1.
int VerticalZoomFrom (int param134);
// (position - view start) / F, truncating toward zero (saturated to the int range).
int ColumnOf (int64_t position, int viewStart, int framesPerPixel);
// min(wanted, total - F x (w - 29)), then at least 0.
int ClampViewStart (int64_t wanted, int total, int framesPerPixel, int width);
// The view start that centres position: clamp(position - F x (w + 1) / 2).
int CentreViewStart (int position, int total, int framesPerPixel, int width);
// The view start that keeps the anchor at its pixel: clamp(anchor - F x anchor pixel).
int AnchorViewStart (int anchor, int anchorPixel, int total, int framesPerPixel, int width);
// The smallest power of two b with total < (w + 1) x b, at most the cap.
int FitFramesPerPixel (int total, int width);

// One beat: 1152000000 / (tempo x 4) frames (tempo = BPM x 100), 10000 for a tempo of 0 or less.
int BeatFrames (int tempo);
// The snapping step: the beat when beat / F is 40 or more, else four beats.
int SnapStep (int beatFrames, int framesPerPixel);
// value snapped to origin + k x step, rounding half up on the remainder (truncating division).
int SnapToStep (int value, int origin, int step);

// The row of amplitude v in an area of H rows: H / 2 - H x v x zoom x gain / 100 / 65535 - offset,
// in 64-bit arithmetic, then limited to 0..H-1.
int AmplitudeRow (int v, int areaHeight, int verticalZoom, int gainPercent = 100, int verticalOffset = 0);

// The tag zones, tested in this order: Loop Top, End, Start.
enum WaveTagZone
{
    zoneNoTag = 0,
    zoneStartTag = 1,
    zoneLoopTopTag = 2,
    zoneEndTag = 3,
};
WaveTagZone TagZoneAt (float x, float y, int startColumn, int endColumn, int loopColumn);

// The marker area (y <= 90) and the chop lane below it.
constexpr int kMarkerAreaBottom = 90;

// What the context menu depends on.
struct WaveMenuState
{
    bool chopEdit = false;     // parameter 176
    bool chopSelected = false; // a chop point is selected
    WaveTagZone zone = zoneNoTag;
    bool loopTopUse = false;   // parameter 114
    bool gridFromStart = true; // parameter 157
    juce::String linkText;     // the label of 158, a blank, its value text
};
struct WaveMenuItem
{
    int id;
    juce::String text;
    bool enabled;
    bool operator== (const WaveMenuItem& o) const { return id == o.id && text == o.text && enabled == o.enabled; }
};
// The items of the menu a right press opens; empty when no menu opens.
std::vector<WaveMenuItem> WaveContextMenuItems (const WaveMenuState& state);

// The columns of the beat grid lines: for i = 0, 1, ... while i x beat + fromStartFlag < total,
// the column of origin + i x beat; negative columns skipped, ending past w + 1. strong = i % 4 == 0.
struct GridLine
{
    int column;
    bool strong;
};
std::vector<GridLine> BeatGridColumns (int beatFrames, int origin, int fromStartFlag, int total, int viewStart,
                                       int framesPerPixel, int width);

// The envelope's corner columns and rows. Without a crossing: (sx,b) (ax,t) (rx,t) (hx,b); with one
// (the release would start before the attack ends): (sx,b) (cx,yc) (hx,b).
struct EnvelopeShape
{
    bool triangle = false;
    int sx = 0, ax = 0, rx = 0, hx = 0;
    int cx = 0;
    double yc = 0;
};
EnvelopeShape EnvelopeGeometry (int start, int end, int attack, int hold, int release, int viewStart,
                                int framesPerPixel, int height);
} // namespace mirra
