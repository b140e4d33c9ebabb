// The application settings panel over the application core's settings and pictures: what it shows
// when it opens, the colour scheme reaching the editor's pixels, the scale choice writing
// settings.xml (read back with xmllint), deleting a picture, and in a window with real mouse events
// its layout, the picture controls that follow "Use Custom" (drawn as disabled while it is off), the
// gradient drag and the slide show.
#include "model/app/backgrounds.h"
#include "model/app/settings.h"
#include "model/files/folders.h"
#include "support/message_pump.h"
#include "support/ui/ui_harness.h"
#include "support/ui/window_input.h"
#include "ui/look/look_and_feel.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

using namespace mirra;

namespace
{
void writePicture (const juce::File& file, juce::Colour colour)
{
    juce::Image image (juce::Image::RGB, 8, 8, true);
    image.clear (image.getBounds(), colour);
    file.getParentDirectory().createDirectory();
    juce::FileOutputStream out (file);
    out.setPosition (0);
    out.truncate();
    juce::PNGImageFormat().writeImageToStream (image, out);
}

juce::String xpath (const juce::File& file, const char* expression)
{
    juce::ChildProcess xmllint;
    if (! xmllint.start (juce::StringArray { "xmllint", "--xpath", expression, file.getFullPathName() }))
        return "<no xmllint>";
    return xmllint.readAllProcessOutput().trim();
}

// The framework's desktop scale, which the settings set, back to what it was (the program's own
// settings start afresh with the harness's program).
struct Reset
{
    const double desktopScale = juce::Desktop::getInstance().getGlobalScaleFactor();
    ~Reset() { juce::Desktop::getInstance().setGlobalScaleFactor ((float) desktopScale); }
};
} // namespace

TEST (AppSettings, OpensFromTheProjectPanelAndShowsTheSettings)
{
    testsupport::EditorHarness h (true);
    Reset reset;
    AppSettingsObject().SetSlideShow (0);
    const juce::File folder { juce::String (Backgrounds::Folder()) };
    writePicture (folder.getChildFile ("one.png"), juce::Colours::red);
    writePicture (folder.getChildFile ("two.png"), juce::Colours::green);
    auto& backgrounds = BackgroundsObject();
    backgrounds.ListBackgroundImages();
    backgrounds.SetBackgroundIndex (1);
    AppSettingsObject().useBack = 1;

    auto& panel = *h.editor->projectBank;
    panel.buttonClicked (panel.appSettingsButton.get());
    h.pump (40);
    auto* settings = dynamic_cast<AppSettingsPanel*> (h.editor->currentPopup());
    ASSERT_NE (settings, nullptr);
    EXPECT_EQ (h.editor->getLocalArea (settings, settings->getLocalBounds()),
               juce::Rectangle<int> (150, 150, 400, 500));
    EXPECT_EQ (settings->schemeCombo.getText(), "Dark");
    EXPECT_EQ (settings->backgroundCombo.getNumItems(), 3);
    EXPECT_EQ (settings->backgroundCombo.getItemText (0), "---");
    EXPECT_EQ (settings->backgroundCombo.getItemText (1), "one.png");
    EXPECT_EQ (settings->backgroundCombo.getText(), "two.png");
    EXPECT_EQ (settings->aboutLabel.getText(), "MIRRA-VEX9:4.04");
    settings->buildAboutText (true);
    EXPECT_EQ (settings->aboutLabel.getText(), "Build: 153");
    EXPECT_TRUE (settings->licenceLabel.getText().startsWith ("SOFTWARE LICENSE:"));

    // "Light": the editor's colours change.
    const auto before = h.editor->createComponentSnapshot ({ 0, 0, 700, 40 }, true, 1.0f).getPixelAt (2, 10);
    settings->schemeCombo.setSelectedId (2, juce::sendNotificationSync);
    h.pump (20);
    EXPECT_EQ (AppSettingsObject().GetColorScheme(), 1);
    const auto after = h.editor->createComponentSnapshot ({ 0, 0, 700, 40 }, true, 1.0f).getPixelAt (2, 10);
    EXPECT_NE (before.getARGB(), after.getARGB());

    // A new scale choice asks the editor to write settings.xml.
    const auto file = juce::File (juce::String (UserFolder())).getChildFile (kSettingsFileName);
    file.deleteFile();
    settings->scaleCombo.setSelectedId (AppSettingsObject().GetScaleChoice() == 2 ? 3 : 2, juce::sendNotificationSync);
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return file.existsAsFile(); }, 3000));
    juce::ChildProcess lint;
    ASSERT_TRUE (lint.start (juce::StringArray { "xmllint", "--noout", file.getFullPathName() }));
    lint.waitForProcessToFinish (10000);
    EXPECT_EQ (lint.getExitCode(), 0u);
    EXPECT_EQ (xpath (file, "string(/scheme/color/@user)"), "1");

    // Deleting the shown picture: the file goes, "---" is selected.
    settings->deleteSelectedPicture();
    EXPECT_FALSE (folder.getChildFile ("two.png").existsAsFile());
    EXPECT_TRUE (folder.getChildFile ("one.png").existsAsFile());
    EXPECT_EQ (backgrounds.selected, -1);
    EXPECT_EQ (settings->backgroundCombo.getNumItems(), 2);
    h.pump (20);
    EXPECT_EQ (settings->backgroundCombo.getText(), "---");
    settings->deleteSelectedPicture(); // nothing selected: nothing happens
    EXPECT_TRUE (folder.getChildFile ("one.png").existsAsFile());

    settings->buttonClicked (&settings->okButton);
    EXPECT_EQ (h.editor->currentPopup(), nullptr);
}

TEST (AppSettings, AStaleBackgroundIndexShowsNoneAndDeletesNothing)
{
    testsupport::EditorHarness h (true);
    Reset reset;
    AppSettingsObject().SetSlideShow (0);
    AppSettingsObject().useBack = 1;
    const juce::File folder { juce::String (Backgrounds::Folder()) };
    writePicture (folder.getChildFile ("one.png"), juce::Colours::red);
    writePicture (folder.getChildFile ("two.png"), juce::Colours::green);
    auto& backgrounds = BackgroundsObject();
    backgrounds.ListBackgroundImages();
    ASSERT_EQ (backgrounds.BackgroundList.size(), 2u);

    // Indexes a settings.xml can hold after its pictures were removed by hand.
    for (const int stored : { 2, 3, 40, -2 })
    {
        SCOPED_TRACE (stored);
        backgrounds.selected = stored;
        backgrounds.SlidePosition = stored;
        auto* settings = new AppSettingsPanel (h.editor);
        h.editor->showPopup (settings);
        EXPECT_EQ (settings->backgroundCombo.getSelectedId(), 1);
        EXPECT_EQ (settings->backgroundCombo.getText(), "---");

        // Before the opening notification stores the choice, the stale index is still there.
        settings->buttonClicked (&settings->pictureDeleteButton);
        EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0) << "no question asked";
        settings->deleteSelectedPicture();
        EXPECT_TRUE (folder.getChildFile ("one.png").existsAsFile());
        EXPECT_TRUE (folder.getChildFile ("two.png").existsAsFile());
        EXPECT_EQ (backgrounds.BackgroundList.size(), 2u);
        EXPECT_EQ (backgrounds.selected, stored) << "nothing changed";

        h.pump (20);
        EXPECT_EQ (backgrounds.selected, -1) << "none stored";
        EXPECT_EQ (settings->backgroundCombo.getText(), "---");
        settings->createComponentSnapshot (settings->getLocalBounds()); // paint sets the enablement
        EXPECT_FALSE (settings->pictureDeleteButton.isEnabled());
        h.editor->closeAllPopups();
    }
}

namespace
{
juce::String nameOf (juce::Component* c)
{
    if (auto* l = dynamic_cast<juce::Label*> (c))
        return "label \"" + l->getText() + "\"";
    if (auto* b = dynamic_cast<juce::Button*> (c))
        return "button \"" + b->getButtonText() + "\"";
    return c->getName();
}
} // namespace

TEST (AppSettingsWindow, LayoutAndThePictureControlsFollowUseCustomUnderTheMouse)
{
    if (! testsupport::hasDisplay())
        GTEST_SKIP() << "no display";
    testsupport::EditorHarness h (true);
    Reset reset;
    auto& s = AppSettingsObject();
    s.SetSlideShow (0);
    s.useBack = 0;
    s.SetOpacityBackTop (5.0f);
    const juce::File folder { juce::String (Backgrounds::Folder()) };
    writePicture (folder.getChildFile ("one.png"), juce::Colours::red);
    auto& backgrounds = BackgroundsObject();
    backgrounds.ListBackgroundImages();
    backgrounds.SetBackgroundIndex (0);

    ASSERT_TRUE (h.showOnDesktop());
    auto& e = *h.editor;
    testsupport::clickOn (*e.projectBank->appSettingsButton);
    AppSettingsPanel* settings = nullptr;
    ASSERT_TRUE (
        testsupport::pumpUntil ([&] { return (settings = dynamic_cast<AppSettingsPanel*> (e.currentPopup())); }));
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return settings->isShowing(); }));
    h.pump (50);
    auto& p = *settings;

    // The panel's layout, in its own coordinates.
    const struct
    {
        juce::Component* c;
        juce::Rectangle<int> bounds;
    } layout[] = {
        { &p.schemeLabel, { 3, 3, 131, 22 } },
        { &p.schemeCombo, { 266, 3, 131, 22 } },
        { &p.useCustomToggle, { 267, 27, 132, 26 } },
        { &p.backgroundCombo, { 85, 55, 195, 22 } },
        { &p.pictureImportButton, { 280, 55, 39, 22 } },
        { &p.pictureDeleteButton, { 319, 55, 39, 22 } },
        { &p.stretchCombo, { 358, 55, 39, 22 } },
        { &p.slideShowLabel, { 3, 81, 131, 22 } },
        { &p.slideShowCombo, { 266, 81, 131, 22 } },
        { &p.gradientTopLabel, { 3, 107, 131, 22 } },
        { &p.gradientTopSlider, { 266, 107, 131, 22 } },
        { &p.gradientBottomLabel, { 3, 133, 131, 22 } },
        { &p.gradientBottomSlider, { 266, 133, 131, 22 } },
        { &p.maskOpacityLabel, { 3, 159, 131, 22 } },
        { &p.maskOpacitySlider, { 266, 159, 131, 22 } },
        { &p.scaleLabel, { 3, 185, 263, 22 } },
        { &p.scaleCombo, { 266, 185, 131, 22 } },
        { &p.warningsToggle, { 7, 209, 390, 26 } },
        { &p.licenceLabel, { 7, 313, 390, 156 } },
        { &p.aboutLabel, { 1, 469, 99, 30 } },
        { &p.okButton, { 325, 469, 74, 30 } },
    };
    EXPECT_EQ (p.getLocalBounds(), juce::Rectangle<int> (0, 0, 400, 500));
    for (const auto& row : layout)
        EXPECT_EQ (row.c->getBounds(), row.bounds) << nameOf (row.c);

    // Which controls are enabled with "Use Custom" off and on (a picture is chosen, so "-" too).
    const struct
    {
        juce::Component* c;
        bool whenOff, whenOn;
    } enablement[] = {
        { &p.backgroundCombo, false, true },      { &p.pictureImportButton, false, true },
        { &p.pictureDeleteButton, false, true },  { &p.stretchCombo, false, true },
        { &p.gradientTopSlider, false, true },    { &p.gradientTopLabel, false, true },
        { &p.gradientBottomSlider, false, true }, { &p.gradientBottomLabel, false, true },
        { &p.slideShowCombo, false, true },       { &p.slideShowLabel, false, true },
        { &p.maskOpacitySlider, true, true },     { &p.maskOpacityLabel, true, true },
        { &p.schemeCombo, true, true },           { &p.scaleCombo, true, true },
        { &p.useCustomToggle, true, true },       { &p.okButton, true, true },
    };
    const auto expectEnablement = [&] (bool on)
    {
        for (const auto& row : enablement)
            EXPECT_EQ (row.c->isEnabled(), on ? row.whenOn : row.whenOff) << nameOf (row.c) << (on ? " on" : " off");
    };
    // A press on the gradient slider, a drag along it and the release; the panel's alpha is taken
    // while the button is held.
    const auto dragTop = [&] (float& alphaWhileHeld)
    {
        auto& slider = p.gradientTopSlider;
        const auto from = testsupport::centreInWindow (slider);
        const auto to = from + juce::Point<float> (40.0f, 0.0f);
        const auto held = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
        testsupport::mouseEventAt (e, from, {});
        testsupport::mouseEventAt (e, from, held);
        for (int i = 1; i <= 8; ++i)
            testsupport::mouseEventAt (e, from + (to - from) * ((float) i / 8.0f), held);
        alphaWhileHeld = p.getAlpha();
        testsupport::mouseEventAt (e, to, {});
        juce::ModifierKeys::currentModifiers = {};
        h.pump (30);
    };

    // What the window shows of a control: its thumb (the sliders' thumb colour) and the ink of its
    // text (how far its pixels lie from the panel's background).
    const auto shotOf = [&] (juce::Component& c)
    { return e.createComponentSnapshot (e.getLocalArea (&c, c.getLocalBounds()), true, 1.0f); };
    const auto thumbPixels = [&] (juce::Slider& slider)
    {
        const auto shot = shotOf (slider);
        return testsupport::countPixels (shot, shot.getBounds(), slider.findColour (juce::Slider::thumbColourId), 40);
    };
    const auto inkOf = [&] (juce::Label& label)
    {
        const auto shot = shotOf (label);
        const auto background = shot.getPixelAt (0, 0);
        int64_t ink = 0;
        for (int y = 0; y < shot.getHeight(); ++y)
            for (int x = 0; x < shot.getWidth(); ++x)
            {
                const auto c = shot.getPixelAt (x, y);
                ink += std::abs (c.getRed() - background.getRed()) + std::abs (c.getGreen() - background.getGreen())
                    + std::abs (c.getBlue() - background.getBlue());
            }
        return ink;
    };

    expectEnablement (false);
    // Disabled, the gradient sliders are drawn as the look draws a disabled knob: the track
    // without the value and the thumb. The mask slider beside them is enabled and shows its thumb.
    EXPECT_EQ (thumbPixels (p.gradientTopSlider), 0);
    EXPECT_EQ (thumbPixels (p.gradientBottomSlider), 0);
    EXPECT_GT (thumbPixels (p.maskOpacitySlider), 20);
    const auto disabledInk = inkOf (p.gradientTopLabel);
    float alpha = 0.0f;
    dragTop (alpha);
    EXPECT_EQ (s.GetOpacityBackTop(), 5.0f) << "a disabled slider changes nothing";
    EXPECT_EQ (alpha, 1.0f);

    // "Use Custom" clicked: the look changes, the editor and with it the panel repaint.
    testsupport::clickOn (p.useCustomToggle);
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return p.gradientTopSlider.isEnabled(); }, 3000));
    EXPECT_TRUE (s.GetUseBack());
    expectEnablement (true);
    h.pump (30);
    EXPECT_GT (thumbPixels (p.gradientTopSlider), 20);
    EXPECT_GT (thumbPixels (p.gradientBottomSlider), 20);
    // The label's text is fainter while it is disabled (drawn at half opacity).
    EXPECT_LT (disabledInk * 10, inkOf (p.gradientTopLabel) * 7);
    dragTop (alpha);
    EXPECT_GT (s.GetOpacityBackTop(), 5.0f);
    EXPECT_NEAR (alpha, 0.5f, 0.01f) << "translucent while the gradient is dragged";
    EXPECT_EQ (p.getAlpha(), 1.0f) << "opaque again after the release";

    // A press without a drag leaves the panel opaque.
    const auto top = testsupport::centreInWindow (p.gradientTopSlider);
    testsupport::mouseEventAt (e, top, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier));
    EXPECT_EQ (p.getAlpha(), 1.0f);
    testsupport::mouseEventAt (e, top, {});

    // The slide-show interval is only stored: no look change is announced.
    h.listener.received.clear();
    ASSERT_TRUE (testsupport::chooseInMenu (p.slideShowCombo, 2));
    h.pump (50);
    EXPECT_EQ (s.GetSlideShow(), 2);
    for (const auto& r : h.listener.received)
        EXPECT_NE (r.id, NOTIFY_LOOK_CHANGED);

    // A right-click on the name and version shows the build until the button goes up.
    const auto about = testsupport::centreInWindow (p.aboutLabel);
    testsupport::mouseEventAt (e, about, {});
    testsupport::mouseEventAt (e, about, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier));
    EXPECT_EQ (p.aboutLabel.getText(), "Build: 153");
    testsupport::mouseEventAt (e, about, {});
    EXPECT_EQ (p.aboutLabel.getText(), "MIRRA-VEX9:4.04");
    juce::ModifierKeys::currentModifiers = {};
    h.pump (30);

    // "Use Custom" off again: the controls are disabled at once.
    testsupport::clickOn (p.useCustomToggle);
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return ! p.gradientTopSlider.isEnabled(); }, 3000));
    expectEnablement (false);
    h.pump (30);
    EXPECT_EQ (thumbPixels (p.gradientTopSlider), 0);
    EXPECT_EQ (thumbPixels (p.gradientBottomSlider), 0);
}
