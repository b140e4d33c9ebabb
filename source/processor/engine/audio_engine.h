#pragma once

// The processor's audio engine: the device audio stream, the local source with its previews, the
// device's MIDI output and the MIDI routing, with the rule for the objects both audio threads use:
// they are swapped or deleted on the message thread under the processor's callback lock, and the
// old object is deleted after the lock is released, so processBlock finds them absent or whole.

#include "processor/capture/device_stream.h"
#include "processor/local/local_audio_source.h"

#include <memory>

namespace mirra
{

// The device's MIDI output (the port named exactly "MIRRA-VEX9"); absent while not found.
class DeviceMidiOut
{
public:
    virtual ~DeviceMidiOut() = default;
    virtual void sendMessageNow (const juce::MidiMessage& message) = 0;
};

// The MIDI routing at the top of processBlock: note-on and note-off play local pads when a local
// source exists, the device's MIDI output is closed, the build is not the standalone one and the
// system is not in device mode; every 0x80..0x9F message goes to the device's MIDI output when it
// is open.
void RouteMidi (const juce::MidiBuffer& midi, LocalAudioSource* local, DeviceMidiOut* deviceOut, bool standalone,
                bool deviceMode);

class AudioEngine
{
public:
    AudioEngine (const juce::CriticalSection& callbackLock, EngineClock& clock = SystemEngineClock());
    ~AudioEngine();

    // prepareToPlay's part: the capture held off, the sizes stored (device buffer 250 until a
    // device is opened), the ring and the chain rebuilt at 48000 / rate.
    void prepare (double sampleRate, int samplesPerBlock);
    // The device was opened with this buffer size: the chain is rebuilt for it.
    void deviceOpened (int deviceBufferSize);
    // releaseResources' part: the chain and the local source deleted.
    void release();

    // A new local source in this mode, prepared for the host's sizes, in place of the old one.
    void replaceLocalSource (int mode);
    void deleteLocalSource();
    LocalAudioSource* getLocalSource() noexcept { return local.get(); }

    void setDeviceMidiOut (std::unique_ptr<DeviceMidiOut> out);
    bool isDeviceMidiOutOpen() const noexcept { return midiOut != nullptr; }

    // The host's audio thread, under the callback lock: MIDI routing, then the stream and the
    // local mix. Returns bypass when the host input is to pass through. nonRealtime: the host
    // renders offline (an export): the local voices wait for frames not read ahead yet.
    DeviceAudioStream::Result processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi,
                                            double currentRate, bool deviceMode, bool nonRealtime = false);

    // Preview operations of the processor (message thread).
    void previewPadFile (const juce::String& path, int slice);
    int getPreviewPosition() const;
    int getPreviewState() const;
    void releasePreview();

    DeviceAudioStream stream;
    LocalSourceContext localContext;

private:
    const juce::CriticalSection& callbackLock;
    std::unique_ptr<LocalAudioSource> local;
    std::unique_ptr<DeviceMidiOut> midiOut;
};

} // namespace mirra
