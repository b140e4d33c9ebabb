// The device audio stream in virtual time: ring sizing, the target zones, the ratio's slew and
// bounds, the meter's trust band, the underrun rule, stream breaks and long runs at skewed clocks.
#include "support/stream_harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

using namespace mirra;
using testsupport::LatencyProbe;
using testsupport::StreamCase;
using testsupport::StreamHarness;

namespace
{
struct RingRow
{
    int d, h, N, L, P;
};
} // namespace

TEST (DeviceStream, RingSizing)
{
    const RingRow rows[] = {
        { 480, 512, 80, 38400, 7 },
        { 480, 1024, 21, 10080, 7 },
        { 480, 256, 80, 38400, 4 },
        { 480, 2048, 42, 20160, 13 },
        // Small host blocks: at least the control's distance plus the first host read (one device
        // block was not enough to start on: the first reads overtook the writes).
        { 480, 32, 80, 38400, 2 },
        { 480, 64, 80, 38400, 2 },
        { 480, 128, 80, 38400, 2 },
        { 256, 64, 80, 20480, 3 },
        { 480, 960, 20, 9600, 7 },
    };
    juce::CriticalSection lock;
    DeviceAudioStream stream (lock);
    stream.hooks.announce = [] (int) {};
    for (const auto& r : rows)
    {
        SCOPED_TRACE (testing::Message() << "d " << r.d << " h " << r.h);
        auto& cb = *stream.getCallback();
        ASSERT_TRUE (cb.prepareRing (r.d, r.h));
        EXPECT_EQ (cb.getN(), r.N);
        EXPECT_EQ (cb.getRingLength(), r.L);
        EXPECT_EQ (cb.getRing().getNumSamples(), r.L);
        EXPECT_EQ (cb.getRing().getNumChannels(), 2);
        EXPECT_EQ (cb.getP(), r.P);
        EXPECT_FALSE (cb.isFadeInArmed());
        EXPECT_FALSE (cb.isCaptureEnabled());
    }
    // A device block size that is not positive changes nothing.
    EXPECT_FALSE (stream.getCallback()->prepareRing (0, 512));
    EXPECT_FALSE (stream.getCallback()->prepareRing (-480, 512));
    EXPECT_EQ (stream.getCallback()->getRingLength(), 9600);
}

TEST (DeviceStream, TargetZonesAtTheirBoundaries)
{
    const int h = 512;
    const struct
    {
        int64_t dist;
        int expected;
    } rows[] = {
        { 5 * h + 1, 1 }, { 5 * h, 2 },      { 4 * h + 1, 2 },  { 4 * h, 5 }, { 3 * h + 1, 5 }, { 3 * h, 0 },
        { 5 * h / 2, 0 }, { 2 * h, 0 },      { 2 * h - 1, 6 },  { h, 6 },     { h - 1, 3 },     { h / 2, 3 },
        { h / 2 - 1, 4 }, { h * 4 / 10, 4 }, { h * 8 / 10, 3 }, { 0, 4 },
    };
    for (const auto& r : rows)
        EXPECT_EQ (DeviceAudioStream::distCase (r.dist, h), r.expected) << "dist " << r.dist;
}

TEST (DeviceStream, SetTargetTruncatesToSixDecimalsWithinOnePercentOfNominal)
{
    juce::CriticalSection lock;
    DeviceAudioStream stream (lock);
    stream.hooks.announce = [] (int) {};
    auto& cb = *stream.getCallback();

    stream.setSizes (44100.0, 512, 480);
    cb.setTargetSRF (1.0883536);
    EXPECT_EQ (cb.getTarget(), (double) 1.088353f);
    cb.setTargetSRF (2.5); // ignored
    EXPECT_EQ (cb.getTarget(), (double) 1.088353f);
    cb.setTargetSRF (1.0884 * 1.02); // outside 1 %: ignored
    EXPECT_EQ (cb.getTarget(), (double) 1.088353f);

    // At 96 kHz the nominal ratio is 0.5: targets just below it are accepted.
    stream.setSizes (96000.0, 512, 480);
    cb.setTargetSRF (0.4999876);
    EXPECT_EQ (cb.getTarget(), (double) ((float) 499987 / 1000000));
    cb.setTargetSRF (0.49);
    EXPECT_EQ (cb.getTarget(), (double) ((float) 499987 / 1000000));
}

TEST (DeviceStream, MeterTrustsMoreThanTenSlotsStrictlyInsideTheBand)
{
    const double p = 48000.0;
    double rates[20] = {};
    for (int i = 0; i < 9; ++i)
        rates[i] = 48010.0;
    EXPECT_EQ (DeviceAudioStream::trustedRate (rates, 20, p), p); // 9 trusted
    rates[9] = 48010.0;
    rates[10] = 48021.0;
    EXPECT_DOUBLE_EQ (DeviceAudioStream::trustedRate (rates, 20, p), (10 * 48010.0 + 48021.0) / 11); // 11
    // Exactly on the band's edges does not count.
    rates[9] = 0.999 * p;
    rates[10] = 1.001 * p;
    EXPECT_EQ (DeviceAudioStream::trustedRate (rates, 20, p), p);
}

// A steady host measured in virtual time: every window, the first of each slot included, reads
// the host's true rate. A first window that missed the block opening it read one block low (533
// ppm at 512 samples and 48 kHz), inside the trust band, and from about 31 s on the mean of those
// windows steered the ratio.
TEST (DeviceStream, MeterReadsTheTrueHostRateFromItsFirstWindows)
{
    const StreamCase cases[] = {
        { 48000.0, 512, 480, 0.0, 0.0 },
        { 44100.0, 256, 480, 0.0, 300.0 },
        { 96000.0, 1024, 480, 0.0, -200.0 },
        { 48000.0, 1024, 480, 0.0, 400.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.hostRate << " Hz, h " << c.hostBlock << ", host " << c.hostPpm << " ppm");
        StreamHarness h (c);
        const double trueRatio = 48000.0 / (c.hostRate * (1.0 + c.hostPpm * 1e-6));
        // From 32 s on more than ten slots have completed their first window; from 41 s on the
        // second windows come in.
        h.runUntil (31.0);
        double worst = 0.0;
        int worstSecond = 0;
        for (int second = 32; second <= 60; ++second)
        {
            h.runUntil (second);
            const double error = std::abs (h.stream.getCalcSRF() / trueRatio - 1.0);
            if (error > worst)
            {
                worst = error;
                worstSecond = second;
            }
        }
        EXPECT_LT (worst, 1e-6) << "at " << worstSecond << " s";
        EXPECT_EQ (h.stream.getTelemetry().resets + h.stream.getTelemetry().underruns, 0);
    }
}

TEST (DeviceStream, UnderrunRuleWithWrap)
{
    const struct
    {
        int w, readOld, readNew;
        bool underrun;
    } rows[] = {
        { 500, 100, 600, true },     // the read passed the writes
        { 700, 100, 600, false },    // the writes are ahead
        { 100, 100, 600, false },    // w == readOld without a wrap: not an underrun
        { 600, 100, 600, false },    // w == readNew
        { 50, 38300, 100, true },    // wrapped, w before readNew
        { 38350, 38300, 100, true }, // wrapped, w after readOld
        { 38300, 38300, 100, true }, // wrapped, w == readOld
        { 200, 38300, 100, false },  // wrapped, w ahead
        { 300, 300, 300, true },     // the read did not move: any w counts
    };
    for (const auto& r : rows)
        EXPECT_EQ (DeviceAudioStream::isUnderrun (r.w, r.readOld, r.readNew), r.underrun)
            << r.w << " " << r.readOld << " " << r.readNew;
}

TEST (DeviceStream, StartsAfterThePrefillAndAnnouncesOnce)
{
    StreamHarness h ({ 48000.0, 512, 480, 0.0, 0.0 });
    int silentStreamBlocks = 0;
    bool sawSignal = false;
    h.onHostBlock = [&] (const juce::AudioBuffer<float>& out, double)
    {
        if (out.getMagnitude (1, 0, out.getNumSamples()) > 0.1f)
            sawSignal = true;
        else if (h.stream.getCallback()->isStreaming())
            ++silentStreamBlocks;
    };
    // One host block enables the capture; the stream starts after 7 device blocks.
    h.runUntil (0.0107);
    EXPECT_TRUE (h.stream.getCallback()->isCaptureEnabled());
    EXPECT_FALSE (h.stream.getCallback()->isStreaming());
    h.runUntil (0.08);
    EXPECT_TRUE (h.stream.getCallback()->isStreaming());
    EXPECT_EQ (h.announcements, std::vector<int> ({ 1 }));
    EXPECT_EQ (AudioStreamFlag().load(), 1);
    h.runUntil (1.0);
    EXPECT_TRUE (sawSignal);
    EXPECT_LE (silentStreamBlocks, 1);
    EXPECT_EQ (h.stream.getTelemetry().resets + h.stream.getTelemetry().underruns, 0);
    EXPECT_EQ (h.announcements, std::vector<int> ({ 1 }));
}

TEST (DeviceStream, HostGapResetsAndTheNextStreamFadesIn)
{
    StreamHarness h ({ 48000.0, 512, 480, 0.0, 0.0 });
    h.runUntil (2.0);
    ASSERT_TRUE (h.stream.getCallback()->isStreaming());
    // The host stalls for 8 block durations.
    h.hostStopped = true;
    h.runUntil (2.0 + 8.0 * 512 / 48000.0);
    h.hostStopped = false;
    std::vector<float> firstRing;
    h.runUntil (2.2);
    EXPECT_EQ (h.stream.getTelemetry().resets, 1);
    EXPECT_EQ (h.announcements, std::vector<int> ({ 1, 0, 1 }));
    // The restarted stream's first block was faded in: the ring's first block ramps from 0.
    const auto& ring = h.stream.getCallback()->getRing();
    // Find the sine's peaks in the first block (channel 1): they grow with the ramp.
    const float* x = ring.getReadPointer (1);
    EXPECT_EQ (x[0], 0.0f);
    float early = 0.0f, late = 0.0f;
    for (int i = 0; i < 48; ++i)
        early = std::max (early, std::abs (x[i]));
    for (int i = 432; i < 480; ++i)
        late = std::max (late, std::abs (x[i]));
    EXPECT_LT (early, 0.06f);
    EXPECT_GT (late, 0.4f);
    for (int i = 480; i < 960; i += 48)
        EXPECT_NEAR (std::abs (x[i + 12]), 0.5f, 1e-4f); // the second block at full level
}

TEST (DeviceStream, ShortAndEmptyHostBlocksDoNotReset)
{
    StreamHarness h ({ 48000.0, 512, 480, 0.0, 0.0 });
    h.runUntil (2.0);
    ASSERT_TRUE (h.stream.getCallback()->isStreaming());
    // A host split its block: 64 and 448 samples right after each other, and an empty block.
    for (int n : { 64, 0, 448, 0 })
    {
        juce::AudioBuffer<float> b (2, n);
        const juce::ScopedLock sl (h.lock);
        EXPECT_EQ (h.stream.processBlock (b, 48000.0, false, nullptr), DeviceAudioStream::Result::streamed);
    }
    EXPECT_EQ (h.stream.getTelemetry().resets, 0);
    EXPECT_EQ (h.stream.getTelemetry().underruns, 0);
}

TEST (DeviceStream, WrongDeviceBlockStopAndErrorBreakTheStream)
{
    for (int fault = 0; fault < 3; ++fault)
    {
        SCOPED_TRACE (fault);
        StreamHarness h ({ 48000.0, 512, 480, 0.0, 0.0 }, true);
        h.runUntil (1.0);
        ASSERT_TRUE (h.stream.getCallback()->isStreaming());
        if (fault == 0)
        {
            h.nextDeviceBlockSize = 479;
            h.runUntil (1.02);
            EXPECT_NE (std::find (h.lines.begin(), h.lines.end(), "\nStrange Request (A) 479"), h.lines.end());
        }
        else if (fault == 1)
            h.stream.getCallback()->audioDeviceStopped();
        else
            h.stream.getCallback()->audioDeviceError ("gone");
        EXPECT_FALSE (h.stream.getCallback()->isStreaming());
        EXPECT_EQ (h.breaks, 1);
        EXPECT_EQ (h.announcements, std::vector<int> ({ 1, 0 }));
    }
}

// A break seen by the capture (here a block of the wrong size) asks for a reset; the ring keeps
// every sample, and the capture writes nothing, until the host has acknowledged at the start of
// its next block: a read of the host's may still be copying from the ring. The block's size comes
// from the driver: one longer than the ring (38400 samples) clears and writes nothing either, and
// the reset clears the ring, never more.
TEST (DeviceStream, ABreakClearsTheRingOnlyOnceTheHostLetGoOfIt)
{
    for (int n : { 479, 481, 38399, 38400, 38401, 2 * 38400 + 7 })
    {
        SCOPED_TRACE (n);
        StreamHarness h ({ 48000.0, 512, 480, 0.0, 0.0 }, true);
        h.runUntil (1.0);
        auto* cb = h.stream.getCallback();
        ASSERT_TRUE (cb->isStreaming());
        const auto& ring = cb->getRing();
        ASSERT_EQ (ring.getNumSamples(), 38400);
        const juce::AudioBuffer<float> before (ring);
        const int64_t written = cb->getWriteCount();

        juce::AudioBuffer<float> in (2, std::max (n, 480));
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (in.getWritePointer (ch), 0.75f, in.getNumSamples());
        const float* inputs[2] = { in.getReadPointer (0), in.getReadPointer (1) };
        cb->captureBlock (inputs, 2, n);
        EXPECT_FALSE (cb->isStreaming());
        EXPECT_EQ (h.breaks, 1);
        EXPECT_NE (std::find (h.lines.begin(), h.lines.end(), "\nStrange Request (A) " + std::to_string (n)),
                   h.lines.end());
        for (int i = 0; i < 3; ++i)
            cb->captureBlock (inputs, 2, 480);
        EXPECT_EQ (cb->getWriteCount(), written);
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_EQ (std::memcmp (ring.getReadPointer (ch), before.getReadPointer (ch), sizeof (float) * 38400), 0);

        // The host's next block lets go of the ring (and enables the capture again); the next
        // device block clears it and starts the stream again, faded in.
        juce::AudioBuffer<float> out (2, 512);
        {
            const juce::ScopedLock sl (h.lock);
            h.stream.processBlock (out, 48000.0, false, nullptr);
        }
        EXPECT_EQ (cb->getAcknowledgedReset(), cb->getResetRequest());
        cb->captureBlock (inputs, 2, 480);
        EXPECT_EQ (cb->getWriteCount(), 480);
        EXPECT_EQ (ring.getNumSamples(), 38400);
        EXPECT_EQ (ring.getSample (0, 0), 0.0f);
        EXPECT_FLOAT_EQ (ring.getSample (0, 479), 0.75f * 479.0f / 480.0f);
        EXPECT_EQ (ring.getMagnitude (0, 480, 38400 - 480), 0.0f);
        EXPECT_EQ (h.announcements, std::vector<int> ({ 1, 0 }));
    }
}

// The host's read may overtake the writes (it gets zeros for what is missing). The next reads
// get the samples written after that, never the ring's samples of a lap before.
TEST (DeviceStream, AReadThatOvertookTheWritesGetsNoSamplesOfTheLastLap)
{
    juce::CriticalSection lock;
    VirtualEngineClock clock;
    DeviceAudioStream stream (lock, clock);
    stream.hooks.announce = [] (int) {};
    stream.hooks.diagnostic = [] (const char*) {};
    stream.setSizes (48000.0, 512, 480);
    stream.setUpResampler (1.0f);
    auto* cb = stream.getCallback();
    auto* reader = stream.getMemorySource();
    ASSERT_NE (reader, nullptr);
    cb->enableCapture();

    juce::AudioBuffer<float> in (2, 480), out (2, 600);
    auto write = [&] (float value)
    {
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (in.getWritePointer (ch), value, 480);
        const float* inputs[2] = { in.getReadPointer (0), in.getReadPointer (1) };
        cb->captureBlock (inputs, 2, 480);
    };
    auto read = [&] (int n)
    {
        out.clear();
        reader->getNextAudioBlock (juce::AudioSourceChannelInfo (&out, 0, n));
    };
    // Ninety blocks of values 1..90, each read as it comes: the ring (80 blocks) has lapped.
    for (int k = 1; k <= 90; ++k)
    {
        write ((float) k);
        read (480);
        ASSERT_EQ (out.getSample (0, 0), (float) k);
    }
    // The read runs 600 samples ahead of the writes.
    read (600);
    EXPECT_EQ (out.getMagnitude (0, 600), 0.0f);
    // One more block: the next read starts 120 samples after it, so it gets nothing yet.
    write (91.0f);
    read (480);
    EXPECT_EQ (out.getMagnitude (0, 480), 0.0f) << "a sample of the last lap: " << out.getSample (0, 0);
    // Two more blocks: the read gets the last one from where it stands (120 samples in).
    write (92.0f);
    write (93.0f);
    read (480);
    for (int i = 0; i < 480; ++i)
        ASSERT_EQ (out.getSample (0, i), i < 360 ? 93.0f : 0.0f) << i;
}

TEST (DeviceStream, RefusedUnlessTheDeviceNameBeginsWithTheDevice)
{
    EXPECT_TRUE (IsDeviceAudioInputName ("MIRRA-VEX9 (sim)"));
    EXPECT_FALSE (IsDeviceAudioInputName ("Line (MIRRA-VEX9)"));
    EXPECT_FALSE (IsDeviceAudioInputName ("mirra-vex9"));
    StreamHarness h ({ 48000.0, 512, 480, 0.0, 0.0 });
    h.stream.getCallback()->setRefusedForName ("USB Audio");
    h.runUntil (1.0);
    EXPECT_FALSE (h.stream.getCallback()->isStreaming());
    EXPECT_EQ (h.stream.getCallback()->getWritePosition(), 0);
}

// A line has the exact form when printing the numbers read back from it gives the same text.
static bool IsTargetLine (const std::string& l)
{
    int k = 0;
    double srf = 0, m = 0, c = 0;
    long dist = 0;
    if (std::sscanf (l.c_str(), "\nSet target  (%d) SRF %lf with Dist:%ld with mCalcSRF:%lf CalcSR:%lf", &k, &srf,
                     &dist, &m, &c)
        != 5)
        return false;
    char again[200];
    std::snprintf (again, sizeof again, "\nSet target  (%d) SRF %f with Dist:%ld with mCalcSRF:%f CalcSR:%f", k, srf,
                   dist, m, c);
    return l == again && k >= 1 && k <= 6;
}

static bool IsSlewLine (const std::string& l)
{
    int k = 0;
    double a = 0, b = 0;
    if (std::sscanf (l.c_str(), "\n set setResamplingRatio (%d) %lf currentSRF:%lf", &k, &a, &b) != 3)
        return false;
    char again[160];
    std::snprintf (again, sizeof again,
                   k == 1 ? "\n set setResamplingRatio (%d) %f  currentSRF:%f"
                          : "\n set setResamplingRatio (%d) %f currentSRF:%f",
                   k, a, b);
    return l == again && k >= 1 && k <= 4;
}

TEST (DeviceStream, DiagnosticLinesHaveTheirExactForm)
{
    StreamHarness h ({ 48000.0, 512, 480, 50.0, 0.0 }, true);
    h.runUntil (30.0);
    int targets = 0, slews = 0;
    for (const auto& l : h.lines)
    {
        if (IsTargetLine (l))
            ++targets;
        else if (IsSlewLine (l))
            ++slews;
        else
            ADD_FAILURE() << "unexpected line: " << l;
    }
    EXPECT_GT (targets, 0);
    EXPECT_GT (slews, 0);
    // The two forms differ by one blank: (1) has two before "currentSRF".
    EXPECT_TRUE (IsSlewLine ("\n set setResamplingRatio (1) 1.000010  currentSRF:1.000000"));
    EXPECT_FALSE (IsSlewLine ("\n set setResamplingRatio (1) 1.000010 currentSRF:1.000000"));
    EXPECT_TRUE (IsSlewLine ("\n set setResamplingRatio (3) 0.999990 currentSRF:1.000000"));
    EXPECT_FALSE (
        IsTargetLine ("\nSet target (1) SRF 1.000010 with Dist:3000 with mCalcSRF:1.000000 CalcSR:48000.000000"));
}

TEST (DeviceStream, ReadPositionStaysInsideTheRing)
{
    StreamHarness h ({ 44100.0, 512, 480, 0.0, 0.0 });
    h.runUntil (5.0);
    auto* memory = h.stream.getMemorySource();
    ASSERT_NE (memory, nullptr);
    // A position past the 32-bit limit (about 12.4 hours of streaming) lands inside the ring, and
    // rendering from it reads the ring only.
    const int64_t length = h.stream.getCallback()->getRingLength();
    const int64_t before = memory->getNextReadPosition();
    memory->setNextReadPosition ((int64_t) std::numeric_limits<int>::max() * 3 + before);
    EXPECT_EQ (memory->getNextReadPosition(), ((int64_t) std::numeric_limits<int>::max() * 3 + before) % length);
    memory->setNextReadPosition (before);
    for (int second = 6; second < 60; ++second)
    {
        h.runUntil (second);
        ASSERT_GE (memory->getNextReadPosition(), 0);
        ASSERT_LT (memory->getNextReadPosition(), length);
    }
    EXPECT_EQ (h.stream.getTelemetry().resets + h.stream.getTelemetry().underruns, 0);
}

// Ten simulated minutes at the nominal clocks and at +-500 ppm, and the small host blocks of live
// playing and the largest blocks at the device clock's largest error: no break, no read of a
// sample not yet written, the ratio on the true clock ratio once settled (the last minute), and
// the latency steady and never more than one device block above the stream's start.
TEST (DeviceStream, FollowsSkewedClocksWithoutBreaks)
{
#if defined(__SANITIZE_THREAD__)
    // The thread sanitizer runs about twenty times slower: one case.
    const StreamCase cases[] = { { 48000.0, 512, 480, 500.0, 0.0 } };
#elif defined(__SANITIZE_ADDRESS__)
    // The address sanitizer: the three cases the goal names.
    const StreamCase cases[] = { { 48000.0, 512, 480, 0.0, 0.0 },
                                 { 48000.0, 512, 480, 500.0, 0.0 },
                                 { 48000.0, 512, 480, -500.0, 0.0 } };
#else
    const StreamCase cases[] = {
        { 48000.0, 512, 480, 0.0, 0.0 },     { 48000.0, 512, 480, 500.0, 0.0 },  { 48000.0, 512, 480, -500.0, 0.0 },
        { 44100.0, 512, 480, 500.0, 0.0 },   { 96000.0, 512, 480, -500.0, 0.0 }, { 96000.0, 1024, 480, 500.0, 0.0 },
        { 44100.0, 256, 480, -500.0, 0.0 },  { 48000.0, 64, 480, 0.0, 0.0 },     { 48000.0, 64, 480, -1000.0, 0.0 },
        { 44100.0, 128, 480, -1000.0, 0.0 }, { 96000.0, 32, 480, 1000.0, 0.0 },  { 96000.0, 2048, 480, -1000.0, 0.0 },
    };
#endif
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.hostRate << " Hz, h " << c.hostBlock << ", " << c.devicePpm << " ppm");
        StreamHarness h (c);
        LatencyProbe probe (h);
        h.onHostBlock = [&] (const juce::AudioBuffer<float>& out, double t) { probe.feed (out, t); };
        const double trueRatio = 48000.0 * (1.0 + c.devicePpm * 1e-6) / (c.hostRate * (1.0 + c.hostPpm * 1e-6));
        double worstSettled = 0.0;
        for (int second = 1; second <= 600; ++second)
        {
            h.runUntil (second);
            if (second > 540)
                worstSettled =
                    std::max (worstSettled, std::abs (h.stream.getCallback()->getCurrentRatio() - trueRatio));
        }
        EXPECT_EQ (h.stream.getTelemetry().resets, 0);
        EXPECT_EQ (h.stream.getTelemetry().underruns, 0);
        EXPECT_EQ (h.stream.getTelemetry().starved, 0);
        EXPECT_EQ (h.breaks, 0);
        EXPECT_EQ (h.stream.getCallback()->getOverruns(), 0);
        EXPECT_EQ (h.announcements, std::vector<int> ({ 1 }));
        EXPECT_LT (worstSettled, 1e-5);
        EXPECT_GT (probe.latencies.size(), 500u);
        if (probe.latencies.size() <= 500u)
            continue; // the next case still runs
        const double start = probe.latencies.front();
        const double blockTime = c.deviceBlock / 48000.0;
        const double worst = *std::max_element (probe.latencies.begin(), probe.latencies.end());
        EXPECT_LE (worst, start + blockTime) << "latency grew by more than a device block at " << c.hostRate
                                             << " Hz, host block " << c.hostBlock << ", " << c.devicePpm << " ppm";
        // Steady: the last minute within one device block of the minute before the one before.
        auto meanBetween = [&] (double from, double to)
        {
            double sum = 0.0;
            int count = 0;
            for (size_t i = 0; i < probe.latencies.size(); ++i)
                if (probe.times[i] >= from && probe.times[i] < to)
                {
                    sum += probe.latencies[i];
                    ++count;
                }
            return sum / std::max (count, 1);
        };
        EXPECT_NEAR (meanBetween (540.0, 600.0), meanBetween (420.0, 480.0), blockTime);
    }
}
