/*
 * Builds the application settings pop-up and turns each control change into a settings or
 * backgrounds update. The constructor fills every control from AppSettingsObject or
 * BackgroundsObject. The listener callbacks write the new value back and, for anything visible,
 * call reapplyLook, which reapplies the colour scheme, broadcasts NOTIFY_LOOK_CHANGED and
 * repaints. Combo and slider values set in the constructor notify asynchronously, so the callbacks
 * can also run once for the stored values after the panel opens. Picture import and deletion go
 * through an asynchronous file chooser and question box; their callbacks hold a SafePointer and do
 * nothing once the panel is gone.
 */
#include "ui/panels/app_settings_panel.h"

#include "model/app/backgrounds.h"
#include "model/app/notification_bus.h"
#include "model/app/settings.h"
#include "model/app/texts.h"
#include "ui/look/look_and_feel.h"

namespace mirra
{
namespace
{
// Item texts for the colour scheme, picture placement and slide show combos; a combo's item id is
// the array index plus one.
const char* const schemeNames[] = { "Dark", "Light", "Redzone", "Fuji-San", "Orange", "Custom" };
const char* const positionNames[] = { "Top", "Mid", "Bottom", "Stretch" };
const char* const intervalNames[] = { "Off", "5 sec", "10 sec", "30 sec", "60 sec" };
} // namespace

juce::String ColorSchemeName (int index)
{
    // An index outside the table falls back to a placeholder, e.g. ColorSchemeName (6) gives
    // "---"; SlideShowIntervalName falls back to its first entry instead.
    return juce::isPositiveAndBelow (index, 6) ? schemeNames[index] : "---";
}
juce::String GradientPositionName (int index)
{
    return juce::isPositiveAndBelow (index, 4) ? positionNames[index] : "---";
}
juce::String SlideShowIntervalName (int index)
{
    return juce::isPositiveAndBelow (index, 5) ? intervalNames[index] : "Off";
}

AppSettingsPanel::AppSettingsPanel (juce::Component* editorIn) : juce::Component ("AppSettingsPanel"), editor (editorIn)
{
    auto& s = AppSettingsObject();
    const auto labelFont = GetSharedTypeface().withHeight (14.0f);
    // Gives a label its text and the shared 14-point font and adds it to the panel.
    auto label = [&] (juce::Label& l, const juce::String& text)
    {
        l.setText (text, juce::dontSendNotification);
        l.setFont (labelFont);
        addAndMakeVisible (l);
    };

    okButton.setName ("okButton");
    okButton.setButtonText (MessageText (6));
    addAndMakeVisible (okButton);
    okButton.addListener (this);

    // Every slider runs 0..10 and shows no text box; the step is 1 for the mask and 0.5 for the
    // two gradients. The value is set with an asynchronous notification, so sliderValueChanged may
    // run later for the stored value and reapply the look.
    auto slider = [&] (juce::Slider& sl, const char* name, double value, double step)
    {
        sl.setName (name);
        sl.setSliderStyle (juce::Slider::LinearHorizontal);
        sl.addListener (this);
        addAndMakeVisible (sl);
        sl.setRange (0.0, 10.0, step);
        sl.setTextBoxStyle (juce::Slider::NoTextBox, true, 40, 15);
        sl.setColour (juce::Slider::trackColourId, juce::Colour (0xff808080));
        sl.setColour (juce::Slider::backgroundColourId, juce::Colour (0xff555555));
        sl.setValue (value, juce::sendNotificationAsync);
    };
    slider (maskOpacitySlider, "maskOpacitySlider", s.GetOpacity(), 1.0);
    label (maskOpacityLabel, MessageText (88));
    slider (gradientTopSlider, "gradientTopSlider", s.GetOpacityBackTop(), 0.5);
    // The panel also receives the gradient sliders' mouse events, which lets mouseDrag fade the
    // panel while one of them is dragged.
    gradientTopSlider.addMouseListener (this, false);
    label (gradientTopLabel, MessageText (92));
    slider (gradientBottomSlider, "gradientBottomSlider", s.GetOpacityBackBottom(), 0.5);
    gradientBottomSlider.addMouseListener (this, false);
    label (gradientBottomLabel, MessageText (93));

    label (licenceLabel,
           "SOFTWARE LICENSE:\n"
           "Roboto is a trademark of Google.\n"
           "\"Roboto\" is licensed under the Apache License,version 2.0\n"
           "Apache Licenses Version 2.\n"
           "http://www.apache.org/licenses/LICENSE-2.0\n"
           "Attribution:\n"
           "https://fonts.google.com/specimen/Roboto");
    licenceLabel.setJustificationType (juce::Justification::topLeft);

    scaleCombo.setName ("scaleCombo");
    scaleCombo.addListener (this);
    addAndMakeVisible (scaleCombo);
    // Items get ids 1 to 5 in this order, and the stored scale choice is that id itself, with no
    // +1 as in the other combos.
    scaleCombo.addItemList ({ "0.5", "0.75", "1.0", "1.5", "2.0" }, 1);
    scaleCombo.setSelectedId (s.GetScaleChoice(), juce::sendNotificationAsync);
    // When the program runs standalone, the scale label gets another text and the warnings toggle
    // is hidden.
    const bool standalone = juce::JUCEApplicationBase::isStandaloneApp();
    label (scaleLabel, MessageText (standalone ? 27 : 26));

    warningsToggle.setName ("warningsToggle");
    warningsToggle.setButtonText (MessageText (103));
    warningsToggle.setToggleState (s.GetWarnings(), juce::dontSendNotification);
    addAndMakeVisible (warningsToggle);
    warningsToggle.addListener (this);
    warningsToggle.setVisible (! standalone);

    schemeCombo.setName ("schemeCombo");
    schemeCombo.addListener (this);
    addAndMakeVisible (schemeCombo);
    // Scheme names get ids 1 to 5; the stored scheme is the id minus one, so scheme 2 selects id
    // 3.
    for (int i = 0; i < 5; ++i)
        schemeCombo.addItem (ColorSchemeName (i), i + 1);
    schemeCombo.setSelectedId (s.GetColorScheme() + 1, juce::sendNotificationAsync);
    label (schemeLabel, MessageText (25));

    backgroundCombo.setName ("backgroundCombo");
    backgroundCombo.addListener (this);
    addAndMakeVisible (backgroundCombo);
    fillBackgroundCombo();

    pictureImportButton.setName ("pictureImportButton");
    pictureImportButton.setButtonText ("...");
    pictureDeleteButton.setName ("pictureDeleteButton");
    pictureDeleteButton.setButtonText ("-");
    for (auto* b : { &pictureImportButton, &pictureDeleteButton })
    {
        addAndMakeVisible (*b);
        b->addListener (this);
    }

    stretchCombo.setName ("stretchCombo");
    addAndMakeVisible (stretchCombo);
    stretchCombo.addListener (this);
    for (int i = 0; i < 4; ++i)
        stretchCombo.addItem (GradientPositionName (i), i + 1);
    stretchCombo.setSelectedId (s.GetStretch() + 1, juce::sendNotificationAsync);

    useCustomToggle.setName ("useCustomToggle");
    useCustomToggle.setButtonText (MessageText (91));
    useCustomToggle.setToggleState (s.GetUseBack(), juce::dontSendNotification);
    addAndMakeVisible (useCustomToggle);
    useCustomToggle.addListener (this);

    slideShowCombo.setName ("slideShowCombo");
    for (int i = 0; i < 5; ++i)
        slideShowCombo.addItem (SlideShowIntervalName (i), i + 1);
    slideShowCombo.setSelectedId (s.GetSlideShow() + 1, juce::sendNotificationAsync);
    addAndMakeVisible (slideShowCombo);
    slideShowCombo.addListener (this);
    label (slideShowLabel, MessageText (94));

    aboutLabel.setName ("aboutLabel");
    // The label starts with the name-and-version line; mouseDown swaps in the build line on a
    // right-click.
    label (aboutLabel, {});
    buildAboutText (false);
    aboutLabel.addMouseListener (this, false);
    // The fixed size matches the bounds in resized, whose bottom row ends at y 499.
    setSize (400, 500);
}

AppSettingsPanel::~AppSettingsPanel()
{
    // Members are destroyed only after this body, so the panel detaches itself from their mouse
    // events first.
    gradientTopSlider.removeMouseListener (this);
    gradientBottomSlider.removeMouseListener (this);
    aboutLabel.removeMouseListener (this);
}

void AppSettingsPanel::buildAboutText (bool showBuild)
{
    aboutLabel.setText (showBuild ? juce::String ("Build: 153") : juce::String ("MIRRA-VEX9:4.04"),
                        juce::dontSendNotification);
}

void AppSettingsPanel::fillBackgroundCombo()
{
    // The combo is rebuilt without notifying: id 1 is "---" and picture k gets id k + 2, shown by
    // file name only. With five pictures and selected 3, id 5 is chosen; a selected value of -1 or
    // 7 picks id 1.
    backgroundCombo.clear (juce::dontSendNotification);
    backgroundCombo.addItem ("---", 1);
    const auto& list = BackgroundsObject().BackgroundList;
    for (size_t k = 0; k < list.size(); ++k)
        backgroundCombo.addItem (juce::File (juce::String (list[k])).getFileName(), (int) k + 2);
    // A stored index outside the list selects "---".
    const int selected = BackgroundsObject().selected;
    // The asynchronous notification makes comboBoxChanged store this same index again and reapply
    // the look.
    backgroundCombo.setSelectedId (juce::isPositiveAndBelow (selected, (int) list.size()) ? selected + 2 : 1,
                                   juce::sendNotificationAsync);
}

void AppSettingsPanel::resized()
{
    // Fixed layout: labels at the left, most controls in a column from x 266, the picture row at y
    // 55, and the version line and OK button in the bottom row.
    schemeLabel.setBounds (3, 3, 131, 22);
    schemeCombo.setBounds (266, 3, 131, 22);
    useCustomToggle.setBounds (267, 27, 132, 26);
    backgroundCombo.setBounds (85, 55, 195, 22);
    pictureImportButton.setBounds (280, 55, 39, 22);
    pictureDeleteButton.setBounds (319, 55, 39, 22);
    stretchCombo.setBounds (358, 55, 39, 22);
    slideShowLabel.setBounds (3, 81, 131, 22);
    slideShowCombo.setBounds (266, 81, 131, 22);
    gradientTopLabel.setBounds (3, 107, 131, 22);
    gradientTopSlider.setBounds (266, 107, 131, 22);
    gradientBottomLabel.setBounds (3, 133, 131, 22);
    gradientBottomSlider.setBounds (266, 133, 131, 22);
    maskOpacityLabel.setBounds (3, 159, 131, 22);
    maskOpacitySlider.setBounds (266, 159, 131, 22);
    scaleLabel.setBounds (3, 185, 263, 22);
    scaleCombo.setBounds (266, 185, 131, 22);
    warningsToggle.setBounds (7, 209, 390, 26);
    licenceLabel.setBounds (7, 313, 390, 156);
    aboutLabel.setBounds (1, 469, 99, 30);
    okButton.setBounds (325, 469, 74, 30);
}

void AppSettingsPanel::paint (juce::Graphics& g)
{
    // The picture controls follow "Use Custom": without a picture of the user's own there is no
    // picture to choose, place, cycle or fade.
    const bool useBack = AppSettingsObject().GetUseBack();
    for (juce::Component* c : pictureControls())
        c->setEnabled (useBack);
    // The "-" button also needs a chosen picture. Enabled states are refreshed on every paint, so
    // the repaint after a settings change updates them.
    pictureDeleteButton.setEnabled (useBack && BackgroundsObject().selected >= 0);
    g.fillAll (findColour (colourSettingsBackground));
    g.setColour (juce::Colour (0xff808080));
    g.drawRect (getLocalBounds(), 1);
}

std::vector<juce::Component*> AppSettingsPanel::pictureControls()
{
    return { &backgroundCombo,      &pictureImportButton, &stretchCombo,   &gradientTopSlider, &gradientTopLabel,
             &gradientBottomSlider, &gradientBottomLabel, &slideShowCombo, &slideShowLabel };
}

void AppSettingsPanel::reapplyLook()
{
    // Reapplies the stored scheme, tells every listener through NOTIFY_LOOK_CHANGED, then repaints
    // the panel so its own colours and enabled controls follow.
    ApplyLookAndFeelScheme (AppSettingsObject().GetColorScheme());
    NotifyListeners (NOTIFY_LOOK_CHANGED, 0, 0.0f);
    repaint();
}

void AppSettingsPanel::comboBoxChanged (juce::ComboBox* box)
{
    auto& s = AppSettingsObject();
    auto& backgrounds = BackgroundsObject();
    // Item ids are the stored index plus one. Id 0 means nothing is selected, and every branch but
    // the background one ignores it.
    const int id = box->getSelectedId();
    if (box == &schemeCombo && id > 0)
    {
        s.SetColorScheme (id - 1);
        reapplyLook();
    }
    else if (box == &backgroundCombo)
    {
        // Nothing selected (a stale index) counts as "---".
        backgrounds.SetBackgroundIndex (id >= 2 ? id - 2 : -1);
        backgrounds.SlideTicks = 0;
        reapplyLook();
    }
    else if (box == &stretchCombo && id > 0 && id - 1 != s.GetStretch())
    {
        s.stretch = id - 1;
        reapplyLook();
    }
    else if (box == &slideShowCombo && id > 0)
    {
        // Only stored: the editor's timer picks the interval up; with "Off" the next apply shows
        // the chosen picture again.
        s.SetSlideShow (id - 1);
        if (id - 1 == 0)
            backgrounds.SlidePosition = backgrounds.selected;
    }
    else if (box == &scaleCombo && id > 0)
    {
        // Settings are saved only when the stored choice differs after SetScaleFactor; the
        // constructor's reselection of the stored id does not save them.
        const int before = s.GetScaleChoice();
        s.SetScaleFactor (id, true);
        if (s.GetScaleChoice() != before)
            NotifyListeners (NOTIFY_SAVE_SETTINGS, 0, 0.0f);
    }
}

void AppSettingsPanel::sliderValueChanged (juce::Slider* slider)
{
    auto& s = AppSettingsObject();
    // Each slider value (0..10) is stored as a float. A slider that is none of the three returns
    // before the look is reapplied.
    if (slider == &maskOpacitySlider)
        s.SetOpacity ((float) slider->getValue());
    else if (slider == &gradientTopSlider)
        s.SetOpacityBackTop ((float) slider->getValue());
    else if (slider == &gradientBottomSlider)
        s.SetOpacityBackBottom ((float) slider->getValue());
    else
        return;
    reapplyLook();
}

void AppSettingsPanel::deleteSelectedPicture()
{
    auto& backgrounds = BackgroundsObject();
    // The question box is asynchronous, so the index is checked again here before the list is
    // indexed.
    if (! juce::isPositiveAndBelow (backgrounds.selected, (int) backgrounds.BackgroundList.size()))
        return;
    juce::File (juce::String (backgrounds.BackgroundList[(size_t) backgrounds.selected])).deleteFile();
    // The list is re-read and nothing is selected. With a slide show running and pictures left,
    // the first picture is selected instead.
    backgrounds.ListBackgroundImages();
    backgrounds.SetBackgroundIndex (-1);
    if (! backgrounds.BackgroundList.empty() && AppSettingsObject().GetSlideShow() > 0)
        backgrounds.SetBackgroundIndex (0);
    reapplyLook();
    // The combo is refilled after the new index is set, so its selection matches that index.
    fillBackgroundCombo();
}

void AppSettingsPanel::buttonClicked (juce::Button* button)
{
    auto& s = AppSettingsObject();
    if (button == &okButton)
    {
        // OK closes the panel through the open editor's closeAllPopups; without an open editor
        // nothing happens.
        if (auto* e = GetMainEditorHost())
            e->closeAllPopups();
        return;
    }
    if (button == &warningsToggle)
        s.warning = warningsToggle.getToggleState() ? 1 : 0;
    else if (button == &useCustomToggle)
    {
        s.useBack = useCustomToggle.getToggleState() ? 1 : 0;
        reapplyLook();
    }
    else if (button == &pictureImportButton)
    {
        // The chooser is kept in a member so that it lives while its asynchronous dialog is open;
        // a new click replaces it.
        chooser = std::make_unique<juce::FileChooser> ("Please import picture file for Background",
                                                       juce::File::getSpecialLocation (juce::File::userHomeDirectory),
                                                       "*.jpg;*.jpeg;*.png", false);
        juce::Component::SafePointer<AppSettingsPanel> safe (this);
        chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                              [safe] (const juce::FileChooser& fc)
                              {
                                  const auto file = fc.getResult();
                                  // An empty File means the dialog was cancelled. A null
                                  // SafePointer means the panel was deleted meanwhile.
                                  if (safe == nullptr || file == juce::File())
                                      return;
                                  BackgroundsObject().ImportBackgroundImage (file.getFullPathName().toStdString());
                                  safe->fillBackgroundCombo();
                                  safe->reapplyLook();
                              });
    }
    else if (button == &pictureDeleteButton)
    {
        const auto& list = BackgroundsObject().BackgroundList;
        const int selected = BackgroundsObject().selected;
        // With no valid picture selected, no question is asked.
        if (! juce::isPositiveAndBelow (selected, (int) list.size()))
            return;
        juce::Component::SafePointer<AppSettingsPanel> safe (this);
        juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::QuestionIcon, "Delete Current Image?",
                                            juce::File (juce::String (list[(size_t) selected])).getFileName(), "OK",
                                            "Cancel", nullptr,
                                            juce::ModalCallbackFunction::create (
                                                [safe] (int result)
                                                {
                                                    // The box reports 1 for OK and 0 for Cancel. The
                                                    // deletion runs only for OK and only while the panel
                                                    // exists.
                                                    if (result != 0 && safe != nullptr)
                                                        safe->deleteSelectedPicture();
                                                }));
    }
}

void AppSettingsPanel::mouseDown (const juce::MouseEvent& e)
{
    // A right-click with the mouse on the name-and-version line shows the build number.
    buildAboutText (e.eventComponent == &aboutLabel && aboutLabel.getLocalBounds().contains (e.getPosition())
                    && e.mods.isRightButtonDown() && e.source.isMouse());
}

// A move, like a release, restores the version line, so the build line shows only while the right
// button is held on the label.
void AppSettingsPanel::mouseMove (const juce::MouseEvent&)
{
    buildAboutText (false);
}

void AppSettingsPanel::mouseDrag (const juce::MouseEvent& e)
{
    // While a gradient slider is dragged the panel lets the window's picture and its gradient show
    // through, so the user sees what the slider changes.
    for (auto* slider : { &gradientTopSlider, &gradientBottomSlider })
        if (e.eventComponent == slider && slider->isEnabled() && slider->getLocalBounds().contains (e.getPosition()))
            setAlpha (0.5f);
}

void AppSettingsPanel::mouseUp (const juce::MouseEvent&)
{
    buildAboutText (false);
    // A release anywhere the panel listens undoes the fade from mouseDrag.
    setAlpha (1.0f);
}
} // namespace mirra
