#pragma once

// A processor made the way a wrapper makes it (wrapper type, buses enabled), with the simulated
// device type on its private device manager, the warning boxes and the device MIDI output recorded,
// and the lifecycle steps traced.
#include "model/app/settings.h"
#include "processor/capture/engine_clock.h"
#include "processor/PluginProcessor.h"
#include "processor/device_audio.h"
#include "program/program_objects.h"
#include "program/services_lease.h"
#include "support/message_pump.h"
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
