/*
 * Widgets that each show and edit one sample parameter through the shared accessor PrmPadSmpl: a
 * slider with step arrows, two knobs, a combo box, a toggle and a point display. Each reads the
 * accessor in refresh. Those that edit write the accessor in their change callback and usually
 * refresh again. Each reloads on notifications handled in handleMessage, mostly filtered by
 * IsWidgetRefreshNotification. setParameterEnabled combines the caller's wish with
 * ParameterMayBeEnabled. The mute group and pad link combos also disable the group numbers
 * GroupItemAllowed rejects, and each change of one prompts the other to recheck.
 */
#include "ui/widgets/parameter_widgets.h"

#include "link/device/link_flags.h"
#include "model/app/notification_bus.h"
#include "model/record/param_accessor.h"

#include <cmath>

namespace mirra
{
namespace
{
const CustomMessage* asNotification (const juce::Message& message)
{
    // Only CustomMessage carries notification ids; other messages give null, which each handler
    // ignores.
    return dynamic_cast<const CustomMessage*> (&message);
}

juce::String valueTextOf (int id)
{
    auto& prm = PrmPadSmpl();
    // Formats the stored value with the accessor's own text, so labels match what the accessor
    // reports.
    return prm.GetValueText (id, prm.GetValue (id, -1), -1);
}

// The ids whose arrow step is 10: the project tempo, the bank tempos, the sample tempo.
int arrowStepFor (int id)
{
    return id == PrmProjectTempo || (id >= PrmBankTempoA && id <= PrmBankTempoJ) || id == PrmSampleTempo ? 10 : 1;
}

// The ids whose stepping has rules of its own (frames, zoom doubling, linked points); the
// accessor clamps those itself.
bool steppedByOwnRule (int id)
{
    return id == PrmSampleStart || id == PrmSampleEnd || id == PrmZoomHorz || id == PrmZoomVert
        || (id >= PrmStepStart && id <= PrmStepLoopTop);
}
} // namespace

bool ParameterMayBeEnabled (int id)
{
    // The roll parameter stays disabled while the link reports no connection; every other id may
    // be enabled.
    return ! (id == PrmSampleRoll && GetLinkFlags().connected.load() == 0);
}

bool IsWidgetRefreshNotification (int notification, int value, int id)
{
    // A project change refreshes every widget; a parameter change refreshes one whose id it names,
    // and every widget for ids 0, 1, 100 and 132.
    if (notification == NOTIFY_PROJECT_CHANGED)
        return true;
    return notification == NOTIFY_PARAM_CHANGED
        && (value == id || value == 0 || value == 1 || value == 100 || value == 132);
}

//==============================================================================
ArrowButtonCustom::ArrowButtonCustom (const juce::String& name, float direction, juce::Colour colour)
    : juce::ArrowButton (name, direction, colour)
{
    // A right-pointing triangle in the unit square, rotated by direction turns about its centre,
    // so 0.25 points down and 0.5 left.
    arrowPath.addTriangle (0.0f, 0.0f, 1.0f, 0.5f, 0.0f, 1.0f);
    arrowPath.applyTransform (
        juce::AffineTransform::rotation (juce::MathConstants<float>::twoPi * direction, 0.5f, 0.5f));
}

void ArrowButtonCustom::paintButton (juce::Graphics& g, bool, bool down)
{
    // A pressed button shifts the arrow one pixel and casts a shorter shadow.
    const float offset = down ? 1.0f : 0.0f;
    juce::Path p (arrowPath);
    // Stretching to the size less 3 pixels leaves room for the press offset.
    p.scaleToFit (offset, offset, (float) getWidth() - 3.0f, (float) getHeight() - 3.0f, false);
    juce::DropShadow (juce::Colours::black.withAlpha ((juce::uint8) 0x4c), down ? 2 : 4, {}).drawForPath (g, p);
    g.setColour (isEnabled() ? arrowColour : disabledArrowColour);
    g.fillPath (p);
}

//==============================================================================
SampleParameterComponentsSlider::SampleParameterComponentsSlider (int id, bool reversed)
    : parameterId (id), reverse (reversed)
{
    auto& prm = PrmPadSmpl();
    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    slider.setWantsKeyboardFocus (false);
    slider.setSliderSnapsToMousePosition (true);
    slider.setColour (juce::Slider::trackColourId, juce::Colour (0xff808080));
    slider.setColour (juce::Slider::backgroundColourId, juce::Colour (0xff555555));
    slider.addListener (this);
    // Also listening to the slider's mouse events lets this component see presses on its child;
    // the destructor removes both listeners.
    slider.addMouseListener (this, true);

    int32_t lo = 0, hi = 0;
    prm.GetRange (id, lo, hi);
    rangeMin = lo;
    rangeMax = hi;
    // Dragging moves in steps of 10 raw units; the arrows can still reach values in between.
    slider.setRange ((double) lo, (double) hi, 10.0);

    nameLabel.setFont (GetSharedTypeface());
    nameLabel.setText (prm.GetLabel (id), juce::dontSendNotification);
    nameLabel.setJustificationType (juce::Justification::centredLeft);
    valueLabel.setText (valueTextOf (id), juce::dontSendNotification);
    valueLabel.setJustificationType (juce::Justification::centredRight);

    leftArrow.addListener (this);
    rightArrow.addListener (this);
    // A reversed slider always steps by 1; otherwise tempo ids step by 10 and the rest by 1.
    step = reverse ? 1 : arrowStepFor (id);

    addAndMakeVisible (slider);
    addAndMakeVisible (nameLabel);
    addAndMakeVisible (valueLabel);
    addAndMakeVisible (leftArrow);
    addAndMakeVisible (rightArrow);
    refresh();
}

SampleParameterComponentsSlider::~SampleParameterComponentsSlider()
{
    slider.removeMouseListener (this);
    slider.removeListener (this);
    leftArrow.removeListener (this);
    rightArrow.removeListener (this);
}

void SampleParameterComponentsSlider::paint (juce::Graphics&)
{
    // Keeps the arrows' colours in step with the look, repainting an arrow only when its colours
    // differ, so paint does not keep scheduling repaints.
    const auto enabled = findColour (colourOverlayText), disabled = findColour (colourSliderSecond);
    for (auto* arrow : { &leftArrow, &rightArrow })
        if (arrow->arrowColour != enabled || arrow->disabledArrowColour != disabled)
        {
            arrow->arrowColour = enabled;
            arrow->disabledArrowColour = disabled;
            arrow->repaint();
        }
}

void SampleParameterComponentsSlider::resized()
{
    const int w = getWidth(), h = getHeight();
    // E.g. width 500: d 25, x0 225; name 0-150, left arrow at 200, slider 225-425, right arrow at
    // 425, value 450-500.
    const int d = (int) (0.05 * w);
    const double x0 = (double) (w - 2 * d - 50) - 0.35 * w;
    nameLabel.setBounds (0, 0, (int) (0.3 * w), h);
    slider.setBounds ((int) x0, 0, (int) (0.4 * w), h);
    valueLabel.setBounds (w - 50, 0, 50, h);
    leftArrow.setBounds ((int) (x0 - d), h / 2 - 7, 14, 14);
    rightArrow.setBounds (w - d - 50, h / 2 - 7, 14, 14);
}

void SampleParameterComponentsSlider::setParameterEnabled (bool enabled)
{
    // The arrows take the same state as the component itself.
    enabled = enabled && ParameterMayBeEnabled (parameterId);
    leftArrow.setEnabled (enabled);
    rightArrow.setEnabled (enabled);
    setEnabled (enabled);
}

void SampleParameterComponentsSlider::handleMessage (const juce::Message& message)
{
    if (auto* m = asNotification (message))
        if (IsWidgetRefreshNotification (m->id, m->intValue, parameterId))
            refresh();
}

void SampleParameterComponentsSlider::refresh()
{
    const int32_t v = PrmPadSmpl().GetValue (parameterId, -1);
    // A reversed slider shows rangeMax - v, e.g. range 0..1000 with value 300 puts the thumb at
    // 700; no notification, so sliderValueChanged does not write it back.
    slider.setValue (reverse ? (double) rangeMax - v : (double) v, juce::dontSendNotification);
    valueLabel.setText (valueTextOf (parameterId), juce::dontSendNotification);
}

void SampleParameterComponentsSlider::sliderValueChanged (juce::Slider*)
{
    // Truncates the thumb's double and undoes reversal with the same mirror refresh uses.
    const auto position = (int32_t) std::trunc (slider.getValue());
    PrmPadSmpl().SetValue (parameterId, reverse ? rangeMax - position : position, -1);
    // Re-reads the accessor, so the thumb and label show what was actually stored.
    refresh();
}

void SampleParameterComponentsSlider::buttonClicked (juce::Button* button)
{
    if (button != &leftArrow && button != &rightArrow)
        return;
    int amount = step;
    // Shift swaps the step: 10 becomes 1 and 1 becomes 10.
    if (juce::ModifierKeys::currentModifiers.isShiftDown())
        amount = step == 10 ? 1 : 10;
    const bool lower = button == &leftArrow;
    // The left arrow lowers the value, and raises it when the slider is reversed.
    int32_t delta = (lower != reverse) ? -amount : amount;
    if (! steppedByOwnRule (parameterId))
    {
        // At either end the step is cut to the range, so no value outside it is ever written or
        // sent to the device.
        const int64_t current = PrmPadSmpl().GetValue (parameterId, -1);
        delta = (int32_t) (PrmClampToRange (parameterId, current + delta) - current);
        if (delta == 0)
            return;
    }
    // Ids with their own rule get the raw delta; the rest arrive already cut to the range.
    PrmStepValue (parameterId, delta);
}

//==============================================================================
namespace
{
void setUpKnob (juce::Slider& knob, juce::Component& owner, juce::Slider::Listener& listener)
{
    // Shared by both knob classes: vertical drag, no text box, and the owner hears the knob's
    // mouse events as well as its value changes.
    knob.setSliderStyle (juce::Slider::RotaryVerticalDrag);
    knob.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    knob.setWantsKeyboardFocus (false);
    knob.setColour (juce::Slider::rotarySliderFillColourId, juce::Colour (0xff808080));
    knob.setColour (juce::Slider::rotarySliderOutlineColourId, juce::Colour (0xff555555));
    knob.addListener (&listener);
    knob.addMouseListener (&owner, true);
}

void layOutKnob (int w, int h, juce::Label& name, juce::Slider& knob, juce::Label& value)
{
    // E.g. height 100: name 0-20, knob 20-80, value 80-100; with little height the knob and value
    // get what is left.
    const int c = (int) (0.2 * h);
    const int top = juce::jmin (h, c);
    const int k = juce::jmin (h - top, 3 * c);
    name.setBounds (0, 0, w, top);
    knob.setBounds (0, top, w, k);
    value.setBounds (0, top + k, w, h - top - k);
}

void paintKnobOutline (juce::Graphics& g, juce::Component& c)
{
    g.setColour (juce::Colour (0xff555555));
    g.drawRoundedRectangle (c.getLocalBounds().toFloat(), 5.0f, 1.0f);
}

// A right press made with a mouse (not a pen or a finger) resets a knob.
bool isMouseRightPress (const juce::MouseEvent& e)
{
    return e.mods.isRightButtonDown() && e.source.isMouse();
}

void setUpKnobLabels (int id, juce::Label& name, juce::Label& value)
{
    name.setFont (GetSharedTypeface());
    name.setText (PrmPadSmpl().GetLabel (id), juce::dontSendNotification);
    name.setJustificationType (juce::Justification::centred);
    value.setText (valueTextOf (id), juce::dontSendNotification);
    value.setJustificationType (juce::Justification::centred);
}
} // namespace

SampleParameterComponentsKnob::SampleParameterComponentsKnob (int id) : parameterId (id)
{
    setUpKnob (knob, *this, *this);
    // The balance knob draws its fill from the centre and marks the centre.
    if (id == PrmSampleBalance)
    {
        knob.drawFromCentre = true;
        knob.showCentreMark = true;
    }
    int32_t lo = 0, hi = 0;
    PrmPadSmpl().GetRange (id, lo, hi);
    // Interval 0 lets the knob take any double; writes truncate it.
    knob.setRange ((double) lo, (double) hi, 0.0);
    setUpKnobLabels (id, nameLabel, valueLabel);
    addAndMakeVisible (knob);
    addAndMakeVisible (nameLabel);
    addAndMakeVisible (valueLabel);
    // Forced, so the first value and label are set even if the value matches the knob's initial
    // position.
    refresh (true);
}

SampleParameterComponentsKnob::~SampleParameterComponentsKnob()
{
    knob.removeMouseListener (this);
    knob.removeListener (this);
}

void SampleParameterComponentsKnob::mouseDown (const juce::MouseEvent& e)
{
    if (! isMouseRightPress (e))
        return;
    auto& prm = PrmPadSmpl();
    // A right mouse press resets the parameter to its default.
    prm.SetValue (parameterId, prm.GetDefault (parameterId, -1), -1);
    refresh (false);
}

void SampleParameterComponentsKnob::paint (juce::Graphics& g)
{
    paintKnobOutline (g, *this);
}

void SampleParameterComponentsKnob::resized()
{
    layOutKnob (getWidth(), getHeight(), nameLabel, knob, valueLabel);
}

void SampleParameterComponentsKnob::setParameterEnabled (bool enabled)
{
    setEnabled (enabled && ParameterMayBeEnabled (parameterId));
}

void SampleParameterComponentsKnob::handleMessage (const juce::Message& message)
{
    auto* m = asNotification (message);
    if (m == nullptr)
        return;
    // Look changes re-read colours; this id's channel notices and project changes refresh only
    // when the value differs, while matching parameter changes force a refresh.
    if (m->id == NOTIFY_LOOK_CHANGED)
    {
        knob.colourChanged();
        repaint();
    }
    else if (m->id == NOTIFY_CHANNEL_PARAM && m->intValue == parameterId)
        refresh (false);
    else if (m->id == NOTIFY_PARAM_CHANGED && IsWidgetRefreshNotification (m->id, m->intValue, parameterId))
        refresh (true);
    else if (m->id == NOTIFY_PROJECT_CHANGED)
        refresh (false);
}

void SampleParameterComponentsKnob::refresh (bool force)
{
    const int32_t v = PrmPadSmpl().GetValue (parameterId, -1);
    // An unforced refresh skips the set and label update when the stored value equals the knob's
    // truncated position.
    if (! force && v == (int32_t) std::trunc (knob.getValue()))
        return;
    knob.setValue ((double) v, juce::dontSendNotification);
    valueLabel.setText (valueTextOf (parameterId), juce::dontSendNotification);
}

void SampleParameterComponentsKnob::sliderValueChanged (juce::Slider*)
{
    PrmPadSmpl().SetValue (parameterId, (int32_t) std::trunc (knob.getValue()), -1);
    refresh (false);
}

//==============================================================================
SampleParameterComponentsKnobTS::SampleParameterComponentsKnobTS()
{
    setUpKnob (knob, *this, *this);
    int32_t lo = 0, hi = 0;
    PrmPadSmpl().GetRange (parameterId, lo, hi);
    // The knob shows the raw value divided by 100, so its range is lo/100 to hi/100.
    knob.setRange (lo / 100.0, hi / 100.0, 0.0);
    setUpKnobLabels (parameterId, nameLabel, valueLabel);
    addAndMakeVisible (knob);
    addAndMakeVisible (nameLabel);
    addAndMakeVisible (valueLabel);
    refresh();
}

SampleParameterComponentsKnobTS::~SampleParameterComponentsKnobTS()
{
    knob.removeMouseListener (this);
    knob.removeListener (this);
}

void SampleParameterComponentsKnobTS::mouseDown (const juce::MouseEvent& e)
{
    if (! isMouseRightPress (e))
        return;
    auto& prm = PrmPadSmpl();
    prm.SetValue (parameterId, prm.GetDefault (parameterId, -1), -1);
    refresh();
}

void SampleParameterComponentsKnobTS::paint (juce::Graphics& g)
{
    paintKnobOutline (g, *this);
}

void SampleParameterComponentsKnobTS::resized()
{
    layOutKnob (getWidth(), getHeight(), nameLabel, knob, valueLabel);
}

void SampleParameterComponentsKnobTS::setParameterEnabled (bool enabled)
{
    setEnabled (enabled && ParameterMayBeEnabled (parameterId));
}

void SampleParameterComponentsKnobTS::handleMessage (const juce::Message& message)
{
    if (auto* m = asNotification (message))
        if (IsWidgetRefreshNotification (m->id, m->intValue, parameterId))
            refresh();
}

void SampleParameterComponentsKnobTS::refresh()
{
    // Divides by 100 to match the knob's range.
    knob.setValue (PrmPadSmpl().GetValue (parameterId, -1) / 100.0, juce::dontSendNotification);
    valueLabel.setText (valueTextOf (parameterId), juce::dontSendNotification);
}

void SampleParameterComponentsKnobTS::sliderValueChanged (juce::Slider*)
{
    const double position = knob.getValue();
    // Without shift the value snaps to whole knob units, with shift to hundredths; e.g. position
    // 120.57 writes 12000, or 12057 with shift.
    const auto value = juce::ModifierKeys::currentModifiers.isShiftDown() ? (int32_t) std::trunc (position * 100.0)
                                                                          : (int32_t) std::trunc (position) * 100;
    PrmPadSmpl().SetValue (parameterId, value, -1);
    refresh();
}

//==============================================================================
bool GroupItemAllowed (int id, int value, int pad)
{
    // Only nonzero mute group and pad link values are limited; zero and every other id are
    // allowed.
    if (value == 0 || (id != PrmSampleMuteGrp && id != PrmSamplePadLink))
        return true;
    auto& prm = PrmPadSmpl();
    const int other = id == PrmSampleMuteGrp ? PrmSamplePadLink : PrmSampleMuteGrp;
    // Up to 16 other pads may share a mute group and 4 a pad link before a value is full.
    const int limit = id == PrmSampleMuteGrp ? 16 : 4;
    // This pad's value of the other parameter, e.g. its pad link when checking a mute group.
    const int32_t g = prm.GetValue (other, pad);
    int inGroup = 0;
    bool conflict = false;
    // Scans 160 pads, skipping this one, counting those already in the group and noting whether
    // any shares this pad's other group.
    for (int k = 0; k < 160; ++k)
    {
        if (k == pad)
            continue;
        const int32_t v = prm.GetValue (id, k);
        if (v != value)
            continue;
        ++inGroup;
        if (g != 0 && prm.GetValue (other, k) == g)
            conflict = true;
    }
    // A pad may not join a group holding a pad that shares its nonzero other group.
    if (g != 0 && conflict)
        return false;
    // E.g. pad link 2 with three other pads on it: 3 < 4, allowed; with four it is full.
    return inGroup < limit;
}

SampleParameterComponentsCombo::SampleParameterComponentsCombo (int id) : parameterId (id)
{
    combo.addListener (this);
    addAndMakeVisible (combo);
    int32_t lo = 0, hi = 0;
    PrmPadSmpl().GetRange (id, lo, hi);
    rangeMin = lo;
    rangeMax = hi;
    // Items are added once here; later name changes only rename them.
    fillItemTexts (false);
    nameLabel.setFont (GetSharedTypeface());
    nameLabel.setText (PrmPadSmpl().GetLabel (id), juce::dontSendNotification);
    nameLabel.setJustificationType (juce::Justification::left);
    addAndMakeVisible (nameLabel);
    combo.colourChanged();
    refresh();
}

SampleParameterComponentsCombo::~SampleParameterComponentsCombo()
{
    combo.removeListener (this);
}

void SampleParameterComponentsCombo::fillItemTexts (bool rebuild)
{
    auto& prm = PrmPadSmpl();
    for (int v = rangeMin; v <= rangeMax; ++v)
    {
        auto text = prm.GetValueText (parameterId, v, -1);
        // An empty value text shows as a dash.
        if (text.isEmpty())
            text = "-";
        // Item ids are v - rangeMin + 1 because a ComboBox id of 0 means no selection, e.g. range
        // -1..3 uses ids 1 to 5.
        if (rebuild)
            combo.changeItemText (v - rangeMin + 1, text);
        else
            combo.addItem (text, v - rangeMin + 1);
    }
}

void SampleParameterComponentsCombo::applyItemEnabling()
{
    if (parameterId != PrmSampleMuteGrp && parameterId != PrmSamplePadLink)
        return;
    auto& prm = PrmPadSmpl();
    // The current pad's index across banks of 16 pads.
    const int pad = prm.GetValue (PrmBank, -1) * 16 + prm.GetValue (PrmPad, -1);
    for (int v = rangeMin; v <= rangeMax; ++v)
        combo.setItemEnabled (v - rangeMin + 1, GroupItemAllowed (parameterId, v, pad));
}

void SampleParameterComponentsCombo::resized()
{
    const int w = getWidth(), h = getHeight(), half = w / 2;
    // The groove and project combos use their own proportions; the rest split the width in half.
    if (parameterId == PrmGroove)
    {
        combo.setBounds ((int) (0.3 * w), 0, (int) (0.7 * w), h);
        nameLabel.setBounds (-5, 0, (int) (0.3 * w), h);
    }
    else if (parameterId == PrmProject)
    {
        combo.setBounds ((int) (0.33 * w), 0, (int) (0.66 * w), h);
        nameLabel.setBounds (0, 0, (int) (0.3 * w), h);
    }
    else
    {
        combo.setBounds (half + 2, 0, half - 2, h);
        nameLabel.setBounds (-5, 0, half, h);
    }
}

void SampleParameterComponentsCombo::setParameterEnabled (bool enabled)
{
    setEnabled (enabled && ParameterMayBeEnabled (parameterId));
    // Makes the combo re-read its colours for the new enabled state.
    combo.colourChanged();
}

void SampleParameterComponentsCombo::handleMessage (const juce::Message& message)
{
    auto* m = asNotification (message);
    if (m == nullptr)
        return;
    if (m->id == NOTIFY_LOOK_CHANGED)
        combo.colourChanged();
    else if (m->id == NOTIFY_NAMES_CHANGED && parameterId == PrmProject)
    {
        // Project names may change, so the project combo renames its items before reselecting.
        fillItemTexts (true);
        refresh();
    }
    else if (IsWidgetRefreshNotification (m->id, m->intValue, parameterId))
        refresh();
}

void SampleParameterComponentsCombo::refresh()
{
    const int32_t v = PrmPadSmpl().GetValue (parameterId, -1);
    applyItemEnabling();
    // A value outside the items selects none, and the box shows no text.
    combo.setSelectedId (v - rangeMin + 1, juce::dontSendNotification);
}

void SampleParameterComponentsCombo::comboBoxChanged (juce::ComboBox*)
{
    const int selected = combo.getSelectedId();
    // Id 0 means no selection; nothing is written.
    if (selected == 0)
        return;
    PrmPadSmpl().SetValue (parameterId, rangeMin + selected - 1, -1);
    if (parameterId == PrmSampleMuteGrp || parameterId == PrmSamplePadLink)
    {
        // A change in one group parameter alters which values the other allows, so a change notice
        // for the other id makes that combo refresh and recompute its item enabling.
        NotifyListeners (NOTIFY_PARAM_CHANGED, parameterId == PrmSampleMuteGrp ? PrmSamplePadLink : PrmSampleMuteGrp,
                         0.0f);
        NotifyListeners (NOTIFY_LOOK_CHANGED, 0, 0.0f);
    }
    refresh();
}

//==============================================================================
SampleParameterComponentsToggleButton::SampleParameterComponentsToggleButton (int id)
    : juce::ToggleButton (PrmPadSmpl().GetLabel (id)), parameterId (id)
{
    addListener (this);
    refresh();
}

SampleParameterComponentsToggleButton::~SampleParameterComponentsToggleButton()
{
    removeListener (this);
}

void SampleParameterComponentsToggleButton::setParameterEnabled (bool enabled)
{
    setEnabled (enabled && ParameterMayBeEnabled (parameterId));
}

void SampleParameterComponentsToggleButton::handleMessage (const juce::Message& message)
{
    if (auto* m = asNotification (message))
        if (IsWidgetRefreshNotification (m->id, m->intValue, parameterId))
            refresh();
}

void SampleParameterComponentsToggleButton::refresh()
{
    // Any nonzero value shows as on.
    setToggleState (PrmPadSmpl().GetValue (parameterId, -1) != 0, juce::dontSendNotification);
}

void SampleParameterComponentsToggleButton::buttonClicked (juce::Button*)
{
    PrmPadSmpl().SetValue (parameterId, getToggleState() ? 1 : 0, -1);
    refresh();
}

//==============================================================================
SampleParameterComponentsPointInfo::SampleParameterComponentsPointInfo (int id, int secondId)
    : parameterId (id), secondParameterId (secondId)
{
    refresh();
}

void SampleParameterComponentsPointInfo::mouseDown (const juce::MouseEvent&)
{
    // A press clears the paired parameter to 0 when one was given; -1 means none.
    if (secondParameterId != -1)
        PrmPadSmpl().SetValue (secondParameterId, 0, -1);
    refresh();
}

void SampleParameterComponentsPointInfo::paint (juce::Graphics& g)
{
    auto& prm = PrmPadSmpl();
    g.setColour (findColour (isEnabled() ? colourValueLabel : colourValueLabelSecond));
    g.setFont (GetSharedTypeface());
    const auto area = getLocalBounds();
    g.drawText (prm.GetLabel (parameterId), area, juce::Justification::centredLeft, true);
    g.drawText (valueTextOf (parameterId), area, juce::Justification::centredRight, true);
}

void SampleParameterComponentsPointInfo::handleMessage (const juce::Message& message)
{
    if (auto* m = asNotification (message))
        if (IsWidgetRefreshNotification (m->id, m->intValue, parameterId))
            refresh();
}

void SampleParameterComponentsPointInfo::refresh()
{
    repaint();
    // Repaints the label and value, and rechecks whether the parameter may be enabled.
    setEnabled (ParameterMayBeEnabled (parameterId));
}
} // namespace mirra
