// The plug-in build's device audio against the simulated device type: the rate gate, the search,
// the buffer size, the failing set-up, the MIDI output, the warnings, the retry every second, and
// the deliberate detaches that schedule no retry.
#include "processor_fixture.h"

#include "platform/audio_device_policy.h"

using namespace mirra;
using namespace mirra::testsupport;
using Wrapper = juce::AudioProcessor::WrapperType;

namespace
{
int localMode (NewProjectAudioProcessor& p)
{
    auto* local = p.getAudioEngine().getLocalSource();
    return local != nullptr ? local->getMode() : -1;
}

struct RateCase
{
    double rate;
    bool deviceAudio;
};
class DeviceRateGate : public ProcessorFixture, public ::testing::WithParamInterface<RateCase>
{
};
} // namespace

// One range, where processBlock streams: 44100..96000. Outside it no device, no box, no timer.
TEST_P (DeviceRateGate, HooksTheDeviceOnlyWhereProcessBlockStreams)
{
    auto p = make (Wrapper::wrapperType_VST3);
    ASSERT_TRUE (prepareAndStart (*p, GetParam().rate, 256));
    EXPECT_EQ (sim->isRunning(), GetParam().deviceAudio);
    EXPECT_EQ (takeBoxes().size(), GetParam().deviceAudio ? 1u : 0u);
    EXPECT_FALSE (p->isRetryingDeviceAudio());
    EXPECT_EQ (localMode (*p), GetParam().deviceAudio ? 1 : -1);
    EXPECT_TRUE (p->isStarted()); // the once-part runs either way
}

INSTANTIATE_TEST_SUITE_P (HostRates, DeviceRateGate,
                          ::testing::Values (RateCase { 32000.0, false }, RateCase { 44100.0, true },
                                             RateCase { 48000.0, true }, RateCase { 88200.0, true },
                                             RateCase { 96000.0, true }, RateCase { 97000.0, false },
                                             RateCase { 192000.0, false }),
                          [] (const ::testing::TestParamInfo<RateCase>& info)
                          { return std::to_string ((int) info.param.rate); });

TEST (DeviceAudioRules, BufferSizeIsTheFirstAbove250Else250)
{
    struct Case
    {
        juce::Array<int> sizes;
        int chosen;
    };
    const Case cases[] = {
        { { 128, 256, 480 }, 256 }, { { 64, 128 }, 250 }, { {}, 250 }, { { 250, 251 }, 251 }, { { 512, 256 }, 512 }
    };
    for (const auto& c : cases)
        EXPECT_EQ (ChooseDeviceBufferSize (c.sizes), c.chosen) << c.sizes.size();
}

TEST (DeviceAudioRules, OnePredicateForTheSearchAndTheRefusal)
{
    struct Case
    {
        const char* name;
        bool device;
    };
    const Case inputs[] = { { "MIRRA-VEX9 (sim)", true },
                            { "MIRRA-VEX9, USB Audio", true }, // a card as "ALSA HW" names it
                            { "Line (MIRRA-VEX9)", false },
                            { "mirra-vex9", false },
                            { "", false } };
    for (const auto& c : inputs)
    {
        EXPECT_EQ (IsDeviceAudioInput (c.name), c.device) << c.name;
        EXPECT_EQ (IsDeviceAudioInputName (c.name), c.device) << c.name; // the capture's refusal
    }
    const Case types[] = { { "Windows Audio (Exclusive Mode)", true },
                           { "Simulated Exclusive", true },
                           { "ALSA HW", true },
                           { "ALSA", false },
                           { "JACK", false },
                           { "Simulated exclusive", false } };
    for (const auto& c : types)
        EXPECT_EQ (IsDeviceAudioType (c.name), c.device) << c.name;
}

// The MIDI output: the exact name, or on Linux a port whose sequencer client is the device; the
// last one in the list wins.
TEST (DeviceAudioRules, TheLastMatchingMidiOutputWins)
{
    const auto list = [] (std::initializer_list<std::pair<const char*, const char*>> entries)
    {
        juce::Array<juce::MidiDeviceInfo> out;
        for (const auto& e : entries)
            out.add (juce::MidiDeviceInfo (e.first, e.second));
        return out;
    };
    const auto outputs = list ({ { "MIRRA-VEX9", "20-0" },
                                 { "Midi Through Port-0", "14-0" },
                                 { "MIRRA-VEX9 MIDI 1", "24-0" },
                                 { "MIRRA-VEX9", "28-0" },
                                 { "MIRRA-VEX9 2", "32-0" } });
    EXPECT_EQ (ChooseDeviceMidiOutput (outputs, {}), "28-0");
    const auto clientOf = [] (const juce::String& id) { return id == "24-0" || id == "32-0" ? "MIRRA-VEX9" : ""; };
    EXPECT_EQ (ChooseDeviceMidiOutput (outputs, clientOf), "32-0");
    EXPECT_EQ (ChooseDeviceMidiOutput (list ({ { "MIRRA-VEX9X", "1-0" }, { "mirra-vex9", "2-0" } }), {}), "");
}

// The search: types whose name the platform rule refuses are skipped; in the first allowed type
// that lists the device, the first input that is the device wins; the device opens at 48000 Hz
// with the buffer size of the rule.
TEST_F (ProcessorFixture, SearchTakesTheFirstDeviceInputOfAnAllowedType)
{
    auto shared = std::make_shared<SimulatedDeviceControl>();
    shared->typeName = "Simulated Shared";
    sim->inputNames = { "Line In", "MIRRA-VEX9 (sim)", "MIRRA-VEX9 (sim) 2" };
    typeControls = { shared, sim };

    auto p = make (Wrapper::wrapperType_VST3);
    ASSERT_TRUE (prepareAndStart (*p, 44100.0, 256));
    EXPECT_EQ (shared->opens.load(), 0);
    ASSERT_TRUE (sim->isRunning());
    EXPECT_EQ (sim->runningInputName(), "MIRRA-VEX9 (sim)");
    auto* device = p->getPrivateDeviceManager()->getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    EXPECT_EQ (device->getCurrentSampleRate(), 48000.0);
    EXPECT_EQ (device->getActiveInputChannels().countNumberOfSetBits(), 2);
    EXPECT_EQ (p->getAudioEngine().stream.getDeviceBufferSize(), 256); // sizes {128, 256, 480}
    EXPECT_EQ (midiOpens, 1);
    EXPECT_EQ (takeBoxes(), (std::vector<juce::String> { kDeviceFoundWarning }));

    // Blocks of the device stream into the host with MIDI going to the device's MIDI output.
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 36, (juce::uint8) 100), 0);
    p->processBlock (buffer, midi);
    ASSERT_EQ (midiSent->size(), 1u);
    EXPECT_TRUE ((*midiSent)[0].isNoteOn());
    EXPECT_TRUE (sim->runBlocks (4));
}

// A device that offers only small blocks: the rule asks for 250 samples, which the device does not
// list, so the framework's device manager opens it at its default size; the stream takes the size
// the device really runs at, and its blocks stream without a break.
TEST_F (ProcessorFixture, ADeviceWithOnlySmallBlocksStreamsAtTheSizeItRunsAt)
{
    EXPECT_EQ (ChooseDeviceBufferSize ({ 64, 128 }), 250);
    sim->bufferSizes = { 64, 128 };
    auto p = make (Wrapper::wrapperType_VST3);
    ASSERT_TRUE (prepareAndStart (*p, 44100.0, 256));
    ASSERT_TRUE (sim->isRunning());
    EXPECT_EQ (sim->lastOpenBufferSize.load(), 64);
    EXPECT_EQ (p->getAudioEngine().stream.getDeviceBufferSize(), 64);
    EXPECT_TRUE (sim->runBlocks (8));
    EXPECT_TRUE (sim->isRunning());
}

TEST_F (ProcessorFixture, OnlyAnAllowedTypeIsSearched)
{
    sim->typeName = "Simulated Shared";
    auto p = make (Wrapper::wrapperType_VST3);
    ASSERT_TRUE (prepareAndStart (*p));
    EXPECT_EQ (sim->opens.load(), 0);
    EXPECT_TRUE (p->isRetryingDeviceAudio());
    EXPECT_EQ (takeBoxes(), (std::vector<juce::String> { kDeviceNotFoundWarning }));
}

// A failing third set-up (the reopen at the chosen buffer size) adds no callback: no stream starts.
TEST_F (ProcessorFixture, AFailingThirdSetUpAddsNoCallback)
{
    // The first two set-ups open the device (the second one at the device's default size), the
    // third reopens it at 256 and fails.
    sim->failOpenNumber = 3;
    auto p = make (Wrapper::wrapperType_VST3);
    ASSERT_TRUE (prepareAndStart (*p));
    EXPECT_EQ (sim->opens.load(), 3);
    EXPECT_EQ (sim->lastOpenBufferSize.load(), 256);
    EXPECT_FALSE (sim->isRunning());
    EXPECT_EQ (p->getPrivateDeviceManager()->getCurrentAudioDevice(), nullptr);
    // Still counted as found: mode 1, no retry, the found box.
    EXPECT_EQ (localMode (*p), 1);
    EXPECT_FALSE (p->isRetryingDeviceAudio());
    EXPECT_EQ (takeBoxes(), (std::vector<juce::String> { kDeviceFoundWarning }));
}

// Absent at start: one box, the retry every second, the local pads in mode 0. Plugged in later:
// connected by the retry, no box, the retry stopped, the local pads in mode 1.
TEST_F (ProcessorFixture, AbsentThenPluggedIn)
{
    sim->disappear();
    auto p = make (Wrapper::wrapperType_VST3);
    ASSERT_TRUE (prepareAndStart (*p));
    EXPECT_EQ (takeBoxes(), (std::vector<juce::String> { kDeviceNotFoundWarning }));
    EXPECT_TRUE (p->isRetryingDeviceAudio());
    EXPECT_EQ (localMode (*p), 0);
    EXPECT_EQ (midiOpens, 0);

    // A prepare again while still absent shows no second box.
    ASSERT_TRUE (prepareAndStart (*p));
    EXPECT_TRUE (takeBoxes().empty());

    sim->comeBack();
    ASSERT_TRUE (pumpUntil ([&] { return sim->isRunning(); }, 20000));
    EXPECT_TRUE (pumpUntil ([&] { return ! p->isRetryingDeviceAudio(); }, 5000));
    EXPECT_EQ (localMode (*p), 1);
    EXPECT_EQ (midiOpens, 1);
    EXPECT_TRUE (takeBoxes().empty());
}

TEST_F (ProcessorFixture, NoBoxesWhileTheWarningSettingIsOff)
{
    sim->disappear();
    auto p = make (Wrapper::wrapperType_VST3, 0);
    ASSERT_TRUE (prepareAndStart (*p));
    EXPECT_TRUE (p->isRetryingDeviceAudio());
    sim->comeBack();
    ASSERT_TRUE (pumpUntil ([&] { return sim->isRunning(); }, 20000));
    EXPECT_TRUE (takeBoxes().empty());
}

// The device stops, fails or disappears while streaming: the retry takes over and reconnects.
TEST_F (ProcessorFixture, ABrokenStreamIsRetried)
{
    auto p = make (Wrapper::wrapperType_VST3);
    ASSERT_TRUE (prepareAndStart (*p));
    ASSERT_TRUE (sim->isRunning());
    const int starts = sim->starts.load();

    sim->stopFromDevice();
    ASSERT_TRUE (pumpUntil ([&] { return sim->starts.load() > starts && sim->isRunning(); }, 20000));

    sim->errorFromDevice ("simulated error");
    ASSERT_TRUE (pumpUntil ([&] { return sim->starts.load() > starts + 1 && sim->isRunning(); }, 20000));

    sim->disappear();
    ASSERT_TRUE (pumpUntil ([&] { return p->isRetryingDeviceAudio(); }, 20000));
    EXPECT_EQ (localMode (*p), 1); // swapped back at the first failed retry
    ASSERT_TRUE (pumpUntil ([&] { return localMode (*p) == 0; }, 20000));
    sim->comeBack();
    ASSERT_TRUE (pumpUntil ([&] { return sim->isRunning() && ! p->isRetryingDeviceAudio(); }, 20000));
    EXPECT_EQ (localMode (*p), 1);
    EXPECT_TRUE (takeBoxes().size() <= 1u); // at most the found box of the start
}

// Removing the callback or closing the device on purpose is no failure: a new prepare, a release
// and the destructor schedule no retry, and a released plug-in never reopens the device.
TEST_F (ProcessorFixture, ADeliberateDetachSchedulesNoRetry)
{
    auto p = make (Wrapper::wrapperType_VST3);
    ASSERT_TRUE (prepareAndStart (*p));
    ASSERT_TRUE (sim->isRunning());

    // prepareToPlay detaches the callback before it rebuilds the ring.
    ASSERT_TRUE (prepareAndStart (*p));
    EXPECT_FALSE (p->isRetryingDeviceAudio());
    EXPECT_TRUE (sim->isRunning());

    p->releaseResources();
    const int opens = sim->opens.load();
    // Give a wrongly armed retry its chance to run (it would tick after 1000 ms).
    pumpMessages (1500);
    EXPECT_FALSE (p->isRetryingDeviceAudio());
    EXPECT_EQ (p->getPrivateDeviceManager(), nullptr);
    EXPECT_EQ (sim->opens.load(), opens);
    EXPECT_FALSE (sim->isRunning());
}
