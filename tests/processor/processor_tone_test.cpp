// The device's audio through the processor as a host runs it: the simulated device plays a 1 kHz
// tone into the processor's private device manager, the host calls processBlock at its own rate,
// and the host output, written to a WAV file, is measured by sox (a reader of its own): 1 kHz at
// the level the device sent, at the lowest and the highest host rate. Device and host blocks take
// turns in the order of their times on a virtual clock, so a loaded machine changes nothing.
#include "processor_fixture.h"

#include "support/audio_fixtures.h"
#include "support/tone_check.h"
#include "support/unique_temp_folder.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstdlib>
#include <string>

using namespace mirra;
using namespace mirra::testsupport;
using Wrapper = juce::AudioProcessor::WrapperType;

namespace
{
// One number of `sox FILE -n stat`'s report (it prints to standard error).

struct ToneCase
{
    double rate;
    int block;
};

class ProcessorTone : public VirtualClockProcessorFixture, public ::testing::WithParamInterface<ToneCase>
{
protected:
};

TEST_P (ProcessorTone, TheDevicesToneComesOutAtOneKilohertzAndItsLevel)
{
    const auto [rate, block] = GetParam();
    sim->bufferSizes = { 480 };
    auto p = make (Wrapper::wrapperType_VST3);
    ASSERT_TRUE (prepareAndStart (*p, rate, block));
    ASSERT_TRUE (sim->isRunning());
    ASSERT_EQ (p->getAudioEngine().stream.getDeviceBufferSize(), 480);

    // The device: a 1 kHz sine at amplitude 0.5 on both channels.
    int64_t deviceSamples = 0;
    const auto tone = [&] (float* const* channels, int numChannels, int n)
    {
        for (int i = 0; i < n; ++i)
        {
            const double phase = 2.0 * juce::MathConstants<double>::pi * (double) ((deviceSamples + i) % 48) / 48.0;
            for (int ch = 0; ch < numChannels; ++ch)
                channels[ch][i] = 0.5f * (float) std::sin (phase);
        }
        deviceSamples += n;
    };

    // Three seconds; the host's output of the last two is kept.
    juce::AudioBuffer<float> buffer (2, block);
    juce::AudioBuffer<float> recorded (1, (int) (2.0 * rate) + block);
    juce::MidiBuffer midi;
    int64_t deviceBlocks = 0, hostBlocks = 0;
    int length = 0;
    const double devicePeriod = 480.0 / 48000.0, hostPeriod = block / rate;
    for (;;)
    {
        const double td = (double) (deviceBlocks + 1) * devicePeriod, th = (double) (hostBlocks + 1) * hostPeriod;
        if (std::min (td, th) > 3.0)
            break;
        clock.setSeconds (std::min (td, th));
        if (td <= th)
        {
            ++deviceBlocks;
            ASSERT_TRUE (sim->runBlocks (1, tone));
            continue;
        }
        ++hostBlocks;
        buffer.clear();
        {
            const juce::ScopedLock sl (p->getCallbackLock());
            p->processBlock (buffer, midi);
        }
        if (th >= 1.0)
        {
            const int n = std::min (block, recorded.getNumSamples() - length);
            recorded.copyFrom (0, length, buffer, 0, 0, n);
            length += n;
        }
    }
    EXPECT_EQ (AudioStreamFlag().load(), 1);
    const auto& telemetry = p->getAudioEngine().stream.getTelemetry();
    EXPECT_EQ (telemetry.resets + telemetry.underruns, 0);

    mirra::testsupport::ExpectSoxHearsTheTone (recorded, length, rate, "processor_tone");
}

INSTANTIATE_TEST_SUITE_P (HostRates, ProcessorTone,
                          ::testing::Values (ToneCase { 44100.0, 512 }, ToneCase { 96000.0, 1024 }),
                          [] (const auto& info) { return std::to_string ((int) info.param.rate); });
} // namespace
