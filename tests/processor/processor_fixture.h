#pragma once

// A processor made the way a wrapper makes it (wrapper type, buses enabled), with the simulated
// device type on its private device manager, the warning boxes and the device MIDI output recorded,
// and the lifecycle steps traced.
#include "model/app/settings.h"
#include "model/files/folders.h"
#include "model/files/pad_sample_data.h"
#include "model/files/project_file.h"
#include "model/record/param_accessor.h"
#include "processor/capture/engine_clock.h"
#include "processor/PluginProcessor.h"
#include "processor/device_audio.h"
#include "program/program_objects.h"
#include "program/services_lease.h"
#include "support/message_pump.h"
#include "support/pad_edit_fixture.h"
#include "support/scoped_home.h"
#include "support/simulated_audio_device.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace mirra::testsupport
{

// The device MIDI output as a recorder.
class RecordingMidiOut : public DeviceMidiOut
{
public:
    explicit RecordingMidiOut (std::shared_ptr<std::vector<juce::MidiMessage>> sink) : sent (std::move (sink)) {}
    void sendMessageNow (const juce::MidiMessage& message) override { sent->push_back (message); }

private:
    std::shared_ptr<std::vector<juce::MidiMessage>> sent;
};

class ProcessorFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetDeviceTypeSource (
            [this] (juce::OwnedArray<juce::AudioIODeviceType>& types)
            {
                for (auto& control : typeControls)
                    types.add (MakeSimulatedDeviceType (control).release());
            });
        SetWarningBoxSink (
            [this] (const juce::String& text)
            {
                const std::lock_guard<std::mutex> g (lock);
                boxes.push_back (text);
            });
        SetDeviceMidiOutOpener (
            [this]() -> std::unique_ptr<DeviceMidiOut>
            {
                ++midiOpens;
                if (! midiPresent)
                    return nullptr;
                return std::make_unique<RecordingMidiOut> (midiSent);
            });
        SetLifecycleTrace (
            [this] (const char* step)
            {
                const std::lock_guard<std::mutex> g (lock);
                trace.push_back (step);
            });
    }

    // The device seams and the lifecycle trace are the process's, not the program's (a fresh
    // program keeps them), and they point into this fixture: they go back here.
    void TearDown() override
    {
        SetLifecycleTrace (nullptr);
        SetDeviceMidiOutOpener (nullptr);
        SetWarningBoxSink (nullptr);
        SetDeviceTypeSource (nullptr);
    }

    std::unique_ptr<NewProjectAudioProcessor> make (juce::AudioProcessor::WrapperType type, int warnings = 1)
    {
        juce::AudioProcessor::setTypeOfNextNewPlugin (type);
        auto p = std::make_unique<NewProjectAudioProcessor>();
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        p->enableAllBuses();
        AppSettingsObject().warning = warnings;
        return p;
    }

    // prepareToPlay as a host calls it, then the posted start-up step delivered.
    bool prepareAndStart (NewProjectAudioProcessor& p, double rate = 48000.0, int block = 512)
    {
        const int before = p.startUpsRun();
        p.setRateAndBufferSizeDetails (rate, block);
        p.prepareToPlay (rate, block);
        return pumpUntil ([&] { return p.startUpsRun() > before; }, 20000);
    }

    std::vector<juce::String> takeBoxes()
    {
        const std::lock_guard<std::mutex> g (lock);
        return std::exchange (boxes, {});
    }
    std::vector<std::string> takeTrace()
    {
        const std::lock_guard<std::mutex> g (lock);
        return std::exchange (trace, {});
    }
    // Whether the processor's local source has loaded the readers of its first `pads` pads.
    static bool PadsLoaded (NewProjectAudioProcessor& p, int pads)
    {
        auto* source = p.getAudioEngine().getLocalSource();
        if (source == nullptr)
            return false;
        for (int pad = 0; pad < pads; ++pad)
            if (! source->isPadLoaded (pad))
                return false;
        return true;
    }
    static int count (const std::vector<std::string>& steps, const std::string& step)
    {
        return (int) std::count (steps.begin(), steps.end(), step);
    }

    ScopedHome home;
    ScopedProgram program;
    std::shared_ptr<SimulatedDeviceControl> sim = std::make_shared<SimulatedDeviceControl>();
    std::vector<std::shared_ptr<SimulatedDeviceControl>> typeControls { sim };
    std::shared_ptr<std::vector<juce::MidiMessage>> midiSent = std::make_shared<std::vector<juce::MidiMessage>>();
    bool midiPresent = true;
    int midiOpens = 0;

private:
    std::mutex lock;
    std::vector<juce::String> boxes;
    std::vector<std::string> trace;
};

// The processor with no device (the host's notes play the local pads) and project 0's first
// `pads` pads holding distinct stereo files of `frames` each (GiveDistinctStereoPad); the pads'
// settings are the test's (setPads, called before the project is saved as the processor's start
// reads it).
class LocalPadsProcessorFixture : public ProcessorFixture
{
protected:
    LocalPadsProcessorFixture (int padsToGive, int framesEach) : pads (padsToGive), frames (framesEach) {}

    void SetUp() override
    {
        ProcessorFixture::SetUp();
        typeControls.clear();
        CurrentProjectNumber = 0;
        SetupLocalFolders();
        juce::File (fixtures::LocalPath (SamplesFolderPath (0))).createDirectory();
        PadDataResetAll();
        for (int pad = 0; pad < pads; ++pad)
        {
            fixtures::GiveDistinctStereoPad (pad, frames,
                                             [] (int p, const fixtures::Bytes& bytes)
                                             { fixtures::WriteBytes (fixtures::PadPath (p), bytes); });
            ASSERT_FALSE (HasFatalFailure());
        }
        setPads();
        ASSERT_TRUE (PrmPadSmpl().SetValue (PrmBankVolumeA, 20, -1));
        ASSERT_TRUE (aPrmSaveV2 (SmplPrm())); // project 0 as the processor's start reads it
    }

    void TearDown() override
    {
        processor.reset();
        PadDataResetAll();
        ProcessorFixture::TearDown();
    }

    virtual void setPads() = 0;

    // The processor started as a host starts it (VST3), with project 0's pads loaded.
    void start (double rate, int block)
    {
        processor = make (juce::AudioProcessor::wrapperType_VST3);
        ASSERT_TRUE (prepareAndStart (*processor, rate, block));
        ASSERT_TRUE (pumpUntil ([&] { return padsLoaded(); }, 20000));
        pumpMessages (100); // what the project's read posted
    }

    bool padsLoaded() { return PadsLoaded (*processor, pads); }

    LocalAudioSource& local() { return *processor->getAudioEngine().getLocalSource(); }

    // Fresh voices: a new local source, as the processor makes one at its start (its transports
    // start from the same state each time), with the pads loaded by its restart step.
    void freshVoices()
    {
        processor->getAudioEngine().replaceLocalSource (0);
        EXPECT_TRUE (pumpUntil ([&] { return padsLoaded(); }, 20000));
    }

    const int pads, frames;
    std::unique_ptr<NewProjectAudioProcessor> processor;
};

// The first sample of a rendered block where `got` differs from `want`, or -1.
inline int FirstDifferenceIn (const std::vector<float>& got, const std::vector<float>& want)
{
    for (size_t i = 0; i < std::min (got.size(), want.size()); ++i)
        if (got[i] != want[i])
            return (int) i;
    return got.size() == want.size() ? -1 : (int) std::min (got.size(), want.size());
}

// The fixture with the engine's clock replaced by a virtual one the test steps (device and host
// blocks in virtual time). The installed clock goes with the program the fixture holds.
class VirtualClockProcessorFixture : public ProcessorFixture
{
protected:
    void SetUp() override
    {
        ProcessorFixture::SetUp();
        SetProcessorEngineClock (&clock);
    }

    VirtualEngineClock clock;
};

} // namespace mirra::testsupport
