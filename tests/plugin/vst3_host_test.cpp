// Loads the built VST3 bundle through the framework's own VST3 hosting, as a host would.
#include "support/message_pump.h"
#include "support/scoped_home.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

using namespace mirra;

namespace
{
std::unique_ptr<juce::PluginDescription> describePlugin()
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, MIRRA_VST3_PATH);
    if (types.size() != 1)
        return nullptr;
    return std::make_unique<juce::PluginDescription> (*types[0]);
}

std::unique_ptr<juce::AudioPluginInstance> instantiate (double rate, int block)
{
    auto description = describePlugin();
    if (description == nullptr)
        return nullptr;
    juce::VST3PluginFormat format;
    juce::String error;
    auto instance = format.createInstanceFromDescription (*description, rate, block, error);
    EXPECT_TRUE (error.isEmpty()) << error;
    return instance;
}
} // namespace

TEST (Vst3Host, FindsOnePluginNamedAfterTheDevice)
{
    ASSERT_TRUE (juce::File (MIRRA_VST3_PATH).exists()) << MIRRA_VST3_PATH;
    auto description = describePlugin();
    ASSERT_NE (description, nullptr);
    EXPECT_EQ (description->name, "MIRRA-VEX9");
    EXPECT_EQ (description->pluginFormatName, "VST3");
    EXPECT_FALSE (description->isInstrument);
    EXPECT_EQ (description->version, "4.04");
}

TEST (Vst3Host, ReportsTheShellsBusesMidiAndPrograms)
{
    auto instance = instantiate (48000.0, 512);
    ASSERT_NE (instance, nullptr);
    EXPECT_EQ (instance->getName(), "MIRRA-VEX9");
    EXPECT_EQ (instance->getTotalNumInputChannels(), 2);
    EXPECT_EQ (instance->getTotalNumOutputChannels(), 2);
    EXPECT_TRUE (instance->acceptsMidi());
    EXPECT_TRUE (instance->producesMidi());
    // One empty program: a VST3 host is shown a program list only when there is more than one.
    EXPECT_LE (instance->getNumPrograms(), 1);
    EXPECT_EQ (instance->getCurrentProgram(), 0);
    EXPECT_EQ (instance->getTailLengthSeconds(), 0.0);
    EXPECT_TRUE (instance->hasEditor());
}

struct RateCase
{
    double rate;
    bool passesThrough; // outside 44100..96000 the host input passes through
};

class Vst3HostAtRate : public ::testing::TestWithParam<RateCase>
{
};

// Without the device's audio the output is the local mix alone (silent here: the project has no
// pad files) at the supported rates; at other rates the host input passes through.
TEST_P (Vst3HostAtRate, ProcessesBlocksWithoutTheDevice)
{
    const double rate = GetParam().rate;
    constexpr int block = 256;
    auto instance = instantiate (rate, block);
    ASSERT_NE (instance, nullptr);
    instance->setPlayConfigDetails (2, 2, rate, block);
    instance->prepareToPlay (rate, block);

    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    for (int round = 0; round < 20; ++round)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < block; ++i)
                buffer.setSample (ch, i, 0.25f * (float) std::sin ((round * block + i) * 0.01 + ch));
        juce::AudioBuffer<float> input (buffer);
        midi.clear();
        midi.addEvent (juce::MidiMessage::noteOn (1, 36, (juce::uint8) 100), 0);
        instance->processBlock (buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < block; ++i)
                ASSERT_FLOAT_EQ (buffer.getSample (ch, i), GetParam().passesThrough ? input.getSample (ch, i) : 0.0f);
    }
    instance->releaseResources();
}

INSTANTIATE_TEST_SUITE_P (HostRates, Vst3HostAtRate,
                          ::testing::Values (RateCase { 44100.0, false }, RateCase { 48000.0, false },
                                             RateCase { 96000.0, false }, RateCase { 32000.0, true },
                                             RateCase { 192000.0, true }),
                          [] (const ::testing::TestParamInfo<RateCase>& info)
                          { return std::to_string ((int) info.param.rate); });

TEST (Vst3Host, CreatesAndDeletesItsEditor)
{
    auto instance = instantiate (44100.0, 512);
    ASSERT_NE (instance, nullptr);
    std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    testsupport::pumpMessages (50);
    EXPECT_EQ (editor->getWidth(), 700);
    EXPECT_EQ (editor->getHeight(), 800);
    instance->editorBeingDeleted (editor.get());
    editor.reset();
    testsupport::pumpMessages (20);
}

TEST (Vst3Host, KeepsNoStateWithTheHostProject)
{
    auto instance = instantiate (48000.0, 512);
    ASSERT_NE (instance, nullptr);
    juce::MemoryBlock state;
    instance->getStateInformation (state);
    // The VST3 wrapper adds its own framing; the processor itself writes nothing into it.
    juce::MemoryBlock again;
    instance->setStateInformation (state.getData(), (int) state.getSize());
    instance->getStateInformation (again);
    EXPECT_EQ (state, again);
}

namespace
{
// The number of this process's threads with the given name (as the system lists them).
int threadsNamed (const juce::String& name)
{
    int n = 0;
    for (const auto& entry :
         juce::RangedDirectoryIterator (juce::File ("/proc/self/task"), false, "*", juce::File::findDirectories))
        if (entry.getFile().getChildFile ("comm").loadFileAsString().trim() == name)
            ++n;
    return n;
}
} // namespace

// The start-up step that prepareToPlay posts starts the sample task; releaseResources stops it.
TEST (Vst3Host, StartsTheSampleTaskAndStopsItOnRelease)
{
    auto instance = instantiate (48000.0, 256);
    ASSERT_NE (instance, nullptr);
    instance->setPlayConfigDetails (2, 2, 48000.0, 256);
    instance->prepareToPlay (48000.0, 256);
    EXPECT_TRUE (testsupport::pumpUntil ([] { return threadsNamed ("SmplTask") >= 1; }, 20000));

    // The threads have returned when releaseResources does; the system drops them from its list
    // a moment later.
    instance->releaseResources();
    EXPECT_TRUE (testsupport::pumpUntil ([] { return threadsNamed ("SmplTask") == 0; }, 20000));
    instance.reset();
    EXPECT_EQ (threadsNamed ("SmplTask"), 0);
}

// Two instances in one host (one per track): the services are the process's, so deleting the
// first instance leaves the sample task running for the second; deleting both stops it.
TEST (Vst3Host, TwoInstancesShareTheSampleTask)
{
    auto first = instantiate (48000.0, 256);
    auto second = instantiate (48000.0, 256);
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);
    for (auto* instance : { first.get(), second.get() })
    {
        instance->setPlayConfigDetails (2, 2, 48000.0, 256);
        instance->prepareToPlay (48000.0, 256);
    }
    ASSERT_TRUE (testsupport::pumpUntil ([] { return threadsNamed ("SmplTask") >= 1; }, 20000));

    first->releaseResources();
    first.reset();
    // Give a wrongly stopped task the time to go; the system would drop it from its list by then.
    testsupport::pumpMessages (200);
    EXPECT_GE (threadsNamed ("SmplTask"), 1) << "the second instance lost its sample task";

    // The second instance keeps working through a release and a new start of its own.
    second->releaseResources();
    EXPECT_TRUE (testsupport::pumpUntil ([] { return threadsNamed ("SmplTask") == 0; }, 20000));
    second->prepareToPlay (48000.0, 256);
    EXPECT_TRUE (testsupport::pumpUntil ([] { return threadsNamed ("SmplTask") >= 1; }, 20000));
    second.reset();
    EXPECT_TRUE (testsupport::pumpUntil ([] { return threadsNamed ("SmplTask") == 0; }, 20000));
}

// A host's whole cycle through the real VST3 interface (the start-up step goes through the
// start-up thread): prepare, wait for the start-up, blocks with MIDI, release, prepare again,
// blocks again, destroy. The services follow: running after each start-up, gone after the
// release and after the destruction.
TEST (Vst3Host, PrepareStartProcessReleasePrepareAgainDestroy)
{
    testsupport::ScopedHome home;
    // No warning boxes in this run (the private device manager finds no device here).
    const auto settings = home.dir().getChildFile ("MIRRA User/settings.xml");
    ASSERT_TRUE (settings.getParentDirectory().createDirectory());
    ASSERT_TRUE (settings.replaceWithText ("<?xml version=\"1.0\"?>\n<scheme><warning user=\"0\"/></scheme>\n"));

    constexpr double rate = 48000.0;
    constexpr int block = 256;
    auto instance = instantiate (rate, block);
    ASSERT_NE (instance, nullptr);
    const auto runBlocks = [&]
    {
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        for (int round = 0; round < 20; ++round)
        {
            buffer.clear();
            midi.clear();
            midi.addEvent (juce::MidiMessage::noteOn (1, 36 + round % 16, (juce::uint8) 100), 0);
            midi.addEvent (juce::MidiMessage::noteOff (1, 36 + round % 16), block / 2);
            instance->processBlock (buffer, midi);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < block; ++i)
                    ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i)));
        }
    };

    for (int start = 0; start < 2; ++start)
    {
        instance->setPlayConfigDetails (2, 2, rate, block);
        instance->prepareToPlay (rate, block);
        ASSERT_TRUE (testsupport::pumpUntil (
            [] { return threadsNamed ("SmplTask") >= 1 && threadsNamed ("QmxIpcOut") == 1; }, 20000))
            << "start " << start;
        runBlocks();
        instance->releaseResources();
        EXPECT_TRUE (testsupport::pumpUntil ([] { return threadsNamed ("SmplTask") == 0; }, 20000));
    }
    instance->setPlayConfigDetails (2, 2, rate, block);
    instance->prepareToPlay (rate, block);
    ASSERT_TRUE (testsupport::pumpUntil ([] { return threadsNamed ("SmplTask") >= 1; }, 20000));
    // Destroyed while prepared: the processor gives its services back itself.
    instance.reset();
    EXPECT_TRUE (testsupport::pumpUntil (
        [] { return threadsNamed ("SmplTask") == 0 && threadsNamed ("QmxIpcOut") == 0; }, 20000));
}
