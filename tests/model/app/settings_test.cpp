// Settings: reading settings.xml (clamps, defaults, automatic scale), the written document checked
// with independent readers, and the save that never loses the old file.
#include "model/app/backgrounds.h"
#include "model/app/notification_bus.h"
#include "model/app/server_app.h"
#include "model/app/settings.h"
#include "model/files/folders.h"
#include "support/message_pump.h"
#include "support/recording_listener.h"
#include "support/scoped_home.h"
#include "support/temp_folder.h"
#include "support/test_look.h"
#include "support/tool_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace mirra;

using testsupport::pumpMessages;
using testsupport::readFile;
using testsupport::writeFile;

namespace
{
// Sets up like the backgrounds fixture, and also puts the server app's language back to 0 before
// and after each test, since some tests change that global.
struct SettingsTest : ::testing::Test
{
    testsupport::ScopedHome home;
    testsupport::TestLook look;
    testsupport::ScopedLook installed { look };
    testsupport::RecordingListener listener;

    void SetUp() override
    {
        SetupLocalFolders();
        AppSettingsObject() = AppSettings {};
        BackgroundsObject() = Backgrounds {};
        ServerAppObject().language = 0;
        ClearListeners();
        NotifySuppressFlag = 0;
        AddListener (&listener);
    }
    void TearDown() override
    {
        pumpMessages (5);
        ClearListeners();
        ServerAppObject().language = 0;
    }

    static AppSettings& settings() { return AppSettingsObject(); }
    static std::string settingsPath() { return UserFolder() + "/settings.xml"; }
    // Wraps the given elements in the XML declaration and the scheme root element.
    static void writeSettings (const std::string& body)
    {
        writeFile (settingsPath(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<scheme>" + body + "</scheme>\n");
    }
    // Pumps, then counts matching ids among everything received since the last forgetReceived:
    // counts accumulate over calls.
    size_t received (int id)
    {
        pumpMessages (10);
        const auto ids = listener.ids();
        return (size_t) std::count (ids.begin(), ids.end(), id);
    }
    // Delivers what is still queued, then forgets everything received.
    void forgetReceived()
    {
        pumpMessages (10);
        listener.received.clear();
    }
};
} // namespace

TEST_F (SettingsTest, FileValuesAreClampedTagsReadWithoutCaseAndLanguageNeverRead)
{
    // A language of 2 both in memory and in the file must still end as 0: loading resets it and
    // never reads the element.
    ServerAppObject().language = 2;
    // The file values are out of range on purpose: opacity 12.5 ends as 10, top opacity -3 as 0,
    // stretch 7 as 3 and slide show 9 as 0; COLOR and Use_Back are read despite their case.
    writeSettings ("<language user=\"2\"/><COLOR user=\"3\"/><opacity user=\"12.5\"/>"
                   "<opacity_back_top user=\"-3\"/><stretch user=\"7\"/><slide_show user=\"9\"/>"
                   "<Use_Back user=\"1\"/><warning user=\"0\"/><other user=\"4\"/>"
                   "<midi_mode user1=\"5\" user2=\"-4\" user3=\"60\"/>");
    forgetReceived();
    ASSERT_TRUE (settings().LoadSettingsXml());

    EXPECT_EQ (ServerAppObject().language.load(), 0);
    EXPECT_EQ (settings().GetColorScheme(), 3);
    EXPECT_EQ (settings().GetOpacity(), 10.0f);
    EXPECT_EQ (settings().GetOpacityBackTop(), 0.0f);
    EXPECT_EQ (settings().GetOpacityBackBottom(), 5.0f); // no element: the default stands
    EXPECT_EQ (settings().GetStretch(), 3);
    EXPECT_EQ (settings().GetSlideShow(), 0);
    EXPECT_TRUE (settings().GetUseBack());
    EXPECT_FALSE (settings().GetWarnings());
    // The MIDI values 5, -4 and 60 end as 1, 0 and 46; only user1 differs from its start value, so
    // only one MIDI broadcast is sent.
    EXPECT_EQ (settings().user1, 1);
    EXPECT_EQ (settings().user2, 0);
    EXPECT_EQ (settings().user3, 46);
    EXPECT_EQ (settings().lastProjectFolder, UserFolder());
    // Only user1 moved away from its start value.
    EXPECT_EQ (received (NOTIFY_MIDI_MODE_CHANGED), 1u);
    EXPECT_EQ (look.appliedSchemes.back(), 3);
}

TEST_F (SettingsTest, SingleValuesFromTheFile)
{
    struct Case
    {
        const char* body;
        int (*get)();
        int expected;
    };
    // A value of -1 for stretch and slide show reads as 0; an element without its attribute reads
    // as 0, as with warning, while a missing element keeps the default 1.
    const Case cases[] = {
        { "<stretch user=\"-1\"/>", [] { return settings().stretch; }, 0 },
        { "<stretch user=\"2\"/>", [] { return settings().stretch; }, 2 },
        { "<slide_show user=\"3\"/>", [] { return settings().slideShow; }, 3 },
        { "<slide_show user=\"-1\"/>", [] { return settings().slideShow; }, 0 },
        { "<warning/>", [] { return settings().warning; }, 0 },
        { "", [] { return settings().warning; }, 1 },
        { "<use_back user=\"true\"/>", [] { return (int) settings().useBack; }, 1 },
        { "<use_back/>", [] { return (int) settings().useBack; }, 0 },
        // "Custom" is stored as scheme 0 with the picture turned on.
        { "<color user=\"5\"/>", [] { return settings().colorScheme * 10 + settings().useBack; }, 1 },
        // A scheme the look does not have is the first one.
        { "<color user=\"9\"/>", [] { return settings().colorScheme; }, 0 },
        { "<color user=\"-2\"/>", [] { return settings().colorScheme; }, 0 },
        { "<opacity/>", [] { return (int) (settings().opacity * 100); }, 0 },
        { "<opacity user=\"7.25\"/>", [] { return (int) (settings().opacity * 100); }, 725 },
        { "<opacity user=\"nan\"/>", [] { return (int) (settings().opacity * 100); }, 0 },
        { "<midi_mode user2=\"9\"/>",
          [] { return settings().user1 * 10000 + settings().user2 * 100 + settings().user3; }, 900 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.body);
        // Starts each case from defaults so the last case's values cannot pass the check.
        settings() = AppSettings {};
        writeSettings (c.body);
        ASSERT_TRUE (settings().LoadSettingsXml());
        EXPECT_EQ (c.get(), c.expected);
        EXPECT_FALSE (std::isnan (settings().opacity));
    }
}

TEST_F (SettingsTest, FilesThatAreNotReadLeaveTheDefaults)
{
    // No file, an empty file, unfinished XML, and a root that is not scheme each make the load
    // fail.
    const char* contents[] = { nullptr, "", "<scheme><color user=\"2\"", "<settings><color user=\"2\"/></settings>" };
    for (const char* content : contents)
    {
        SCOPED_TRACE (content == nullptr ? "(no file)" : content);
        juce::File (settingsPath()).deleteFile();
        if (content != nullptr)
            writeFile (settingsPath(), content);
        settings() = AppSettings {};
        // A non-default scheme set before the failed load is back at 0 afterwards, so a failed
        // load also puts the defaults back.
        settings().colorScheme = 4;
        EXPECT_FALSE (settings().LoadSettingsXml());
        EXPECT_EQ (settings().colorScheme, 0);
        EXPECT_EQ (settings().opacity, 5.0f);
        EXPECT_EQ (settings().opacityBackTop, 5.0f);
        EXPECT_EQ (settings().stretch, 3);
        EXPECT_EQ (settings().warning, 1);
        EXPECT_EQ (settings().user3, 46);
    }
    // A folder in the file's place is no file either.
    juce::File (settingsPath()).deleteFile();
    juce::File (settingsPath()).createDirectory();
    EXPECT_FALSE (settings().LoadSettingsXml());
}

TEST_F (SettingsTest, WithoutALookOnlyTheLanguageIsReset)
{
    // With no look the load still succeeds, but every value in the file is ignored.
    look.exists = false;
    ServerAppObject().language = 1;
    writeSettings ("<color user=\"2\"/><stretch user=\"1\"/><warning user=\"0\"/>");
    EXPECT_TRUE (settings().LoadSettingsXml());
    EXPECT_EQ (ServerAppObject().language.load(), 0);
    EXPECT_EQ (settings().colorScheme, 0);
    EXPECT_EQ (settings().stretch, 3);
    EXPECT_EQ (settings().warning, 1);
}

TEST_F (SettingsTest, AutomaticAndStoredScale)
{
    struct Case
    {
        int height;
        const char* stored; // nullptr: no scale_factor element
        int choice;
    };
    // Without a stored choice the height picks one: 718 or less gives 1, 719 or 760 gives 2, 830
    // gives 3; a stored choice stands only when its size fits the height, so 4 fits 1080 but not
    // 1000.
    const Case cases[] = {
        { 700, nullptr, 1 }, { 718, nullptr, 1 }, { 719, nullptr, 2 }, { 760, nullptr, 2 },
        { 830, nullptr, 3 }, { 1080, "5", 3 }, // 1.4142 x 830 = 1173.8 does not fit 1080: automatic
        { 1080, "1", 1 },    { 1080, "4", 4 },    { 1000, "4", 3 },    { 1080, "0", 3 },
        { 1080, "9", 3 }, // no such choice: the automatic one stands
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.height << " " << (c.stored ? c.stored : "-"));
        look.height = c.height;
        settings() = AppSettings {};
        writeSettings (c.stored ? std::string ("<scale_factor user=\"") + c.stored + "\"/>" : std::string());
        ASSERT_TRUE (settings().LoadSettingsXml());
        EXPECT_EQ (settings().GetScaleChoice(), c.choice);
        // The linear factor is the square root of the area factor, and the look is given that
        // linear value.
        EXPECT_FLOAT_EQ (settings().GetScaleFactorLinear(), (float) std::sqrt (ScaleAreaFactor (c.choice)));
        EXPECT_FLOAT_EQ ((float) look.scale, settings().GetScaleFactorLinear());
    }
    // Choices 1 and 5 have area factors 0.5 and 2, so linear 0.7071 and 1.4142.
    EXPECT_FLOAT_EQ ((float) std::sqrt (ScaleAreaFactor (1)), 0.70710677f);
    EXPECT_FLOAT_EQ ((float) std::sqrt (ScaleAreaFactor (5)), 1.4142135f);
}

TEST_F (SettingsTest, ScaleFromThePanel)
{
    look.height = 1080;
    settings().LoadSettingsXml();
    ASSERT_EQ (settings().scaleChoice, 3);

    // The standalone window takes a new scale at its next start.
    look.standalone = true;
    look.scalesSet.clear();
    // Standalone: the choice is stored, but no scale reaches the look.
    settings().SetScaleFactor (5, true);
    EXPECT_EQ (settings().scaleChoice, 5);
    EXPECT_TRUE (look.scalesSet.empty());

    // In a host it applies at once and repaints.
    look.standalone = false;
    const int repaints = look.repaints;
    // Hosted: the scale is set at once as 0.7071 and one repaint follows.
    settings().SetScaleFactor (1, true);
    ASSERT_EQ (look.scalesSet.size(), 1u);
    EXPECT_NEAR (look.scalesSet[0], 0.7071, 1e-4);
    EXPECT_EQ (look.repaints, repaints + 1);

    // Neither an unknown choice nor the current one sets a scale again, so still one.
    settings().SetScaleFactor (6, true); // no such choice
    settings().SetScaleFactor (1, true); // no change
    EXPECT_EQ (settings().scaleChoice, 1);
    EXPECT_EQ (look.scalesSet.size(), 1u);
}

TEST_F (SettingsTest, SetterRulesAndTheirBroadcasts)
{
    settings().LoadSettingsXml();
    forgetReceived();
    look.appliedSchemes.clear();

    // Opacity 5 is already the value, so no broadcast; the bottom opacity -1 is held at 0 and
    // sends one.
    settings().SetOpacity (5.0f); // unchanged: nothing
    settings().SetOpacityBackBottom (-1.0f);
    EXPECT_EQ (settings().opacityBackBottom, 0.0f);
    EXPECT_EQ (received (NOTIFY_LOOK_CHANGED), 1u);

    // Custom over a picture that is off: the picture is turned on (one broadcast), then scheme 0.
    settings().SetColorScheme (2);
    settings().SetColorScheme (5);
    EXPECT_EQ (settings().colorScheme, 0);
    EXPECT_EQ (settings().useBack, 1);
    // The count includes the earlier opacity broadcast: 1 + 1 for scheme 2 + 2 for Custom = 4; the
    // leading 0 applied comes from the opacity change made before scheme 2.
    EXPECT_EQ (received (NOTIFY_LOOK_CHANGED), 4u);
    EXPECT_EQ (look.appliedSchemes, (std::vector<int> { 0, 2, 0 }));
}

TEST_F (SettingsTest, WrittenDocumentReadByIndependentReaders)
{
    writeFile (UserFolder() + "/backgrounds/Moon.png", "png");
    settings().LoadSettingsXml();
    // Selecting Moon.png is what puts a background name into the saved file.
    BackgroundsObject().SetBackgroundIndex (0);
    ServerAppObject().language = 1;
    settings().SetColorScheme (2);
    settings().SetOpacity (7.5f);
    settings().SetOpacityBackTop (2.25f);
    settings().SetOpacityBackBottom (0.0f);
    settings().stretch = 1;
    settings().useBack = 1;
    settings().SetSlideShow (2);
    settings().SetScaleFactor (4, false);
    settings().warning = 0;
    settings().SetMidiMode (1, 7, 12);
    ASSERT_TRUE (settings().SaveSettingsXml());

    const std::string text = readFile (settingsPath());
    EXPECT_EQ (text.rfind ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n", 0), 0u) << text;
    // Every line ends in CR LF.
    for (size_t i = text.find ('\n'); i != std::string::npos; i = text.find ('\n', i + 1))
        ASSERT_TRUE (i > 0 && text[i - 1] == '\r') << "bare LF at " << i;
    // A successful save leaves no temporary file behind.
    EXPECT_FALSE (juce::File (UserFolder() + "/settings.xml.new").exists());

    const auto q = testsupport::shellQuote (settingsPath());
    // Two separate tools must accept the file: xmllint has to exit with 0, and Python's expat
    // parser prints each element with its attributes in document order.
    EXPECT_EQ (testsupport::runTool ("xmllint --noout " + q), 0);
    const juce::String listing =
        testsupport::toolOutput ("python3 -c \"import sys, xml.parsers.expat as X\n"
                                 "p = X.ParserCreate()\n"
                                 "def start(n, a): print(n, ' '.join(k + '=' + v for k, v in a.items()))\n"
                                 "p.StartElementHandler = start\n"
                                 "p.ParseFile(open(sys.argv[1], 'rb'))\" "
                                 + q);
    EXPECT_EQ (listing.toStdString(),
               "scheme \n"
               "language user=1\n"
               "color user=2\n"
               "opacity user=7.5\n"
               "opacity_back_top user=2.25\n"
               "opacity_back_bottom user=0\n"
               "stretch user=1\n"
               "background user=Moon.png\n"
               "use_back user=1\n"
               "slide_show user=2\n"
               "scale_factor user=4\n"
               "warning user=0\n"
               "midi_mode user1=1 user2=7 user3=12\n");

    // Read back into a fresh object: every value but the language returns.
    settings() = AppSettings {};
    BackgroundsObject() = Backgrounds {};
    ASSERT_TRUE (settings().LoadSettingsXml());
    EXPECT_EQ (ServerAppObject().language.load(), 0);
    EXPECT_EQ (settings().colorScheme, 2);
    EXPECT_EQ (settings().opacity, 7.5f);
    EXPECT_EQ (settings().opacityBackTop, 2.25f);
    EXPECT_EQ (settings().opacityBackBottom, 0.0f);
    EXPECT_EQ (settings().stretch, 1);
    EXPECT_EQ (settings().useBack, 1);
    EXPECT_EQ (settings().slideShow, 2);
    EXPECT_EQ (settings().scaleChoice, 4);
    EXPECT_EQ (settings().warning, 0);
    EXPECT_EQ (settings().user2, 7);
    EXPECT_EQ (settings().user3, 12);
    EXPECT_EQ (BackgroundsObject().CurrentBackgroundName(), "Moon.png");
}

TEST_F (SettingsTest, EmptyUserFolderWritesNothing)
{
    // With no folder given, saving fails without creating settings.xml.
    EXPECT_FALSE (settings().SaveSettingsXmlIn (""));
    EXPECT_FALSE (juce::File (settingsPath()).exists());
}

TEST_F (SettingsTest, FailedWriteKeepsTheOldFile)
{
    settings().LoadSettingsXml();
    settings().SetColorScheme (3);
    ASSERT_TRUE (settings().SaveSettingsXml());
    const std::string before = readFile (settingsPath());

    // The temporary file cannot be written: a folder stands in its place.
    ASSERT_TRUE (juce::File (UserFolder() + "/settings.xml.new").createDirectory());
    settings().SetColorScheme (1);
    EXPECT_FALSE (settings().SaveSettingsXml());
    EXPECT_EQ (readFile (settingsPath()), before);

    // Reading again gives scheme 3 from the first save, not the 1 set afterwards.
    settings().LoadSettingsXml();
    EXPECT_EQ (settings().colorScheme, 3);
}
