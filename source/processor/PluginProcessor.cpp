#include "processor/PluginProcessor.h"

#include "link/device/link_flags.h"
#include "link/kernel/task_kernel.h"
#include "model/app/notification_bus.h"
#include "model/app/server_app.h"
#include "model/app/settings.h"
#include "model/files/pad_sample_data.h"
#include "model/record/param_accessor.h"
#include "model/record/param_ids.h"
#include "platform/audio_device_policy.h"
#include "platform/lock_levels.h"
#include "platform/termination_signals.h"
#include "processor/engine/processor_objects.h"
#include "processor/plugin_message_thread.h"
#include "program/program_end.h"
#include "program/services_lease.h"
#include "sample/device/connection_manager.h"
#include "sample/jobs/sample_task.h"
#include "ui/PluginEditor.h"
#include "ui/look/app_core_look.h"
#include "ui/look/look_and_feel.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <thread>
#include <vector>

namespace mirra
{

namespace
{
constexpr int kRetryMs = 1000;
// The longest an offline render waits for its pads. A start-up opens each pad file there is twice:
// the pads' reload on the sample task probes it, and the local source's one load opens it: 160 pad
// files at 100 ms an open (a network share) take about 32 s.
constexpr int kOfflineStartWaitMs = 180000;
// The same, as set for tests (SetOfflineStartWaitMs).
std::atomic<int> offlineStartWaitMs { kOfflineStartWaitMs };
// How long the program's end waits for a thread before it says so (it goes on waiting), and for a
// host's message loop to come to a safe point (it gives up then).
constexpr int kEndWaitMs = 5000;

// Holds the message thread at a safe point while a host thread changes what the message thread's
// steps use (the device manager, the timer, the posted calls). Nothing on the message thread itself.
class MessageThreadSection
{
public:
    MessageThreadSection()
    {
        auto* mm = juce::MessageManager::getInstanceWithoutCreating();
        if (mm != nullptr && ! mm->isThisTheMessageThread() && ! mm->currentThreadHasLockedMessageManager())
            held = std::make_unique<juce::MessageManagerLock>();
    }

private:
    std::unique_ptr<juce::MessageManagerLock> held;
};

// The live processors of this module, for the program's end. Built with the module (before the
// program's objects), so it outlives the end.
std::mutex liveLock;
std::vector<NewProjectAudioProcessor*> liveProcessors; // under liveLock

// Waits until the sample task has run every command queued now (the project's reload a start-up
// step queued), at most timeoutMs: false when it did not (the task takes no posts, or the time ran
// out).
bool WaitForQueuedSampleJobs (int timeoutMs)
{
    struct Reached
    {
        std::mutex lock;
        std::condition_variable changed;
        bool reached = false;
    };
    auto state = std::make_shared<Reached>();
    const bool queued = SmplTaskPostAfterQueued (
        [state]
        {
            {
                const std::lock_guard<std::mutex> guard (state->lock);
                state->reached = true;
            }
            state->changed.notify_all();
        });
    if (! queued)
        return false;
    std::unique_lock<std::mutex> guard (state->lock);
    return state->changed.wait_for (guard, std::chrono::milliseconds (timeoutMs), [&] { return state->reached; });
}

// A host's loop held at the program's end, for the rest of the process: never let go (reachable,
// so no checker calls it lost).
juce::MessageManager::Lock* hostLoopHeldForGood = nullptr;

// The message loop for the program's end. On the message thread (a host that exits from the loop
// it runs for the plug-in), nothing to do. The framework's message thread that a plug-in runs is
// stopped after the message it runs and joined, and this thread becomes the message thread: what
// is posted afterwards never runs. A loop that the host runs on another thread (its own loop, which
// runs the plug-in's messages and timers once an editor is attached to it) is held at a safe point,
// if it comes to one within kEndWaitMs, and stays held until the process ends: the exit handlers go
// on destroying the framework's objects and the program's, and the host's loop would otherwise run
// the plug-in's timers and paint its windows among them. (An unload from another thread under an
// attached editor leaves the host's loop held; the host would call into the unloaded module else.)
class MessageLoopForEnd
{
public:
    explicit MessageLoopForEnd (bool pluginInstanceAlive)
    {
        auto* mm = juce::MessageManager::getInstanceWithoutCreating();
        if (mm == nullptr || mm->isThisTheMessageThread() || mm->currentThreadHasLockedMessageManager())
        {
            ownLoop = true;
            return;
        }
        // Only while a plug-in instance holds it: asked for with none, it would start.
        if (pluginInstanceAlive && StopPluginMessageThread (kEndWaitMs))
        {
            ownLoop = true;
            return;
        }
        auto hostLoop = std::make_unique<juce::MessageManager::Lock>();
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        std::thread giveUp (
            [&]
            {
                std::unique_lock<std::mutex> l (m);
                if (! cv.wait_for (l, std::chrono::milliseconds (kEndWaitMs), [&] { return done; }))
                    hostLoop->abort();
            });
        heldHostLoop = hostLoop->tryEnter();
        {
            const std::lock_guard<std::mutex> l (m);
            done = true;
        }
        cv.notify_one();
        giveUp.join();
        if (heldHostLoop)
            hostLoopHeldForGood = hostLoop.release();
        else
            std::fprintf (stderr, "MIRRA-VEX9: the host's message loop did not come to a safe point at its end\n");
    }
    // The processors may end: this thread runs or holds the message loop.
    bool held() const { return ownLoop || heldHostLoop; }
    // Nothing of the program runs on the loop afterwards.
    bool finished() const { return ownLoop || heldHostLoop; }

private:
    bool ownLoop = false;
    bool heldHostLoop = false;
};

// The plug-in's windows (the editors the host shows, a box) leave the desktop at the program's end,
// with its message loop run or held by this thread, before the look they draw with goes. The
// framework's function-local statics that this touches were built before the program's objects
// (BuildFrameworkStaticsFirst), so the exit handlers have not destroyed them yet.
void TakeDownPlugInWindows()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* window = desktop.getComponent (i))
            window->removeFromDesktop();
}

// The processor layer's part of the program's end (program/program_end.h).
bool EndProcessorsWithProgram()
{
    const std::lock_guard<std::mutex> guard (liveLock);
    if (liveProcessors.empty())
        return true; // nothing of the processors runs
    const bool plugInAlive =
        std::any_of (liveProcessors.begin(), liveProcessors.end(), [] (auto* p) { return p->isPlugInBuild(); });
    const MessageLoopForEnd loop (plugInAlive);
    if (! loop.held())
        return false;
    for (auto* processor : liveProcessors)
        processor->endWithProgram();
    // A plug-in's framework is its own: its interface goes now, its windows first, then the
    // processors' shares of the look, then the objects that the framework deletes at its own
    // shut-down, its timer thread with them (joined), and the X connection its message thread
    // opened (the exit handlers would otherwise destroy the timer thread's lock under it, and the
    // statics a window paints with under a loop that runs on). The standalone's framework is the
    // application's: only the look goes.
    const bool ownFramework = plugInAlive && loop.finished();
    if (ownFramework)
        TakeDownPlugInWindows();
    for (size_t i = 0; i < liveProcessors.size(); ++i)
        mirra::ReleaseGlobalLookAndFeel();
    if (mirra::GlobalLookAndFeel() == nullptr)
        mirra::RemoveAppCoreLook();
    if (ownFramework)
        juce::DeletedAtShutdown::deleteAll();
    return loop.finished();
}
} // namespace

NewProjectAudioProcessor::FrameworkStaticsFirst::FrameworkStaticsFirst()
{
    // Once in the process (built, they stay), with the message thread held: the framework's fonts
    // and pictures are the message thread's.
    static std::atomic<bool> built { false };
    if (built.load())
        return;
    const MessageThreadSection section;
    if (! built.exchange (true))
        mirra::BuildFrameworkStaticsFirst();
}

// The framework's default bus layout: one stereo input "Input" and one stereo output "Output".
NewProjectAudioProcessor::NewProjectAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
    // The device stream's breaks come back here: a deliberate detach is none, anything else posts
    // the retry (through a member the destructor cancels).
    audio.stream.hooks.streamBroken = [this]
    {
        if (! detaching.load())
            retryPost.triggerAsyncUpdate();
    };
    // A local source that swapped in every load asked of it may settle the start-up's load.
    audio.localContext.loadsSettled = [this] (LocalAudioSource&) { settleStartUpLoad(); };
    // The plug-in's constructor runs on the host's thread: the look is installed with the message
    // thread held. It is shared by every processor and the framework's default while one exists;
    // the settings and the pictures are read once the look exists.
    const MessageThreadSection section;
    // The processor's program-wide objects are made here, on the message thread, so that the audio
    // thread, which reads the stream flag and the clock, never makes them.
    mirra::Processor();
    mirra::AcquireGlobalLookAndFeel();
    mirra::InstallAppCoreLook();
    watchTerminationSignals();
    SetProgramEndStep (&EndProcessorsWithProgram);
    const std::lock_guard<std::mutex> guard (liveLock);
    liveProcessors.push_back (this);
}

// The standalone application ends on SIGTERM or SIGINT through the same shut-down as closing its
// window (the project, settings.xml and the services end in order); a host's signals are its own.
void NewProjectAudioProcessor::watchTerminationSignals()
{
#if JUCE_LINUX
    if (wrapperType != wrapperType_Standalone)
        return;
    terminationFd = TerminationSignalFd();
    if (terminationFd < 0)
        return;
    juce::LinuxEventLoop::registerFdCallback (terminationFd,
                                              [] (int fd)
                                              {
                                                  if (! DrainTerminationSignals (fd))
                                                      return;
                                                  if (auto* app = juce::JUCEApplicationBase::getInstance())
                                                      app->systemRequestedQuit();
                                                  else
                                                      juce::MessageManager::getInstance()->stopDispatchLoop();
                                              });
#endif
}

NewProjectAudioProcessor::~NewProjectAudioProcessor()
{
    {
        // Waits for a program's end that is ending this processor.
        const std::lock_guard<std::mutex> guard (liveLock);
        liveProcessors.erase (std::remove (liveProcessors.begin(), liveProcessors.end(), this), liveProcessors.end());
    }
    startUpLoad->cut();
    if (ended.load())
    {
        // Ended with the program: its threads are stopped and the program's objects may be gone.
        audio.stream.hooks.streamBroken = nullptr;
        audio.localContext.loadsSettled = nullptr;
        masterReference.clear();
        return;
    }
    const MessageThreadSection section;
    // Nothing posted reaches this processor from here on (the message thread is held, or this is it).
    masterReference.clear();
    audio.localContext.loadsSettled = nullptr;
#if JUCE_LINUX
    if (terminationFd >= 0)
        juce::LinuxEventLoop::unregisterFdCallback (terminationFd);
#endif
    prepared = false;
    detaching = true; // for good: nothing from here on is a device failure
    startUpPost.cancelPendingUpdate();
    retryPost.cancelPendingUpdate();
    if (&mirra::GetEditorServices() == &previewServices)
        mirra::SetEditorServices (nullptr);

    if (deviceManager != nullptr)
    {
        TraceLifecycleStep ("CloseAudioDevice");
        deviceManager->closeAudioDevice();
    }
    // The link is left in order only by the last processor: another one may still be using it.
    // The services stop right after: from here on no wait for the device outlasts a short bound,
    // so a silent device holds neither the leave nor the reload behind it (program/program_end.h).
    if (! otherProcessorsHoldServices())
    {
        EndDeviceWaits();
        TraceLifecycleStep ("LinkReconnect");
        LinkReconnect (0);
        TraceLifecycleStep ("ReapplyProject");
        PrmPadSmpl().SetValue (PrmProject, PrmPadSmpl().GetValue (PrmProject, -1), -2);
        TraceLifecycleStep ("PadDataReloadFromDevice");
        PadDataReloadFromDevice();
        TraceLifecycleStep ("PollPadStates");
        PollPadStates();
        TraceLifecycleStep ("CloseDevicePort");
        CloseDevicePort();
    }
    // Destroyed without a release: the services this processor holds go now.
    stopServices();

    TraceLifecycleStep ("DeleteLookAndFeel");
    mirra::ReleaseGlobalLookAndFeel();
    if (mirra::GlobalLookAndFeel() == nullptr)
        mirra::RemoveAppCoreLook();
    TraceLifecycleStep ("DeleteLocalSource");
    audio.deleteLocalSource();
    audio.stream.deleteChain();
    startUpPost.cancelPendingUpdate();
    TraceLifecycleStep ("CloseMidiOut");
    audio.setDeviceMidiOut (nullptr);
    TraceLifecycleStep ("DeleteCallback");
    if (deviceManager != nullptr && audio.stream.getCallback() != nullptr)
        deviceManager->removeAudioCallback (audio.stream.getCallback());
    TraceLifecycleStep ("DeleteDeviceManager");
    audio.localContext.deviceManager = nullptr;
    deviceManagerMade = false;
    deviceManager.reset();
    TraceLifecycleStep ("StopTimer");
    stopTimer();
    audio.stream.hooks.streamBroken = nullptr;
}

const juce::String NewProjectAudioProcessor::getName() const
{
    return "MIRRA-VEX9";
}

void NewProjectAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    if (ended.load())
        return;
    startUpLoad->begin();
    if (deviceManagerMade.load())
    {
        // The callback leaves the device before the ring is rebuilt: a detach on purpose.
        const MessageThreadSection section;
        detachCapture();
    }
    audio.localContext.standalone = wrapperType == wrapperType_Standalone;
    audio.prepare (sampleRate, samplesPerBlock);
    ServerAppObject().hostWrapperType = (int) wrapperType;
    {
        const std::lock_guard<std::mutex> guard (leaseMutex);
        servicesWanted = true;
    }
    prepared = true;
    TraceLifecycleStep ("CallAsyncPost");
    startUpPost.triggerAsyncUpdate();
}

void NewProjectAudioProcessor::loadBeforeOfflineRender()
{
    if (startUpLoad->settled())
        return;
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    if (mm == nullptr || mm->isThisTheMessageThread() || mm->currentThreadHasLockedMessageManager())
    {
        // A host that renders on the message thread: what would be waited for runs here.
        loadOnThisThread();
        return;
    }
    // The framework's wrappers call processBlock under the callback lock (a host may hold it too):
    // every level this thread holds is let go while the block waits, so that the start-up step
    // can swap the local source under it.
    const ScopedUnlockAllLevels unlocked (getCallbackLock());
    // Called directly (no wrapper): only once the step ran, since nothing may run the message
    // thread's loop for it meanwhile.
    if (wrapperType != wrapperType_Undefined || startUpLoad->stepHasRun())
        waitForStartUpLoad();
}

void NewProjectAudioProcessor::waitForStartUpLoad()
{
    const int limitMs = offlineStartWaitMs.load();
    if (startUpLoad->wait (limitMs) != StartUpLoad::Wait::timedOut)
        return;
    ++startsWithoutPads;
    std::fprintf (stderr, "MIRRA-VEX9: the pads were not loaded within %d s: the export begins without them\n",
                  (limitMs + 999) / 1000);
}

void SetOfflineStartWaitMs (int ms)
{
    offlineStartWaitMs = ms > 0 ? ms : kOfflineStartWaitMs;
}

void NewProjectAudioProcessor::loadOnThisThread()
{
    const uint64_t number = startUpLoad->current();
    if (startUpPost.isUpdatePending())
    {
        startUpPost.cancelPendingUpdate();
        startUp();
    }
    // The pads are read from what the project's reload, queued by the step on the sample task,
    // leaves: the local source's load (the one its start-up held, or one asked now) is swapped in
    // here, now. (The loads the reload's notifications ask for, posted, come later and keep the
    // readers of the files that did not change.)
    const int limitMs = offlineStartWaitMs.load();
    WaitForQueuedSampleJobs (limitMs);
    if (auto* local = audio.getLocalSource())
    {
        if (! local->releaseLoads())
            local->reloadAll();
        local->waitForLoads (limitMs);
    }
    startUpLoad->done (number);
}

void NewProjectAudioProcessor::reportLoadSettled (uint64_t number)
{
    // Posted behind what the sample task posted while it ran the project's reload (the reload's
    // notifications, which ask the local source for the pads again, among it).
    auto report = [load = startUpLoad, number, self = juce::WeakReference<NewProjectAudioProcessor> (this)]
    {
        juce::MessageManager::callAsync (
            [load, number, self]
            {
                load->reached (number);
                if (auto* processor = self.get())
                {
                    processor->releaseStartUpLoads (number);
                    processor->settleStartUpLoad();
                }
            });
    };
    if (! SmplTaskPostAfterQueued (report))
        report();
}

void NewProjectAudioProcessor::releaseStartUpLoads (uint64_t number)
{
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
    if (number < loadsHeldFor)
        return; // a later start-up holds them
    if (auto* local = audio.getLocalSource())
        local->releaseLoads();
}

void NewProjectAudioProcessor::settleStartUpLoad()
{
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
    const uint64_t number = startUpLoad->awaitingLoads();
    if (number == 0)
        return;
    auto* local = audio.getLocalSource();
    if (local == nullptr || local->loadsSettled())
        startUpLoad->done (number);
}

void NewProjectAudioProcessor::createDeviceManagerIfAbsent()
{
    if (deviceManager == nullptr)
    {
        deviceManager = std::make_unique<PrivateDeviceManager>();
        audio.localContext.deviceManager = deviceManager.get();
        deviceManagerMade = true;
    }
}

void NewProjectAudioProcessor::detachCapture()
{
    if (deviceManager != nullptr && audio.stream.getCallback() != nullptr)
    {
        const ScopedDetach detach (detaching);
        deviceManager->removeAudioCallback (audio.stream.getCallback());
    }
}

void NewProjectAudioProcessor::startUp()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (ended.load())
        return;
    {
        // A host may release this processor (on its own thread) before the posted step runs.
        const std::lock_guard<std::mutex> guard (leaseMutex);
        if (! servicesWanted)
            return;
    }
    const uint64_t load = startUpLoad->current();
    // The link watchdog runs again if it stopped (a lost link must be noticed after every start).
    EnsureLinkWatchdog();
    createDeviceManagerIfAbsent();
    if (isStandaloneApp())
        audio.replaceLocalSource (0); // it opens its own output on the private manager
    else if (isPlugInBuild())
        hookUpDeviceAudio();
    else
        audio.replaceLocalSource (0); // made directly (a test's editor): the local pads, no device search
    // The local source loads its pads once the project's records are read (the reload queued below,
    // or nothing on a later start): one load then opens each pad file once, however many
    // notifications ask for the pads meanwhile (releaseStartUpLoads).
    if (auto* local = audio.getLocalSource())
    {
        local->holdLoads();
        loadsHeldFor = load;
    }

    // The once-part: the first start of this processor takes its lease (the first lease in the
    // process starts the services).
    bool firstStart = false;
    {
        const std::lock_guard<std::mutex> guard (leaseMutex);
        if (servicesWanted && lease == nullptr)
        {
            lease = std::make_unique<mirra::ServicesLease>();
            firstStart = true;
        }
    }
    if (firstStart)
    {
        if (isStandaloneApp())
            NotifyListeners (NOTIFY_PROJECT_CHANGED, 0, 0.0f);
        else if (isPlugInBuild())
            PrmPadSmpl().SetValue (PrmProject, 0, -2); // project 0, loaded again
    }
    startUpLoad->stepRan (load);
    reportLoadSettled (load);
    ++startUpCount;
}

bool NewProjectAudioProcessor::openDeviceAudio (bool restartDevice)
{
    auto& manager = *deviceManager;
    auto* callback = audio.stream.getCallback();
    const ScopedDetach detach (detaching);

    auto setup = manager.getAudioDeviceSetup();
    setup.outputDeviceName = {};
    setup.inputChannels.clear();
    setup.inputChannels.setRange (0, 2, true);
    setup.outputChannels.clear();
    setup.useDefaultInputChannels = false;
    setup.useDefaultOutputChannels = false;
    setup.sampleRate = 48000.0;

    const auto input = FindDeviceAudioInput (manager);
    if (! input.found())
        return false;
    setup.inputDeviceName = input.inputName;
    if (manager.getCurrentAudioDeviceType() != input.typeName)
        manager.setCurrentAudioDeviceType (input.typeName, true);

    if (manager.setAudioDeviceSetup (setup, true).isNotEmpty())
        return false;
    manager.setAudioDeviceSetup (setup, true);
    auto* device = manager.getCurrentAudioDevice();
    setup.bufferSize =
        ChooseDeviceBufferSize (device != nullptr ? device->getAvailableBufferSizes() : juce::Array<int>());
    const auto third = manager.setAudioDeviceSetup (setup, true);
    audio.deviceOpened (manager.getAudioDeviceSetup().bufferSize);
    if (restartDevice)
        manager.restartLastAudioDevice();
    // Without an accepted third set-up no stream ever starts.
    if (third.isEmpty() && callback != nullptr && manager.getCurrentAudioDevice() != nullptr)
        manager.addAudioCallback (callback);
    return true;
}

void NewProjectAudioProcessor::hookUpDeviceAudio()
{
    audio.setDeviceMidiOut (nullptr);
    // Outside the rates that processBlock streams at there is no device audio, box or retry.
    if (! IsDeviceAudioRate (audio.stream.getPreparedRate()) || audio.stream.getCallback() == nullptr)
        return;
    const bool found = openDeviceAudio (false);
    audio.replaceLocalSource (found ? 1 : 0);
    const bool warnings = AppSettingsObject().GetWarnings();
    if (found)
    {
        audio.setDeviceMidiOut (OpenDeviceMidiOutput());
        if (! foundWarningShown && warnings)
            ShowProcessorWarning (kDeviceFoundWarning);
        foundWarningShown = true;
    }
    else
    {
        if (! notFoundWarningShown && warnings)
            ShowProcessorWarning (kDeviceNotFoundWarning);
        notFoundWarningShown = true;
        startTimer (kRetryMs);
    }
}

void NewProjectAudioProcessor::replaceLocalSourceIfMode (int fromMode, int toMode)
{
    if (auto* local = audio.getLocalSource(); local != nullptr && local->getMode() == fromMode)
        audio.replaceLocalSource (toMode);
}

bool NewProjectAudioProcessor::connectDeviceAudio()
{
    JUCE_ASSERT_MESSAGE_THREAD
    createDeviceManagerIfAbsent();
    audio.setDeviceMidiOut (nullptr);
    if (! FindDeviceAudioInput (*deviceManager).found())
    {
        replaceLocalSourceIfMode (1, 0);
        return false;
    }
    replaceLocalSourceIfMode (0, 1);
    if (! openDeviceAudio (true))
        return false;
    audio.setDeviceMidiOut (OpenDeviceMidiOutput());
    return true;
}

void NewProjectAudioProcessor::timerCallback()
{
    if (! prepared.load() || ended.load() || isStandaloneApp())
    {
        stopTimer();
        return;
    }
    if (connectDeviceAudio())
        stopTimer();
}

void NewProjectAudioProcessor::stopStreamAndRetry()
{
    JUCE_ASSERT_MESSAGE_THREAD
    // A break posted before a release or a new prepare is no reason to reopen the device.
    if (! prepared.load())
        return;
    audio.stream.deleteChain();
    if (audio.stream.getCallback() == nullptr)
        return;
    detachCapture();
    // The broken device is closed as well (on purpose, so no second break): the manager would keep
    // a stopped device and take the same set-up applied again as already done, so the retry could
    // never start it again. The retry opens it afresh.
    if (deviceManager != nullptr)
    {
        const ScopedDetach detach (detaching);
        deviceManager->closeAudioDevice();
    }
    startTimer (kRetryMs);
}

void NewProjectAudioProcessor::releaseResources()
{
    startUpLoad->cut(); // a prepare waiting for its pads goes on
    if (ended.load())
        return;
    const MessageThreadSection section;
    prepared = false;
    // A released plug-in reopens nothing: the retry and any posted break go.
    stopTimer();
    retryPost.cancelPendingUpdate();
    TraceLifecycleStep ("ReleaseServices");
    stopServices();
    TraceLifecycleStep ("DeleteChain");
    audio.stream.deleteChain();
    if (deviceManager != nullptr)
    {
        TraceLifecycleStep ("DeleteLocalSource");
        audio.deleteLocalSource();
        if (! isStandaloneApp())
        {
            TraceLifecycleStep ("DetachCallback");
            detachCapture();
            TraceLifecycleStep ("DeleteDeviceManager");
            const ScopedDetach detach (detaching);
            audio.localContext.deviceManager = nullptr;
            deviceManagerMade = false;
            deviceManager.reset();
        }
    }
}

void NewProjectAudioProcessor::endWithProgram()
{
    startUpLoad->cut(); // a block waiting for its pads lets go of the callback lock
    {
        // processBlock runs under this lock: once it is let go, every block is silent.
        const juce::ScopedLock sl (getCallbackLock());
        if (ended.exchange (true))
            return;
    }
    TraceLifecycleStep ("EndWithProgram");
    prepared = false;
    detaching = true; // for good
    {
        const std::lock_guard<std::mutex> guard (leaseMutex);
        servicesWanted = false;
    }
    stopTimer();
    startUpPost.cancelPendingUpdate();
    retryPost.cancelPendingUpdate();
    stopServices();
    audio.stream.deleteChain();
    audio.deleteLocalSource(); // its read-ahead thread is joined
    audio.setDeviceMidiOut (nullptr);
    if (deviceManager != nullptr)
    {
        detachCapture();
        deviceManager->closeAudioDevice(); // the device's threads are joined
    }
    // Its editor services go as its destructor would give them back; its share of the look goes
    // after the plug-in's windows that draw with it (EndProcessorsWithProgram).
    if (&mirra::GetEditorServices() == &previewServices)
        mirra::SetEditorServices (nullptr);
}

bool NewProjectAudioProcessor::isStarted()
{
    const std::lock_guard<std::mutex> guard (leaseMutex);
    return lease != nullptr;
}

bool NewProjectAudioProcessor::otherProcessorsHoldServices()
{
    const std::lock_guard<std::mutex> guard (leaseMutex);
    return ServicesLease::held() - (lease != nullptr ? 1 : 0) > 0;
}

void NewProjectAudioProcessor::stopServices()
{
    std::unique_ptr<mirra::ServicesLease> released;
    {
        const std::lock_guard<std::mutex> guard (leaseMutex);
        servicesWanted = false;
        released = std::move (lease);
    }
    // Given back outside the lock: stopping the services joins their threads.
    released.reset();
}

// MIDI routing, then the device's audio (once it streams) plus the local pads; the host input
// passes through otherwise. While the host renders offline (an export) the block begins once the
// pads are loaded (loadBeforeOfflineRender) and the local pads wait for their frames, so the
// export holds every sample they hold.
void NewProjectAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    if (ended.load()) // set under the callback lock that a host runs this block under
    {
        buffer.clear();
        midi.clear();
        return;
    }
    if (isNonRealtime())
    {
        loadBeforeOfflineRender();
        if (ended.load()) // ended while the block waited without the callback lock
        {
            buffer.clear();
            midi.clear();
            return;
        }
    }
    if (audio.processBlock (buffer, midi, getSampleRate(), IsDeviceMode(), isNonRealtime())
        == DeviceAudioStream::Result::bypass)
        processBlockBypassed (buffer, midi);
}

double NewProjectAudioProcessor::getTailLengthSeconds() const
{
    return 0.0;
}
bool NewProjectAudioProcessor::acceptsMidi() const
{
    return true;
}
bool NewProjectAudioProcessor::producesMidi() const
{
    return true;
}
bool NewProjectAudioProcessor::isMidiEffect() const
{
    return false;
}

juce::AudioProcessorEditor* NewProjectAudioProcessor::createEditor()
{
    if (ended.load())
        return nullptr;
    // The editor previews through this processor (the last processor to open its editor).
    mirra::SetEditorServices (&previewServices);
    auto* editor = new mirra::NewProjectAudioProcessorEditor (*this);
    mirra::SetMainEditor (editor);
    if (wrapperType == wrapperType_Standalone)
    {
        // The standalone shell prepares only once an audio device starts: without a sound card the
        // start-up step would never run. The lease keeps its once-part to once.
        {
            const std::lock_guard<std::mutex> guard (leaseMutex);
            servicesWanted = true;
        }
        audio.localContext.standalone = true;
        ServerAppObject().hostWrapperType = (int) wrapperType;
        startUpPost.triggerAsyncUpdate();
    }
    else if (isPlugInBuild())
    {
        PrmPadSmpl().SetValue (PrmProject, 0, -2); // every open: project 0, loaded again
    }
    return editor;
}
bool NewProjectAudioProcessor::hasEditor() const
{
    return true;
}

// One empty program; the host's project keeps no state of this processor.
int NewProjectAudioProcessor::getNumPrograms()
{
    return 1;
}
int NewProjectAudioProcessor::getCurrentProgram()
{
    return 0;
}
void NewProjectAudioProcessor::setCurrentProgram (int) {}
const juce::String NewProjectAudioProcessor::getProgramName (int)
{
    return {};
}
void NewProjectAudioProcessor::changeProgramName (int, const juce::String&) {}

void NewProjectAudioProcessor::getStateInformation (juce::MemoryBlock&) {}
void NewProjectAudioProcessor::setStateInformation (const void*, int) {}

} // namespace mirra

// The entry point the plug-in wrappers call to make the processor.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new mirra::NewProjectAudioProcessor();
}
