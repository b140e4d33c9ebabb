#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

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

    // The start-up step, on the message thread: starts the program-wide threads once (the started
    // flag guards it until the services are stopped again).
    void startUp();

private:
    // Stops what startUp started, when it ran: raises the sample task's stop bit, then deletes the
    // kernel's tasks.
    void stopServices();

    std::atomic<bool> started { false };

    JUCE_DECLARE_WEAK_REFERENCEABLE (NewProjectAudioProcessor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NewProjectAudioProcessor)
};

} // namespace mirra
