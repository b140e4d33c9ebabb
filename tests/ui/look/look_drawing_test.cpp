// The look's fonts and drawing overrides, checked by value and by probing rendered pixels.
#include "support/ui/ui_harness.h"
#include "ui/look/look_and_feel.h"
#include "ui/look/look_settings.h"

#include <gtest/gtest.h>

using namespace mirra;

namespace
{
class LookDrawing : public ::testing::Test
{
protected:
    void SetUp() override { look.applyScheme (0); }

    juce::Image render (juce::Component& c)
    {
        c.setLookAndFeel (&look);
        auto image = c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
        c.setLookAndFeel (nullptr);
        return image;
    }

    ScopedProgram program;
    CustomLookAndFeel look;
    // The knob's value colour is the framework's default thumb colour in every scheme: the look
    // leaves Slider::thumbColourId alone.
    const juce::Colour valueColour { 0xff42a2c8 };
};
} // namespace

TEST_F (LookDrawing, EveryFontIsTheEmbeddedRoboto)
{
    juce::TextButton button;
    juce::Label label;
    juce::ComboBox combo;
    EXPECT_EQ (GetSharedTypeface().getTypefaceName(), "Roboto");
    EXPECT_EQ (GetLookFont().getTypefaceName(), "Roboto");
    EXPECT_FLOAT_EQ (GetSharedTypeface().getHeight(), 14.0f);
    EXPECT_FLOAT_EQ (look.getTextButtonFont (button, 30).getHeight(), 13.0f);
    EXPECT_FLOAT_EQ (look.getLabelFont (label).getHeight(), 14.0f);
    EXPECT_FLOAT_EQ (look.getComboBoxFont (combo).getHeight(), 14.0f);
    EXPECT_EQ (look.getPopupMenuFont().getTypefaceName(), "Roboto");
    EXPECT_EQ (look.getTypefaceForFont (juce::Font (12.0f))->getName(), "Roboto");
}

TEST_F (LookDrawing, RotaryKnobDrawsItsValueOnlyWhenEnabled)
{
    CustomRotarySlider knob;
    knob.setRange (0.0, 1.0);
    knob.setValue (0.8);
    knob.setSize (60, 60);
    const auto enabled = render (knob);
    EXPECT_GT (testsupport::countPixels (enabled, enabled.getBounds(), valueColour, 40), 20);

    knob.setEnabled (false);
    const auto disabled = render (knob);
    EXPECT_EQ (testsupport::countPixels (disabled, disabled.getBounds(), valueColour, 40), 0);
    // The background arc is still there.
    EXPECT_GT (testsupport::countPixels (disabled, disabled.getBounds(),
                                         knob.findColour (juce::Slider::rotarySliderOutlineColourId), 40),
               20);
}

// A linear slider follows the knob: disabled, it keeps its track and loses its value and thumb.
TEST_F (LookDrawing, LinearSliderDrawsItsValueOnlyWhenEnabled)
{
    juce::Slider slider (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    slider.setRange (0.0, 10.0);
    slider.setValue (5.0);
    const juce::Colour track (0xff808080), background (0xff555555);
    slider.setColour (juce::Slider::trackColourId, track);
    slider.setColour (juce::Slider::backgroundColourId, background);
    slider.setSize (131, 22);
    const auto enabled = render (slider);
    EXPECT_GT (testsupport::countPixels (enabled, enabled.getBounds(), valueColour, 40), 20);
    EXPECT_GT (testsupport::countPixels (enabled, enabled.getBounds(), track, 10), 20);
    const int enabledBackground = testsupport::countPixels (enabled, enabled.getBounds(), background, 10);
    EXPECT_GT (enabledBackground, 20);

    slider.setEnabled (false);
    const auto disabled = render (slider);
    EXPECT_EQ (testsupport::countPixels (disabled, disabled.getBounds(), valueColour, 40), 0);
    EXPECT_EQ (testsupport::countPixels (disabled, disabled.getBounds(), track, 10), 0);
    // The whole track shows where the value and the thumb were.
    EXPECT_GT (testsupport::countPixels (disabled, disabled.getBounds(), background, 10), enabledBackground * 3 / 2);
}

TEST_F (LookDrawing, KnobFromTheCentreAtTheMiddleShowsOnlyTheDotAndTheCentreMark)
{
    CustomRotarySlider knob;
    knob.drawFromCentre = true;
    knob.showCentreMark = true;
    knob.setRange (0.0, 1.0);
    knob.setValue (0.5);
    knob.setSize (60, 60);
    const auto image = render (knob);
    const int dot = testsupport::countPixels (image, image.getBounds(), valueColour, 60);
    EXPECT_GT (dot, 0);
    EXPECT_LE (dot, 12);
    // The mark is the triangle (cx - 4, 4), (cx + 4, 4), (cx, 9): solid at (cx, 6).
    EXPECT_TRUE (
        testsupport::near (image.getPixelAt (30, 6), knob.findColour (juce::Slider::rotarySliderOutlineColourId), 30));

    knob.setValue (0.9);
    const auto image2 = render (knob);
    EXPECT_GT (testsupport::countPixels (image2, image2.getBounds(), valueColour, 40), 20);
}

TEST_F (LookDrawing, ToggleBoxSitsAtTheRightEnd)
{
    juce::ToggleButton toggle ("Loop");
    toggle.setSize (120, 20);
    const auto image = render (toggle);
    // size 14, tick 15.4: the box spans x 103.06 .. 118.46, y 2.3 .. 17.7.
    const auto box =
        testsupport::boundsOfPixels (image, { 90, 0, 30, 20 }, [] (juce::Colour c) { return c.getAlpha() > 100; });
    EXPECT_NEAR (box.getX(), 103, 1);
    EXPECT_NEAR (box.getRight(), 119, 1);
    EXPECT_NEAR (box.getY(), 2, 1);
}

TEST_F (LookDrawing, ButtonTooNarrowForTextDrawsNone)
{
    // A button drawn with and without its text: the same pixels when the text has no room. At
    // 8 x 20 the indents are 4 + 4 (corner 4, 2 + 4 / 2), so the text width is 0; at 10 it is 2.
    auto textChanges = [this] (int width)
    {
        juce::TextButton withText ("OK"), without ("");
        withText.setSize (width, 20);
        without.setSize (width, 20);
        const auto a = render (withText), b = render (without);
        int differing = 0;
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < width; ++x)
                differing += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;
        return differing;
    };
    EXPECT_EQ (textChanges (8), 0);
    EXPECT_GT (textChanges (60), 0);
}

TEST_F (LookDrawing, FrontTabFillsNinePixelsAboveItself)
{
    juce::TabbedComponent tabs (juce::TabbedButtonBar::TabsAtBottom);
    tabs.setLookAndFeel (&look);
    tabs.addTab ("One", juce::Colour (0x80336699), new juce::Component(), true);
    tabs.addTab ("Two", juce::Colour (0x80996633), new juce::Component(), true);
    tabs.setTabBarDepth (30);
    tabs.setSize (300, 130);
    auto& bar = tabs.getTabbedButtonBar();
    auto* front = bar.getTabButton (0);
    ASSERT_TRUE (front->getToggleState());
    // The tab's own area, rendered with its parent bar; 5 pixels above the tab is in the bar's margin.
    juce::Image image (juce::Image::ARGB, front->getWidth(), front->getHeight() + 20, true);
    {
        juce::Graphics g (image);
        g.setOrigin (0, 20);
        g.excludeClipRegion ({});
        look.drawTabButton (*front, g, false, false);
    }
    const auto probe = image.getPixelAt (front->getWidth() / 2, 20 + front->getActiveArea().getY() - 5);
    EXPECT_EQ (probe.getAlpha(), 255);
    EXPECT_TRUE (testsupport::near (probe, juce::Colour (0xff336699), 2));
    tabs.setLookAndFeel (nullptr);
}

TEST_F (LookDrawing, TitleBarShowsBothLogosInTheirBoxesAndNoTitle)
{
    juce::DocumentWindow window ("MIRRA-VEX9", juce::Colours::black, juce::DocumentWindow::allButtons, false);
    for (int h : { 26, 30 })
    {
        const int w = 700;
        juce::Image image (juce::Image::ARGB, w, h, true);
        {
            juce::Graphics g (image);
            look.drawDocumentWindowTitleBar (window, g, w, h, 0, w, nullptr, false);
        }
        EXPECT_EQ (image.getPixelAt (2, 2).getARGB(), 0xff263238u);
        auto bright = [] (juce::Colour c) { return c.getBrightness() > 0.45f; };
        const int product = (int) (429.0 / 40.0 * 20.0), maker = (int) (255.0 / 40.0 * 12.0);
        const juce::Rectangle<int> productBox (w / 2 - product / 2, (h - 20) / 2, product, 20);
        const juce::Rectangle<int> makerBox (w - maker - 5, (h - 12) / 2 + 2, maker, 12);
        const auto p = testsupport::boundsOfPixels (image, { 0, 0, w / 2 + product, h }, bright);
        EXPECT_NEAR (p.getX(), productBox.getX(), 1) << h;
        EXPECT_NEAR (p.getY(), productBox.getY(), 1) << h;
        EXPECT_NEAR (p.getRight(), productBox.getRight(), 1) << h;
        EXPECT_NEAR (p.getBottom(), productBox.getBottom(), 1) << h;
        // The maker's mark (no frame: it is no button) starts at its box's left and lies inside it.
        const auto m = testsupport::boundsOfPixels (image, { w / 2 + product, 0, w / 2 - product, h }, bright);
        EXPECT_FALSE (m.isEmpty()) << h;
        EXPECT_TRUE (makerBox.expanded (1).contains (m)) << h << " " << m.toString();
        EXPECT_LE (m.getX() - makerBox.getX(), 6) << h;
        // Nothing bright outside the two boxes: no title text.
        int stray = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (bright (image.getPixelAt (x, y)) && ! productBox.expanded (1).contains (x, y)
                    && ! makerBox.expanded (1).contains (x, y))
                    ++stray;
        EXPECT_EQ (stray, 0) << h;
    }
}

// The standalone's window, with its minimise and close buttons at the right of the title bar: the
// maker's mark stands at the right end of the space the framework leaves for the title, clear of
// the buttons (under them it read as a third button that did nothing).
TEST_F (LookDrawing, TheMakersMarkStandsLeftOfTheTitleBarButtons)
{
    juce::DocumentWindow window ("MIRRA-VEX9", juce::Colours::black,
                                 juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton, false);
    window.setLookAndFeel (&look);
    window.setTitleBarHeight (26);
    window.setSize (702, 300);
    auto* minimise = window.getMinimiseButton();
    auto* close = window.getCloseButton();
    ASSERT_NE (minimise, nullptr);
    ASSERT_NE (close, nullptr);
    const auto bar = window.getTitleBarArea();
    const auto image = window.createComponentSnapshot (bar, true, 1.0f);
    const auto buttons = minimise->getBounds().getUnion (close->getBounds()) - bar.getPosition();
    window.setLookAndFeel (nullptr); // the window makes its buttons anew
    // The logos are white; the buttons' glyphs are coloured.
    auto white = [] (juce::Colour c) { return c.getRed() > 150 && c.getGreen() > 150 && c.getBlue() > 150; };
    const int product = (int) (429.0 / 40.0 * 20.0);
    const auto mark = testsupport::boundsOfPixels (
        image, { bar.getWidth() / 2 + product / 2 + 2, 0, bar.getWidth() / 2 - product / 2 - 2, bar.getHeight() },
        white);
    ASSERT_FALSE (mark.isEmpty()) << "the maker's mark is drawn";
    EXPECT_LT (mark.getRight(), buttons.getX()) << mark.toString() << " " << buttons.toString();
    EXPECT_TRUE (testsupport::boundsOfPixels (image, buttons, white).isEmpty()) << "nothing white under the buttons";
}
