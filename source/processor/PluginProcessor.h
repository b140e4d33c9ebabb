#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "processor/engine/audio_engine.h"
#include "program/services_lease.h"
#include "ui/editor_services.h"

#include <memory>
#include <mutex>

namespace mirra
{

// The root object of both builds: the host (VST3) or the standalone shell creates it.
class NewProjectAudioProcessor : public juce::AudioProcessor
{
public:
    NewProjectAudioProcessor();
    ~NewProjectAudioProcessor() override;

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    // The start-up step, on the message thread: takes this processor's lease on the program's
    // services (the first lease in the process starts them).
    void startUp();

    bool isStandaloneApp() const noexcept { return audio.localContext.standalone; }

    // Preview operations of the main editor: they act on the current local source.
    void previewPadFile (const juce::String& path, int slice) { audio.previewPadFile (path, slice); }
    // The preview's position in 48 kHz samples; -1 without a local source.
    int getPreviewPosition() const { return audio.getPreviewPosition(); }
    int getPreviewState() const { return audio.getPreviewState(); }
    void releasePreview() { audio.releasePreview(); }
    void createLocalSource() { audio.replaceLocalSource (0); }

    // The audio engine: the device audio stream, the local pads and the MIDI routing.
    AudioEngine& getAudioEngine() noexcept { return audio; }

private:
    // Gives the lease back (the last one in the process stops the services).
    void stopServices();

    // The lease is taken by the start-up on the message thread and given back by release or
    // destruction, which a host may call on another thread.
    std::mutex leaseMutex;
    bool servicesWanted = false;
    std::unique_ptr<mirra::ServicesLease> lease;
    AudioEngine audio { getCallbackLock() };

    // The main editor's local preview goes to this processor's audio engine; the device half of
    // the services stays the link's.
    struct PreviewServices : mirra::EditorServices
    {
        explicit PreviewServices (AudioEngine& e) : engine (e) {}
        void previewPadFile (const juce::String& path, int chop) override { engine.previewPadFile (path, chop); }
        void releasePreview() override { engine.releasePreview(); }
        bool isLocalPreviewPlaying() override
        {
            const int state = engine.getPreviewState();
            return state == 1 || state == 2; // started, or playing
        }
        int playPositionSamples() override { return engine.getPreviewPosition(); }
        AudioEngine& engine;
    };
    PreviewServices previewServices { audio };

    JUCE_DECLARE_WEAK_REFERENCEABLE (NewProjectAudioProcessor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NewProjectAudioProcessor)
};

} // namespace mirra
