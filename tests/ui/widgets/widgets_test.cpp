// The framed box and the working-mode overlay with its menu.
#include "support/ui/ui_harness.h"
#include "ui/look/look_and_feel.h"
#include "ui/widgets/framed_box.h"
#include "ui/widgets/hide_component.h"

#include <gtest/gtest.h>

using namespace mirra;

namespace
{
// Draws into a fixed 120 x 60 transparent image, so pixels past the box can be checked as empty.
// The blue square at 110,50 lies outside any box drawn here.
juce::Image drawBox (int w, int h, float width = 0)
{
    juce::Image image (juce::Image::ARGB, 120, 60, true);
    juce::Graphics g (image);
    FramedBox box;
    box.width = w;
    box.height = h;
    box.borderColour = juce::Colours::red;
    box.borderWidth = width;
    for (auto& r : box.cornerRadius)
        r = 4;
    // A non-default opacity is set before the draw, so the later opaque blue shows whether
    // DrawFramedBox restored it.
    g.setOpacity (0.2f);
    DrawFramedBox (g, box);
    // The opacity is 1 again: this fill is opaque.
    g.setColour (juce::Colours::blue);
    g.fillRect (110, 50, 5, 5);
    return image;
}
} // namespace

TEST (FramedBox, StrokesTheInsetRectangle)
{
    // For 100 x 40 the border lies one pixel in from each edge: x 1 and 98, y 1 and 38. The centre
    // and x = 100 stay transparent.
    const auto image = drawBox (100, 40);
    const auto red = juce::Colours::red;
    EXPECT_TRUE (testsupport::near (image.getPixelAt (1, 20), red, 10));
    EXPECT_TRUE (testsupport::near (image.getPixelAt (98, 20), red, 10));
    EXPECT_TRUE (testsupport::near (image.getPixelAt (50, 1), red, 10));
    EXPECT_TRUE (testsupport::near (image.getPixelAt (50, 38), red, 10));
    EXPECT_EQ (image.getPixelAt (50, 20).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0) << "rounded corner";
    EXPECT_EQ (image.getPixelAt (100, 20).getAlpha(), 0);
    // Exact opaque blue: the fill was not dimmed.
    EXPECT_EQ (image.getPixelAt (112, 52).getARGB(), 0xff0000ffu);

    // 9 x 40: the inset width is 7, the radii are limited to 3.5; both sides are drawn.
    const auto narrow = drawBox (9, 40);
    EXPECT_TRUE (testsupport::near (narrow.getPixelAt (1, 20), red, 10));
    EXPECT_TRUE (testsupport::near (narrow.getPixelAt (7, 20), red, 10));
    EXPECT_EQ (narrow.getPixelAt (4, 20).getAlpha(), 0);

    // Nothing for a box without height; the opacity is still restored.
    const auto none = drawBox (50, 0);
    // Counts red pixels with tolerance 60 over the box's whole area and expects none.
    EXPECT_EQ (testsupport::countPixels (none, { 0, 0, 100, 50 }, red, 60), 0);
    EXPECT_EQ (none.getPixelAt (112, 52).getARGB(), 0xff0000ffu);
}

TEST (WorkingModeOverlay, ShowsTheModeOverA75PercentCover)
{
    ScopedProgram program;
    CustomLookAndFeel look;
    look.applyScheme (0);
    struct Case
    {
        int mode;
        const char* text;
    };
    const Case cases[] = {
        { 1, "Working Mode: Deejay " },
        { 2, "Working Mode: Chromatic " },
        { 5, "Working Mode: Disabled" },
        // Modes the program has no name for show their number, not an unrelated text.
        { 6, "Working Mode: 6" },
        { 34, "Working Mode: 34" },
        { 200, "Working Mode: 200" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (HideComponent::textForMode (c.mode), c.text);

    HideComponent overlay;
    overlay.setLookAndFeel (&look);
    overlay.setSize (300, 100);
    auto blank = overlay.createComponentSnapshot (overlay.getLocalBounds(), true, 1.0f);
    // Mode 0 leaves the snapshot transparent.
    EXPECT_EQ (blank.getPixelAt (150, 10).getAlpha(), 0) << "mode 0 draws nothing";
    overlay.mode = 2;
    const auto image = overlay.createComponentSnapshot (overlay.getLocalBounds(), true, 1.0f);
    overlay.setLookAndFeel (nullptr);
    // An alpha of 0xbf is 191 / 255, about 75%, the cover named in the test.
    EXPECT_TRUE (testsupport::near (image.getPixelAt (150, 10), juce::Colour (0xbf202020)));
    EXPECT_TRUE (testsupport::near (image.getPixelAt (0, 50), juce::Colour (0xffaaaaaa)));
    // More than 20 pixels of text colour in the middle band show that the mode text was drawn.
    EXPECT_GT (testsupport::countPixels (image, { 20, 35, 260, 30 }, juce::Colour (0xffaaaaaa), 60), 20);
}

TEST (WorkingModeOverlay, MenuResultOpensTheSettingsOnce)
{
    testsupport::EditorHarness h;
    // Result 0 opens nothing. Result 1000 opens the settings panel.
    AppSettingsMenuCallback (0);
    h.pump (10);
    EXPECT_EQ (h.editor->popupCount(), 0);
    AppSettingsMenuCallback (1000);
    h.pump (10);
    EXPECT_NE (dynamic_cast<AppSettingsPanel*> (h.editor->currentPopup()), nullptr);

    // A left press does nothing.
    HideComponent overlay;
    overlay.mode = 1;
    overlay.setSize (100, 100);
    h.editor->addAndMakeVisible (overlay);
    const juce::MouseEvent left (juce::Desktop::getInstance().getMainMouseSource(), {},
                                 juce::ModifierKeys::leftButtonModifier, 1.0f, 0, 0, 0, 0, &overlay, &overlay,
                                 juce::Time::getCurrentTime(), {}, juce::Time::getCurrentTime(), 1, false);
    overlay.mouseDown (left);
    // Returns false when no menu is open, so the left press opened none.
    EXPECT_FALSE (juce::PopupMenu::dismissAllActiveMenus()) << "no menu";
    // Removed before the local overlay is destroyed, so the editor keeps no pointer to it.
    h.editor->removeChildComponent (&overlay);
}
