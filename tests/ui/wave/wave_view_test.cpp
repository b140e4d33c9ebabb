// The waveform item's arithmetic as tables: frames per pixel, fit, the view start's bounds,
// centring and the anchor, the beat grid, snapping, the amplitude row and the tag zones.
#include "ui/wave/wave_view.h"

#include <gtest/gtest.h>

using namespace mirra;

TEST (WaveView, FramesPerPixelAndVerticalZoomStayInTheirBounds)
{
    struct Row
    {
        int param;
        int frames;
    };
    const Row rows[] = { { -5, 1 },        { 0, 1 },          { 1, 1 },          { 256, 256 },
                         { 65536, 65536 }, { 131072, 65536 }, { 1 << 30, 65536 } };
    for (const auto& r : rows)
        EXPECT_EQ (FramesPerPixelFrom (r.param), r.frames) << r.param;
    EXPECT_EQ (VerticalZoomFrom (0), 1);
    EXPECT_EQ (VerticalZoomFrom (-3), 1);
    EXPECT_EQ (VerticalZoomFrom (16), 16);
}

TEST (WaveView, FitChoosesTheSmallestPowerOfTwoThatShowsTheSampleUpToTheOneCap)
{
    struct Row
    {
        int total, width, frames;
    };
    const Row rows[] = {
        { 1000, 499, 4 },            // 500 x 2 is not above 1000; 500 x 4 is
        { 0, 499, 1 },               // an empty sample
        { 499, 499, 1 },             // fits at one frame per pixel
        { 500, 499, 2 },             // total must be below (w + 1) x b
        { 14400000, 441, 32768 },    // 5 minutes: 442 x 32768 = 14.48 M is the first above
        { 442 * 65536, 441, 65536 }, // longer than the widest zoom shows: the cap, and the view scrolls
        { 2000000000, 441, 65536 },
    };
    for (const auto& r : rows)
        EXPECT_EQ (FitFramesPerPixel (r.total, r.width), r.frames) << r.total << " in " << r.width;
    // The cap is the top of parameter 133's range, so a fit never writes a value the range clamps.
    EXPECT_EQ (kMaxFramesPerPixel, 65536);
}

TEST (WaveView, ColumnsTruncateTowardZero)
{
    EXPECT_EQ (ColumnOf (1000, 0, 4), 250);
    EXPECT_EQ (ColumnOf (1003, 0, 4), 250);
    EXPECT_EQ (ColumnOf (3, 10, 4), -1); // -7 / 4 truncates to -1, not -2
    EXPECT_EQ (ColumnOf (-1, 0, 256), 0);
    EXPECT_EQ (ColumnOf (5, 0, 0), 5); // F below 1 never divides by zero
}

TEST (WaveView, TheViewStartStaysBetweenZeroAndTwentyNineColumnsPastTheEnd)
{
    struct Row
    {
        const char* what;
        int64_t wanted;
        int total, frames, width;
        int start;
    };
    const Row rows[] = {
        { "negative", -500, 100000, 4, 441, 0 },
        { "inside", 20000, 100000, 4, 441, 20000 },
        { "past the end: total - F x (w - 29)", 99000, 100000, 4, 441, 100000 - 4 * 412 },
        { "short sample always at column 0", 300, 1000, 4, 441, 0 },
        { "wide zoom, huge wanted", 1LL << 40, 2000000000, 65536, 441, 2000000000 - 65536 * 412 },
    };
    for (const auto& r : rows)
        EXPECT_EQ (ClampViewStart (r.wanted, r.total, r.frames, r.width), r.start) << r.what;
    // With the view at its last start, the sample's end lies 29 columns left of the item's edge.
    const int start = ClampViewStart (1 << 30, 100000, 4, 441);
    EXPECT_EQ (ColumnOf (100000, start, 4), 441 - 29);
}

TEST (WaveView, CentringAndTheAnchorKeepTheirPixel)
{
    // Centre: position - F x (w + 1) / 2, clamped.
    EXPECT_EQ (CentreViewStart (50000, 100000, 4, 441), 50000 - 4 * 442 / 2);
    EXPECT_EQ (CentreViewStart (100, 100000, 4, 441), 0);
    // Zooming with no followed marker: the anchor stays at its pixel for each F.
    const int anchor = 60000, pixel = 200;
    for (int f : { 1, 2, 16, 64 })
    {
        const int vs = AnchorViewStart (anchor, pixel, 1000000, f, 441);
        EXPECT_EQ (ColumnOf (anchor, vs, f), pixel) << f;
    }
    // Too close to the start to keep it: clamped at 0.
    EXPECT_EQ (AnchorViewStart (100, 200, 1000000, 4, 441), 0);
}

TEST (WaveView, BeatAndSnapArithmetic)
{
    EXPECT_EQ (BeatFrames (12000), 24000); // 120.00 BPM
    EXPECT_EQ (BeatFrames (0), 10000);
    EXPECT_EQ (BeatFrames (4000), 72000);
    EXPECT_EQ (BeatFrames (20000), 14400);
    // Step: one beat while a beat spans 40 pixels or more, else four.
    EXPECT_EQ (SnapStep (24000, 600), 24000);
    EXPECT_EQ (SnapStep (24000, 601), 96000);

    struct Row
    {
        int value, origin, step, snapped;
    };
    const Row rows[] = {
        { 14399, 0, 9600, 9600 },  // remainder 4799 < 4800: down
        { 14400, 0, 9600, 19200 }, // remainder 4800: half rounds up
        { 0, 0, 9600, 0 },
        { 10100, 100, 10000, 10100 }, // from an origin
        { 15101, 100, 10000, 20100 },
        { 50, 100, 10000, 100 }, // below the origin: truncation toward zero keeps the origin
    };
    for (const auto& r : rows)
        EXPECT_EQ (SnapToStep (r.value, r.origin, r.step), r.snapped) << r.value << " / " << r.step;
}

TEST (WaveView, AmplitudeRowNeverOverflowsAndStaysInTheArea)
{
    EXPECT_EQ (AmplitudeRow (0, 300, 1), 150);
    EXPECT_EQ (AmplitudeRow (32767, 300, 1), 150 - 300 * 32767 / 65535);
    EXPECT_EQ (AmplitudeRow (-32768, 300, 1), 299); // 150 + 150 clamped to H - 1
    // A tall area at the highest zoom: 1000 x 32767 x 128 overflows 32 bits; the row is clamped to 0.
    EXPECT_EQ (AmplitudeRow (32767, 1000, 128), 0);
    EXPECT_EQ (AmplitudeRow (-32768, 1000, 128), 999);
    EXPECT_EQ (AmplitudeRow (100, 1000, 128), 500 - (int) (1000LL * 100 * 128 / 65535));
    EXPECT_EQ (AmplitudeRow (100, 0, 1), 0);
}

TEST (WaveView, TagZonesAreTestedLoopTopThenEndThenStart)
{
    // Start at column 100, End at 300, Loop Top at 100 as well (under the Start tag).
    struct Row
    {
        float x, y;
        WaveTagZone zone;
    };
    const Row rows[] = {
        { 110, 10, zoneStartTag },   // right of Start, top row
        { 110, 70, zoneLoopTopTag }, // the same column lower: Loop Top wins over Start
        { 100, 70, zoneNoTag },      // on the line itself: strictly right of it
        { 129.5f, 5, zoneStartTag }, { 130, 5, zoneNoTag }, { 290, 40, zoneEndTag }, // left of End, y > 30
        { 290, 20, zoneNoTag },                                                      // above the End tag's row
        { 300, 40, zoneNoTag },
    };
    for (const auto& r : rows)
        EXPECT_EQ (TagZoneAt (r.x, r.y, 100, 300, 100), r.zone) << r.x << "," << r.y;
    // End before Start where both zones overlap.
    EXPECT_EQ (TagZoneAt (110, 40, 100, 120, 5000), zoneEndTag);
}

TEST (WaveView, BeatGridAtTempo12000And256FramesPerPixel)
{
    const auto lines = BeatGridColumns (24000, 0, 0, 48000 * 10, 0, 256, 441);
    ASSERT_GE (lines.size(), 4u);
    for (size_t i = 0; i < lines.size(); ++i)
    {
        EXPECT_EQ (lines[i].column, (int) (24000 * (int64_t) i / 256)) << i;
        EXPECT_EQ (lines[i].strong, i % 4 == 0) << i;
    }
    EXPECT_LE (lines.back().column, 442);
    // Lines end at the sample's total length.
    EXPECT_EQ (BeatGridColumns (24000, 0, 0, 48001, 0, 256, 441).size(), 3u);
    // Negative columns are skipped, not drawn at 0.
    const auto scrolled = BeatGridColumns (24000, 0, 0, 48000 * 10, 30000, 256, 441);
    ASSERT_FALSE (scrolled.empty());
    EXPECT_EQ (scrolled.front().column, (48000 - 30000) / 256);
    EXPECT_FALSE (scrolled.front().strong);
}

TEST (WaveView, EnvelopeIsATriangleWhenTheReleaseStartsBeforeTheAttackEnds)
{
    // Attack 127 (3 s), hold 100 % of 0..480000, release 0: a plateau from 144000 to 480000.
    auto e = EnvelopeGeometry (0, 480000, 127, 100, 0, 0, 1000, 200);
    EXPECT_FALSE (e.triangle);
    EXPECT_EQ (e.sx, 0);
    EXPECT_EQ (e.ax, 144);
    EXPECT_EQ (e.rx, 480);
    EXPECT_EQ (e.hx, 480);
    // Attack 3 s, release 3 s, hold 50 % of 0..96000 = 48000: the release would start before 0.
    e = EnvelopeGeometry (0, 96000, 127, 50, 127, 0, 100, 200);
    EXPECT_TRUE (e.triangle);
    // sum = 144000 + 144000; c = 48000 x 144000 / 288000 = 24000; yc = (1 - 48000 / 288000) x 200.
    EXPECT_EQ (e.cx, 240);
    EXPECT_NEAR (e.yc, (1.0 - 48000.0 / 288000.0) * 200.0, 1e-9);
    EXPECT_EQ (e.hx, 480);
}
