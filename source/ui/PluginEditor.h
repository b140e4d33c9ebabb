#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace mirra
{

// The main editor: 700 x 800.
class NewProjectAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit NewProjectAudioProcessorEditor (juce::AudioProcessor& processor);
    ~NewProjectAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NewProjectAudioProcessorEditor)
};

} // namespace mirra
