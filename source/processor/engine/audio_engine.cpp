/*
 * Routes each block's MIDI to the local pads or to the device's MIDI output, then hands the block
 * to the device stream together with the local source. The local source and the MIDI output are
 * swapped under the callback lock, and the old object is destroyed after the lock is released; the
 * local source is destroyed on the message thread. prepare and deviceOpened set the stream's sizes
 * and rebuild its resampler at 48000 / host rate.
 */
#include "processor/engine/audio_engine.h"

namespace mirra
{

void RouteMidi (const juce::MidiBuffer& midi, LocalAudioSource* local, DeviceMidiOut* deviceOut, bool standalone,
                bool deviceMode)
{
    // Pads are played from MIDI only when no other route applies; in device mode or the standalone
    // build these events are not played locally.
    if (local != nullptr && deviceOut == nullptr && ! standalone && ! deviceMode)
    {
        for (const auto event : midi)
        {
            // A note needs status, note and velocity bytes, so shorter messages are skipped.
            if (event.numBytes < 3)
                continue;
            const int status = event.data[0];
            const int velocity = event.data[2];
            const bool noteOn = status >= 0x90 && status <= 0x9F && velocity != 0;
            // A note-on with velocity 0 counts as a note-off: status 0x90 with velocity 0 releases
            // the pad.
            const bool noteOff =
                (status >= 0x80 && status <= 0x8F) || (status >= 0x90 && status <= 0x9F && velocity == 0);
            if (! noteOn && ! noteOff)
                continue;
            const int pad = local->padFromMidi (event.getMessage());
            if (pad < 0 || pad > 159)
                continue;
            if (noteOn)
            {
                // A note-on for a pad whose held velocity is already nonzero is ignored, so
                // repeated note-ons do not retrigger it; the note-off below clears the velocity
                // and acts only once.
                if (local->getHeldVelocity (pad) == 0)
                {
                    local->setHeldVelocity (pad, (uint8_t) velocity);
                    local->triggerPad (pad);
                }
            }
            else if (local->getHeldVelocity (pad) != 0)
            {
                local->setHeldVelocity (pad, 0);
                local->releasePad (pad);
            }
        }
    }
    // Only note-off and note-on on any channel (status 0x80..0x9F) are forwarded; controllers,
    // pitch bend and system messages are not.
    if (deviceOut != nullptr)
        for (const auto event : midi)
            if (event.numBytes >= 1 && event.data[0] >= 0x80 && event.data[0] <= 0x9F)
                deviceOut->sendMessageNow (event.getMessage());
}

//==============================================================================
namespace
{
// The local source takes messages, change reports and its restart step on the message thread, so
// it goes there: directly on the message thread, else while that thread is held at a safe point.
void DeleteOnMessageThread (std::unique_ptr<LocalAudioSource> old)
{
    if (old == nullptr)
        return;
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    // With no message manager, or when already on its thread, the source is deleted here directly.
    if (mm == nullptr || mm->isThisTheMessageThread())
    {
        old.reset();
        return;
    }
    // Waits until the message thread stops at a safe point, then deletes the source as if on that
    // thread.
    const juce::MessageManagerLock held;
    old.reset();
}
} // namespace

AudioEngine::AudioEngine (const juce::CriticalSection& lockToUse, EngineClock& clock)
    : stream (lockToUse, clock), callbackLock (lockToUse)
{
}

AudioEngine::~AudioEngine()
{
    deleteLocalSource();
    setDeviceMidiOut (nullptr);
    stream.deleteChain();
}

void AudioEngine::prepare (double sampleRate, int samplesPerBlock)
{
    stream.setMeterIdle();
    if (auto* cb = stream.getCallback())
        cb->resetStream();
    stream.setSizes (sampleRate, samplesPerBlock, 250);
    localContext.preparedRate.store (sampleRate);
    localContext.hostBlockSize.store (samplesPerBlock);
    // 0.5 at 96 kHz, 1.0 at 48 kHz and about 1.088 at 44.1 kHz.
    stream.setUpResampler ((float) (48000.0 / sampleRate));
}

void AudioEngine::deviceOpened (int deviceBufferSize)
{
    // Reuses the rate and block size that prepare stored; only the device buffer size is new.
    stream.setSizes (stream.getPreparedRate(), stream.getHostBlockSize(), deviceBufferSize);
    stream.setUpResampler ((float) (48000.0 / stream.getPreparedRate()));
}

void AudioEngine::release()
{
    stream.deleteChain();
    deleteLocalSource();
}

void AudioEngine::replaceLocalSource (int mode)
{
    auto fresh = std::make_unique<LocalAudioSource> (localContext, mode);
    // Prepared before the swap and outside the lock, so the audio thread finds either the old
    // source or a prepared new one.
    fresh->prepareToPlay (localContext.hostBlockSize.load(), localContext.preparedRate.load());
    std::unique_ptr<LocalAudioSource> old;
    {
        const juce::ScopedLock sl (callbackLock);
        old = std::move (local);
        local = std::move (fresh);
    }
    // Deleted after the lock is released, so the callback lock is never held while waiting for the
    // message thread.
    DeleteOnMessageThread (std::move (old));
}

void AudioEngine::deleteLocalSource()
{
    std::unique_ptr<LocalAudioSource> old;
    {
        const juce::ScopedLock sl (callbackLock);
        old = std::move (local);
    }
    DeleteOnMessageThread (std::move (old));
}

void AudioEngine::setDeviceMidiOut (std::unique_ptr<DeviceMidiOut> out)
{
    // Closing an output that is not open takes no lock: the retry does it every second, and an
    // offline block may hold the callback lock while it waits for the message thread.
    if (out == nullptr && midiOut == nullptr)
        return;
    std::unique_ptr<DeviceMidiOut> old;
    {
        const juce::ScopedLock sl (callbackLock);
        old = std::move (midiOut);
        midiOut = std::move (out);
    }
    // The old output is closed outside the callback lock, so closing a port never holds up the
    // audio thread.
    old.reset();
}

DeviceAudioStream::Result AudioEngine::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi,
                                                     double currentRate, bool deviceMode, bool nonRealtime)
{
    localContext.nonRealtime.store (nonRealtime, std::memory_order_relaxed);
    // Routed before the stream call, which receives the same local source that the routing has
    // just triggered pads on.
    RouteMidi (midi, local.get(), midiOut.get(), localContext.standalone, deviceMode);
    return stream.processBlock (buffer, currentRate, localContext.standalone, local.get());
}

void AudioEngine::previewPadFile (const juce::String& path, int slice)
{
    if (local != nullptr)
        local->previewFile (path, slice);
}

int AudioEngine::getPreviewPosition() const
{
    // -1 when there is no local source, which sets that case apart from a preview at position 0.
    return local != nullptr ? local->getPreviewPositionSamples() : -1;
}

int AudioEngine::getPreviewState() const
{
    return local != nullptr ? local->getPreviewState() : 0;
}

void AudioEngine::releasePreview()
{
    if (local != nullptr)
        local->releasePreview();
}

} // namespace mirra
