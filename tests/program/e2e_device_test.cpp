// The device end to end: the simulated device (tests/support/sim_device.py) on a pseudo-terminal,
// offered as the device's port, the program's running services, and the real editor in a window of
// its own driven with mouse events through its peer: "Connect", the connection box, the working-mode
// cover, an initialisation that reaches the device, "Disconnect", and a link that goes silent.
#include "link/device/link_flags.h"
#include "link/rfs/rfs_transport.h"
#include "model/app/progress_state.h"
#include "model/app/texts.h"
#include "model/files/project_file.h"
#include "model/record/param_accessor.h"
#include "model/record/param_ids.h"
#include "model/record/project_record.h"
#include "platform/port_enumerator.h"
#include "program/services_lease.h"
#include "sample/device/connection_manager.h"
#include "sample/jobs/import_pipeline.h"
#include "sample/jobs/sample_task.h"
#include "e2e_support.h"
#include "support/held_lock.h"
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

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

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

    // The services started, the window shown and "Connect" offered with no pop-up over it (the
    // start-up's result pop-up takes the clicks until it has gone).
    bool showConnect()
    {
        auto& e = *harness->editor;
        auto& p = panel();
        return startServicesAndShow()
            && pumpUntil ([&] { return showing (*p.connectButton, "Connect") && e.currentPopup() == nullptr; },
                          kLinkTimeoutMs);
    }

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

// Two simulated devices, both offered as the device's ports: the strip shows the device list. The
// second serves a storage of its own.
class TwoDevicesEndToEnd : public DeviceEndToEnd
{
protected:
    void SetUp() override
    {
        juce::File (secondStorage / "QUORIN/MIRRA-VEX9/PROJECT_01").createDirectory();
        second = std::make_unique<SimDeviceProcess> (std::vector<std::string> { "--rfs-root", secondStorage.path() });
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

    // The services started and the window shown, with the device list ("None" and two entries).
    bool showTheDeviceList()
    {
        auto& e = *harness->editor;
        auto& p = panel();
        return startServicesAndShow()
            && pumpUntil (
                   [&] {
                       return p.deviceCombo->isShowing() && p.deviceCombo->getNumItems() == 3
                           && e.currentPopup() == nullptr;
                   },
                   kLinkTimeoutMs);
    }

    // The device list shown, then the first device chosen in it and connected: asked to reload,
    // answered, and the progress window closed.
    bool connectTheFirstDevice()
    {
        auto& e = *harness->editor;
        auto& p = panel();
        return showTheDeviceList() && chooseInMenu (*p.deviceCombo, entry (1, sim->path()))
            && pumpUntil ([] { return IsDeviceMode(); }, kLinkTimeoutMs) && commands->answerResync()
            && pumpUntil ([&] { return e.currentPopup() == nullptr; }, kLinkTimeoutMs);
    }

    // The list's entry of the k-th port: entries name their ports as the port list does (the path
    // without "/dev/").
    static juce::String entry (int k, const std::string& path)
    {
        return juce::String (k) + ": " + juce::String (path).fromFirstOccurrenceOf ("/dev/", false, false);
    }

    TempFolder secondStorage;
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

// The device is on its project 3. Its first status, which answers the first link check, reports
// that project before the connect has made the mode the device's: the window changes no local
// project for it (no local project 4 is chosen and read); the connect then makes the device's
// project the one shown. The connect is held at the project file's save lock, which it takes to
// replace the record's content, until the status has reached the window.
TEST_F (DeviceEndToEnd, TheFirstStatusOfAConnectingDeviceChoosesNoLocalProject)
{
    ASSERT_TRUE (sim->command ("set project 3"));
    ASSERT_TRUE (showConnect()) << dumpComponentTree (*harness->editor);
    auto& e = *harness->editor;
    auto& p = panel();
    ASSERT_EQ (CurrentProjectNumber.load(), 0);
    ASSERT_EQ (SmplPrm().unsaved, 0);
    takeNotifications();

    HeldLock saveLock ([] { ProjectFilesObjects().saveLock.lock(); }, [] { ProjectFilesObjects().saveLock.unlock(); });
    clickOn (*p.connectButton);
    const bool reported = pumpUntil ([this] { return ! valuesOf (NOTIFY_DEVICE_SELECTION).empty(); }, kLinkTimeoutMs);
    flush(); // every notification posted before it has reached every listener
    const bool localProjectKept = CurrentProjectNumber.load() == 0 && ! IsDeviceMode();
    const int queued = SmplTaskQueued (SmplTaskCommandRing());
    saveLock.release();
    ASSERT_TRUE (reported);
    EXPECT_TRUE (localProjectKept) << "project " << CurrentProjectNumber.load() << " chosen";
    EXPECT_EQ (queued, 0) << "a local reload was asked for";

    ASSERT_TRUE (pumpUntil ([] { return IsDeviceMode(); }, kLinkTimeoutMs));
    ASSERT_TRUE (commands->answerResync()) << commands->all().joinIntoString (" ");
    ASSERT_TRUE (pumpUntil ([&] { return e.currentPopup() == nullptr; }, kLinkTimeoutMs)) << dumpComponentTree (e);
    EXPECT_EQ (CurrentProjectNumber.load(), 3);
    const CSmplPrm::ContentOwner owner = SmplPrm().Owner();
    EXPECT_TRUE (owner.owned && owner.remote && owner.project == 3);
}

// The device list with two devices: choosing the second entry in the real chooser connects the
// second device (its link checks, 254, reach the second simulator and nothing reaches the first),
// and the closed chooser names the chosen port.
TEST_F (TwoDevicesEndToEnd, TheDeviceChosenInTheListIsTheOneConnected)
{
    ASSERT_TRUE (showTheDeviceList()) << dumpComponentTree (*harness->editor);
    auto& e = *harness->editor;
    auto& p = panel();
    EXPECT_FALSE (p.connectButton->isVisible());
    EXPECT_EQ (p.deviceCombo->getText(), "None");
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

// Connected to the first device, the user chooses the second in the list while the link checks
// run often: the port of the second device is held between its making and its streams (1 s)
// while checks run beside it. A check that asks the new port before its output is there would
// find it silent and take the link down; the second device is connected: asked to reload (179),
// and the chooser names it.
TEST_F (TwoDevicesEndToEnd, LinkChecksWhileTheChosenPortOpensConnectTheChosenDevice)
{
    ASSERT_TRUE (connectTheFirstDevice()) << dumpComponentTree (*harness->editor);
    auto& e = *harness->editor;
    auto& p = panel();
    secondCommands->clear();

    auto& link = GetDeviceLink();
    struct ChecksOftenAndAHeldOpen
    {
        DeviceLink& link;
        const int period = link.checkPeriodMs.exchange (20);
        ChecksOftenAndAHeldOpen (DeviceLink& l) : link (l)
        {
            SetPortOpenPause ([] { std::this_thread::sleep_for (std::chrono::seconds (1)); });
        }
        ~ChecksOftenAndAHeldOpen()
        {
            SetPortOpenPause (nullptr);
            link.checkPeriodMs = period;
        }
    } held (link);
    ASSERT_TRUE (chooseInMenu (*p.deviceCombo, entry (2, second->path()))) << dumpComponentTree (p);
    ASSERT_TRUE (secondCommands->answerResync())
        << "the second device was asked " << secondCommands->all().joinIntoString (" ");
    ASSERT_TRUE (pumpUntil ([&] { return e.currentPopup() == nullptr && IsDeviceMode(); }, kLinkTimeoutMs))
        << dumpComponentTree (e);
    EXPECT_EQ (p.deviceCombo->getText(), entry (2, second->path()));
}

// Connected to the first device, the user chooses the second in the list: a whole change of
// session. The second device is asked to reload (179) after its pads (158) and pattern slots (171)
// were asked for, the record holds the second device's project (3) afterwards, and a save queued
// behind the choice (before the second device's project was read) writes nothing of the first
// device's project into the second device's storage. The first device is asked for nothing more.
TEST_F (TwoDevicesEndToEnd, ChoosingAnotherDeviceWhileConnectedReadsTheNewDevicesProject)
{
    ASSERT_TRUE (sim->command ("set project 0"));
    ASSERT_TRUE (second->command ("set project 3"));
    ASSERT_TRUE (connectTheFirstDevice()) << dumpComponentTree (*harness->editor);
    auto& e = *harness->editor;
    auto& p = panel();
    {
        const CSmplPrm::ContentOwner owner = SmplPrm().Owner();
        ASSERT_TRUE (owner.owned && owner.remote && owner.project == 0);
    }
    commands->clear();
    secondCommands->clear();

    // The sample task is held while the choice is made, so that the save is queued right behind
    // the device change, ahead of anything the second device's connection asks for.
    std::promise<void> letGo;
    std::atomic<bool> holding { false };
    SmplTaskPostWork (
        [&holding, released = letGo.get_future().share()]
        {
            holding = true;
            released.wait();
        });
    ASSERT_TRUE (pumpUntil ([&] { return holding.load(); }, kLinkTimeoutMs));
    ASSERT_TRUE (chooseInMenu (*p.deviceCombo, entry (2, second->path()))) << dumpComponentTree (p);
    const bool changeQueued = pumpUntil ([] { return SmplTaskQueued (SmplTaskCommandRing()) == 1; }, kLinkTimeoutMs);
    SmplTaskPostCommand (SMPLTASK_CMD_SAVE_PARAMS);
    letGo.set_value();
    ASSERT_TRUE (changeQueued);

    ASSERT_TRUE (secondCommands->received ("b3")) << secondCommands->all().joinIntoString (" ");
    const auto count = [this] (const char* prefix)
    {
        int n = 0;
        for (const auto& payload : secondCommands->all())
            n += payload.startsWith (prefix) ? 1 : 0;
        return n;
    };
    EXPECT_EQ (count ("9e"), 160) << "pad refreshes: " << secondCommands->all().joinIntoString (" ");
    EXPECT_EQ (count ("ab"), 160) << "pattern slot states";
    ASSERT_TRUE (second->command ("event refresh"));
    ASSERT_TRUE (pumpUntil ([&] { return IsDeviceMode() && e.currentPopup() == nullptr; }, kLinkTimeoutMs))
        << dumpComponentTree (e);

    EXPECT_EQ (CurrentProjectNumber.load(), 3);
    const CSmplPrm::ContentOwner owner = SmplPrm().Owner();
    EXPECT_TRUE (owner.owned && owner.remote && owner.project == 3);
    EXPECT_FALSE (juce::File (secondStorage / "QUORIN/MIRRA-VEX9/PROJECT_01/PADCONF.BIN").exists())
        << "the first device's project was saved into the second device";
    // The first device heard its link checks (254) and the leave (157) until its port closed.
    commands->take();
    for (const auto& payload : commands->all())
        EXPECT_TRUE (payload.startsWith ("fe") || payload.startsWith ("9d"))
            << "the first device was asked " << payload;
}

// A WAV dropped on pad A1 while connected goes to the device, which answers the header's room and
// the first block of data written into the pad's file and then stops answering. The progress window's "Cancel" button, clicked while
// the import waits for the second block's answer, ends the import there: the window closes, the
// job ends (the device is sent the abort and the job's end), the result
// is the import's media error, the pad shows empty and the unfinished file on the device begins
// with its header's room, still zero.
TEST_F (DeviceStorageEndToEnd, CancelEndsAnImportToADeviceThatStoppedAnswering)
{
    ASSERT_TRUE (connect()) << dumpComponentTree (*harness->editor) << commands->all().joinIntoString (" ");
    auto& e = *harness->editor;
    const auto wav = harness->home.dir().getChildFile ("long.wav");
    ASSERT_EQ (std::system (("sox -V1 -n -r 48000 -b 16 -c 2 '" + wav.getFullPathName().toStdString()
                             + "' synth 5 sine 440 sine 660")
                                .c_str()),
               0);
    ASSERT_TRUE (sim->command ("rfs stopafter 2"));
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

    // What the device holds: the first block behind the header's room, still zero (read by Python).
    const auto smp = storage / "QUORIN/MIRRA-VEX9/PROJECT_01/SMPL/BANK1-01.SMP";
    int exitCode = -1;
    const auto read = runTool ({ "/usr/bin/python3", "-c",
                                 "import sys\nd = open(sys.argv[1], 'rb').read()\n"
                                 "print(len(d), 'zero header room' if d[:512] == bytes(512) else 'written')",
                                 juce::String (smp) },
                               &exitCode);
    EXPECT_EQ (read.trim(), "307712 zero header room");
}
