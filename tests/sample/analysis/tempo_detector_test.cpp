/*
 * Drives `TempoDetector` with synthetic kick tracks at 48 kHz, one sample per `InputWave` call,
 * and checks the detected BPM and beat phase against the range set in the static `mMinBPM` and
 * `mMaxBPM`. `Detect` bundles that sequence: set the range, feed every sample, call `GetBPM` once.
 * Helper tests pin the log, parabola and folding arithmetic. The remaining tests cover where the
 * cepstral search starts, multi-period peaks, the zero-or-in-range result, short input, the onset
 * capacity, and phase.
 */
#include "sample/analysis/tempo_detector.h"

#include "support/kick_track.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace mirra;
using namespace fixtures;

namespace
{
// The range is static and shared by every detector. The destructor restores 84 and 168 even when a
// failed `ASSERT` leaves the scope early, so later tests do not inherit a changed range.
struct RangeGuard
{
    RangeGuard (float lo, float hi)
    {
        TempoDetector::mMinBPM = lo;
        TempoDetector::mMaxBPM = hi;
    }
    ~RangeGuard()
    {
        TempoDetector::mMinBPM = 84.0f;
        TempoDetector::mMaxBPM = 168.0f;
    }
};

// The phase out-parameter is optional; the BPM is returned either way.
float Detect (const std::vector<float>& signal, float lo, float hi, int* phase = nullptr)
{
    RangeGuard range (lo, hi);
    TempoDetector detector;
    for (float v : signal)
        detector.InputWave (v);
    int p = 0;
    const float bpm = detector.GetBPM (p);
    if (phase != nullptr)
        *phase = p;
    return bpm;
}

TEST (TempoHelpers, LogParabolaAndFolding)
{
    // The result is exact at powers of two from 2⁻¹⁴ to 2²⁰; elsewhere it is only within 0.01 of
    // `log2`.
    for (int e = -14; e <= 20; ++e)
        EXPECT_FLOAT_EQ (FastLog2 (std::ldexp (1.0f, e)), (float) e);
    EXPECT_NEAR (FastLog2 (3.0f), std::log2 (3.0f), 0.01f);

    EXPECT_FLOAT_EQ (ParabolicPeakValue (1.0f, 1.0f, 1.0f), 1.0f);
    EXPECT_FLOAT_EQ (ParabolicPeakValue (0.0f, 1.0f, 0.0f), 1.0f);
    // The parabola through (−1, 0), (0, 4) and (1, 2) peaks at x = 1/6.
    EXPECT_FLOAT_EQ (ParabolicPeakValue (0.0f, 4.0f, 2.0f), 4.0f + 1.0f / 12.0f); // y = -3x^2 + x + 4

    const float flat[] = { 1.0f, 4.0f, 4.0f, 1.0f };
    // Two equal maxima at 1 and 2 put the interpolated peak midway.
    EXPECT_FLOAT_EQ (InterpolatedPeakPosition (flat, 4), 1.5f);
    const float edge[] = { 5.0f, 4.0f, 1.0f };
    // A maximum at index 0 has no left neighbour and stays at 0.
    EXPECT_FLOAT_EQ (InterpolatedPeakPosition (edge, 3), 0.0f);

    RangeGuard range (84.0f, 168.0f); // periods [17.857, 35.714)
    EXPECT_FLOAT_EQ (FoldPeriod (25.0f), 25.0f);
    // 75 halves to 37.5, still above 35.714, and then to 18.75.
    EXPECT_FLOAT_EQ (FoldPeriod (75.0f), 18.75f);
    // 5 doubles to 10 and then to 20. A non-positive period, as on the next line, is returned
    // unchanged.
    EXPECT_FLOAT_EQ (FoldPeriod (5.0f), 20.0f);
    EXPECT_FLOAT_EQ (FoldPeriod (-3.0f), -3.0f);
    // BPM is 3000 / period: 3000 / 25 = 120. A period of 0 yields 0 rather than a division.
    EXPECT_FLOAT_EQ (PeriodToBpm (25.0f), 120.0f);
    EXPECT_FLOAT_EQ (PeriodToBpm (0.0f), 0.0f);
    TempoDetector::mMinBPM = 0.0f; // a bound of 0 stops its loop
    EXPECT_FLOAT_EQ (FoldPeriod (1000.0f), 1000.0f);
}

TEST (TempoDetector, KickTrackAt120InEveryRange)
{
    const auto track = KickTrack (120.0, 20.0);
    const struct
    {
        float lo, hi, expected;
    } cases[] = {
        { 84, 168, 120 }, { 99, 199, 120 }, { 49, 99, 60 }, { 79, 159, 120 }, { 69, 139, 120 }, { 75, 150, 120 },
    };
    // In 49..99 the 120 BPM track reads as 60, because its 25-hop period doubles to 50 and 3000 /
    // 50 = 60. Each result must be within 0.5%.
    for (const auto& c : cases)
        EXPECT_NEAR (Detect (track, c.lo, c.hi), c.expected, c.expected * 0.005f) << c.lo << ".." << c.hi;
}

TEST (TempoDetector, ClickTracksAcrossTheRange)
{
    const struct
    {
        double bpm;
        float lo, hi;
    } cases[] = {
        { 97, 84, 168 },  { 133, 84, 168 }, { 174, 99, 199 }, { 90, 79, 159 },  { 100, 99, 199 },
        { 150, 99, 199 }, { 65, 49, 99 },   { 190, 99, 199 }, { 185, 99, 199 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (Detect (KickTrack (c.bpm, 30.0), c.lo, c.hi), c.bpm, c.bpm * 0.005) << c.bpm;
}

// The cepstral search as first written, from position 64, cannot hold the beat period of any tempo
// above 47 BPM: for the 120 BPM track (25 hops) it finds three periods (75 hops), which octave
// folding turns into 160 BPM. The search starts at the shortest period the range allows.
TEST (TempoDetector, CepstralSearchStartsAtTheShortestPeriodOfTheRange)
{
    RangeGuard range (84.0f, 168.0f);
    // The start is the period of the range's top tempo, truncated: 3000 / 168 = 17.86 gives 17,
    // and 3000 / 199 = 15.08 gives 15.
    EXPECT_EQ (TempoDetector::CepstrumSearchStart(), 17);
    TempoDetector detector;
    for (float v : KickTrack (120.0, 20.0))
        detector.InputWave (v);
    const int n = detector.OnsetCount();
    SpectrumAccumulator accumulator;
    // Frames of 512, 1024 and 2048 onsets each advance by half their length, each paired with the
    // `d` shown.
    for (const auto& [length, d] : { std::pair { 512, 1 }, { 1024, 2 }, { 2048, 4 } })
        for (int s = 0; s <= n - length; s += length / 2)
            accumulator.AddFrame (detector.Onsets() + s, d);
    EXPECT_NEAR (accumulator.CepstrumPeak (17), 25.0f, 0.5f);
    EXPECT_NEAR (accumulator.CepstrumPeak (64), 75.0f, 0.5f);
    EXPECT_NEAR (PeriodToBpm (75.0f), 160.0f, 0.01f);

    TempoDetector::mMaxBPM = 199.0f;
    EXPECT_EQ (TempoDetector::CepstrumSearchStart(), 15);
}

// A cepstral peak at several beat periods is brought back to one period before octave folding.
TEST (TempoDetector, CepstralPeakAtSeveralPeriodsGivesTheBeat)
{
    RangeGuard range (79.0f, 159.0f);
    TempoDetector detector;
    for (float v : KickTrack (175.0, 30.0))
        detector.InputWave (v);
    const int n = detector.OnsetCount();
    SpectrumAccumulator accumulator;
    for (const auto& [length, d] : { std::pair { 512, 1 }, { 1024, 2 }, { 2048, 4 } })
        for (int s = 0; s <= n - length; s += length / 2)
            accumulator.AddFrame (detector.Onsets() + s, d);
    // Seven periods of 175 BPM span 7 · 17.14 ≈ 120 hops. Reduced to 17.14 and doubled into the
    // range's 18.87..37.97, that gives 34.29 hops, which is 87.5 BPM.
    EXPECT_NEAR (accumulator.CepstrumPeak (TempoDetector::CepstrumSearchStart()), 7.0f * 3000.0f / 175.0f, 1.0f);
    int phase = 0;
    EXPECT_NEAR (detector.GetBPM (phase), 87.5f, 0.4f);
}

TEST (TempoDetector, ResultIsZeroOrInsideTheRange)
{
    const std::vector<float> silence (48000 * 15, 0.0f);
    const float quiet = Detect (silence, 84.0f, 168.0f);
    // Silence may give 0, and any other answer must lie inside the range.
    EXPECT_TRUE (quiet == 0.0f || (quiet >= 84.0f && quiet <= 168.0f)) << quiet;

    for (double bpm : { 60.0, 88.0, 111.0, 140.0, 200.0 })
        for (const auto& r : { std::pair { 99.0f, 199.0f }, { 49.0f, 99.0f }, { 69.0f, 139.0f } })
        {
            const float got = Detect (KickTrack (bpm, 12.0), r.first, r.second);
            EXPECT_TRUE (got == 0.0f || (got >= r.first && got <= r.second)) << bpm << " -> " << got;
        }
}

TEST (TempoDetector, ShortInputAddsNoSpectrumFrame)
{
    // 511 hops: no frame; the coarse scan starts from the folded +-0.7071 alone.
    RangeGuard range (84.0f, 168.0f);
    TempoDetector detector;
    for (float v : KickTrack (120.0, 511 * 0.02))
        detector.InputWave (v);
    // 511 is one below the shortest frame length of 512, so no spectrum frame is added. At 0.02 s
    // per hop, 511 · 0.02 s is 511 hops.
    EXPECT_EQ (detector.OnsetCount(), 511);
    int phase = -1;
    const float bpm = detector.GetBPM (phase);
    EXPECT_TRUE (bpm == 0.0f || (bpm >= 84.0f && bpm <= 168.0f)) << bpm;
    // Even without a frame, the phase comes back non-negative.
    EXPECT_GE (phase, 0);
}

TEST (TempoDetector, InputAfterTheLastOnsetIsIgnored)
{
    // The track exactly fills the onset buffer, and the 97 BPM tail appended below lands past its
    // end.
    const size_t full = (size_t) TempoDetector::kOnsetCapacity * TempoDetector::kHop;
    auto track = KickTrack (120.0, (double) full / 48000.0);
    ASSERT_EQ (track.size(), full);
    const float alone = Detect (track, 84.0f, 168.0f);
    const auto tail = KickTrack (97.0, 20.0);
    track.insert (track.end(), tail.begin(), tail.end());
    RangeGuard range (84.0f, 168.0f);
    TempoDetector detector;
    for (float v : track)
        detector.InputWave (v);
    EXPECT_EQ (detector.OnsetCount(), TempoDetector::kOnsetCapacity);
    int phase = 0;
    // The result is compared exactly, because the tail must add no onset at all.
    EXPECT_EQ (detector.GetBPM (phase), alone);
    EXPECT_NEAR (alone, 120.0f, 0.6f);
}

TEST (TempoDetector, PhaseFindsTheFirstBeat)
{
    // The same beats delayed by a quarter of a beat (125 ms at 120 BPM) move the phase by about that.
    auto track = KickTrack (120.0, 20.0);
    int phase0 = 0, phase1 = 0;
    Detect (track, 84.0f, 168.0f, &phase0);
    std::vector<float> delayed (6000, 0.0f);
    delayed.insert (delayed.end(), track.begin(), track.end());
    Detect (delayed, 84.0f, 168.0f, &phase1);
    // At 120 BPM one beat is 24000 samples. Taking the difference modulo a beat folds negative
    // shifts, and the tolerance of 960 is one hop.
    const int shift = ((phase1 - phase0) % 24000 + 24000) % 24000;
    EXPECT_NEAR (shift, 6000, 960) << phase0 << " " << phase1;
}
} // namespace
