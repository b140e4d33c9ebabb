// Colour schemes, translucency and the background picture of the look.
#include "model/app/backgrounds.h"
#include "support/scoped_home.h"
#include "support/ui/ui_harness.h"
#include "ui/look/look_and_feel.h"
#include "model/app/server_app.h"
#include "ui/look/look_settings.h"

#include <gtest/gtest.h>

#include <functional>

using namespace mirra;

namespace
{
// Each test gets a fresh home, program and look. The fixture never applies a scheme itself, so a
// test sees only the constructor's colours until it calls apply or applyScheme.
class LookColours : public ::testing::Test
{
protected:
    // Reads a colour back as a packed 0xAARRGGBB value so it can be compared with the table's
    // literals.
    uint32_t colour (int id) { return look.findColour (id).getARGB(); }
    // The opacity and the idle fade are stored before applyScheme, which takes both into the
    // translucent alphas. With the defaults, opacity 5 and fade 0, alpha is 0x80, the value the
    // table lists.
    void apply (int scheme, float opacity = 5.0f, int fade = 0)
    {
        auto& s = OfflineLookSettingsInstance();
        s.settings.opacity = opacity;
        ServerAppObject().IdleFadeLevel = fade;
        look.applyScheme (scheme);
    }

    // Members are built in declaration order and destroyed in reverse, so the look is made after
    // the home and the program and is destroyed before them.
    testsupport::ScopedHome home;
    ScopedProgram program;
    CustomLookAndFeel look;
};

// One colour id with its expected value under each of the six schemes, indexed by scheme number 0
// to 5.
struct SchemeRow
{
    int id;
    uint32_t argb[6];
};

// The program's ids at opacity 5 (K = 0.5 -> a=K is 0x80, K2 = K3 = 1) per scheme; Dark, Light,
// Redzone, Fuji-San, Orange, Custom.
const SchemeRow programColours[] = {
    { 10000, { 0xff202020, 0xffaaaaaa, 0xff650800, 0xff547064, 0xffc15200, 0xff202020 } },
    { 10001, { 0xff202020, 0xffaaaaaa, 0xff650800, 0xff547064, 0xfffb9025, 0xff202020 } },
    { 10002, { 0xff343434, 0xff828282, 0xff750800, 0xff384a42, 0xffc15200, 0xff343434 } },
    { 10003, { 0xff202020, 0xffaaaaaa, 0xff650800, 0xff547064, 0xfffb9025, 0xff202020 } },
    { 10004, { 0xff454545, 0xff828282, 0xff5a0600, 0xff40564c, 0xffc15200, 0xff454545 } },
    { 10005, { 0xff202020, 0xffaaaaaa, 0xff650800, 0xff547064, 0xffc15200, 0xff202020 } },
    { 10006, { 0xffaaaaaa, 0xff202020, 0xfff0f0f0, 0xfffbffe9, 0xfffbffe9, 0xffaaaaaa } },
    { 10007, { 0xff717171, 0xff6a6a6a, 0xffa0a0a0, 0xffa7aa9b, 0xffa7aa9b, 0xff717171 } },
    { 10008, { 0xff202020, 0x80828282, 0xff650800, 0xff547064, 0xff202020, 0xff202020 } },
    { 10009, { 0xff202020, 0xff202020, 0xfff0f0f0, 0xfffbffe9, 0xff202020, 0xff202020 } },
    { 10010, { 0xffaaaaaa, 0xff202020, 0xfff0f0f0, 0xfffbffe9, 0xfffbffe9, 0xffaaaaaa } },
    { 10011, { 0xff202020, 0x66202020, 0xff650800, 0xff547064, 0xff202020, 0xff202020 } },
    { 10012, { 0x00000000, 0x00ff0000, 0x00ff0000, 0x00ff0000, 0x00000000, 0x00000000 } },
    { 10014, { 0xffff0000, 0xffff0000, 0xffff0000, 0xffff0000, 0xffff0000, 0xffff0000 } },
    { 10016, { 0x80202020, 0x80828282, 0x80202020, 0x80202020, 0x80202020, 0x80202020 } },
    { 10017, { 0x80202020, 0x80828282, 0x80202020, 0x80202020, 0x80202020, 0x80202020 } },
    { 10018, { 0xff424b6c, 0xff424b6c, 0xff424b6c, 0xff424b6c, 0xff424b6c, 0xff424b6c } },
    { 10019, { 0x80242b41, 0x80242b41, 0x80242b41, 0x80242b41, 0x80242b41, 0x80242b41 } },
    { 10020, { 0x80242b41, 0x80242b41, 0x80242b41, 0x80242b41, 0x80202020, 0x80242b41 } },
    { 10021, { 0xffef96d9, 0xffef96d9, 0xffffff00, 0xffef96d9, 0xffffff00, 0xffef96d9 } },
    { 10022, { 0xff8496d9, 0xff8496d9, 0xff8496d9, 0xff8496d9, 0xff8496d9, 0xff8496d9 } },
    { 10024, { 0xff717171, 0xff151515, 0xffa0a0a0, 0xffa7aa9b, 0xffa7aa9b, 0xff717171 } },
    { juce::TextButton::buttonColourId, { 0xff202020, 0x80828282, 0x80202020, 0x80202020, 0xff202020, 0xff202020 } },
    { juce::TextButton::buttonOnColourId, { 0xffaaaaaa, 0x80828282, 0x80202020, 0x80202020, 0xfffbffe9, 0xff202020 } },
    { juce::Label::backgroundColourId, { 0x00000000, 0x00ffffff, 0x00ffffff, 0x00ffffff, 0x00000000, 0x00000000 } },
    { juce::PopupMenu::backgroundColourId, { 0xff202020, 0xffaaaaaa, 0xff650800, 0xff547064, 0xff202020, 0xff202020 } },
    { juce::ComboBox::backgroundColourId, { 0xff202020, 0x80828282, 0x80202020, 0x80202020, 0xff202020, 0xff202020 } },
    { juce::TabbedComponent::backgroundColourId,
      { 0x03202020, 0x00000000, 0x00000000, 0x00000000, 0x03202020, 0x00000000 } },
    { juce::TabbedButtonBar::tabTextColourId,
      { 0xff717171, 0xff535353, 0xffcccccc, 0xffcccccc, 0xffcccccc, 0xffcccccc } },
    { juce::TabbedButtonBar::frontTextColourId,
      { 0xffaaaaaa, 0xff202020, 0xffffffff, 0xfffbffe9, 0xfffbffe9, 0xffaaaaaa } },
};
} // namespace

// Every row is checked after each scheme, so a value a scheme does not overwrite shows up as the
// previous scheme's value.
TEST_F (LookColours, EachSchemeSetsItsTable)
{
    // The bound 6 matches the six columns of SchemeRow::argb.
    for (int scheme = 0; scheme < 6; ++scheme)
    {
        apply (scheme);
        for (const auto& row : programColours)
            EXPECT_EQ (colour (row.id), row.argb[scheme]) << "scheme " << scheme << " id " << row.id;
    }
}

// No apply has run, so these are the values the look's constructor sets; 10000 here is 0xff000000,
// a value no table column holds.
TEST_F (LookColours, BeforeTheFirstApplyOnlyTheConstructorColours)
{
    EXPECT_EQ (colour (10000), 0xff000000u);
    EXPECT_EQ (colour (10001), 0xff202020u);
    EXPECT_EQ (colour (juce::TextButton::buttonColourId), 0xff202020u);
}

// Pins the framework arithmetic the table's grey steps come from. For example, Dark's 0xff202020
// brightened by 0.1 gives the 0xff343434 that Redzone lists for 10002, and 0xffaaaaaa darkened by
// 0.5 gives the 0xff717171 that Dark lists for 10007.
TEST_F (LookColours, DerivedTableValuesAgreeWithTheFrameworksBrighterAndDarker)
{
    const juce::Colour dark (0xff202020), grey (0xffaaaaaa);
    EXPECT_EQ (dark.brighter (0.1f).getARGB(), 0xff343434u);
    EXPECT_EQ (dark.brighter (0.2f).getARGB(), 0xff454545u);
    EXPECT_EQ (dark.brighter (0.3f).getARGB(), 0xff535353u);
    EXPECT_EQ (grey.darker (0.5f).getARGB(), 0xff717171u);
    EXPECT_EQ (grey.darker (0.3f).getARGB(), 0xff828282u);
    EXPECT_EQ (dark.brighter (0.5f).getARGB(), 0xff6a6a6au);
    EXPECT_EQ (dark.darker (0.5f).getARGB(), 0xff151515u);
}

// Each case sets its own opacity and fade before its apply, so the cases do not depend on one
// another's order.
TEST_F (LookColours, OpacityAndFadeGiveTheTranslucentAlphas)
{
    struct Case
    {
        float opacity;
        int fade;
        int scheme;
        int id;
        uint32_t argb;
    };
    // Opacity 5 at fade 0 and opacity 10 at fade 15 both give alpha 0x80: 0.5 × 255 = 127.5,
    // rounded up to 128.
    const Case cases[] = {
        { 5.0f, 0, 0, 10019, 0x80242b41 },
        { 5.0f, 0, 0, 10018, 0xff424b6c },
        // K = 0.1: K2 raised to 0.3 (0x4d, halves rounded up), K3 to 0.6 (0x99).
        { 1.0f, 0, 5, juce::TextButton::buttonColourId, 0x4d202020 },
        { 1.0f, 0, 5, 10018, 0x99424b6c },
        // opacity 10 at fade 15: K = 0.5; at fade 30: K = 0.
        { 10.0f, 15, 0, 10019, 0x80242b41 },
        { 10.0f, 30, 0, 10019, 0x00242b41 },
        { 10.0f, 30, 1, 10016, 0x00828282 },
        // fade 29 leaves K = 1/30, which counts as 0.
        { 10.0f, 29, 0, 10019, 0x00242b41 },
        { 10.0f, 0, 0, 10019, 0xff242b41 },
        { 0.0f, 0, 5, 10008, 0x4d202020 },
    };
    for (const auto& c : cases)
    {
        apply (c.scheme, c.opacity, c.fade);
        // The message carries opacity, fade and id because several cases share an id.
        EXPECT_EQ (colour (c.id), c.argb) << "opacity " << c.opacity << " fade " << c.fade << " id " << c.id;
    }
    // 0.3 × 255 = 76.5, rounded half up to 77 = 0x4d, the alpha in the K = 0.1 cases above.
    EXPECT_EQ (AlphaByte (0.3), 0x4d);
    // Out-of-range inputs clamp to the ends of a byte: −1 gives 0 and 2 gives 255.
    EXPECT_EQ (AlphaByte (-1.0), 0);
    EXPECT_EQ (AlphaByte (2.0), 255);
}

TEST_F (LookColours, SwitchingBackRestoresEveryValueAndOnlyCustomSetsTheAlertText)
{
    // Dark's values are captured after a real apply, so the comparison below starts from a known
    // state.
    apply (0);
    std::vector<uint32_t> dark;
    for (const auto& row : programColours)
        dark.push_back (colour (row.id));
    // 10023 is kept outside the table and appended last, so dark[i] after the loop is its Dark
    // value.
    dark.push_back (colour (10023));
    const uint32_t alertBefore = colour (juce::AlertWindow::textColourId);

    // Going through Light and back must rewrite every id, leaving nothing from Light behind.
    apply (1);
    apply (0);
    size_t i = 0;
    for (const auto& row : programColours)
        EXPECT_EQ (colour (row.id), dark[i++]) << row.id;
    EXPECT_EQ (colour (10023), dark[i]);
    EXPECT_EQ (colour (juce::AlertWindow::textColourId), alertBefore);

    // Custom leaves 10023 alone: the 0xff535353 it shows is what the Dark apply just before left
    // there, 0xff202020 brightened by 0.3.
    apply (5);
    EXPECT_EQ (colour (10023), 0xff535353u) << "Custom keeps the previous no-picture colour";
    // Each of the other five schemes sets the alert text to 0xffaaaaaa.
    for (int scheme : { 0, 1, 2, 3, 4 })
    {
        apply (scheme);
        EXPECT_EQ (colour (juce::AlertWindow::textColourId), 0xffaaaaaau) << scheme;
    }
}

TEST_F (LookColours, SchemeOutsideTheTableSetsOnlyTheCommonColours)
{
    // Fuji-San is applied first so that ids scheme 9 leaves alone still hold recognisable values
    // afterwards.
    apply (3);
    apply (9, 10.0f);
    // 10000 keeps Fuji-San's 0xff547064, so scheme 9 does not touch the table colours.
    EXPECT_EQ (colour (10000), 0xff547064u);
    // 10019 still follows the opacity: at 10 its alpha is 0xff, where Fuji-San at opacity 5 gave
    // 0x80.
    EXPECT_EQ (colour (10019), 0xff242b41u);
    // 10012 drops from Fuji-San's 0x00ff0000 to 0, so scheme 9 sets it too.
    EXPECT_EQ (colour (10012), 0x00000000u);
    EXPECT_EQ (colour (juce::TabbedComponent::backgroundColourId), 0x00000000u);
}

namespace
{
// Writes a solid w × h picture in the caller's format and returns the same file so the caller can
// keep it.
juce::File writePicture (const juce::File& file, juce::Colour fill, int w, int h, juce::ImageFileFormat& format)
{
    // RGB has no alpha, and true clears the new image before the fill.
    juce::Image image (juce::Image::RGB, w, h, true);
    image.clear (image.getBounds(), fill);
    file.getParentDirectory().createDirectory();
    // A juce::FileOutputStream on an existing file appends, so the old file is removed first.
    // Without this, a rewrite would leave the previous picture's bytes in front.
    file.deleteFile();
    juce::FileOutputStream out (file);
    format.writeImageToStream (image, out);
    return file;
}
} // namespace

TEST_F (LookColours, BackgroundPictureFollowsTheFileOnEveryApply)
{
    auto& s = OfflineLookSettingsInstance();
    const auto folder = OfflineLookSettings::backgroundsFolder();
    juce::PNGImageFormat png;
    juce::JPEGImageFormat jpeg;
    const auto picture = writePicture (folder.getChildFile ("a.png"), juce::Colours::red, 40, 30, png);
    // Index 0 of the backgrounds folder's list, which at this point holds only a.png.
    s.settings.background = 0;

    look.applyScheme (0);
    ASSERT_TRUE (look.finishBackgroundLoad()); // decoded on the loader's thread
    ASSERT_TRUE (look.getBackgroundImage().isValid());
    EXPECT_EQ (look.getBackgroundImage().getWidth(), 40);
    // Probes the centre pixel, (20, 15) of 40 × 30.
    EXPECT_TRUE (testsupport::near (look.getBackgroundImage().getPixelAt (20, 15), juce::Colours::red));

    // The same name with new content (and a new size) shows at the next apply.
    writePicture (picture, juce::Colours::blue, 50, 20, png);
    // The modification time is moved 5 seconds ahead so the rewritten file's time differs from the
    // one decoded before, even if both writes fall in the same second.
    picture.setLastModificationTime (juce::Time::getCurrentTime() + juce::RelativeTime::seconds (5));
    look.applyScheme (0);
    ASSERT_TRUE (look.finishBackgroundLoad());
    EXPECT_EQ (look.getBackgroundImage().getWidth(), 50);
    EXPECT_TRUE (testsupport::near (look.getBackgroundImage().getPixelAt (25, 10), juce::Colours::blue));

    // A file that does not decode keeps the previous picture.
    picture.replaceWithText ("not a picture");
    look.applyScheme (0);
    ASSERT_TRUE (look.finishBackgroundLoad());
    // Still the 50-wide blue picture: the failed decode leaves it in place.
    EXPECT_EQ (look.getBackgroundImage().getWidth(), 50);

    // A deleted file clears it; so does an index out of range ("---").
    picture.deleteFile();
    // No finishBackgroundLoad here: a missing file clears the picture during the apply itself.
    look.applyScheme (0);
    EXPECT_FALSE (look.getBackgroundImage().isValid());

    // With a.png gone, b.jpg is the only entry and so index 0.
    writePicture (folder.getChildFile ("b.jpg"), juce::Colours::green, 16, 16, jpeg);
    look.applyScheme (0);
    ASSERT_TRUE (look.finishBackgroundLoad());
    EXPECT_TRUE (look.getBackgroundImage().isValid());
    // Index 5 is past the one-entry list, the "---" case, and again clears at once.
    s.settings.background = 5;
    look.applyScheme (0);
    EXPECT_FALSE (look.getBackgroundImage().isValid());
}

// The apply only asks for the picture; it is decoded on the loader's thread and swapped in on the
// message thread, and only when it is still the one wanted.
TEST_F (LookColours, APictureIsSwappedInWhenDecodedAndOnlyWhileStillWanted)
{
    auto& s = OfflineLookSettingsInstance();
    const auto folder = OfflineLookSettings::backgroundsFolder();
    juce::PNGImageFormat png;
    const auto a = folder.getChildFile ("a.png"), b = folder.getChildFile ("b.png");
    // Each row is one thing that can happen between asking for b and its decode arriving.
    struct Row
    {
        const char* what;
        std::function<void()> afterAskingForB; // before the decode of b is delivered
        int widthAfter;                        // 0: no picture
    };
    const Row rows[] = {
        { "b shows once decoded", [] {}, 20 },
        { "back to a before b arrived: a stays",
          [&]
          {
              // Asks for a again, the picture already shown, so b's late decode must be dropped.
              s.settings.background = 0;
              look.applyScheme (0);
          },
          40 },
        { "no picture before b arrived: none",
          [&]
          {
              // Index 5 is past the two-entry list.
              s.settings.background = 5;
              look.applyScheme (0);
              EXPECT_FALSE (look.getBackgroundImage().isValid()) << "cleared at once";
          },
          0 },
        { "b written again before it arrived: the new b",
          [&]
          {
              writePicture (b, juce::Colours::green, 24, 12, png);
              // Moved 9 seconds ahead so this rewrite's time differs from that of the b the
              // pending decode was asked for.
              b.setLastModificationTime (juce::Time::getCurrentTime() + juce::RelativeTime::seconds (9));
              look.applyScheme (0);
          },
          24 },
    };
    // Every row starts from the same state: a (40 wide) shown, and b freshly written at 20 × 10.
    for (const auto& r : rows)
    {
        writePicture (a, juce::Colours::red, 40, 30, png);
        writePicture (b, juce::Colours::blue, 20, 10, png);
        s.settings.background = 0;
        look.applyScheme (0);
        ASSERT_TRUE (look.finishBackgroundLoad()) << r.what;
        ASSERT_EQ (look.getBackgroundImage().getWidth(), 40) << r.what;

        // Index 1 is b here, as the width of 20 the first row expects shows.
        s.settings.background = 1;
        look.applyScheme (0);
        // applyScheme only requests b, so a stays until the decode is delivered.
        EXPECT_EQ (look.getBackgroundImage().getWidth(), 40) << r.what << ": the apply does not decode";
        r.afterAskingForB();
        ASSERT_TRUE (look.finishBackgroundLoad()) << r.what;
        EXPECT_EQ (look.getBackgroundImage().getWidth(), r.widthAfter) << r.what;
        // The drawable and the image come and go together.
        EXPECT_EQ (look.getBackgroundDrawable() != nullptr, r.widthAfter > 0) << r.what;
    }

    // A file that did not decode shows as soon as it is a picture again.
    s.settings.background = 1;
    // At this point b is the 24 × 12 picture the last row wrote.
    b.replaceWithText ("not a picture");
    look.applyScheme (0);
    ASSERT_TRUE (look.finishBackgroundLoad());
    EXPECT_EQ (look.getBackgroundImage().getWidth(), 24) << "the previous picture stays";
    writePicture (b, juce::Colours::blue, 30, 15, png);
    // Moved 20 seconds ahead, past the 9 the last row used, so the time differs from that of the
    // picture b held before.
    b.setLastModificationTime (juce::Time::getCurrentTime() + juce::RelativeTime::seconds (20));
    look.applyScheme (0);
    ASSERT_TRUE (look.finishBackgroundLoad());
    EXPECT_EQ (look.getBackgroundImage().getWidth(), 30);
    EXPECT_TRUE (testsupport::near (look.getBackgroundImage().getPixelAt (15, 7), juce::Colours::blue));
}

TEST_F (LookColours, BmpFilesAreNotOfferedAsPictures)
{
    const auto folder = OfflineLookSettings::backgroundsFolder();
    folder.createDirectory();
    // The files need not decode: the list goes by extension, so "BM" and "x" are enough.
    folder.getChildFile ("a.bmp").replaceWithText ("BM");
    // The upper-case .PNG is accepted, so the extension match ignores case.
    folder.getChildFile ("b.PNG").replaceWithText ("x");
    folder.getChildFile ("c.jpeg").replaceWithText ("x");
    const auto list = OfflineLookSettingsInstance().backgroundList();
    // Two of three: only the .bmp is left out.
    ASSERT_EQ (list.size(), 2);
    EXPECT_TRUE (list[0].endsWith ("b.PNG"));
    EXPECT_TRUE (list[1].endsWith ("c.jpeg"));
    // The application core's list too.
    auto& backgrounds = BackgroundsObject();
    // The core builds its own list from the folder, separately from
    // OfflineLookSettings::backgroundList, so both are checked.
    backgrounds.ListBackgroundImages();
    ASSERT_EQ (backgrounds.BackgroundList.size(), 2u);
    for (const auto& path : backgrounds.BackgroundList)
        EXPECT_EQ (juce::String (path).endsWithIgnoreCase (".bmp"), false) << path;
}
