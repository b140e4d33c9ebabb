// The processor's lifecycle over both wrapper types: the start-up step and its once-part, release
// and prepare again, release before the start-up, the orders of release and destruction, and two
// processors in one process.
#include "processor_fixture.h"

#include "link/ipc/ipc_tasks.h"
#include "model/app/notification_bus.h"
#include "model/app/server_app.h"
#include "sample/device/connection_manager.h"
#include "sample/jobs/sample_task.h"
#include "support/recording_listener.h"

using namespace mirra;
using namespace mirra::testsupport;
using Wrapper = juce::AudioProcessor::WrapperType;

namespace
{
// The number of this process's threads with the given name, as the system lists them.
int threadsNamed (const juce::String& name)
{
    int n = 0;
    for (const auto& entry :
         juce::RangedDirectoryIterator (juce::File ("/proc/self/task"), false, "*", juce::File::findDirectories))
        if (entry.getFile().getChildFile ("comm").loadFileAsString().trim() == name)
            ++n;
    return n;
}

bool watchdogRuns()
{
    auto& link = GetDeviceLink();
    const std::lock_guard<std::mutex> g (link.threadLock);
    return link.watchdogThread != nullptr && link.watchdogThread->isThreadRunning();
}

struct BuildCase
{
    const char* name;
    Wrapper wrapper;
    bool standalone;
};

class ProcessorLifecycle : public ProcessorFixture, public ::testing::WithParamInterface<BuildCase>
{
};
} // namespace

// The once-part runs once per start: two prepares start the services once; release stops them;
// prepare again starts every service again, the link watchdog included.
TEST_P (ProcessorLifecycle, OncePerStartAndEveryServiceAgainAfterRelease)
{
    RecordingListener listener;
    AddListener (&listener);
    auto p = make (GetParam().wrapper);
    EXPECT_EQ (p->getVersionString(), "4.04");

    ASSERT_TRUE (prepareAndStart (*p));
    // Every build posts the step (a prepare starts no thread: a host may call it on its audio
    // thread).
    const auto posted = takeTrace();
    EXPECT_EQ (count (posted, "CallAsyncPost"), 1);
    EXPECT_EQ (count (posted, "SmplTaskStart"), 1);
    EXPECT_EQ (p->isStandaloneApp(), GetParam().standalone);
    EXPECT_EQ (ServerAppObject().hostWrapperType.load(), (int) GetParam().wrapper);
    EXPECT_TRUE (p->isStarted());
    EXPECT_EQ (ServicesLease::held(), 1);
    EXPECT_TRUE (SmplTaskIsRunning());
    EXPECT_TRUE (watchdogRuns());
    // The service threads under their names (a thread names itself once it runs; the connection
    // threads' names are longer than the system keeps).
    for (const char* thread : { "SmplTask", "QmxIpcOut", "QmxIpcIn", "QmxIpcIn_Main" })
        EXPECT_TRUE (pumpUntil ([&] { return threadsNamed (thread) >= 1; }, 20000)) << thread;
    EXPECT_TRUE (GetDeviceLink().connectionThread->isThreadRunning());

    // The build's own step after the once-part: 202 (standalone) or project 0 loaded again, which
    // shows the progress window (215).
    pumpMessages (50);
    const auto ids = listener.ids();
    const bool notified202 = std::count (ids.begin(), ids.end(), (int) NOTIFY_PROJECT_CHANGED) > 0;
    const bool reloaded = std::count (ids.begin(), ids.end(), (int) NOTIFY_SHOW_PROGRESS) > 0;
    EXPECT_EQ (notified202, GetParam().standalone);
    EXPECT_EQ (reloaded, ! GetParam().standalone);

    // A second prepare posts a new start-up step; the once-part does not repeat.
    ASSERT_TRUE (prepareAndStart (*p));
    EXPECT_EQ (count (takeTrace(), "SmplTaskStart"), 0);
    EXPECT_EQ (ServicesLease::held(), 1);

    p->releaseResources();
    EXPECT_FALSE (p->isStarted());
    EXPECT_FALSE (SmplTaskIsRunning());
    EXPECT_FALSE (watchdogRuns());
    EXPECT_TRUE (home.dir().getChildFile ("MIRRA User/settings.xml").existsAsFile());

    ASSERT_TRUE (prepareAndStart (*p));
    EXPECT_TRUE (p->isStarted());
    EXPECT_TRUE (SmplTaskIsRunning());
    EXPECT_TRUE (watchdogRuns());
    EXPECT_EQ (count (takeTrace(), "SmplTaskStart"), 1);
    RemoveListener (&listener);
}

// A release that comes before the posted start-up step leaves nothing started and writes nothing.
TEST_P (ProcessorLifecycle, ReleaseBeforeTheStartUpDoesNothing)
{
    auto p = make (GetParam().wrapper);
    p->setRateAndBufferSizeDetails (48000.0, 512);
    p->prepareToPlay (48000.0, 512);
    p->releaseResources();
    pumpMessages (200);
    EXPECT_EQ (p->startUpsRun(), 0);
    EXPECT_FALSE (p->isStarted());
    EXPECT_EQ (ServicesLease::held(), 0);
    const auto steps = takeTrace();
    EXPECT_EQ (count (steps, "SmplTaskStart"), 0);
    EXPECT_EQ (count (steps, "SaveSettingsXml"), 0);
    EXPECT_FALSE (home.dir().getChildFile ("MIRRA User/settings.xml").existsAsFile());
}

// Hosts create, prepare and destroy at once: the posted start-up step (and in the VST3 build the
// start-up thread) never reaches the deleted processor, and no service is left running.
TEST_P (ProcessorLifecycle, DestroyedRightAfterPrepare)
{
    for (int round = 0; round < 5; ++round)
    {
        auto p = make (GetParam().wrapper);
        p->setRateAndBufferSizeDetails (48000.0, 512);
        p->prepareToPlay (48000.0, 512);
        p.reset();
        pumpMessages (20);
    }
    EXPECT_EQ (ServicesLease::held(), 0);
    EXPECT_FALSE (SmplTaskIsRunning());
}

INSTANTIATE_TEST_SUITE_P (Builds, ProcessorLifecycle,
                          ::testing::Values (BuildCase { "Vst3", Wrapper::wrapperType_VST3, false },
                                             BuildCase { "Standalone", Wrapper::wrapperType_Standalone, true }),
                          [] (const ::testing::TestParamInfo<BuildCase>& info)
                          { return std::string (info.param.name); });

// releaseResources in the plug-in build: the services in their stop order, then the chain, the
// local source, the capture callback and the private device manager; the destructor then skips the
// device manager's close (it is gone) and runs its own order.
TEST_F (ProcessorFixture, ReleaseAndDestructorOrdersInThePlugInBuild)
{
    auto p = make (Wrapper::wrapperType_VST3);
    ASSERT_TRUE (prepareAndStart (*p));
    ASSERT_TRUE (sim->isRunning());
    takeTrace();

    p->releaseResources();
    EXPECT_EQ (
        takeTrace(),
        (std::vector<std::string> { "ReleaseServices", "SmplTaskSetFlag", "CloseDevicePort", "StopConnectionThreads",
                                    "IpcInStop", "IpcOutStop", "SaveSettingsXml", "RecordTimerStop", "TaskKillAll",
                                    "DeleteChain", "DeleteLocalSource", "DetachCallback", "DeleteDeviceManager" }));
    EXPECT_EQ (p->getPrivateDeviceManager(), nullptr);
    EXPECT_FALSE (sim->isRunning());

    p.reset();
    EXPECT_EQ (takeTrace(),
               (std::vector<std::string> { "LinkReconnect", "ReapplyProject", "PadDataReloadFromDevice",
                                           "PollPadStates", "CloseDevicePort", "DeleteLookAndFeel", "DeleteLocalSource",
                                           "CloseMidiOut", "DeleteCallback", "DeleteDeviceManager", "StopTimer" }));
    // The re-applied project's post to the stopped sample task was dropped, not queued for the
    // next start.
    EXPECT_EQ (SmplTaskQueued (SmplTaskCommandRing()), 0);
    EXPECT_EQ (SmplTaskLiveRecords(), 0);
}

// The standalone keeps its private device manager through a release; the destructor closes it.
TEST_F (ProcessorFixture, TheStandaloneKeepsItsDeviceManagerUntilDestroyed)
{
    auto p = make (Wrapper::wrapperType_Standalone);
    ASSERT_TRUE (prepareAndStart (*p));
    p->releaseResources();
    EXPECT_NE (p->getPrivateDeviceManager(), nullptr);
    EXPECT_EQ (count (takeTrace(), "DeleteDeviceManager"), 0);
    p.reset();
    const auto steps = takeTrace();
    ASSERT_FALSE (steps.empty());
    EXPECT_EQ (steps.front(), "CloseAudioDevice");
    EXPECT_EQ (count (steps, "DeleteDeviceManager"), 1);
}

// Two processors in one process share the services: releasing or deleting the first stops nothing
// the second uses, and leaves the link alone; the last one stops everything.
TEST_F (ProcessorFixture, TwoProcessorsShareTheServices)
{
    auto first = make (Wrapper::wrapperType_VST3);
    auto second = make (Wrapper::wrapperType_VST3);
    ASSERT_TRUE (prepareAndStart (*first));
    ASSERT_TRUE (prepareAndStart (*second));
    EXPECT_EQ (ServicesLease::held(), 2);
    takeTrace();

    first->releaseResources();
    first.reset();
    const auto steps = takeTrace();
    EXPECT_EQ (count (steps, "SmplTaskSetFlag"), 0);
    EXPECT_EQ (count (steps, "LinkReconnect"), 0);
    EXPECT_EQ (count (steps, "CloseDevicePort"), 0);
    EXPECT_TRUE (SmplTaskIsRunning());
    EXPECT_TRUE (watchdogRuns());
    EXPECT_EQ (GetIpcOut().mailboxOpen.load(), 1);

    // The second one is destroyed without a release: its lease goes with it.
    second.reset();
    EXPECT_EQ (ServicesLease::held(), 0);
    EXPECT_FALSE (SmplTaskIsRunning());
    EXPECT_EQ (count (takeTrace(), "LinkReconnect"), 1);
}

// Each editor open in the plug-in build loads project 0 again; in the standalone build, whose shell
// prepares only when a sound card starts, opening the editor posts the start-up step itself.
TEST_F (ProcessorFixture, CreateEditorInBothBuilds)
{
    {
        auto p = make (Wrapper::wrapperType_VST3);
        RecordingListener listener;
        AddListener (&listener);
        for (int open = 0; open < 2; ++open)
        {
            std::unique_ptr<juce::AudioProcessorEditor> editor (p->createEditorIfNeeded());
            ASSERT_NE (editor, nullptr);
            pumpMessages (30);
            p->editorBeingDeleted (editor.get());
        }
        const auto ids = listener.ids();
        EXPECT_EQ (std::count (ids.begin(), ids.end(), (int) NOTIFY_SHOW_PROGRESS), 2);
        EXPECT_EQ (p->startUpsRun(), 0); // the plug-in starts only from prepareToPlay
        RemoveListener (&listener);
    }
    {
        auto p = make (Wrapper::wrapperType_Standalone);
        std::unique_ptr<juce::AudioProcessorEditor> editor (p->createEditorIfNeeded());
        ASSERT_TRUE (pumpUntil ([&] { return p->startUpsRun() == 1; }, 20000));
        EXPECT_TRUE (p->isStarted());
        EXPECT_TRUE (p->isStandaloneApp());
        p->editorBeingDeleted (editor.get());
        editor.reset();
    }
    EXPECT_EQ (ServicesLease::held(), 0);
}
