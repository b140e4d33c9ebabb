/*
 * Implements an audio device type and a device that exist only in memory, both steered by one
 * shared SimulatedDeviceControl. The type lists the control's input names only while the control
 * reports the device present, and creates a SimulatedDevice for a listed name. A started device
 * registers itself as the control's running device and clears that entry on stop or error. The
 * control's runBlocks, stopFromDevice and errorFromDevice reach that device under the control's
 * recursive lock, so the test thread acts as the audio thread.
 */
#include "support/simulated_audio_device.h"

namespace mirra::testsupport
{

class SimulatedDevice final : public juce::AudioIODevice
{
public:
    SimulatedDevice (std::shared_ptr<SimulatedDeviceControl> c, const juce::String& name)
        : juce::AudioIODevice (name, c->typeName), control (std::move (c))
    {
    }
    ~SimulatedDevice() override { close(); }

    juce::StringArray getOutputChannelNames() override { return {}; }
    juce::StringArray getInputChannelNames() override { return { "In 1", "In 2" }; }
    juce::Array<double> getAvailableSampleRates() override { return { 48000.0 }; }
    juce::Array<int> getAvailableBufferSizes() override { return control->bufferSizes; }
    int getDefaultBufferSize() override { return control->bufferSizes.isEmpty() ? 256 : control->bufferSizes[0]; }

    juce::String open (const juce::BigInteger& inputs, const juce::BigInteger&, double rate, int bufferSize) override
    {
        // Reopening an open device first stops and closes it, so the old callback is told it
        // stopped before the new settings apply.
        close();
        // The count rises before either failure check, so failed opens are numbered too: with
        // failOpenNumber 2 the second open fails and the third may succeed. The first open is
        // number 1, so a failOpenNumber of 0 never matches.
        const int number = ++control->opens;
        control->lastOpenBufferSize = bufferSize;
        if (number == control->failOpenNumber.load())
            return "simulated open failure";
        if (! control->isPresent())
            return "the device is not connected";
        activeInputs = inputs;
        sampleRate = rate > 0 ? rate : 48000.0;
        // A zero or negative size falls back to the first listed buffer size, or to 256 when the
        // list is empty.
        blockSize = bufferSize > 0 ? bufferSize : getDefaultBufferSize();
        opened = true;
        return {};
    }

    void close() override
    {
        stop();
        opened = false;
    }
    bool isOpen() override { return opened; }

    void start (juce::AudioIODeviceCallback* cb) override
    {
        if (! opened || cb == nullptr)
            return;
        // The callback is prepared before it becomes the running device, so runBlocks cannot hand
        // it a block before audioDeviceAboutToStart.
        cb->audioDeviceAboutToStart (this);
        const std::lock_guard<std::recursive_mutex> g (control->lock);
        callback = cb;
        control->running = this;
        ++control->starts;
    }

    void stop() override
    {
        // The callback is taken and running is cleared under the lock, and audioDeviceStopped is
        // called only after the lock is released. Because runBlocks holds the same lock while
        // delivering, once this returns no further block reaches the old callback.
        juce::AudioIODeviceCallback* old = nullptr;
        {
            const std::lock_guard<std::recursive_mutex> g (control->lock);
            old = std::exchange (callback, nullptr);
            if (control->running == this)
                control->running = nullptr;
        }
        if (old != nullptr)
            old->audioDeviceStopped();
    }

    bool isPlaying() override { return callback != nullptr; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return blockSize; }
    double getCurrentSampleRate() override { return sampleRate; }
    int getCurrentBitDepth() override { return 16; }
    juce::BigInteger getActiveOutputChannels() const override { return {}; }
    juce::BigInteger getActiveInputChannels() const override { return activeInputs; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

    // Under the control's lock.
    bool deliver (int count, const SimulatedDeviceControl::Fill& fill)
    {
        if (callback == nullptr)
            return false;
        // Two input channels of the current block size are cleared before each block, so a missing
        // fill gives silence; no output channels are passed.
        juce::AudioBuffer<float> in (2, blockSize);
        // The callback is checked again for each block, because a callback may stop the device
        // mid-run. The recursive lock lets such a stop on the same thread go through.
        for (int b = 0; b < count && callback != nullptr; ++b)
        {
            in.clear();
            if (fill)
                fill (in.getArrayOfWritePointers(), 2, blockSize);
            const float* inputs[2] = { in.getReadPointer (0), in.getReadPointer (1) };
            callback->audioDeviceIOCallbackWithContext (inputs, 2, nullptr, 0, blockSize, {});
        }
        return true;
    }

    // Runs with the control's lock held. Unlike stop it reports audioDeviceError instead of
    // audioDeviceStopped, and it leaves the device open.
    void failWith (const juce::String& message)
    {
        auto* cb = std::exchange (callback, nullptr);
        if (control->running == this)
            control->running = nullptr;
        if (cb != nullptr)
            cb->audioDeviceError (message);
    }

    void stopByItself() { stop(); }

private:
    std::shared_ptr<SimulatedDeviceControl> control;
    juce::AudioIODeviceCallback* callback = nullptr;
    juce::BigInteger activeInputs;
    double sampleRate = 48000.0;
    int blockSize = 256;
    bool opened = false;
};

class SimulatedDeviceType final : public juce::AudioIODeviceType
{
public:
    explicit SimulatedDeviceType (std::shared_ptr<SimulatedDeviceControl> c)
        : juce::AudioIODeviceType (c->typeName), control (std::move (c))
    {
    }

    // The list is a snapshot: an unplugged device stays listed until the next scan, and a returned
    // one appears only after a scan.
    void scanForDevices() override { listed = control->isPresent() ? control->inputNames : juce::StringArray(); }
    juce::StringArray getDeviceNames (bool wantInputNames) const override
    {
        return wantInputNames ? listed : juce::StringArray();
    }
    int getDefaultDeviceIndex (bool) const override { return 0; }
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override
    {
        // Only input lookups have an index; an output query, or a name missing from the last scan,
        // gives -1.
        return device != nullptr && asInput ? listed.indexOf (device->getName()) : -1;
    }
    bool hasSeparateInputsAndOutputs() const override { return true; }
    juce::AudioIODevice* createDevice (const juce::String&, const juce::String& inputName) override
    {
        // Checks the live presence and names rather than the last scan, so a device unplugged
        // since the scan is not created.
        if (! control->isPresent() || ! control->inputNames.contains (inputName))
            return nullptr;
        return new SimulatedDevice (control, inputName);
    }

private:
    std::shared_ptr<SimulatedDeviceControl> control;
    juce::StringArray listed;
};

bool SimulatedDeviceControl::isRunning() const
{
    const std::lock_guard<std::recursive_mutex> g (lock);
    return running != nullptr;
}

juce::String SimulatedDeviceControl::runningInputName() const
{
    const std::lock_guard<std::recursive_mutex> g (lock);
    return running != nullptr ? running->getName() : juce::String();
}

bool SimulatedDeviceControl::runBlocks (int count, const Fill& fill)
{
    const std::lock_guard<std::recursive_mutex> g (lock);
    // Returns false without delivering when nothing runs; deliver also returns false when the
    // running device has no callback.
    return running != nullptr && running->deliver (count, fill);
}

void SimulatedDeviceControl::stopFromDevice()
{
    const std::lock_guard<std::recursive_mutex> g (lock);
    if (running != nullptr)
        running->stopByItself();
}

void SimulatedDeviceControl::errorFromDevice (const juce::String& message)
{
    const std::lock_guard<std::recursive_mutex> g (lock);
    if (running != nullptr)
        running->failWith (message);
}

void SimulatedDeviceControl::disappear()
{
    // Presence is cleared before the error is raised, so an open or scan prompted by that error
    // already finds the device absent.
    present = false;
    errorFromDevice ("the device was unplugged");
}

void SimulatedDeviceControl::comeBack()
{
    // Only presence comes back; nothing restarts until the manager scans and opens the device
    // again.
    present = true;
}

std::unique_ptr<juce::AudioIODeviceType> MakeSimulatedDeviceType (std::shared_ptr<SimulatedDeviceControl> control)
{
    return std::make_unique<SimulatedDeviceType> (std::move (control));
}

} // namespace mirra::testsupport
