// The project and bank panel in the real editor: the connection strip over port counts and link
// states, the tabs and the info mode; in a real window the space bar and Shift held on the X
// server, and pad drags with the real mouse (move, copy, overwrite question, delete on the bin)
// checked on disk.
#include "link/device/link_flags.h"
#include "link/files/file_facade.h"
#include "model/app/progress_state.h"
#include "model/app/texts.h"
#include "model/files/file_lists.h"
#include "model/files/folders.h"
#include "model/files/pad_sample_data.h"
#include "model/record/model_seams.h"
#include "model/record/param_accessor.h"
#include "program/program_objects.h"
#include "sample/jobs/import_pipeline.h"
#include "sample/jobs/job_seams.h"
#include "sample/jobs/pad_operations.h"
#include "sample/jobs/sample_task.h"
#include "support/device_bench.h"
#include "support/device_sample_reader.h"
#include "support/message_pump.h"
#include "support/model_fixture.h"
#include "support/ui/ui_harness.h"
#include "support/ui/window_input.h"
#include "ui/editor_services.h"
#include "ui/lists/pad_view_items.h"
#include "ui/look/look_and_feel.h"
#include "ui/popups/progress_window.h"
#include "support/free_space.h"

#include "support/unique_temp_folder.h"

#include <gtest/gtest.h>

using namespace mirra;

namespace
{
// Used as the first statement of each window test: when testsupport::hasDisplay() finds no
// display, GTEST_SKIP returns from the test body with the reason "no display", so nothing after it
// runs.
#define REQUIRE_DISPLAY()                                                                                              \
    if (! testsupport::hasDisplay())                                                                                   \
    GTEST_SKIP() << "no display"

// Editor services whose device queries just return these fields, so a test sets the port list,
// working mode or reported selection directly and then delivers a notification for the panel to
// read them. setDeviceWorkingMode stores the mode, so a later deviceWorkingMode call reads it
// back.
struct PortServices : EditorServices
{
    juce::StringArray ports;
    int workingMode = 0;
    int reportedProject = 0, reportedBank = 0, reportedPad = 0;
    juce::StringArray devicePortList() override { return ports; }
    int deviceWorkingMode() override { return workingMode; }
    void setDeviceWorkingMode (int mode) override { workingMode = mode; }
    int deviceProjectNumber() override { return reportedProject; }
    int deviceReportedBank() override { return reportedBank; }
    int deviceReportedPad() override { return reportedPad; }
};

// Each test gets a fresh editor harness with the stub services installed. The link flags, modifier
// keys, queued commands and shared tiles it touches are process-wide, so a test that changes them
// must leave them as TearDown or its own last lines restore them.
class ProjectPanel : public testsupport::ModelFixture
{
protected:
    void SetUp() override
    {
        ModelFixture::SetUp();
        harness = std::make_unique<testsupport::EditorHarness>();
        SetEditorServices (&services);
    }
    void TearDown() override
    {
        // The mouse helper and held keys write the global modifier state; clearing it keeps a held
        // Shift or Ctrl from reaching the next test.
        juce::ModifierKeys::currentModifiers = {};
        // Back to the offline state with remote mode on and no port chosen, the values the
        // connection tests start from.
        GetLinkFlags().connected = 0;
        GetLinkFlags().remoteMode = 1;
        GetLinkFlags().portSelection = 0;
        // The harness goes first, so the editor is destroyed before the fixture it was built over
        // is torn down.
        harness.reset();
        ModelFixture::TearDown();
    }
    ProjectBankComponent& panel() { return *harness->editor->projectBank; }
    // Calls the panel's handler directly and synchronously, with no trip through the message
    // queue, so the panel's state can be checked on the next line. The int and float carry the
    // notification's arguments, as in deliver (NOTIFY_DEVICE_STATE, 2).
    void deliver (int id, int intValue = 0, double floatValue = 0.0)
    {
        panel().handleMessage (CustomMessage (id, intValue, floatValue, {}, 0, nullptr));
    }
    // The sample-task commands queued so far as "code:argument:value".
    static juce::StringArray queued()
    {
        // takeQueuedCommands drains the queue, so each call returns only what was queued since the
        // previous one. Tests call queued() and drop the result to clear it. A command with code
        // 1024, argument 0 and value 2 gives "1024:0:2".
        juce::StringArray out;
        for (const auto& m : testsupport::takeQueuedCommands())
            out.add (juce::String (m.code) + ":" + juce::String (m.argument) + ":" + juce::String (m.value));
        return out;
    }

    std::unique_ptr<testsupport::EditorHarness> harness;
    PortServices services;
};
} // namespace

// Table test of which connection controls show. From the cases: the chooser shows only with two
// ports while offline or in device mode, and the Connect button only with exactly one port outside
// device mode. Disconnect and Exit show only in device mode with fewer than two ports. The
// connection box shows whenever connected and remote are both 1.
TEST_F (ProjectPanel, ConnectionStripFollowsPortsAndLinkState)
{
    struct Case
    {
        const char* name;
        int ports;
        int connected, remote;
        bool combo, connect, disconnect, exit, box;
    };
    const Case cases[] = {
        { "no port, offline", 0, 0, 1, false, false, false, false, false },
        { "one port, offline", 1, 0, 1, false, true, false, false, false },
        { "two ports, offline", 2, 0, 1, true, false, false, false, false },
        { "no port, device mode", 0, 1, 1, false, false, true, true, true },
        { "one port, device mode", 1, 1, 1, false, false, true, true, true },
        { "two ports, device mode", 2, 1, 1, true, false, false, false, true },
        { "one port, connected without remote", 1, 1, 0, false, true, false, false, false },
        { "two ports, connected without remote", 2, 1, 0, false, false, false, false, false },
    };
    auto& p = panel();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The stub ports are named /dev/pts/0, /dev/pts/1 and so on, one per counted port.
        services.ports.clear();
        for (int i = 0; i < c.ports; ++i)
            services.ports.add ("/dev/pts/" + juce::String (i));
        GetLinkFlags().connected = c.connected;
        GetLinkFlags().remoteMode = c.remote;
        // The project-changed notification is what makes the panel re-read the ports and flags and
        // lay out the strip again.
        deliver (NOTIFY_PROJECT_CHANGED);
        EXPECT_EQ (p.deviceCombo->isVisible(), c.combo);
        EXPECT_EQ (p.connectButton->isVisible(), c.connect);
        EXPECT_EQ (p.disconnectButton->isVisible(), c.disconnect);
        EXPECT_EQ (p.exitButton->isVisible(), c.exit);
        EXPECT_EQ (p.connectionView->isVisible(), c.box);
        // The caption names the device only when connected and remote are both 1. Otherwise it
        // shows the local project folder, as checked in the caption tests.
        EXPECT_EQ (p.captionLabel->getText() == "Connected to MIRRA-VEX9", c.connected == 1 && c.remote == 1);
        EXPECT_EQ (p.importButton->getButtonText(), c.connected == 1 && c.remote == 1 ? "Import to VEX9" : "Import");
    }
    // Back to offline with remote on. The pump lets anything the refreshes posted run, and
    // queued() drains the commands so none carry over.
    GetLinkFlags().remoteMode = 1;
    GetLinkFlags().connected = 0;
    harness->pump (20);
    queued();
}

// Each connection control posts a sample-task command. Code 1024 carries the port number as its
// value (1-based, 0 for none), and code 1033 is the exit.
TEST_F (ProjectPanel, ConnectionControlsPostTheNumberTheHandlerReads)
{
    auto& p = panel();
    services.ports = { "/dev/pts/7" };
    // With one port the chooser is emptied and hidden; the pump proves that doing so posts
    // nothing.
    deliver (NOTIFY_PORTS_CHANGED);
    harness->pump (20);
    EXPECT_EQ (queued(), juce::StringArray()) << "a cleared chooser asks for nothing";

    // With a single port, Connect asks for port 1.
    p.buttonClicked (p.connectButton.get());
    EXPECT_EQ (queued(), juce::StringArray ("1024:0:1"));
    // Cleared first, so the following check shows that the disconnect click itself sets the flag.
    GetLinkFlags().userDisconnect = 0;
    p.buttonClicked (p.disconnectButton.get());
    EXPECT_EQ (queued(), juce::StringArray ("1024:0:0"));
    EXPECT_EQ (GetLinkFlags().userDisconnect.load(), 1) << "set even while the link is down";
    p.buttonClicked (p.exitButton.get());
    EXPECT_EQ (queued(), juce::StringArray ("1033:0:0"));

    // Two ports: "None", a separator, the heading, one entry per port naming its port; the
    // selection follows the port index, and the closed chooser names the chosen port.
    services.ports = { "/dev/pts/7", "/dev/pts/8" };
    // Selection 0 means no port is chosen, so the rebuilt chooser shows "None".
    GetLinkFlags().portSelection = 0;
    deliver (NOTIFY_PORTS_CHANGED);
    EXPECT_EQ (p.deviceCombo->getText(), "None");
    // JUCE's ComboBox does not count separators or headings as items, so "None" plus two ports
    // gives 3, with the ports at item indices 1 and 2.
    EXPECT_EQ (p.deviceCombo->getNumItems(), 3);
    EXPECT_EQ (p.deviceCombo->getItemText (1), "1: /dev/pts/7");
    EXPECT_EQ (p.deviceCombo->getItemText (2), "2: /dev/pts/8");
    // Rebuilding the chooser with "None" selected posts a port-0 command once the message loop
    // runs.
    harness->pump (20);
    EXPECT_EQ (queued(), juce::StringArray ("1024:0:0"));
    // Item ids are the port number plus one: id 3 is the second port, so value 2 is posted. The
    // synchronous notification runs the combo handler before the next check.
    p.deviceCombo->setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (queued(), juce::StringArray ("1024:0:2"));
    EXPECT_EQ (p.deviceCombo->getText(), "2: /dev/pts/8");
    // Id 1 is "None", which posts port 0.
    p.deviceCombo->setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (queued(), juce::StringArray ("1024:0:0"));

    // Back to one port: the chooser is cleared, which must not raise the link.
    services.ports = { "/dev/pts/7" };
    // Going back to one port must clear the chooser without its change handler posting a connect.
    deliver (NOTIFY_PORTS_CHANGED);
    harness->pump (20);
    EXPECT_EQ (queued(), juce::StringArray());
    EXPECT_FALSE (p.deviceCombo->isVisible());
}

// The connection box's label and the working-mode overlay that can cover the tabs while connected.
TEST_F (ProjectPanel, ConnectionBoxAndWorkingModeOverlay)
{
    auto& p = panel();
    GetLinkFlags().connected = 1;
    deliver (NOTIFY_PROJECT_CHANGED);
    EXPECT_TRUE (p.connectionView->isVisible());
    EXPECT_EQ (p.connectionView->label.getText(), "Connected");
    // A lost connection changes only the label; the box stays up.
    deliver (NOTIFY_CONNECTION_LOST);
    EXPECT_EQ (p.connectionView->label.getText(), "Lost!!!");
    deliver (NOTIFY_PORTS_CHANGED);
    EXPECT_EQ (p.connectionView->label.getText(), "Lost!!!") << "until the next 202";
    deliver (NOTIFY_PROJECT_CHANGED);
    EXPECT_EQ (p.connectionView->label.getText(), "Connected");

    // While connected, a device state of 2 puts the overlay over the tabs; textForMode maps mode 2
    // to "Working Mode: Chromatic ", trailing space included.
    deliver (NOTIFY_DEVICE_STATE, 2);
    EXPECT_TRUE (p.hideOverlay->isVisible());
    EXPECT_FALSE (p.tabs->isVisible());
    EXPECT_EQ (HideComponent::textForMode (p.hideOverlay->mode), "Working Mode: Chromatic ");
    // Mode 0 takes the overlay away and shows the tabs again.
    deliver (NOTIFY_DEVICE_STATE, 0);
    EXPECT_FALSE (p.hideOverlay->isVisible());
    EXPECT_TRUE (p.tabs->isVisible());

    // Outside device mode the tabs always show.
    services.workingMode = 3;
    // Offline with working mode 3, the same notification leaves the overlay hidden.
    GetLinkFlags().connected = 0;
    deliver (NOTIFY_DEVICE_STATE, 3);
    EXPECT_FALSE (p.hideOverlay->isVisible());
    EXPECT_TRUE (p.tabs->isVisible());
    // Offline, the project refresh hides the connection box.
    deliver (NOTIFY_PROJECT_CHANGED);
    EXPECT_FALSE (p.connectionView->isVisible());
}

// Offline, the caption shows the first project's folder with the home folder replaced by "~", a
// trailing slash and forward slashes only. The Export button keeps its plain text.
TEST_F (ProjectPanel, CaptionShowsTheProjectFolderUnderHome)
{
    ASSERT_TRUE (SetupLocalFolders()); // the user folder under this test's home
    auto& p = panel();
    p.updateConnectionCaption();
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName();
    // The expected path is built the same way the panel finds the folder, then made to end in a
    // slash.
    const auto folder = LocalPathFile (juce::String (ProjectFolderPath (0))).getFullPathName() + "/";
    ASSERT_TRUE (folder.startsWith (home));
    EXPECT_EQ (p.captionLabel->getText(), "~" + folder.substring (home.length()));
    EXPECT_TRUE (p.captionLabel->getText().endsWith ("/PROJECT_01/"));
    EXPECT_FALSE (p.captionLabel->getText().containsChar ('\\'));
    EXPECT_EQ (p.exportButton->getButtonText(), "Export");
}

// The caption swaps home for "~" only where home ends at a path separator, and a trailing slash on
// home is ignored. For example, with home set to home + "/MIRRA" the folder's text starts with it
// (it continues "/MIRRA User"), but the match ends inside a folder name, so the full path is
// shown.
TEST_F (ProjectPanel, CaptionReplacesHomeOnlyAtAFolderBoundary)
{
    ASSERT_TRUE (SetupLocalFolders()); // the user folder under this test's home, kept when HOME changes
    auto& p = panel();
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName();
    const auto folder = LocalPathFile (juce::String (ProjectFolderPath (0))).getFullPathName() + "/";
    ASSERT_TRUE (folder.startsWith (home + "/"));
    // Everything after the home folder, starting with its separator, which is what "~" is placed
    // before.
    const auto belowHome = folder.substring (home.length()); // "/MIRRA User/.../PROJECT_01/"
    struct Case
    {
        const char* name;
        juce::String home;
        juce::String caption;
    };
    const Case cases[] = {
        { "the project under home", home, "~" + belowHome },
        { "home given with a trailing slash", home + "/", "~" + belowHome },
        { "home longer than the project path", folder + "deeper/and/longer", folder },
        { "home a sibling sharing the path's first letters", home + "/MIRRA", folder },
        { "home the project folder itself", folder, "~/" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ::setenv ("HOME", c.home.toRawUTF8(), 1);
        p.updateConnectionCaption();
        EXPECT_EQ (p.captionLabel->getText(), c.caption);
    }
    ::setenv ("HOME", home.toRawUTF8(), 1);
}

// Table test of four notifications. Bank-view refresh closes pop-ups only when no import runs.
// Connection mode sets the chooser from its float value and posts that port. Device selection
// takes the device's project, bank and pad, but only in device mode.
TEST_F (ProjectPanel, SelectionRefreshAndConnectionModeNotifications)
{
    auto& p = panel();
    auto& prm = PrmPadSmpl();
    services.ports = { "/dev/pts/7", "/dev/pts/8" };
    services.reportedProject = 1;
    services.reportedBank = 3;
    services.reportedPad = 5;
    // selection: project:bank:pad afterwards; notes: the last notifications 3 of these three ids
    // (empty: no notification 3 at all).
    struct Case
    {
        const char* name;
        int id;
        double floatValue;
        int importIdle;
        bool popupClosed;
        const char* combo;
        const char* posts;
        const char* selection;
        const char* notes;
        bool deviceMode = false; // the notification comes while in device mode
    };
    const Case cases[] = {
        { "211 with no import running closes the pop-ups", NOTIFY_BANK_VIEW_REFRESH, 0.0, 1, true, "2: /dev/pts/8", "",
          "0:0:0", "" },
        { "211 while an import runs keeps them", NOTIFY_BANK_VIEW_REFRESH, 0.0, 0, false, "2: /dev/pts/8", "", "0:0:0",
          "" },
        { "209 with 0 returns the chooser to None", NOTIFY_CONNECTION_MODE, 0.0, 1, false, "None", "1024:0:0", "0:0:0",
          "" },
        { "209 with 1 selects the first port", NOTIFY_CONNECTION_MODE, 1.0, 1, false, "1: /dev/pts/7", "1024:0:1",
          "0:0:0", "" },
        // Outside device mode (a device's first status, before its connect) nothing is adopted: no
        // local project is chosen for it.
        { "217 outside device mode adopts nothing", NOTIFY_DEVICE_SELECTION, 0.0, 1, false, "2: /dev/pts/8", "",
          "0:0:0", "" },
        { "217 in device mode adopts the device's project, bank and pad", NOTIFY_DEVICE_SELECTION, 0.0, 1, false,
          "2: /dev/pts/8", "", "1:3:5", "132 0 1", true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Every case starts from the same state: no import running, selection 0:0:0, port 2 chosen
        // and a pop-up open. It then pumps and drains commands and received notifications, so only
        // the case's own effects are counted.
        ImportJobIdle = 1;
        prm.SetValue (PrmProject, 0, -1);
        prm.SetValue (PrmBank, 0, -1);
        prm.SetValue (PrmPad, 0, -1);
        // With two stub ports, selection 2 makes the chooser read "2: /dev/pts/8", which the cases
        // that leave the chooser alone expect.
        GetLinkFlags().portSelection = 2;
        deliver (NOTIFY_PORTS_CHANGED);
        harness->editor->showPopup (new juce::Component ("popup"));
        harness->pump (20);
        queued();
        listener.received.clear();

        // An idle value of 0 stands for an import in progress, the case in which the refresh keeps
        // pop-ups open.
        ImportJobIdle = (uint8_t) c.importIdle;
        // Device mode is on only while the notification is handled and pumped, and off again
        // before the checks and the next case.
        setDeviceMode (c.deviceMode);
        deliver (c.id, 0, c.floatValue);
        harness->pump (20);
        setDeviceMode (false);
        EXPECT_EQ (harness->editor->currentPopup() == nullptr, c.popupClosed);
        EXPECT_EQ (p.deviceCombo->getText(), c.combo);
        EXPECT_EQ (queued().joinIntoString (" "), c.posts);
        // The selection is compared as "project:bank:pad". With the stub reporting 1, 3 and 5,
        // adoption gives "1:3:5".
        EXPECT_EQ (juce::String (prm.GetValue (PrmProject, -1)) + ":" + juce::String (prm.GetValue (PrmBank, -1)) + ":"
                       + juce::String (prm.GetValue (PrmPad, -1)),
                   c.selection);
        // Listeners that follow the selection hear of it (others react with zoom resets, 133, 134).
        const auto all = valuesOf (NOTIFY_PARAM_CHANGED);
        // A case with empty notes expects no parameter-changed notification at all, and any other
        // case expects at least one.
        EXPECT_EQ (all.empty(), juce::String (c.notes).isEmpty());
        juce::StringArray notes;
        for (int id : all)
            if (id == PrmProject || id == PrmBank || id == PrmPad)
                notes.add (juce::String (id));
        // Keeps the last three selection ids. For example, with five ids removeRange (0, 2) leaves
        // the final three, and with three or fewer nothing is removed.
        notes.removeRange (0, notes.size() - 3);
        if (juce::String (c.notes).isNotEmpty())
        {
            EXPECT_EQ (notes.joinIntoString (" "), c.notes) << "in this order, after the values are set";
        }
        // Closed here so the next case opens its own pop-up on a clean editor.
        harness->editor->closeAllPopups();
    }
    // The import-idle flag is global, so it is put back to idle for the tests that follow.
    ImportJobIdle = 1;
}

namespace
{
// The real editor over the device link to the simulated device (connected as the connection
// thread connects), with the program's own editor services.
class ProjectPanelOnDevice : public testsupport::DeviceBench
{
protected:
    void SetUp() override
    {
        // The bench starts the simulated device. The harness is built before the link comes up,
        // and the order is explained below.
        DeviceBench::SetUp();
        // The editor first (it starts from the interface's start values, offline), then the link.
        harness = std::make_unique<testsupport::EditorHarness>();
        ScanDevicePorts();
        // Reconnecting to the scanned port must return 0, and the connection check must then leave
        // the program in device mode.
        ASSERT_EQ (LinkReconnect (1), 0);
        LinkCheckConnection();
        ASSERT_TRUE (IsDeviceMode());
        CurrentProjectNumber = 0;
        harness->pump (50);
        // Drops the payloads sent while connecting and pumping, so each test sees only what it
        // causes itself.
        sentPayloads();
    }
    void TearDown() override
    {
        // The editor is destroyed before the bench shuts the link and simulated device down.
        harness.reset();
        DeviceBench::TearDown();
    }

    std::unique_ptr<testsupport::EditorHarness> harness;
};
} // namespace

// The device reports another bank and pad (its status record after a keep-alive): the panel takes
// them as the current ones, and sends the device nothing back, no parameter command for its own
// selection (each would be awaited on the message thread).
TEST_F (ProjectPanelOnDevice, ASelectionTheDeviceReportsIsTakenWithoutCommandsBack)
{
    auto& prm = PrmPadSmpl();
    // Three selections, the last returning to bank 0 and pad 0.
    for (const auto& selection : { std::pair { 3, 5 }, std::pair { 9, 15 }, std::pair { 0, 0 } })
    {
        const int bank = selection.first, pad = selection.second;
        SCOPED_TRACE (juce::String (bank) + ":" + juce::String (pad));
        // The simulated device is told its bank and pad, then sends a status record carrying them.
        ASSERT_TRUE (sim.command ("set bank " + std::to_string (bank)));
        ASSERT_TRUE (sim.command ("set pad " + std::to_string (pad)));
        ASSERT_TRUE (sim.command ("event status"));
        // Waits, with a limit of 20000, until the panel's model holds the reported bank and pad;
        // on failure the values actually held are printed.
        EXPECT_TRUE (testsupport::pumpUntil (
            [&] { return prm.GetValue (PrmBank, -1) == bank && prm.GetValue (PrmPad, -1) == pad; }, 20000))
            << prm.GetValue (PrmBank, -1) << ":" << prm.GetValue (PrmPad, -1);
        // Extra pumping gives any reply the panel might send time to go out before the payloads
        // are checked.
        harness->pump (100);
        // A payload starting "01" counts as a parameter command in this check.
        for (const auto& payload : sentPayloads())
            EXPECT_NE (payload.substr (0, 2), "01") << "a parameter command went back: " << payload;
        // The simulated device was never given another project, so the project stays at 0.
        EXPECT_EQ (prm.GetValue (PrmProject, -1), 0);
    }
}

// The info-mode chooser writes the shared tiles synchronously. Each tab switch posts
// NOTIFY_PROJECT_SETTINGS, with value 0 for tabs 1 and 2 and value 1 for tab 0, as the accumulated
// list shows.
TEST_F (ProjectPanel, TabsSwitchTheUpperHalfAndTheInfoMode)
{
    auto& p = panel();
    auto& e = *harness->editor;
    harness->pump (20);
    EXPECT_EQ (SharedTiles().PadInfoMode, 0);
    // Item index 3 becomes info mode 3 at once, because the change is notified synchronously.
    p.infoModeCombo->setSelectedItemIndex (3, juce::sendNotificationSync);
    EXPECT_EQ (SharedTiles().PadInfoMode, 3);

    // Cleared only here, so the final check sees the notifications from all three switches in
    // order.
    listener.received.clear();
    p.tabs->setCurrentTabIndex (1);
    harness->pump (20);
    EXPECT_FALSE (e.sampleEdit->isVisible());
    EXPECT_TRUE (e.patternInfo->isVisible());
    EXPECT_TRUE (e.exportList->isVisible());
    EXPECT_FALSE (p.infoModeCombo->isVisible());
    EXPECT_EQ (valuesOf (NOTIFY_PROJECT_SETTINGS), std::vector<int> ({ 0 }));

    p.tabs->setCurrentTabIndex (2);
    harness->pump (20);
    EXPECT_TRUE (e.sampleEdit->isVisible());
    EXPECT_FALSE (p.infoModeLabel->isVisible());
    p.tabs->setCurrentTabIndex (0);
    harness->pump (20);
    EXPECT_TRUE (p.infoModeLabel->isVisible());
    // No clear between switches: 0 from tab 1, 0 from tab 2, then 1 from tab 0.
    EXPECT_EQ (valuesOf (NOTIFY_PROJECT_SETTINGS), std::vector<int> ({ 0, 0, 1 }));
}

// The tempo selection flips which tempo controls are enabled. At 0 the bank tempos are enabled and
// the project tempo is not, and at 1 the reverse. Bank volumes and the tempo selector stay enabled
// in both.
TEST_F (ProjectPanel, SettingsTabEnablementAndLayout)
{
    auto& settings = *panel().settingsTab;
    settings.setSize (695, 320);
    struct Case
    {
        int tempoSelect;
        bool projectEnabled;
    };
    for (const auto& c : { Case { 0, false }, Case { 1, true } })
    {
        // Parameter 11 is written first, and the handler then reacts to the notification sent
        // below.
        PrmPadSmpl().SetValue (11, c.tempoSelect, -1);
        settings.handleMessage (CustomMessage (NOTIFY_PARAM_CHANGED, 109, 0.0, {}, 0, nullptr));
        EXPECT_EQ (settings.projectTempo->isEnabled(), c.projectEnabled);
        for (auto& bank : settings.bankTempos)
            EXPECT_EQ (bank->isEnabled(), ! c.projectEnabled);
        for (auto& volume : settings.bankVolumes)
            EXPECT_TRUE (volume->isEnabled());
        EXPECT_TRUE (settings.tempoSelect->isEnabled());
    }
    // At 695 by 320 the third row sits at y 104. Its tempo ends at x 5 + 327 = 332, and its volume
    // starts 20 pixels later at 352.
    EXPECT_EQ (settings.bankTempos[2]->getBounds(), juce::Rectangle<int> (5, 104, 327, 26));
    EXPECT_EQ (settings.bankVolumes[2]->getBounds(), juce::Rectangle<int> (352, 104, 267, 26));
}

namespace
{

// The commands the sample task ran since the last call, as "code:argument".
juce::StringArray ranCommands()
{
    // SmplTaskTakeRecorded drains the record, so each call returns only what ran since the last
    // call, and only command-kind entries are kept. Code 33 with argument 0 gives "33:0".
    juce::StringArray out;
    for (const auto& msg : SmplTaskTakeRecorded())
        if (msg.kind == smplKindCommand)
            out.add (juce::String (msg.code) + ":" + juce::String (msg.argument));
    return out;
}

// Sends one raw mouse event at a window position through the window's peer. Modifiers with a
// button flag mean the button is down and empty ones mean released, so the same call moves,
// presses or releases. currentModifiers is set first so code that reads the current modifiers
// agrees with the event. The ASSERT returns from this helper only, not from the test.
void mouse (juce::Component& window, juce::Point<float> p, juce::ModifierKeys mods)
{
    auto* peer = window.getPeer();
    ASSERT_NE (peer, nullptr);
    juce::ModifierKeys::currentModifiers = mods;
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, p, mods, 1.0f, 0.0f,
                            juce::Time::currentTimeMillis());
    testsupport::pumpMessages (5);
}

juce::Point<float> centreIn (juce::Component& c, juce::Component& window)
{
    // Converts the component's centre into the window's coordinates, which is what mouse expects.
    return window.getLocalPoint (&c, c.getLocalBounds().getCentre()).toFloat();
}

// A real drag from start to end. A move with no button, a press, and two small moves start the
// drag, and the modifier joins on the second small move. Eight equal steps follow (step 4 lands
// halfway), and the release happens at end with the modifier still held, so the drop sees it.
void dragBetween (juce::Component& window, juce::Point<float> start, juce::Point<float> end, juce::ModifierKeys extra)
{
    // The modifier is pressed once the drag runs (a press with Ctrl is the framework's pop-up click).
    const auto plain = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    const auto left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | extra.getRawFlags());
    // A plain move first, so the press lands on a component the mouse is already over.
    mouse (window, start, {});
    mouse (window, start, plain);
    mouse (window, start + juce::Point<float> (3.0f, 0.0f), plain);
    mouse (window, start + juce::Point<float> (6.0f, 0.0f), left);
    testsupport::pumpMessages (30);
    for (int i = 1; i <= 8; ++i)
        mouse (window, start + (end - start) * ((float) i / 8.0f), left);
    testsupport::pumpMessages (30);
    mouse (window, end, extra);
    testsupport::pumpMessages (30);
    // The release alone would leave the extra modifier set, so the global state is cleared here.
    juce::ModifierKeys::currentModifiers = {};
}

// Runs sox to write a 0.5 second, 440 Hz sine at 44100 Hz, 16-bit stereo. It returns false if sox
// can't start, runs past 30000 ms, exits non-zero or leaves no file, which the caller treats as
// sox missing.
bool makeTone (const juce::File& file)
{
    juce::ChildProcess sox;
    return sox.start (juce::StringArray { "sox", "-n", "-r", "44100", "-b", "16", "-c", "2", file.getFullPathName(),
                                          "synth", "0.5", "sine", "440" })
        && sox.waitForProcessToFinish (30000) && sox.getExitCode() == 0 && file.existsAsFile();
}

// The whole file in memory, used to compare a pad's bytes before and after a move.
juce::MemoryBlock contents (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return block;
}

juce::File padFile (int pad)
{
    // The local sample file of a pad in project 0, the one current in the tests that use it.
    return LocalPathFile (juce::String (PadSampleFilePath (pad, 0, 0)));
}
// The tests that put the editor in a window of its own on the display.
class ProjectPanelWindow : public ProjectPanel
{
};
} // namespace

// The space bar starts a preview and stops nothing when released, since nothing is playing. A key
// pressed while Shift is held resets both range anchors to -1.
TEST_F (ProjectPanelWindow, SpaceBarPreviewsAndShiftClearsRanges)
{
    REQUIRE_DISPLAY();
    auto& p = panel();
    // keyPressed answers without a window: the space bar is taken and 'a' is left to other
    // handlers.
    EXPECT_TRUE (p.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey), &p));
    EXPECT_FALSE (p.keyPressed (juce::KeyPress ('a'), &p));
    ASSERT_TRUE (harness->showOnDesktop());
    ASSERT_NE (GetPadTile (0), nullptr);
    // A click on pad A1 puts the keyboard focus into the pad grid, inside the panel.
    testsupport::clickOn (*GetPadTile (0));
    listener.received.clear();
    {
        testsupport::HeldKey space (p, juce::KeyPress::spaceKey);
        ASSERT_TRUE (space.held());
        // Lets the notification the press posted arrive before counting.
        flush();
        EXPECT_EQ (valuesOf (NOTIFY_PREVIEW_PLAY).size(), 1u);
        // Releasing returns true even with no preview running.
        EXPECT_TRUE (space.release()); // not playing: nothing to stop
    }
    flush();
    EXPECT_EQ (valuesOf (NOTIFY_PREVIEW_PLAY).size(), 1u);
    EXPECT_TRUE (valuesOf (NOTIFY_PREVIEW_STOP).empty());

    // A key that goes down while Shift is held clears both range anchors.
    SharedTiles().PadRangeAnchor = 5;
    SharedTiles().PatternRangeAnchor = 9;
    testsupport::HeldKey shift (p, testsupport::HeldKey::shiftKey);
    ASSERT_TRUE (shift.held());
    testsupport::HeldKey space (p, juce::KeyPress::spaceKey);
    ASSERT_TRUE (space.held());
    EXPECT_EQ (SharedTiles().PadRangeAnchor, -1);
    EXPECT_EQ (SharedTiles().PatternRangeAnchor, -1);
}

// Drags on the pad grid checked on disk. A move to an empty pad moves the file, Ctrl copies it, a
// full target raises the overwrite question where Cancel changes nothing, and the bin deletes
// after OK. Each step depends on the files the step before left.
TEST_F (ProjectPanelWindow, PadDragsMoveCopyAskAndDeleteOnDisk)
{
    REQUIRE_DISPLAY();
    ASSERT_TRUE (SetupLocalFolders());
    CurrentProjectNumber = 0;
    // Without this seam the free-space check could refuse the imports and jobs.
    testsupport::InstallPlentyOfFreeSpace();
    InstallPadSampleDataSeams();
    const auto toneFolder = testsupport::makeUniqueTempFolder ("panel_tone");
    const auto tone = toneFolder.getChildFile ("panel_tone.wav");
    if (! makeTone (tone))
        GTEST_SKIP() << "sox is not installed";
    // The lambda never asks for a cancel, and 0 means the tone was imported into pad 0 of the
    // current project.
    ASSERT_EQ (ImportFileToPad (tone.getFullPathName(), 0, [] { return false; }), 0);
    ASSERT_TRUE (padFile (0).existsAsFile());
    // Kept to prove that the move carries the bytes over unchanged.
    const auto original = contents (padFile (0));
    // The sample task runs the jobs themselves, with the routines the program installs.
    InstallJobSeam (&Program().jobRoutines);

    auto& h = *harness;
    ASSERT_TRUE (h.showOnDesktop());
    auto& e = *h.editor;
    // Tiles are looked up by index each time rather than kept, so a rebuilt grid still gives the
    // current tile.
    auto tile = [] (int i) -> juce::Component& { return *GetPadTile (i); };
    ASSERT_NE (GetPadTile (0), nullptr);
    ASSERT_TRUE (GetPadTile (0)->isShowing());

    // A1 onto the empty A2: moved at once.
    dragBetween (e, centreIn (tile (0), e), centreIn (tile (1), e), {});
    EXPECT_EQ (panel().draggedPadCopy, nullptr) << "the release ends the drag";
    EXPECT_FALSE (panel().binComponent->isVisible());
    // Runs the queued move job, which then closes the progress pop-up the drop opened.
    SmplTaskDrain();
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return e.currentPopup() == nullptr; })) << "the job closes the progress";
    EXPECT_FALSE (padFile (0).existsAsFile());
    ASSERT_TRUE (padFile (1).existsAsFile());
    EXPECT_TRUE (contents (padFile (1)) == original);
    // The moved file must still read as a valid device sample, not only match byte for byte.
    EXPECT_TRUE (testsupport::readReferenceDeviceSample (padFile (1)).valid);

    // With Ctrl: A2 copied onto A3.
    dragBetween (e, centreIn (tile (1), e), centreIn (tile (2), e), juce::ModifierKeys::ctrlModifier);
    SmplTaskDrain();
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return e.currentPopup() == nullptr; }));
    // A copy leaves the source where it was.
    EXPECT_TRUE (padFile (1).existsAsFile());
    ASSERT_TRUE (padFile (2).existsAsFile());
    EXPECT_TRUE (testsupport::readReferenceDeviceSample (padFile (2)).valid);

    // A2 onto the full A3: the question, with "Overwrite" and "Exchange "; Cancel leaves both.
    dragBetween (e, centreIn (tile (1), e), centreIn (tile (2), e), {});
    // The target already holds a sample, so the drop opens a question instead of queuing a job.
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return dynamic_cast<ImportConfirmationDialog*> (e.currentPopup()); }));
    auto* ask = dynamic_cast<ImportConfirmationDialog*> (e.currentPopup());
    EXPECT_EQ (ask->titleLabel.getText(), "Pad is not Empty, confirm operation?");
    // The dialog numbers pads from 1: tile index 2 is reported as PAD:3.
    EXPECT_EQ (ask->locationLabel.getText(), "BANK:A PAD:3");
    EXPECT_EQ (ask->okButton.getButtonText(), "Overwrite");
    EXPECT_TRUE (ask->exchangeButton.isShowing());
    EXPECT_EQ (ask->exchangeButton.getButtonText(), "Exchange ");
    // The dialog's fixed place in the editor, which the button positions below follow from.
    EXPECT_EQ (e.getLocalArea (ask, ask->getLocalBounds()), juce::Rectangle<int> (125, 325, 450, 150));
    const auto cancelAt = centreIn (ask->cancelButton, e);
    EXPECT_EQ (cancelAt.roundToInt(), juce::Point<int> (475, 460));
    // A full click: move onto the button, press, release.
    mouse (e, cancelAt, {});
    mouse (e, cancelAt, juce::ModifierKeys::leftButtonModifier);
    mouse (e, cancelAt, {});
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return e.currentPopup() == nullptr; }));
    // Drained to show that a cancelled question queued no job.
    SmplTaskDrain();
    EXPECT_TRUE (padFile (1).existsAsFile());
    EXPECT_TRUE (padFile (2).existsAsFile());

    // A3 onto the bin: "Deleting Sample, confirm operation?", OK deletes it.
    dragBetween (e, centreIn (tile (2), e), centreIn (*panel().binComponent, e) + juce::Point<float> (0.0f, 0.0f), {});
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return dynamic_cast<ImportConfirmationDialog*> (e.currentPopup()); }));
    ask = dynamic_cast<ImportConfirmationDialog*> (e.currentPopup());
    EXPECT_EQ (ask->titleLabel.getText(), "Deleting Sample, confirm operation?");
    EXPECT_EQ (ask->locationLabel.getText(), "BANK:A PAD:3");
    const auto okAt = centreIn (ask->okButton, e);
    EXPECT_EQ (okAt.roundToInt(), juce::Point<int> (540, 460));
    mouse (e, okAt, {});
    mouse (e, okAt, juce::ModifierKeys::leftButtonModifier);
    mouse (e, okAt, {});
    // Lets the OK click post its work. The ranCommands call then drops anything recorded before
    // the drains, so only the deletion's commands are compared.
    testsupport::pumpMessages (50);
    ranCommands();
    // Two drains, so a job that queues a further job also gets to run.
    SmplTaskDrain();
    SmplTaskDrain();
    // The local delete hands each pad to the clearing job of the sample task.
    EXPECT_EQ (ranCommands(), juce::StringArray ({ "33:0", "11:2" }));
    // Deleting A3 leaves A2 alone.
    EXPECT_TRUE (padFile (1).existsAsFile());
    // The tone's temporary folder is removed by hand once the pads are checked.
    toneFolder.deleteRecursively();
}

namespace
{
bool firstPatternUsed (int index)
{
    // Only the first pattern counts as used, so tile A1 holds a pattern that can be dragged.
    return index == 0;
}
} // namespace

// On the pattern tab, a used pattern tile dropped on the export list opens the export question,
// kind 10, and the drop ends the pattern drag.
TEST_F (ProjectPanelWindow, APatternTileDroppedOnTheExportListAsksForTheExport)
{
    REQUIRE_DISPLAY();
    // The pattern list of this test (static: the tiles may paint until the harness goes).
    struct FirstPatternUsed : OfflinePatternNames
    {
        bool isPatternIndexUsed (int index) override { return firstPatternUsed (index); }
    };
    // Static, so the model seam outlives this test body while the editor may still paint tiles.
    static FirstPatternUsed patterns;
    InstallModelSeam (&patterns);
    auto& h = *harness;
    ASSERT_TRUE (h.showOnDesktop());
    auto& e = *h.editor;
    // Tab 1 is the one that shows the export list.
    panel().tabs->setCurrentTabIndex (1);
    h.pump (30);
    ASSERT_TRUE (e.exportList->isShowing());
    auto* a1 = GetPatternTile (0);
    ASSERT_NE (a1, nullptr);
    ASSERT_TRUE (a1->isShowing());

    dragBetween (e, centreIn (*a1, e), centreIn (*e.exportList, e), {});
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return dynamic_cast<ImportConfirmationDialog*> (e.currentPopup()); }));
    auto* ask = dynamic_cast<ImportConfirmationDialog*> (e.currentPopup());
    EXPECT_EQ (ask->kind, 10);
    EXPECT_EQ (ask->titleLabel.getText(), "Exporting Pattern as SMF(Existing files will be overwritten)");
    // The pattern location is worded like a pad's, including a trailing space.
    EXPECT_EQ (ask->locationLabel.getText(), "BANK:A PAD:1 ");
    // After the drop, no copy of the dragged tile is left and the shared drag flag is off.
    EXPECT_EQ (panel().draggedPatternCopy, nullptr);
    EXPECT_FALSE (SharedTiles().PatternDragActive);
}
