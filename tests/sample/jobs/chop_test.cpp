/*
 * Drives PadSampleChop through a ChopRequest for three methods: 0 divides time evenly, 1 finds
 * onsets by level and 2 marks transients. Pads come from the PadEditTest fixture, filled by
 * GivePad with vectors that Bursts and Interleave build, or given only an information entry by
 * GiveFrameCount so time division works with no file. Run fills the request from a flat pad number
 * and returns its 16 chop points, whose unused slots hold -1, and Found drops those slots. Each
 * test then checks point positions, spacing, counts or how channels are read.
 */
#include "sample/jobs/chop.h"

#include "model/files/folders.h"
#include "support/pad_edit_fixture.h"

#include <cmath>

using namespace mirra;
using namespace fixtures;

namespace
{
class ChopTest : public PadEditTest
{
protected:
    // A background of `floor` (alternating sign, so it crosses zero every frame) with tone bursts
    // of `length` frames at the given onsets and amplitudes.
    static std::vector<int16_t> Bursts (int frames, const std::vector<std::pair<int, int>>& onsets, int floor = 1,
                                        int length = 2000)
    {
        // Background first: with floor 1 the values run 1, -1, 1, ..., and with floor 0 the
        // background is silent, which the level tests rely on.
        std::vector<int16_t> s ((size_t) frames);
        for (int f = 0; f < frames; ++f)
            s[(size_t) f] = (int16_t) (f % 2 == 0 ? floor : -floor);
        // Each burst overwrites the background from its onset for up to `length` frames, cut at
        // the end of the vector; the envelope decays as exp(-i/1500), so an amplitude of 20000
        // starts near 20000 × sin 0.3 ≈ 5900 and comes close to 20000 within the first few frames.
        for (auto [onset, amplitude] : onsets)
            for (int i = 0; i < length && onset + i < frames; ++i)
                s[(size_t) (onset + i)] =
                    (int16_t) std::lround (amplitude * std::sin (0.3 + i * 0.2) * std::exp (-i / 1500.0));
        return s;
    }

    static std::vector<int16_t> Interleave (const std::vector<int16_t>& left, const std::vector<int16_t>& right)
    {
        std::vector<int16_t> s;
        for (size_t i = 0; i < left.size(); ++i)
        {
            s.push_back (left[i]);
            s.push_back (right[i]);
        }
        return s;
    }

    // The flat pad number splits into bank and position, e.g. pad 50 gives bank 3, pad 2; all
    // points come back, so callers compare every entry or pass them through Found.
    static std::vector<int32_t> Run (int pad, int method, int level = 0, int strength = 0, int slices = 2)
    {
        ChopRequest r;
        r.bank = pad / 16;
        r.pad = pad % 16;
        r.method = method;
        r.level = level;
        r.strength = strength;
        r.slices = slices;
        r.samplesFolder = SamplesFolderPath (0);
        PadSampleChop (r);
        return std::vector<int32_t> (std::begin (r.points), std::end (r.points));
    }

    static std::vector<int32_t> Found (const std::vector<int32_t>& points)
    {
        std::vector<int32_t> out;
        for (int32_t p : points)
            if (p >= 0)
                out.push_back (p);
        return out;
    }

    // A pad whose information says it holds `frames` mono frames (no file: time division reads none).
    static void GiveFrameCount (int pad, int frames)
    {
        // Only the information entry is set: dataEnd - dataStart is 2 bytes per mono frame, so 100
        // frames give 512 to 712, and no file is written.
        auto& info = *PadSampleInfoEntry (pad);
        info.reset();
        info.type = 0;
        info.channels = 1;
        info.dataStart = 512;
        info.dataEnd = 512 + 2 * frames;
    }
};

// 100 frames in 3 slices make slices of 34, 33 and 33, so the extra frame goes first and the
// points are 34 and 67; 1600 frames in 16 give exact steps of 100. With more slices than frames
// the points stop at the last frame and repeat, and one slice gives no point at all.
TEST_F (ChopTest, TimeDivisionCutsEqualSlicesLongerFirst)
{
    const struct
    {
        int frames, slices;
        std::vector<int32_t> points;
    } cases[] = {
        { 100, 3, { 34, 67 } },
        { 100, 4, { 25, 50, 75 } },
        { 1600, 16, { 100, 200, 300, 400, 500, 600, 700, 800, 900, 1000, 1100, 1200, 1300, 1400, 1500 } },
        { 5, 8, { 1, 2, 3, 4, 5, 5, 5 } }, // shorter than the slice count: repeated points
        { 100, 1, {} },
    };
    for (const auto& c : cases)
    {
        GiveFrameCount (50, c.frames);
        std::vector<int32_t> expected = c.points;
        expected.resize (16, -1);
        EXPECT_EQ (Run (50, 0, 0, 0, c.slices), expected) << c.frames << "/" << c.slices;
    }
    EXPECT_EQ (Found (Run (51, 0, 0, 0, 4)), (std::vector<int32_t> { 0, 0, 0 })); // no sample: L = 0

    // A default request with method 3 leaves its points as they were: the 77 filler survives in
    // the first slot.
    ChopRequest other;
    std::fill (std::begin (other.points), std::end (other.points), 77);
    other.method = 3;
    PadSampleChop (other);
    EXPECT_EQ (other.points[0], 77);
}

TEST_F (ChopTest, LevelFindsOnsetsAfterSilence)
{
    const std::vector<int> onsets { 10000, 30000, 50000 };
    GivePad (52, 1, Bursts (70000, { { 10000, 20000 }, { 30000, 9000 }, { 50000, 20000 } }, 0));
    // The least sensitive level marks the start of the silent block before each onset; the most
    // sensitive one may add the attack inside the burst. Every point belongs to an onset.
    EXPECT_EQ (Found (Run (52, 1, 0)), (std::vector<int32_t> { 7680, 26880, 46080 }));
    // Each level-0 point above is a multiple of 3840 (2, 7 and 12 times) lying within 2 × 3840
    // frames before its onset; the level-9 checks allow that window before an onset and 1000
    // frames after it, since that level may also mark the attack.
    const auto points = Found (Run (52, 1, 9));
    for (int onset : onsets)
        EXPECT_TRUE (std::any_of (points.begin(), points.end(),
                                  [onset] (int32_t p) { return p <= onset && p >= onset - 2 * 3840; }));
    for (int32_t p : points)
        EXPECT_TRUE (std::any_of (onsets.begin(), onsets.end(),
                                  [p] (int onset) { return p >= onset - 2 * 3840 && p <= onset + 1000; }))
            << p;
}

// 25 bursts 9000 frames apart at level 9: exactly 15 points are kept, slot 15 stays -1, and
// neighbouring kept points are more than 3087 frames apart.
TEST_F (ChopTest, LevelKeepsPointsApartAndStopsAtFifteen)
{
    std::vector<std::pair<int, int>> onsets;
    for (int i = 1; i <= 25; ++i)
        onsets.push_back ({ i * 9000, 15000 });
    GivePad (53, 1, Bursts (240000, onsets, 0));
    const auto all = Run (53, 1, 9);
    const auto points = Found (all);
    EXPECT_EQ (points.size(), 15u);
    EXPECT_EQ (all[15], -1);
    for (size_t i = 1; i < points.size(); ++i)
        EXPECT_GT ((uint32_t) (points[i] - points[i - 1]), 3087u);
}

TEST_F (ChopTest, LevelSensitivityRisesWithTheLevel)
{
    // Bursts of rising loudness over a noise floor: the most sensitive level finds at least as many.
    GivePad (
        54, 1,
        Bursts (100000, { { 8000, 600 }, { 24000, 1500 }, { 40000, 4000 }, { 56000, 12000 }, { 72000, 30000 } }, 200));
    size_t previous = 0;
    // Ten levels, 0 to 9: each must find at least as many points as the one before, and level 9
    // must find strictly more than level 0 over this floor of 200.
    for (int level = 0; level <= 9; ++level)
    {
        const size_t n = Found (Run (54, 1, level)).size();
        EXPECT_GE (n, previous) << "level " << level;
        previous = n;
    }
    EXPECT_GT (Found (Run (54, 1, 9)).size(), Found (Run (54, 1, 0)).size());
}

TEST_F (ChopTest, LevelNeedsAWholeBlockAndReadsBothChannels)
{
    // A 3000-frame pad with its burst at 2000 gives no point even at the most sensitive level.
    GivePad (55, 1, Bursts (3000, { { 2000, 20000 } }, 0));
    EXPECT_TRUE (Found (Run (55, 1, 9)).empty());

    // The same bursts mono, on both channels, and on the right channel only.
    const auto mono = Bursts (60000, { { 12000, 20000 }, { 40000, 20000 } }, 0);
    const std::vector<int16_t> silent (mono.size(), 0);
    GivePad (56, 1, mono);
    GivePad (57, 2, Interleave (mono, mono));
    GivePad (58, 2, Interleave (silent, mono));
    const auto expected = Run (56, 1, 5);
    EXPECT_GE (Found (expected).size(), 2u);
    // The stereo pads must give the mono pad's whole point list, -1 slots included, whether the
    // bursts sit on both channels or only on the right one.
    EXPECT_EQ (Run (57, 1, 5), expected);
    EXPECT_EQ (Run (58, 1, 5), expected);
}

TEST_F (ChopTest, TransientMarksOnsetsAtLeastAWindowApart)
{
    // Onsets at 10000, 20000 and 35000; a second attack 1000 frames after 50000 merges into one.
    const std::vector<int> onsets { 10000, 20000, 35000, 50000 };
    // The burst at 50000 lasts 900 frames; the loud attack written at 51000 is a second sound 1000
    // frames after that onset, inside its window, and must not add a second point.
    auto samples = Bursts (70000, { { 10000, 20000 }, { 20000, 20000 }, { 35000, 20000 }, { 50000, 8000 } }, 1, 900);
    for (int i = 0; i < 900; ++i)
        samples[(size_t) (51000 + i)] = (int16_t) std::lround (25000 * std::sin (0.3 + i * 0.2));
    GivePad (59, 1, samples);

    for (int strength : { 0, 1, 2 })
    {
        const auto points = Found (Run (59, 2, 0, strength));
        ASSERT_FALSE (points.empty());
        EXPECT_LT (points.front(), 2400); // the first sound against a zero reference
        for (size_t i = 1; i < points.size(); ++i)
            EXPECT_GE (points[i] - points[i - 1], 2400) << "strength " << strength;
        for (int onset : onsets)
        {
            // Exactly one point between 2400 frames before and 1100 after each onset: none missed,
            // and the 51000 attack not counted on its own.
            const auto near = std::count_if (points.begin(), points.end(),
                                             [onset] (int32_t p) { return p >= onset - 2400 && p <= onset + 1100; });
            EXPECT_EQ (near, 1) << "onset " << onset << " strength " << strength;
        }
    }
}

TEST_F (ChopTest, TransientTakesTheLouderChannel)
{
    const auto mono = Bursts (40000, { { 15000, 20000 }, { 30000, 20000 } });
    const std::vector<int16_t> quiet (mono.size(), 0);
    GivePad (60, 1, mono);
    GivePad (61, 2, Interleave (quiet, mono));
    const auto a = Found (Run (60, 2));
    const auto b = Found (Run (61, 2));
    ASSERT_EQ (a.size(), b.size());
    // The comparison starts at index 1, so the first points of the two pads are not compared; the
    // rest may differ by 2 frames.
    for (size_t i = 1; i < a.size(); ++i)
        EXPECT_NEAR (a[i], b[i], 2);
    EXPECT_TRUE (Found (Run (62, 2)).empty()); // no sample
}
} // namespace
