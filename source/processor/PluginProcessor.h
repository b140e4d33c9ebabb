#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "processor/device_audio.h"
#include "processor/engine/audio_engine.h"
#include "processor/start_up_load.h"
#include "program/services_lease.h"
#include "ui/editor_services.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace mirra
{

// The root object of both builds: the host (VST3) or the standalone shell creates it.
//
// prepareToPlay rebuilds the audio chain and posts the start-up step to the message thread; it
// starts no thread (a host may activate the processor again from its real-time thread). The
// start-up step makes sure the link watchdog runs, hooks up the device's audio input in the
// plug-in build (retrying every second until it is found), or plays the local pads through the
// private device manager in the standalone build, and takes this processor's lease on the
// program's services (the first lease in the process starts them). releaseResources gives the
// lease back and detaches the device; the destructor leaves the link in order. Every posted call
// goes through a member the destructor cancels, so nothing posted reaches a deleted processor.
//
// An offline render (an export) never begins before the pads its notes play are loaded: the
// first offline block after a prepare waits until the prepare's start-up step has run and the
// local source's loader has swapped in every load asked of it up to the end of what the step set
// going (the project's reload on the sample task, whose word asks the pads again): StartUpLoad, at
// most kOfflineStartWaitMs. The step holds the source's loads until that end, then lets one go, of
// the pads as the reload left them: each pad file is opened once however many requests came. Meanwhile it lets go of every level of the callback lock the thread
// holds (the framework's wrappers hold it around the block, a host may hold it too), since the
// step swaps the local source under it. A wait that runs out says so on stderr (and counts:
// offlineStartsWithoutPads) and the export begins all the same: a pad not loaded yet plays
// nothing. A host that renders on the message thread has the step and the loads run there at
// once. A release, the destruction and the program's end let a waiting block go at once. In real
// time nothing waits.
// The message thread reads no pad file for any of it: the local source's loader does
// (local_audio_source.h), and the pads' reload runs on the sample task.
//
// The program's end (program/program_end.h: a host's exit() or an unload while this processor is
// alive) stops the framework's message thread that a plug-in runs (or holds the host's loop at a
// safe point for the rest of the process) and ends every live processor as a release does
// (endWithProgram); then the plug-in's windows leave the desktop and the look goes. Cut off there, a
// processor stays ended: its blocks are silent, its host calls change nothing and start nothing,
// and its destructor only frees its members (the program's objects may be gone). Nothing repairs
// it: the process is ending.
class NewProjectAudioProcessor : public juce::AudioProcessor, private juce::Timer
{
public:
    NewProjectAudioProcessor();
    ~NewProjectAudioProcessor() override;

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    // The start-up step (message thread): the device audio or the local output, then, once per
    // start, the lease on the services and project 0 (plug-in) or notification 202 (standalone).
    void startUp();
    // One attempt to hook up the device's audio (the retry timer's): true when the device was found
    // and its set-up accepted.
    bool connectDeviceAudio();
    // The capture path's break (posted): the chain deleted, the callback detached, the retry armed.
    void stopStreamAndRetry();

    bool isStandaloneApp() const noexcept { return audio.localContext.standalone; }
    // Made by a plug-in wrapper (VST3 or another): not the standalone shell, and not a processor
    // made directly by a test.
    bool isPlugInBuild() const noexcept
    {
        return wrapperType != wrapperType_Standalone && wrapperType != wrapperType_Undefined;
    }
    static juce::String getVersionString() { return "4.04"; }

    // Preview operations of the main editor: they act on the current local source.
    void previewPadFile (const juce::String& path, int slice) { audio.previewPadFile (path, slice); }
    // The preview's position in 48 kHz samples; -1 without a local source.
    int getPreviewPosition() const { return audio.getPreviewPosition(); }
    int getPreviewState() const { return audio.getPreviewState(); }
    void releasePreview() { audio.releasePreview(); }
    void createLocalSource() { audio.replaceLocalSource (0); }

    // The audio engine: the device audio stream, the local pads and the MIDI routing.
    AudioEngine& getAudioEngine() noexcept { return audio; }

    // For tests and the settings panel.
    juce::AudioDeviceManager* getPrivateDeviceManager() noexcept { return deviceManager.get(); }
    bool isRetryingDeviceAudio() const { return isTimerRunning(); }
    // True while this processor holds its lease on the services (its once-part has run).
    bool isStarted();
    // The number of start-up steps that ran to their end, and that were posted.
    int startUpsRun() const noexcept { return startUpCount.load(); }

    // The program's end (message thread, or with it held): this processor ends as a release ends it,
    // a waiter for its pads let go, and stays ended.
    void endWithProgram();
    bool endedWithProgram() const noexcept { return ended.load(); }

    // Offline renders that began without their pads because the wait for them ran out.
    int offlineStartsWithoutPads() const noexcept { return startsWithoutPads.load(); }

private:
    void timerCallback() override;

    void watchTerminationSignals();
    void createDeviceManagerIfAbsent();
    // The device's audio hooked up on the private manager (steps shared by the start-up step and the
    // retry): false when not found or the first set-up failed.
    bool openDeviceAudio (bool restartDevice);
    void hookUpDeviceAudio();
    void replaceLocalSourceIfMode (int fromMode, int toMode);
    // An offline block: the pads of the last prepare's start-up are loaded first (see the class
    // comment).
    void loadBeforeOfflineRender();
    void waitForStartUpLoad();
    // On the message thread (or with it held): the pending start-up step and the pads' load now.
    void loadOnThisThread();
    // The start-up step's part: the load reaches its end once the sample task has run what the
    // step queued (the project's reload) and the message thread what was posted before.
    void reportLoadSettled (uint64_t number);
    // Message thread: the start-up's load `number` reached its end: the local source's loads, held
    // by the start-up step, go on (one load of what the project's reload left).
    void releaseStartUpLoads (uint64_t number);
    // Message thread: the start-up's load that reached its end is done once the local source has
    // swapped in every load asked of it (now, or when its loader finishes).
    void settleStartUpLoad();
    void detachCapture();
    // Gives the lease back (the last one in the process stops the services).
    void stopServices();
    bool otherProcessorsHoldServices();

    // A call posted to the message thread; cancelled by the destructor.
    struct PostedCall : juce::AsyncUpdater
    {
        explicit PostedCall (std::function<void()> f) : fn (std::move (f)) {}
        ~PostedCall() override { cancelPendingUpdate(); }
        void handleAsyncUpdate() override { fn(); }
        std::function<void()> fn;
    };

    // The first member: the framework's statics that the interface paints with are built before
    // the members build the program's objects (ui/look/look_and_feel.h, BuildFrameworkStaticsFirst).
    struct FrameworkStaticsFirst
    {
        FrameworkStaticsFirst();
    } frameworkStaticsFirst;

    // Set while the device is detached or closed on purpose: its audioDeviceStopped is no failure.
    std::atomic<bool> detaching { false };
    struct ScopedDetach
    {
        explicit ScopedDetach (std::atomic<bool>& f) : flag (f), was (f.exchange (true)) {}
        ~ScopedDetach() { flag = was; }
        std::atomic<bool>& flag;
        bool was;
    };

    int terminationFd = -1;
    bool foundWarningShown = false;
    bool notFoundWarningShown = false;
    std::unique_ptr<PrivateDeviceManager> deviceManager;

    // The lease is taken by the start-up on the message thread and given back by release or
    // destruction, which a host may call on another thread.
    std::mutex leaseMutex;
    bool servicesWanted = false; // prepared and not released
    std::unique_ptr<mirra::ServicesLease> lease;
    std::atomic<bool> prepared { false };
    std::atomic<int> startUpCount { 0 };
    std::atomic<bool> ended { false }; // set under the callback lock by endWithProgram
    std::atomic<int> startsWithoutPads { 0 };
    // Set on the message thread once the private device manager exists, cleared by the release and
    // the destructor (which delete it): a prepare holds the message thread only to detach it.
    std::atomic<bool> deviceManagerMade { false };
    const std::shared_ptr<StartUpLoad> startUpLoad = std::make_shared<StartUpLoad>();
    // Message thread: the start-up load whose end lets the local source's held loads go on.
    uint64_t loadsHeldFor = 0;

    AudioEngine audio { getCallbackLock(), ProcessorEngineClock() };
    PostedCall startUpPost { [this] { startUp(); } };
    PostedCall retryPost { [this] { stopStreamAndRetry(); } };

    // The main editor's local preview goes to this processor's audio engine; the device half of
    // the services stays the link's.
    struct PreviewServices : mirra::EditorServices
    {
        explicit PreviewServices (AudioEngine& e) : engine (e) {}
        void previewPadFile (const juce::String& path, int chop) override { engine.previewPadFile (path, chop); }
        void releasePreview() override { engine.releasePreview(); }
        bool isLocalPreviewPlaying() override
        {
            const int state = engine.getPreviewState();
            return state == 1 || state == 2; // started, or playing
        }
        int playPositionSamples() override { return engine.getPreviewPosition(); }
        int audioStreamState() override { return mirra::AudioStreamFlag().load(); }
        AudioEngine& engine;
    };
    PreviewServices previewServices { audio };

    JUCE_DECLARE_WEAK_REFERENCEABLE (NewProjectAudioProcessor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NewProjectAudioProcessor)
};

// For tests: the longest the first offline block after a prepare waits for its pads (0 or less:
// kOfflineStartWaitMs again). Thread: any.
void SetOfflineStartWaitMs (int ms);

} // namespace mirra
