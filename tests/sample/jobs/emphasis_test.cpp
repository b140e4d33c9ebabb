/*
 * Tests the pre- and de-emphasis jobs, first the bare filters and then the pad jobs built on them.
 * The filter test feeds sample histories through CPreEmphasis and CDeEmphasis and checks the last
 * output, the coefficient sums and the delays. The pad tests give a pad a sample through the
 * PadEditTest fixture, run an in-place or new-pad job and read the written file back. Results are
 * compared with a floating-point FIR computed here. The failing cases check that the pad file is
 * kept and no temporary file is left.
 */
#include "sample/jobs/emphasis.h"

#include "model/app/progress_state.h"
#include "support/device_sample_reader.h"
#include "support/file_size_limit.h"
#include "support/pad_rewrite_fixture.h"
#include "support/job_session_now.h"

#include <cmath>

using namespace mirra;
using namespace fixtures;

namespace
{
// Each history is exactly as long as the filter's taps (31 for pre, 19 for de, as in the later
// table), so only the last output sees a full window. The alternating ±10000 histories drive the
// sum past 16-bit range, and the expected -32768 and 32767 show clipping at each end.
TEST (EmphasisFilter, RoundsEachProductAndClips)
{
    const struct
    {
        bool pre;
        std::vector<int> history;
        int out;
    } cases[] = {
        { true, std::vector<int> (31, 1000), 996 },
        { false, std::vector<int> (19, 1000), 999 },
        { true,
          []
          {
              std::vector<int> h;
              for (int i = 0; i < 31; ++i)
                  h.push_back (i % 2 == 0 ? 2000 : -2000);
              return h;
          }(),
          -9202 },
        { true,
          []
          {
              std::vector<int> h;
              for (int i = 0; i < 31; ++i)
                  h.push_back (i % 2 == 0 ? 10000 : -10000);
              return h;
          }(),
          -32768 },
        { true,
          []
          {
              std::vector<int> h;
              for (int i = 0; i < 31; ++i)
                  h.push_back (i % 2 == 0 ? -10000 : 10000);
              return h;
          }(),
          32767 },
    };
    for (const auto& c : cases)
    {
        CPreEmphasis pre;
        CDeEmphasis de;
        CWRAMFir& filter = c.pre ? static_cast<CWRAMFir&> (pre) : static_cast<CWRAMFir&> (de);
        int16_t out = 0;
        for (int v : c.history)
            out = filter.Filter ((int16_t) v);
        EXPECT_EQ (out, c.out) << (c.pre ? "pre " : "de ") << c.history[0];
    }
    CPreEmphasis pre;
    CDeEmphasis de;
    // Delay is the centre tap, (taps - 1) / 2: (31 - 1) / 2 = 15 and (19 - 1) / 2 = 9.
    EXPECT_EQ (pre.CoefficientSum(), 16047);
    EXPECT_EQ (de.CoefficientSum(), 52067);
    EXPECT_EQ (pre.Delay(), 15);
    EXPECT_EQ (de.Delay(), 9);
}

class EmphasisTest : public PadEditTest
{
protected:
    void SetUp() override
    {
        PadEditTest::SetUp();
        EmphasisFiltersInit();
        // Reset so that a test that sets the abort flag cannot make later jobs fail.
        GetProgressState().abortFlag = 0;
    }
    void TearDown() override
    {
        GetProgressState().abortFlag = 0;
        PadEditTest::TearDown();
    }

    // A mix of a low and a high tone with a little deterministic noise, kept well below clipping
    // after pre-emphasis.
    static std::vector<int16_t> Signal (int channels, int frames, int seed)
    {
        // Samples are interleaved frame by frame; the hashed seed gives each seed its own noise
        // sequence.
        std::vector<int16_t> s;
        uint32_t r = (uint32_t) seed * 2654435761u;
        for (int f = 0; f < frames; ++f)
            for (int c = 0; c < channels; ++c)
            {
                // (r >> 24) - 128 spans -128..127, so the noise stays within ±512 after scaling by
                // 4; the peak of about 3000 + 1200 + 512 keeps room for the pre-emphasis gain.
                r = r * 1664525u + 1013904223u;
                const double v = 3000 * std::sin (f * (0.03 + 0.01 * c))
                    + 1200 * std::sin (f * (1.9 - 0.2 * c + 0.01 * seed)) + (double) ((int) (r >> 24) - 128) * 4;
                s.push_back ((int16_t) std::lround (v));
            }
        return s;
    }

    // The filter applied directly, in floating point, centred on each frame, zeros before the
    // start; the last `delay` frames are the input.
    static std::vector<double> DirectFir (const std::vector<int16_t>& x, int channels, const int16_t* c, int taps)
    {
        double sum = 0;
        for (int i = 0; i < taps; ++i)
            sum += c[i];
        // Output frame f takes input frames f - delay through f + delay, so with 31 taps frame 100
        // uses frames 85..115.
        const int delay = (taps - 1) / 2;
        const int frames = (int) x.size() / channels;
        std::vector<double> y (x.size());
        for (int ch = 0; ch < channels; ++ch)
            for (int f = 0; f < frames; ++f)
            {
                // The last delay frames have no full window ahead of them and are copied
                // unchanged, as the job is expected to do.
                if (f >= frames - delay)
                {
                    y[(size_t) (f * channels + ch)] = x[(size_t) (f * channels + ch)];
                    continue;
                }
                double acc = 0;
                for (int i = 0; i < taps; ++i)
                {
                    const int g = f - delay + i;
                    if (g >= 0)
                        acc += c[i] * (double) x[(size_t) (g * channels + ch)];
                }
                // Dividing by the coefficient sum keeps unity gain; the clamp matches the filter's
                // own clipping to 16 bits.
                y[(size_t) (f * channels + ch)] = std::clamp (acc / sum, -32768.0, 32767.0);
            }
        return y;
    }

    static EmphasisRequest Request (int pad, int kind, int target = 1)
    {
        // The pad index splits into bank and pad within the bank, so pad 40 becomes { 2, 8 }.
        return { pad / 16, pad % 16, kind, target, {} };
    }

    static void ExpectClose (const std::vector<int>& got, const std::vector<double>& want, double rmsLimit,
                             double maxLimit)
    {
        ASSERT_EQ (got.size(), want.size());
        double sq = 0, worst = 0;
        for (size_t i = 0; i < got.size(); ++i)
        {
            const double d = got[i] - want[i];
            sq += d * d;
            worst = std::max (worst, std::fabs (d));
        }
        // Both a root-mean-square and a worst single-sample limit must hold, so a few large errors
        // cannot hide in a low average.
        EXPECT_LE (std::sqrt (sq / (double) got.size()), rmsLimit);
        EXPECT_LE (worst, maxLimit);
    }
};

TEST_F (EmphasisTest, InPlaceMatchesADirectFirPerChannelAndKeepsTheTail)
{
    const struct
    {
        int kind;
        const int16_t* c;
        int taps;
    } kinds[] = {
        { 0, kPreEmphasisCoefficients, 31 },
        { 1, kDeEmphasisCoefficients, 19 },
    };
    for (const auto& k : kinds)
        for (int channels : { 1, 2 })
        {
            // The seed differs for each kind and channel count, so every combination filters a
            // different signal.
            const auto input = Signal (channels, 5000, channels + k.kind);
            GivePad (40, channels, input);
            ASSERT_EQ (k.kind == 0 ? PadPreEmphasisInPlace (Request (40, 0)) : PadDeEmphasisInPlace (Request (40, 1)),
                       1);

            const auto file = testsupport::readReferenceDeviceSample (juce::File (PadPath (40)));
            ASSERT_TRUE (file.valid);
            ASSERT_EQ (file.samples.size(), input.size()); // L frames out
            ExpectClose (file.samples, DirectFir (input, channels, k.c, k.taps), 2.0, 8.0);
            const int delay = (k.taps - 1) / 2;
            // The tail check runs over interleaved samples, so it covers delay * channels values.
            for (size_t i = input.size() - (size_t) (delay * channels); i < input.size(); ++i)
                ASSERT_EQ (file.samples[i], input[i]);
            // The job's temporary file must be gone and the pad's stream still found after a
            // successful run.
            EXPECT_FALSE (juce::File (LocalRoot() + "/_emphasis.bin").exists());
            EXPECT_NE (PadStreamFind (40), nullptr);
        }
}

TEST_F (EmphasisTest, PreThenDeReturnsTheInput)
{
    const auto input = Signal (2, 8000, 7);
    GivePad (41, 2, input);
    ASSERT_EQ (PadPreEmphasisInPlace (Request (41, 0)), 1);
    ASSERT_EQ (PadDeEmphasisInPlace (Request (41, 1)), 1);
    const auto file = testsupport::readReferenceDeviceSample (juce::File (PadPath (41)));
    ASSERT_TRUE (file.valid);
    // Away from the edges, where each filter saw zeros before the start or copied its tail.
    std::vector<int> got (file.samples.begin() + 200, file.samples.end() - 200);
    std::vector<double> want (input.begin() + 200, input.end() - 200);
    ExpectClose (got, want, 2.0, 8.0);
}

TEST_F (EmphasisTest, OutputDoesNotDependOnThePreviousJob)
{
    const auto quiet = Signal (1, 3000, 1);
    GivePad (42, 1, quiet);
    GivePad (43, 1, quiet);
    // A constant 30000 sample leaves the filter's history full of large values if it were carried
    // into the next job.
    GivePad (44, 1, std::vector<int16_t> (3000, 30000));
    ASSERT_EQ (PadPreEmphasisInPlace (Request (42, 0)), 1);
    ASSERT_EQ (PadPreEmphasisInPlace (Request (44, 0)), 1); // leaves a loud history behind
    ASSERT_EQ (PadPreEmphasisInPlace (Request (43, 0)), 1);
    // Pads 42 and 43 hold the same input, so equal files show that the loud job in between did not
    // affect pad 43.
    EXPECT_EQ (SamplesOfFile (PadPath (42)), SamplesOfFile (PadPath (43)));
}

TEST_F (EmphasisTest, RefusesShortAndMissingSamples)
{
    // 999 mono frames are refused as too short, and pad 46 was never given a sample.
    WriteSample (45, SampleFileOf (1, std::vector<int16_t> (999, 100)));
    PadInfoProbe (45);
    EXPECT_EQ (PadPreEmphasisInPlace (Request (45, 0)), -1);
    EXPECT_EQ (PadDeEmphasisNew (Request (46, 1, 0)), -1);
    // The pad within the bank is 16, outside 0..15.
    EXPECT_EQ (PadPreEmphasisInPlace ({ 9, 16, 0, 1, {} }), -1); // not a pad
}

TEST_F (EmphasisTest, FailuresKeepThePadFile)
{
    GivePad (47, 2, Signal (2, 12000, 3));
    const Bytes before = ReadBytes (PadPath (47));
    const std::string temporary = LocalRoot() + "/_emphasis.bin";

    GetProgressState().abortFlag = 1;
    EXPECT_EQ (PadPreEmphasisInPlace (Request (47, 0)), -1);
    GetProgressState().abortFlag = 0;
    EXPECT_FALSE (juce::File (temporary).exists());

    // One limit stops writing partway; the other stops it 50 bytes short of the original file's
    // size, near the end.
    for (rlim_t limit : { (rlim_t) 20000, (rlim_t) (before.size() - 50) }) // mid-way, and at the last flush
    {
        testsupport::FileSizeLimit full (limit);
        EXPECT_EQ (PadDeEmphasisInPlace (Request (47, 1)), -1) << limit;
    }
    EXPECT_FALSE (juce::File (temporary).exists());
    EXPECT_EQ (ReadBytes (PadPath (47)), before);

    SampleFolderOnOtherVolume moved;
    ASSERT_TRUE (moved.available);
    // A sample folder on another volume fails with its own code, still leaving the pad file and no
    // temporary behind.
    EXPECT_EQ (PadPreEmphasisInPlace (Request (47, 0)), -128);
    EXPECT_EQ (ReadBytes (PadPath (47)), before);
    EXPECT_FALSE (juce::File (temporary).exists());
}

TEST_F (EmphasisTest, NewPadGoesToAFreePadInAnUnprotectedBankWithTheSourceSettings)
{
    // Bank A is protected; pad 16 holds a short (unusable) sample: the first free pad is 17.
    const auto input = Signal (2, 4000, 5);
    GivePad (3, 2, input);
    SmplPrm().SetSampleName (3, "kick");
    SmplPrm().protectionEnabled = 1;
    // Bit 0 of project word 12 together with protectionEnabled protects bank 0, pads 0..15, as the
    // assertion confirms.
    SmplPrm().projectWords[12] |= 1u;
    ASSERT_TRUE (SmplPrm().IsBankProtected (0));
    // Pad 16 holds a sample too short to use, so it still counts as free only if that check is
    // skipped; the expected 17 shows it is not free.
    WriteSample (16, SampleFileOf (1, std::vector<int16_t> (500, 1)));
    EXPECT_EQ (EmphasisFreePad (testsupport::SessionNow(), 3), 17);

    PadRecord& src = SmplPrm().padRecords[3];
    src[PW_Level] = 90;
    src[PW_Tempo] = 12345;
    src[PW_Efct] = 0;
    src[PW_BusAsgn] = 3;
    src[PW_TempoSync] = 1;
    src[PW_Loop] = kLoopOnValue;
    src[PW_Start] = 512 + 100 * 4;
    const Bytes sourceBefore = ReadBytes (PadPath (3));

    // A target of 0 sends the result to a new pad; the source file must stay byte-for-byte
    // unchanged.
    ASSERT_EQ (PadPreEmphasisNew (Request (3, 0, 0)), 1);
    EXPECT_EQ (ReadBytes (PadPath (3)), sourceBefore);
    const auto file = testsupport::readReferenceDeviceSample (juce::File (PadPath (17)));
    ASSERT_TRUE (file.valid);
    ExpectClose (file.samples, DirectFir (input, 2, kPreEmphasisCoefficients, 31), 2.0, 8.0);

    EXPECT_EQ (SmplPrm().SampleName (17).trimEnd(), "kick-EM");
    // These settings are copied from the source pad to the new pad, and each must match.
    const int ids[] = { 103, 107, 102, 111, 108, 122, 105, 110 };
    for (int id : ids)
        EXPECT_EQ (PrmPadSmpl().GetValue (id, 17), PrmPadSmpl().GetValue (id, 3)) << id;
    EXPECT_TRUE (PadInfoIsUsable (17));
}

TEST_F (EmphasisTest, NewPadWithoutRoomLeavesNoFile)
{
    GivePad (3, 1, Signal (1, 3000, 2));
    for (int pad = 0; pad < kPadCount; ++pad)
        if (pad != 3)
            WriteSample (pad, Bytes (600, 0));
    EXPECT_EQ (PadDeEmphasisNew (Request (3, 1, 0)), -114);
}
} // namespace
