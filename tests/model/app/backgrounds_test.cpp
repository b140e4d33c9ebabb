// Background pictures: the listing, the selection and slide show, import and delete, and the
// restore of the selection from settings.xml.
#include "model/app/backgrounds.h"
#include "model/app/notification_bus.h"
#include "model/app/settings.h"
#include "model/files/folders.h"
#include "support/message_pump.h"
#include "support/recording_listener.h"
#include "support/scoped_home.h"
#include "support/temp_folder.h"
#include "support/test_look.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace mirra;

using testsupport::exists;
using testsupport::pumpMessages;
using testsupport::readFile;
using testsupport::writeFile;

namespace
{
// Members are built in declaration order, so look exists before installed takes it, and the look
// is uninstalled before it is destroyed.
struct BackgroundsTest : ::testing::Test
{
    testsupport::ScopedHome home;
    testsupport::TestLook look;
    testsupport::ScopedLook installed { look };
    testsupport::RecordingListener listener;

    void SetUp() override
    {
        SetupLocalFolders();
        // The settings and backgrounds objects are global, so fresh default objects clear any
        // selection or slide position left by an earlier test.
        AppSettingsObject() = AppSettings {};
        BackgroundsObject() = Backgrounds {};
        ClearListeners();
        // With the flag at 0 every broadcast is delivered, which lookChanges relies on.
        NotifySuppressFlag = 0;
        AddListener (&listener);
    }
    void TearDown() override
    {
        // Delivers what is still queued while the listener is registered, then empties the
        // registry for the next test.
        pumpMessages (5);
        ClearListeners();
    }

    static Backgrounds& bg() { return BackgroundsObject(); }
    static std::string folder() { return UserFolder() + "/backgrounds"; }
    // The contents are not image data: the listing decides by file name alone.
    static void picture (const std::string& name, const std::string& bytes = "picture")
    {
        writeFile (folder() + "/" + name, bytes);
    }
    static std::vector<std::string> names()
    {
        std::vector<std::string> out;
        // Names come in list order, which the checks below compare against whole vectors.
        for (int i = 0; i < (int) bg().BackgroundList.size(); ++i)
            out.push_back (bg().BackgroundNameByIndex (i));
        return out;
    }
    // Pumps first so queued broadcasts arrive, counts only look changes, then clears what was
    // received, so each call counts only what happened since the last one.
    size_t lookChanges()
    {
        pumpMessages (10);
        const auto ids = listener.ids();
        listener.received.clear();
        return (size_t) std::count (ids.begin(), ids.end(), (int) NOTIFY_LOOK_CHANGED);
    }
};
} // namespace

TEST_F (BackgroundsTest, ListingTakesPicturesOnlyByExtensionWithoutCase)
{
    // The names mix extension case and include a text file, a GIF, and a file named just "png"
    // with no extension.
    for (const char* name : { "b.JPG", "a.png", "c.jpeg", "D.Bmp", "e.gif", "notes.txt", "png" })
        picture (name);
    // A folder named like a picture and a picture one level down must both stay out of the
    // listing.
    juce::File (folder() + "/folder.png").createDirectory();
    writeFile (folder() + "/sub/f.png", "x");
    bg().ListBackgroundImages();
    // No BMP: the framework cannot decode it, so it would never show.
    EXPECT_EQ (names(), (std::vector<std::string> { "a.png", "b.JPG", "c.jpeg" }));
    // The list holds full paths, while BackgroundNameByIndex gives just the file name.
    EXPECT_EQ (bg().BackgroundList[0], folder() + "/a.png");
    // Indexes outside 0..2 on either side give "---".
    EXPECT_EQ (bg().BackgroundNameByIndex (-1), "---");
    EXPECT_EQ (bg().BackgroundNameByIndex (3), "---");
    // A fresh listing leaves no picture selected.
    EXPECT_EQ (bg().selected, -1);

    // No folder: an empty list.
    juce::File (folder()).deleteRecursively();
    bg().ListBackgroundImages();
    EXPECT_TRUE (bg().BackgroundList.empty());
}

TEST_F (BackgroundsTest, SelectionAndSlideShow)
{
    for (const char* name : { "a.png", "b.png", "c.png" })
        picture (name);
    bg().ListBackgroundImages();
    // Index 1 of a, b, c is b.png.
    bg().SetBackgroundIndex (1);
    EXPECT_EQ (bg().CurrentBackgroundName(), "b.png");
    EXPECT_EQ (bg().CurrentBackgroundPath(), folder() + "/b.png");

    // With the slide show on the path follows the slide position.
    auto& settings = AppSettingsObject();
    // Turning on the slide show with interval 1 lets StepSlideShow move the slide from the
    // selection at 1 to 2; the path follows the slide, the name stays with the selection.
    settings.SetSlideShow (1);
    bg().StepSlideShow();
    EXPECT_EQ (bg().SlidePosition, 2);
    EXPECT_EQ (bg().CurrentBackgroundPath(), folder() + "/c.png");
    EXPECT_EQ (bg().CurrentBackgroundName(), "b.png");
    // Drops the broadcasts so far, so the next count covers only the wrap.
    lookChanges();
    bg().StepSlideShow(); // from the last picture to the first
    EXPECT_EQ (bg().SlidePosition, 0);
    EXPECT_EQ (lookChanges(), 1u);

    // Turning it off moves the slide position to the selection.
    settings.SetSlideShow (0);
    // Turning the slide show off moves SlidePosition back to the selection at 1.
    EXPECT_EQ (bg().SlidePosition, 1);
    settings.SetSlideShow (7); // no such interval
    EXPECT_EQ (settings.slideShow, 0);

    // Out of range reads as no picture.
    bg().SetBackgroundIndex (3);
    EXPECT_EQ (bg().CurrentBackgroundPath(), "");
    EXPECT_EQ (bg().CurrentBackgroundName(), "");
}

TEST_F (BackgroundsTest, StepOnAnEmptyListBroadcastsOnlyOnAChange)
{
    bg().ListBackgroundImages();
    // A slide position left over from a longer list, with no picture listed now.
    bg().SlidePosition = 2;
    lookChanges();
    // Stepping an empty list sets the position to -1; it changed from 2, so one look change is
    // sent, and stepping again from -1 sends none.
    bg().StepSlideShow();
    EXPECT_EQ (bg().SlidePosition, -1);
    EXPECT_EQ (lookChanges(), 1u);
    bg().StepSlideShow();
    EXPECT_EQ (lookChanges(), 0u);
}

TEST_F (BackgroundsTest, TicksStepAtTheInterval)
{
    const struct
    {
        int interval, seconds;
    } cases[] = { { 1, 5 }, { 2, 10 }, { 3, 30 }, { 4, 60 } };
    for (const char* name : { "a.png", "b.png" })
        picture (name);
    bg().ListBackgroundImages();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.interval);
        // Each case starts with picture 0 selected and the interval just set, so the slide is at 0
        // before counting.
        bg().SetBackgroundIndex (0);
        AppSettingsObject().SetSlideShow (c.interval);
        // One tick short of the count leaves the slide at 0; the next tick steps it to 1 and
        // resets the tick counter to 0.
        for (int i = 1; i < c.seconds; ++i)
            bg().TickSlideShow();
        EXPECT_EQ (bg().SlidePosition, 0);
        bg().TickSlideShow();
        EXPECT_EQ (bg().SlidePosition, 1);
        EXPECT_EQ (bg().SlideTicks, 0);
    }
    // With the slide show off, the slide returns to the selection at 0, and ticks no longer move
    // it.
    AppSettingsObject().SetSlideShow (0);
    for (int i = 0; i < 100; ++i)
        bg().TickSlideShow();
    EXPECT_EQ (bg().SlidePosition, 0);
}

TEST_F (BackgroundsTest, ImportCopiesAndSelects)
{
    testsupport::TempFolder outside;
    writeFile (outside / "New.png", "new picture");
    // A picture of the same name with other contents is already there, so the import must
    // overwrite it.
    picture ("New.png", "old picture");
    picture ("a.png");
    EXPECT_TRUE (bg().ImportBackgroundImage (outside / "New.png"));
    EXPECT_EQ (readFile (folder() + "/New.png"), "new picture");
    // After the import the folder is listed again; SlidePosition 1 means the list is a.png,
    // New.png, so the order ignores case, and the slide follows the new selection.
    EXPECT_EQ (bg().CurrentBackgroundName(), "New.png");
    EXPECT_EQ (bg().SlidePosition, 1);
}

TEST_F (BackgroundsTest, ImportOfAPictureAlreadyThereCopiesNothing)
{
    picture ("a.png", "keep me");
    picture ("b.png");
    // The same file however it is spelt: a copy would remove it before reading it.
    for (const std::string& path : { folder() + "/b.png", folder() + "/./b.png", folder() + "//b.png" })
    {
        SCOPED_TRACE (path);
        EXPECT_TRUE (bg().ImportBackgroundImage (path));
        EXPECT_EQ (readFile (folder() + "/b.png"), "picture");
        EXPECT_EQ (bg().CurrentBackgroundName(), "b.png");
    }
    // A link elsewhere to the picture of that name.
    ASSERT_TRUE (juce::File (folder() + "/a.png").createSymbolicLink (juce::File (home / "a.png"), true));
    EXPECT_TRUE (bg().ImportBackgroundImage (home / "a.png"));
    // Importing through the link copies nothing: the picture keeps its contents and is simply
    // selected.
    EXPECT_EQ (readFile (folder() + "/a.png"), "keep me");
    EXPECT_EQ (bg().CurrentBackgroundName(), "a.png");
}

TEST_F (BackgroundsTest, ImportFailures)
{
    testsupport::TempFolder outside;
    writeFile (outside / "photo.gif", "gif");
    juce::File (outside / "dir.png").createDirectory();
    picture ("a.png");
    bg().ListBackgroundImages();
    bg().SetBackgroundIndex (0);

    // An empty path, a missing file, a folder with a picture extension, and a path ending in a
    // slash all fail before anything is copied.
    const std::string cases[] = { "", outside / "missing.png", outside / "dir.png", outside.path() + "/" };
    for (const auto& path : cases)
    {
        SCOPED_TRACE (path);
        EXPECT_FALSE (bg().ImportBackgroundImage (path));
        EXPECT_EQ (bg().CurrentBackgroundName(), "a.png"); // nothing was listed again
    }
    // Copied, but the listing does not take it: the selection is cleared by the new listing.
    EXPECT_FALSE (bg().ImportBackgroundImage (outside / "photo.gif"));
    EXPECT_EQ (bg().selected, -1);
}

TEST_F (BackgroundsTest, DeleteSelectsNothingOrTheFirstSlide)
{
    for (const char* name : { "a.png", "b.png", "c.png" })
        picture (name);
    bg().ListBackgroundImages();
    bg().SetBackgroundIndex (1);
    // With the slide show off the selected picture is deleted, the folder listed again (a, c), and
    // nothing is selected.
    bg().DeleteCurrentBackground();
    EXPECT_FALSE (exists (folder() + "/b.png"));
    EXPECT_EQ (names(), (std::vector<std::string> { "a.png", "c.png" }));
    EXPECT_EQ (bg().selected, -1);

    // With the slide show on, the picture shown (the slide) goes and the first one is selected.
    AppSettingsObject().SetSlideShow (2);
    bg().SetBackgroundIndex (0);
    // The slide moves from the selection at 0 to 1, c.png, which is what the deletion then
    // removes, not the selected a.png.
    bg().StepSlideShow();
    lookChanges();
    bg().DeleteCurrentBackground();
    EXPECT_FALSE (exists (folder() + "/c.png"));
    EXPECT_EQ (names(), (std::vector<std::string> { "a.png" }));
    // With one picture left, both the selection and the slide go to its index 0, and at least one
    // look change is sent.
    EXPECT_EQ (bg().selected, 0);
    EXPECT_EQ (bg().SlidePosition, 0);
    EXPECT_GE (lookChanges(), 1u);

    // Nothing shown: nothing is deleted.
    bg().selected = bg().SlidePosition = -1;
    bg().DeleteCurrentBackground();
    EXPECT_TRUE (exists (folder() + "/a.png"));
}

TEST_F (BackgroundsTest, StoredNameSelectsOnlyAnExactMatch)
{
    picture ("Sky.png");
    picture ("sea.png");
    const struct
    {
        const char* stored;
        int selected;
    } cases[] = { { "Sky.png", 1 }, { "sky.png", -1 }, { "---", -1 }, { "sea.png", 0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stored);
        writeFile (UserFolder() + "/settings.xml",
                   std::string ("<scheme><background user=\"") + c.stored + "\"/></scheme>");
        // Nothing here calls ListBackgroundImages, so loading the settings lists the folder itself
        // before it matches the stored name and sets the selection and slide.
        ASSERT_TRUE (AppSettingsObject().LoadSettingsXml());
        EXPECT_EQ (bg().selected, c.selected);
        EXPECT_EQ (bg().SlidePosition, c.selected);
    }
}
