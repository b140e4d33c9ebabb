#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace mirra
{
juce::String ColorSchemeName (int index);
juce::String GradientPositionName (int index);
juce::String SlideShowIntervalName (int index);

// The application settings pop-up (400 x 500): colour scheme, background picture and its
// placement, slide show, gradient and mask opacities, scale, start-up warnings, name and version.
class AppSettingsPanel : public juce::Component,
                         public juce::Button::Listener,
                         public juce::ComboBox::Listener,
                         public juce::Slider::Listener
{
public:
    explicit AppSettingsPanel (juce::Component* editor);
    ~AppSettingsPanel() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;
    void comboBoxChanged (juce::ComboBox*) override;
    void sliderValueChanged (juce::Slider*) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    void buildAboutText (bool showBuild);
    void fillBackgroundCombo();
    // Deletes the selected picture after the question (OK); called by the question's answer.
    void deleteSelectedPicture();

    juce::TextButton okButton;
    juce::Slider maskOpacitySlider, gradientTopSlider, gradientBottomSlider;
    juce::Label maskOpacityLabel, gradientTopLabel, gradientBottomLabel, licenceLabel, scaleLabel, schemeLabel,
        slideShowLabel, aboutLabel;
    juce::ComboBox scaleCombo, schemeCombo, backgroundCombo, stretchCombo, slideShowCombo;
    juce::ToggleButton warningsToggle, useCustomToggle;
    juce::TextButton pictureImportButton, pictureDeleteButton;
    juce::Component* editor;

private:
    void reapplyLook();
    // The controls that "Use Custom" enables ("-" apart: it also needs a chosen picture).
    std::vector<juce::Component*> pictureControls();
    std::unique_ptr<juce::FileChooser> chooser;
};
} // namespace mirra
