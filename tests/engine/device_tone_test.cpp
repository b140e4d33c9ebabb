// The device's 1 kHz tone through the stream at the host's rate, written to a WAV file and measured
// by sox, a reader of its own: the tone comes out at 1 kHz and at the level it went in, with no
// break, at the lowest and the highest host rate.
#include "support/audio_fixtures.h"
#include "support/stream_harness.h"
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
double SoxStat (const juce::File& wav, const std::string& label)
{
    const std::string report = fixtures::RunCommand ("sox '" + wav.getFullPathName().toStdString() + "' -n stat 2>&1");
    const auto at = report.find (label);
    if (at == std::string::npos)
        return std::nan ("");
    const auto colon = report.find (':', at);
    return std::strtod (report.c_str() + colon + 1, nullptr);
}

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

    const auto folder = mirra::testsupport::makeUniqueTempFolder ("device_tone");
    ASSERT_TRUE (folder.isDirectory());
    const auto wav = folder.getChildFile ("host_output.wav");
    {
        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format.createWriterFor (new juce::FileOutputStream (wav), rate, 1, 24, {}, 0));
        ASSERT_NE (writer, nullptr);
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (recorded, 0, length));
    }
    const std::string quoted = "'" + wav.getFullPathName().toStdString() + "'";
    EXPECT_EQ (std::atoi (fixtures::RunCommand ("soxi -r " + quoted).c_str()), (int) rate);
    EXPECT_NEAR (SoxStat (wav, "Rough   frequency"), 1000.0, 5.0);
    EXPECT_NEAR (SoxStat (wav, "RMS     amplitude"), 0.5 / std::sqrt (2.0), 0.005);
    EXPECT_NEAR (SoxStat (wav, "Maximum amplitude"), 0.5, 0.01);
    folder.deleteRecursively();
}

INSTANTIATE_TEST_SUITE_P (HostRates, DeviceTone,
                          ::testing::Values (ToneCase { 44100.0, 512 }, ToneCase { 48000.0, 512 },
                                             ToneCase { 96000.0, 1024 }),
                          [] (const auto& info) { return std::to_string ((int) info.param.rate); });
} // namespace
