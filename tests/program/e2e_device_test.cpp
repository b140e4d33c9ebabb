// The device end to end: the simulated device (tests/support/sim_device.py) on a pseudo-terminal,
// offered as the device's port, the program's running services, and the real editor in a window of
// its own driven with mouse events through its peer: "Connect", the connection box, the working-mode
// cover, an initialisation that reaches the device, "Disconnect", and a link that goes silent.
#include "link/device/link_flags.h"
#include "link/rfs/rfs_transport.h"
#include "model/app/progress_state.h"
#include "model/app/texts.h"
#include "model/record/param_accessor.h"
#include "model/record/param_ids.h"
#include "platform/port_enumerator.h"
#include "program/services_lease.h"
#include "sample/device/connection_manager.h"
#include "sample/jobs/import_pipeline.h"
#include "sample/jobs/sample_task.h"
#include "e2e_support.h"
#include "support/message_pump.h"
#include "support/model_fixture.h"
#include "support/sim_device_process.h"
#include "support/temp_folder.h"
#include "support/ui/ui_harness.h"
#include "support/ui/window_input.h"
#include "ui/lists/pad_view_items.h"
#include "ui/popups/progress_window.h"
#include "ui/popups/timed_popups.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace mirra;
using namespace mirra::testsupport;

namespace
{
constexpr int kLinkTimeoutMs = kJobTimeoutMs;

class DeviceEndToEnd : public ModelFixture
{
protected:
    void SetUp() override
    {
        ModelFixture::SetUp();
        if (! hasDisplay())
            GTEST_SKIP() << "no display";
        sim = std::make_unique<SimDeviceProcess> (simSwitches);
        ASSERT_TRUE (sim->started());
        commands = std::make_unique<DeviceCommandLog> (*sim);
        ::setenv (kSerialPortOverrideVariable, portList().c_str(), 1);
        // The tests click "Connect" themselves: as after an earlier "Disconnect", the editor makes
        // no connection of its own once the port is listed (its timer would race the test's
        // click). Set before the editor is made: making it runs the message loop.
        GetLinkFlags().userDisconnect = 1;
        // The processor is made as the standalone application makes it.
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
        harness = std::make_unique<EditorHarness>();
    }
    void TearDown() override
    {
        juce::ModifierKeys::currentModifiers = {};
        if (harness != nullptr && harness->editor != nullptr)
            harness->editor->closeAllPopups();
        harness.reset(); // the services stop with the processor: the link leaves device mode
        commands.reset();
        sim.reset();
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        pumpUntil ([] { return ! juce::Desktop::getInstance().getAnimator().isAnimating(); }, 10000);
        ::unsetenv (kSerialPortOverrideVariable);
        ModelFixture::TearDown();
    }

    // The processor prepared as the standalone's shell prepares it, its services running, and the
    // editor in a window of its own.
    bool startServicesAndShow()
    {
        harness->processor->prepareToPlay (48000.0, 512);
        return pumpUntil ([] { return ServicesLease::held() > 0 && SmplTaskIsRunning(); }, kLinkTimeoutMs)
            && harness->showOnDesktop();
    }

    // The ports offered as the device's: the simulator's.
    virtual std::string portList() { return sim->path(); }

    ProjectBankComponent& panel() { return *harness->editor->projectBank; }

    bool showing (juce::Component& c, const juce::String& text)
    {
        auto* b = dynamic_cast<juce::Button*> (&c);
        return c.isShowing() && (b == nullptr || b->getButtonText() == text);
    }
    // The simulator's switches (set by a derived fixture before SetUp).
    std::vector<std::string> simSwitches;
    std::unique_ptr<SimDeviceProcess> sim;
    std::unique_ptr<DeviceCommandLog> commands;
    std::unique_ptr<EditorHarness> harness;
};

// Two simulated devices, both offered as the device's ports: the strip shows the device list.
class TwoDevicesEndToEnd : public DeviceEndToEnd
{
protected:
    void SetUp() override
    {
        second = std::make_unique<SimDeviceProcess>();
        ASSERT_TRUE (second->started());
        secondCommands = std::make_unique<DeviceCommandLog> (*second);
        DeviceEndToEnd::SetUp();
    }
    void TearDown() override
    {
        DeviceEndToEnd::TearDown(); // the program leaves both ports first
        secondCommands.reset();
        second.reset();
    }
    std::string portList() override { return sim->path() + ":" + second->path(); }

    std::unique_ptr<SimDeviceProcess> second;
    std::unique_ptr<DeviceCommandLog> secondCommands;
};

// The simulated device with a storage: a folder holding the project folders a device has.
class DeviceStorageEndToEnd : public DeviceEndToEnd
{
protected:
    DeviceStorageEndToEnd()
    {
        juce::File (storage / "QUORIN/MIRRA-VEX9/PROJECT_01/SMPL").createDirectory();
        simSwitches = { "--rfs-root", storage.path() };
    }

    // Connects through "Connect" and the device's answer to the reload; true once idle.
    bool connect()
    {
        harness->processor->prepareToPlay (48000.0, 512);
        if (! pumpUntil ([] { return ServicesLease::held() > 0 && SmplTaskIsRunning(); }, kLinkTimeoutMs)
            || ! harness->showOnDesktop())
            return false;
        auto& e = *harness->editor;
        auto& p = panel();
        if (! pumpUntil ([&] { return showing (*p.connectButton, "Connect") && e.currentPopup() == nullptr; },
                         kLinkTimeoutMs))
            return false;
        clickOn (*p.connectButton);
        return pumpUntil ([&] { return IsDeviceMode() && p.connectionView->isShowing(); }, kLinkTimeoutMs)
            && commands->answerResync() && pumpUntil ([&] { return e.currentPopup() == nullptr; }, kLinkTimeoutMs);
    }

    // The simulator's count of the requests it left unanswered since it stopped (-1: no answer).
    int unanswered()
    {
        std::vector<std::string> lines;
        if (! sim->query ("rfs unanswered", lines) || lines.size() != 1)
            return -1;
        return juce::String (lines[0]).fromFirstOccurrenceOf (" ", false, false).getIntValue();
    }

    TempFolder storage;
};
} // namespace

TEST_F (DeviceEndToEnd, ConnectCoverOperationDisconnectAndALostLink)
{
    ASSERT_TRUE (startServicesAndShow());
    auto& e = *harness->editor;
    auto& p = panel();

    // One port: the strip offers "Connect" alone (clicked once the start-up's result pop-up, which
    // takes the clicks, has gone).
    ASSERT_TRUE (pumpUntil ([&] { return showing (*p.connectButton, "Connect") && e.currentPopup() == nullptr; },
                            kLinkTimeoutMs))
        << dumpComponentTree (e);
    EXPECT_FALSE (p.deviceCombo->isVisible());
    EXPECT_FALSE (p.disconnectButton->isVisible());
    EXPECT_FALSE (p.connectionView->isVisible());

    clickOn (*p.connectButton);
    ASSERT_TRUE (pumpUntil (
        [&]
        {
            return IsDeviceMode() && showing (*p.disconnectButton, "Disconnect") && showing (*p.exitButton, "VEX9 EXIT")
                && p.connectionView->isShowing() && p.connectionView->label.getText() == "Connected"
                && p.captionLabel->getText() == "Connected to MIRRA-VEX9";
        },
        kLinkTimeoutMs))
        << dumpComponentTree (p);
    EXPECT_FALSE (p.connectButton->isVisible());
    EXPECT_EQ (p.importButton->getButtonText(), "Import to VEX9");
    EXPECT_EQ (p.exportButton->getButtonText(), "Export to PC");
    // The connection reloads the project from the device: the progress shows until its refresh.
    ASSERT_TRUE (commands->answerResync()) << commands->all().joinIntoString (" ");
    ASSERT_TRUE (pumpUntil ([&] { return e.currentPopup() == nullptr; }, kLinkTimeoutMs)) << dumpComponentTree (e);

    // An operation that reaches the device: "Init" with "All", which the device is asked to do (146).
    commands->clear();
    clickOn (*p.initButton);
    ImportExportProjectDialog* init = nullptr;
    ASSERT_TRUE (pumpUntil ([&] { return (init = dynamic_cast<ImportExportProjectDialog*> (e.currentPopup())); }));
    EXPECT_EQ (init->titleLabel.getText(), "Initialize Project: ");
    clickOn (init->initButton);
    ASSERT_TRUE (commands->received ("92")) << commands->all().joinIntoString (" ");
    // The device initialises the project and then refreshes the program, which closes the progress.
    ASSERT_TRUE (sim->command ("event refresh"));
    ASSERT_TRUE (pumpUntil ([&] { return e.currentPopup() == nullptr; }, kLinkTimeoutMs)) << dumpComponentTree (e);

    // The device reports working mode 2: the cover hides the tabs and names the mode.
    ASSERT_TRUE (sim->command ("set selection 2"));
    ASSERT_TRUE (sim->command ("event status"));
    ASSERT_TRUE (pumpUntil ([&] { return p.hideOverlay->isShowing() && ! p.tabs->isVisible(); }, kLinkTimeoutMs));
    EXPECT_EQ (HideComponent::textForMode (p.hideOverlay->mode), "Working Mode: Chromatic ");
    EXPECT_EQ (GetEditorServices().deviceWorkingMode(), 2);
    ASSERT_TRUE (sim->command ("set selection 0"));
    ASSERT_TRUE (sim->command ("event status"));
    ASSERT_TRUE (pumpUntil ([&] { return ! p.hideOverlay->isVisible() && p.tabs->isShowing(); }, kLinkTimeoutMs));

    // "Disconnect": offline again, "Connect" offered.
    clickOn (*p.disconnectButton);
    ASSERT_TRUE (pumpUntil ([&] { return ! IsDeviceMode() && showing (*p.connectButton, "Connect"); }, kLinkTimeoutMs))
        << dumpComponentTree (p);
    EXPECT_EQ (GetLinkFlags().userDisconnect.load(), 1);
    EXPECT_FALSE (p.connectionView->isVisible());
    EXPECT_NE (p.captionLabel->getText(), "Connected to MIRRA-VEX9");
    EXPECT_EQ (p.importButton->getButtonText(), "Import");

    // Connected again (once the offline project's reload has shown its result), the device falls
    // silent: "Lost!!!" and the question that only disconnects.
    ASSERT_TRUE (pumpUntil ([&] { return e.currentPopup() == nullptr; }, kLinkTimeoutMs));
    commands->clear();
    clickOn (*p.connectButton);
    ASSERT_TRUE (pumpUntil ([&] { return IsDeviceMode() && p.connectionView->isShowing(); }, kLinkTimeoutMs))
        << dumpComponentTree (p);
    ASSERT_TRUE (commands->answerResync()) << commands->all().joinIntoString (" ");
    ASSERT_TRUE (pumpUntil ([&] { return e.currentPopup() == nullptr; }, kLinkTimeoutMs));
    ASSERT_TRUE (sim->command ("silent on"));
    ImportConfirmationDialog* lost = nullptr;
    ASSERT_TRUE (pumpUntil (
        [&]
        {
            lost = dynamic_cast<ImportConfirmationDialog*> (e.currentPopup());
            return lost != nullptr && p.connectionView->label.getText() == "Lost!!!";
        },
        kLinkTimeoutMs))
        << dumpComponentTree (e);
    EXPECT_EQ (lost->titleLabel.getText(), "Connection is Lost, please Disconnect!");
    EXPECT_EQ (lost->okButton.getButtonText(), "Disconnect");
    EXPECT_FALSE (lost->cancelButton.isVisible());
    EXPECT_FALSE (p.connectionView->isEnabled());
    clickOn (lost->okButton);
    ASSERT_TRUE (pumpUntil ([&] { return ! IsDeviceMode() && e.currentPopup() == nullptr; }, kLinkTimeoutMs))
        << dumpComponentTree (e);
}

// The pad tiles after a connect show the device's pads: locally pads A1 to A5 hold samples, the
// device's project is empty. What the tiles last painted is what the window shows.
TEST_F (DeviceEndToEnd, AfterAConnectTheTilesShowTheDevicesEmptyProjectNotTheLocalOne)
{
    // The local project shows first.
    ASSERT_TRUE (startServicesAndShow());
    auto& e = *harness->editor;
    auto& p = panel();
    ASSERT_TRUE (pumpUntil ([&] { return showing (*p.connectButton, "Connect") && e.currentPopup() == nullptr; },
                            kLinkTimeoutMs))
        << dumpComponentTree (e);

    const auto paintedStatus = [] (int pad)
    {
        auto* tile = GetPadTile (pad);
        return tile == nullptr ? -1 : tile->status;
    };
    const auto tilesShow = [&] (const std::function<int (int)>& expected)
    {
        for (int pad = 0; pad < 160; ++pad)
            if (paintedStatus (pad) != expected (pad))
                return false;
        return true;
    };
    const auto painted = [&]
    {
        juce::String s;
        for (int pad = 0; pad < 32; ++pad)
            s << paintedStatus (pad);
        return s;
    };

    // The local project: samples on A1 to A5.
    for (int pad = 0; pad < 5; ++pad)
        givePadSample (pad, 1, 48000);
    NotifyListeners (NOTIFY_PARAM_CHANGED, 100, 0.0f);
    ASSERT_TRUE (pumpUntil ([&] { return tilesShow ([] (int pad) { return pad < 5 ? 1 : 0; }); }, kLinkTimeoutMs))
        << painted();

    clickOn (*p.connectButton);
    ASSERT_TRUE (pumpUntil ([&] { return IsDeviceMode() && p.connectionView->isShowing(); }, kLinkTimeoutMs))
        << dumpComponentTree (p);
    ASSERT_TRUE (commands->answerResync()) << commands->all().joinIntoString (" ");
    ASSERT_TRUE (pumpUntil ([&] { return e.currentPopup() == nullptr; }, kLinkTimeoutMs)) << dumpComponentTree (e);

    // The device's project is empty: every tile shows an empty pad, and so does the sample editor.
    EXPECT_TRUE (pumpUntil ([&] { return tilesShow ([] (int) { return 0; }); }, 10000)) << painted();
    EXPECT_EQ (PrmPadSmpl().GetValue (PrmPadStatus, 0), 0);
}

// The device list with two devices: choosing the second entry in the real chooser connects the
// second device (its link checks, 254, reach the second simulator and nothing reaches the first),
// and the closed chooser names the chosen port.
TEST_F (TwoDevicesEndToEnd, TheDeviceChosenInTheListIsTheOneConnected)
{
    ASSERT_TRUE (startServicesAndShow());
    auto& e = *harness->editor;
    auto& p = panel();
    ASSERT_TRUE (pumpUntil (
        [&] { return p.deviceCombo->isShowing() && p.deviceCombo->getNumItems() == 3 && e.currentPopup() == nullptr; },
        kLinkTimeoutMs))
        << dumpComponentTree (e);
    EXPECT_FALSE (p.connectButton->isVisible());
    EXPECT_EQ (p.deviceCombo->getText(), "None");
    // Entries name their ports as the port list does (the path without "/dev/").
    const auto entry = [] (int k, const std::string& path)
    { return juce::String (k) + ": " + juce::String (path).fromFirstOccurrenceOf ("/dev/", false, false); };
    EXPECT_EQ (p.deviceCombo->getItemText (1), entry (1, sim->path()));
    commands->clear();
    secondCommands->clear();

    ASSERT_TRUE (chooseInMenu (*p.deviceCombo, entry (2, second->path()))) << dumpComponentTree (p);
    ASSERT_TRUE (pumpUntil ([] { return IsDeviceMode(); }, kLinkTimeoutMs));
    EXPECT_TRUE (secondCommands->received ("fe")) << secondCommands->all().joinIntoString (" ");
    ASSERT_TRUE (secondCommands->answerResync()) << secondCommands->all().joinIntoString (" ");
    ASSERT_TRUE (pumpUntil ([&] { return e.currentPopup() == nullptr && p.deviceCombo->isShowing(); }, kLinkTimeoutMs))
        << dumpComponentTree (e);
    EXPECT_EQ (p.deviceCombo->getText(), entry (2, second->path()));
    commands->take();
    EXPECT_TRUE (commands->all().isEmpty()) << "the first device received " << commands->all().joinIntoString (" ");
}

// A WAV dropped on pad A1 while connected goes to the device, which answers the first block written
// into the pad's file and then stops answering. The progress window's "Cancel" button, clicked while
// the import waits for the second block's answer, ends the import there: the window closes, the
// job ends (the device is sent the abort and the job's end), the result
// is the import's media error, the pad shows empty and the unfinished file on the device has no
// header.
TEST_F (DeviceStorageEndToEnd, CancelEndsAnImportToADeviceThatStoppedAnswering)
{
    ASSERT_TRUE (connect()) << dumpComponentTree (*harness->editor) << commands->all().joinIntoString (" ");
    auto& e = *harness->editor;
    const auto wav = harness->home.dir().getChildFile ("long.wav");
    ASSERT_EQ (std::system (("sox -V1 -n -r 48000 -b 16 -c 2 '" + wav.getFullPathName().toStdString()
                             + "' synth 5 sine 440 sine 660")
                                .c_str()),
               0);
    ASSERT_TRUE (sim->command ("rfs stopafter 1"));
    // A wait for the device's file replies lasts until a frame arrives or the user cancels, however
    // long that takes: the unanswered block is still awaited when the click comes.
    GetRfsServ().SetPollStep (
        [] (CRFS& rfs)
        {
            while (rfs.RfsRingCount() == 0 && GetProgressState().abortFlag.load() == 0)
                rfs.WaitForFrame();
        });
    commands->clear();
    harness->listener.received.clear();

    auto* a1 = GetPadTile (0);
    ASSERT_NE (a1, nullptr);
    ASSERT_TRUE (a1->isInterestedInFileDrag ({ wav.getFullPathName() }));
    a1->filesDropped ({ wav.getFullPathName() }, 10, 10);
    ProgressComponent* progress = nullptr;
    ASSERT_TRUE (pumpUntil (
        [&]
        {
            progress = dynamic_cast<ProgressComponent*> (e.currentPopup());
            return progress != nullptr && unanswered() >= 1;
        },
        kLinkTimeoutMs))
        << unanswered();
    clickOn (progress->bars.abortButton);

    // The job ends with its result; the device had the abort, then the job's end.
    const auto& received = harness->listener.received;
    const auto resultShown = [&]
    {
        for (const auto& r : received)
            if (r.id == NOTIFY_RESULT)
                return r.intValue;
        return 1;
    };
    EXPECT_TRUE (pumpUntil ([&] { return resultShown() != 1 && ! ImportBusy(); }, kLinkTimeoutMs));
    GetRfsServ().SetPollStep (nullptr);
    EXPECT_EQ (resultShown(), -126);
    EXPECT_EQ (ResultText (resultShown()), "Media Error.");
    EXPECT_TRUE (commands->received ("a4")) << commands->all().joinIntoString (" ");
    EXPECT_TRUE (commands->received ("fc")) << commands->all().joinIntoString (" ");
    EXPECT_TRUE (pumpUntil ([&] { return e.currentPopup() == nullptr; }, kLinkTimeoutMs)) << dumpComponentTree (e);
    EXPECT_TRUE (pumpUntil ([] { return PrmPadSmpl().GetValue (PrmPadStatus, 0) == 0; }, kLinkTimeoutMs));

    // What the device holds: the first block behind a header room without a header (read by Python).
    const auto smp = storage / "QUORIN/MIRRA-VEX9/PROJECT_01/SMPL/BANK1-01.SMP";
    int exitCode = -1;
    const auto read = runTool ({ "/usr/bin/python3", "-c",
                                 "import sys\nd = open(sys.argv[1], 'rb').read()\n"
                                 "print(len(d), 'sample' if d[:4] == b'KXWV' else 'no header')",
                                 juce::String (smp) },
                               &exitCode);
    EXPECT_EQ (read.trim(), "307712 no header");
}
