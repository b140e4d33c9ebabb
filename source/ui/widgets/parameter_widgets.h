#pragma once

#include "ui/look/look_and_feel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace mirra
{
// The controls that show or edit one stored setting. Each is bound to one parameter id of the
// accessor, reads and writes it for the current pad (pad -1), and re-reads itself after every own
// write and on the notifications that may have changed it. A widget does not register itself on
// the notification bus: its owner does (AddListener after construction, RemoveListener before
// deletion).

// The stepper arrow of the slider widgets: a triangle with a soft shadow, in the colours the
// owning widget hands it at paint time.
class ArrowButtonCustom : public juce::ArrowButton
{
public:
    ArrowButtonCustom (const juce::String& name, float direction, juce::Colour colour);
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

    juce::Colour arrowColour { 0 };
    juce::Colour disabledArrowColour { 0 };
    juce::Path arrowPath;
};

// True when a widget bound to id may be enabled: id 123 needs the device link.
bool ParameterMayBeEnabled (int id);

// A horizontal slider with name and value labels and two arrows. The reverse form shows
// max - value (the bank volumes, stored as attenuation).
class SampleParameterComponentsSlider : public juce::Component,
                                        public juce::MessageListener,
                                        public juce::Slider::Listener,
                                        public juce::Button::Listener
{
public:
    explicit SampleParameterComponentsSlider (int id, bool reversed = false);
    ~SampleParameterComponentsSlider() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    virtual void setParameterEnabled (bool enabled);
    void handleMessage (const juce::Message&) override;
    void sliderValueChanged (juce::Slider*) override;
    void buttonClicked (juce::Button*) override;

    void refresh();

    const int parameterId;
    const bool reverse;
    juce::Slider slider;
    juce::Label nameLabel;
    juce::Label valueLabel;
    ArrowButtonCustom leftArrow { {}, 0.5f, juce::Colour (0) };
    ArrowButtonCustom rightArrow { {}, 0.0f, juce::Colour (0) };
    int rangeMin = 0;
    int rangeMax = 0;
    int step = 1;
};

class SampleParameterComponentsSliderReverse : public SampleParameterComponentsSlider
{
public:
    explicit SampleParameterComponentsSliderReverse (int id) : SampleParameterComponentsSlider (id, true) {}
};

// A rotary knob with the name above and the value below; a right click with the mouse writes the
// parameter's default.
class SampleParameterComponentsKnob : public juce::Component,
                                      public juce::MessageListener,
                                      public juce::Slider::Listener
{
public:
    explicit SampleParameterComponentsKnob (int id);
    ~SampleParameterComponentsKnob() override;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    virtual void setParameterEnabled (bool enabled);
    void handleMessage (const juce::Message&) override;
    void sliderValueChanged (juce::Slider*) override;

    // Without force, an unchanged value touches neither the knob nor the label.
    void refresh (bool force);

    const int parameterId;
    CustomRotarySlider knob;
    juce::Label nameLabel;
    juce::Label valueLabel;
};

// The time-stretch knob (id 118): shows value / 100; writes whole percent, hundredths with Shift.
class SampleParameterComponentsKnobTS : public juce::Component,
                                        public juce::MessageListener,
                                        public juce::Slider::Listener
{
public:
    SampleParameterComponentsKnobTS();
    ~SampleParameterComponentsKnobTS() override;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    virtual void setParameterEnabled (bool enabled);
    void handleMessage (const juce::Message&) override;
    void sliderValueChanged (juce::Slider*) override;

    void refresh();

    const int parameterId = 118;
    juce::Slider knob;
    juce::Label nameLabel;
    juce::Label valueLabel;
};

// A combo box of the value texts; for the mute group (109) and the pad link (121) the items that
// the grouping rules forbid are disabled.
class SampleParameterComponentsCombo : public juce::Component,
                                       public juce::MessageListener,
                                       public juce::ComboBox::Listener
{
public:
    explicit SampleParameterComponentsCombo (int id);
    ~SampleParameterComponentsCombo() override;

    void paint (juce::Graphics&) override {}
    void resized() override;
    virtual void setParameterEnabled (bool enabled);
    void handleMessage (const juce::Message&) override;
    void comboBoxChanged (juce::ComboBox*) override;

    void refresh();

    juce::ComboBox combo;
    juce::Label nameLabel;
    const int parameterId;

private:
    void fillItemTexts (bool rebuild);
    void applyItemEnabling();
    int rangeMin = 0;
    int rangeMax = 0;
};

// Whether item value i (1..10) of the mute group (109) or pad link (121) combo is allowed for pad
// p: not when p's other grouping value g is set and another pad has g and i; otherwise not when
// the group is full (16 other pads for mute groups, 4 for pad links). 0 is always allowed.
bool GroupItemAllowed (int id, int value, int pad);

class SampleParameterComponentsToggleButton : public juce::ToggleButton,
                                              public juce::MessageListener,
                                              public juce::Button::Listener
{
public:
    explicit SampleParameterComponentsToggleButton (int id);
    ~SampleParameterComponentsToggleButton() override;

    void resized() override {}
    virtual void setParameterEnabled (bool enabled);
    void handleMessage (const juce::Message&) override;
    void buttonClicked (juce::Button*) override;

    void refresh();

    const int parameterId;
};

// A label that draws the parameter's name on the left and its value text on the right; a press
// writes 0 to the second id, when there is one.
class SampleParameterComponentsPointInfo : public juce::Label, public juce::MessageListener
{
public:
    SampleParameterComponentsPointInfo (int id, int secondId);

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override {}
    void handleMessage (const juce::Message&) override;

    void refresh();

    const int parameterId;
    const int secondParameterId;
};

// True for a notification 3 or 202 that makes a widget bound to id refresh.
bool IsWidgetRefreshNotification (int notification, int value, int id);
} // namespace mirra
