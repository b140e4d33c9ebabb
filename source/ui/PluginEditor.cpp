#include "ui/PluginEditor.h"

namespace mirra
{

NewProjectAudioProcessorEditor::NewProjectAudioProcessorEditor (juce::AudioProcessor& processor)
    : juce::AudioProcessorEditor (processor)
{
    setSize (700, 800);
}

NewProjectAudioProcessorEditor::~NewProjectAudioProcessorEditor() = default;

void NewProjectAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
}

void NewProjectAudioProcessorEditor::resized() {}

} // namespace mirra
