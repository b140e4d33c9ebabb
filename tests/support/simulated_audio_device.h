#pragma once

// A device type of the tests' own for the processor's private device manager: no sound card is
// needed. Its default is "Simulated Exclusive" with one input "MIRRA-VEX9 (sim)" of two channels at
// 48000 Hz. The test drives the running device's blocks itself (runBlocks, on the calling thread,
// which stands in for the device's audio thread) and can make an open fail, the device disappear
// and come back, stop by itself or report an error. Not part of the program.

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace mirra::testsupport
{

class SimulatedDeviceControl
{
public:
    // Set before the type is handed to a manager.
    juce::String typeName = "Simulated Exclusive";
    juce::StringArray inputNames { "MIRRA-VEX9 (sim)" };
    juce::Array<int> bufferSizes { 128, 256, 480 }; // the first is the default

    // The n-th open (counted from 1) fails with an error text; 0: none fails.
    std::atomic<int> failOpenNumber { 0 };

    // What happened so far.
    std::atomic<int> opens { 0 };
    std::atomic<int> lastOpenBufferSize { 0 };
    std::atomic<int> starts { 0 };

    bool isPresent() const noexcept { return present.load(); }
    bool isRunning() const;
    juce::String runningInputName() const;

    // Calls the running device's callback count times with blocks of its buffer size; fill writes
    // the input channels (silence without it). False when no device is running.
    using Fill = std::function<void (float* const* channels, int numChannels, int numSamples)>;
    bool runBlocks (int count, const Fill& fill = {});

    // The running device stops by itself (its callback is told audioDeviceStopped).
    void stopFromDevice();
    // The running device reports an error (audioDeviceError) and stops delivering blocks.
    void errorFromDevice (const juce::String& message);
    // The device is unplugged: it leaves the list, and a running device reports an error.
    void disappear();
    // It is plugged in again: the next scan lists it.
    void comeBack();

private:
    friend class SimulatedDevice;
    friend class SimulatedDeviceType;

    std::atomic<bool> present { true };
    mutable std::recursive_mutex lock;
    class SimulatedDevice* running = nullptr; // under lock
};

// A new type over the shared controls (the manager owns the type).
std::unique_ptr<juce::AudioIODeviceType> MakeSimulatedDeviceType (std::shared_ptr<SimulatedDeviceControl> control);

} // namespace mirra::testsupport
