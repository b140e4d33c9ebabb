// The device's 1 kHz tone through the stream at the host's rate, written to a WAV file and measured
// by sox, a reader of its own: the tone comes out at 1 kHz and at the level it went in, with no
// break, at the lowest and the highest host rate.
#include "support/audio_fixtures.h"
#include "support/stream_harness.h"
#include "support/tone_check.h"
#include "support/unique_temp_folder.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstdlib>
#include <string>

using namespace mirra;
using ::testsupport::StreamCase;
using ::testsupport::StreamHarness;

namespace
{
// One number of `sox FILE -n stat`'s report (it prints to standard error).

struct ToneCase
{
    double rate;
    int block;
};

class DeviceTone : public ::testing::TestWithParam<ToneCase>
{
};

TEST_P (DeviceTone, ComesOutAtOneKilohertzAndItsLevel)
{
    const auto [rate, block] = GetParam();
    // Channel 1 of the simulated device: a 1 kHz sine at amplitude 0.5.
    StreamHarness h (StreamCase { rate, block, 480, 0.0, 0.0 });
    h.runUntil (1.0);
    ASSERT_TRUE (h.stream.getCallback()->isStreaming());

    // Two seconds of the host's output.
    juce::AudioBuffer<float> recorded (1, (int) (2.0 * rate) + block);
    int length = 0, bypassed = 0;
    h.onHostBlock = [&] (const juce::AudioBuffer<float>& out, double)
    {
        if (h.lastResult != DeviceAudioStream::Result::streamed)
            ++bypassed;
        const int n = std::min (out.getNumSamples(), recorded.getNumSamples() - length);
        recorded.copyFrom (0, length, out, 1, 0, n);
        length += n;
    };
    h.runUntil (3.0);
    EXPECT_EQ (bypassed, 0);
    EXPECT_EQ (h.stream.getTelemetry().resets + h.stream.getTelemetry().underruns, 0);

    mirra::testsupport::ExpectSoxHearsTheTone (recorded, length, rate, "device_tone");
}

INSTANTIATE_TEST_SUITE_P (HostRates, DeviceTone,
                          ::testing::Values (ToneCase { 44100.0, 512 }, ToneCase { 48000.0, 512 },
                                             ToneCase { 96000.0, 1024 }),
                          [] (const auto& info) { return std::to_string ((int) info.param.rate); });
} // namespace
