#include "processor/local/local_audio_source.h"

#include "link/files/file_facade.h"
#include "link/kernel/task_kernel.h"
#include "link/kernel/thread_rules.h"
#include "model/app/notification_bus.h"
#include "model/app/settings.h"
#include "model/files/file_lists.h"
#include "model/files/folders.h"
#include "model/record/param_accessor.h"
#include "model/record/project_record.h"
#include "platform/file_identity.h"
#include "sample/pads/device_sample_reader.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <set>

namespace mirra
{

namespace
{
constexpr float cube127 = 2048383.0f;
constexpr float square127 = 16129.0f;
const int padOrder[16] = { 12, 13, 14, 15, 8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3 };

// The accessor, for the message thread's work (it takes the record's lock).
int32_t Prm (int id, int pad)
{
    return PrmPadSmpl().GetValue (id, pad);
}

// What the audio thread plays by: the record's published values, read without a lock.
const PadPlaybackTable& Playback()
{
    return SmplPrm().Playback();
}

// The loads are asked and swapped in on the message thread (or a thread that holds it at a safe
// point: a host that renders there).
[[maybe_unused]] bool OnLoadsOwner() noexcept
{
    return OnMessageThreadOrNone() || juce::MessageManager::existsAndIsLockedByCurrentThread();
}
} // namespace

#define MIRRA_ASSERT_LOADS_OWNER()                                                                                     \
    MIRRA_CHECK_THREAD_RULE (OnLoadsOwner(), "the local source's loads are asked and swapped in on the message thread")

//==============================================================================
float LocalGains::start (int level, int velocity, int volume) noexcept
{
    return std::floor (PrmTableLookup (level)) * (float) velocity * PrmTableLookup (volume) / cube127;
}

float LocalGains::retrigger (int level, int velocity, int volume) noexcept
{
    return PrmTableLookup (level) * (float) velocity * PrmTableLookup (volume) / cube127;
}

float LocalGains::onChange (int level, int velocity, int volume) noexcept
{
    const int64_t product = (int64_t) PrmTableLookup (level) * velocity * (int64_t) PrmTableLookup (volume);
    return (float) product / cube127;
}

float LocalGains::preview (int level, int volume) noexcept
{
    return PrmTableLookup (volume) * PrmTableLookup (level) / square127;
}

int PadFromMidi (const juce::MidiMessage& message, int mode, int channel, int offset) noexcept
{
    const auto* raw = message.getRawData();
    if (message.getRawDataSize() < 2)
        return -1;
    const int status = raw[0];
    const int midiChannel = status >= 0xF0 ? 0 : (status & 15) + 1;
    const int note = raw[1];
    if (midiChannel == 0)
        return -1;
    if (mode == 1)
    {
        if (midiChannel != channel + 1 && midiChannel != channel + 2)
            return -1;
        const int k = note - offset - 1;
        if (k < 0 || k > 79)
            return -1;
        const int bank = k / 16 + (midiChannel == channel + 2 ? 5 : 0);
        return bank * 16 + padOrder[k % 16];
    }
    if (note < 36 || note > 51)
        return -1;
    const int pad = padOrder[note - 36] + 16 * (midiChannel - 1);
    return pad >= 0 && pad <= 159 ? pad : -1;
}

//==============================================================================
namespace
{
// How long before a load looks at it a pad file must have been left unchanged for the load to keep
// the reader made of it (SetPadFileSettleMs).
std::atomic<int> padFileSettleMs { kPadFileSettleMs };

// What a pad's reader was made of: the file (its device, inode, size and times) and the length the
// reader plays (an ORGReader's follows the record's length of the pad's sample; -1 for a reader
// whose length is the file's own). A load keeps a pad's reader while all of it is the same and the
// file had been left unchanged for padFileSettleMs when the reader was made: a file system stamps
// a change with a clock that moves in steps, so a file changed within the step of the change
// before, after its reader was made, would look unchanged; one settled before is stamped later.
struct PadFileIdentity
{
    bool valid = false; // a reader of the pad exists
    uint64_t device = 0, inode = 0;
    int64_t size = 0, modified = 0, changed = 0;
    int64_t length = -1;
    bool settled = false;

    bool sameFileAs (const PadFileIdentity& other) const noexcept
    {
        return valid && other.valid && device == other.device && inode == other.inode && size == other.size
            && modified == other.modified && changed == other.changed
            && (length < 0 || other.length < 0 || length == other.length);
    }
};

// The pad file as it is now, looked at before it is opened (a file replaced between the look and
// the open gives a reader that the next load finds changed, never one kept for a file it is not).
PadFileIdentity IdentifyPadFile (const juce::File& file, int pad)
{
    PadFileIdentity id;
    LocalFileIdentity looked;
    if (! LocalIdentifyFile (file.getFullPathName().toRawUTF8(), looked))
        return id;
    id.valid = true;
    id.device = looked.device;
    id.inode = looked.inode;
    id.size = looked.size;
    id.modified = looked.modifiedNs;
    id.changed = looked.changedNs;
    id.length = ORGReader::PadLength (pad);
    id.settled = looked.lookedAtNs - id.changed >= (int64_t) padFileSettleMs.load() * 1000000;
    return id;
}
} // namespace

void SetPadFileSettleMs (int ms)
{
    padFileSettleMs = ms >= 0 ? ms : kPadFileSettleMs;
}

// The pads' load off the message thread (see the header's top): one request waits at most (a newer
// one joins it), one load reads at a time, and the last load read waits for its swap (a newer one
// takes the older one's changes it did not change again; the rest of the older one is closed here).
struct LocalAudioSource::Loader : private juce::Thread, private juce::AsyncUpdater
{
    struct Request
    {
        uint64_t number = 0; // the message thread's request (0: only a job's reload)
        int project = 0;
        std::string folder; // the project's samples folder, as asked
        bool remote = false;
        PadSet forced; // read again whatever their files are
        std::vector<std::shared_ptr<PadReloadTicket>> tickets;
    };
    struct Loaded
    {
        bool changed = false; // false: the pad keeps what it holds
        std::unique_ptr<juce::AudioFormatReaderSource> source;
        double fileRate = 0.0;
    };
    struct Result
    {
        uint64_t number = 0;
        std::array<Loaded, 160> pads;
    };

    static constexpr int kStopMs = 2000;

    explicit Loader (LocalAudioSource& o) : juce::Thread ("Pad Loader"), owner (o) {}

    ~Loader() override
    {
        std::vector<std::shared_ptr<PadReloadTicket>> waitedFor;
        {
            const std::lock_guard<std::mutex> guard (lock);
            stopping = true;
            waitedFor = std::move (waiting.tickets);
        }
        changed.notify_all();
        signalThreadShouldExit();
        // Between two files at the latest (see the header's top).
        StopThreadWithoutKill (*this, kStopMs);
        cancelPendingUpdate();
        for (auto& ticket : waitedFor)
            ticket->finish();
    }

    // Message thread: a load of the project's pads (the pads whose files are those their readers
    // read keep them).
    void ask (Request request)
    {
        {
            const std::lock_guard<std::mutex> guard (lock);
            target = { true, request.project, request.folder, request.remote };
            if (asked)
            {
                request.forced |= waiting.forced;
                for (auto& ticket : waiting.tickets)
                    request.tickets.push_back (std::move (ticket));
            }
            waiting = std::move (request);
            asked = true;
        }
        changed.notify_all();
        if (! isThreadRunning())
            startThread();
    }

    // Any thread: `pads` of local project `project` read again, with every pad whose file changed,
    // in the project the pads were last asked for; nullptr for another one (see pad_reload.h).
    // Called under the reload registry's lock, which the owner's destruction takes before this
    // goes: no call starts the thread again once it is told to stop.
    std::shared_ptr<PadReloadTicket> askChanged (int project, const PadSet& pads)
    {
        auto ticket = std::make_shared<PadReloadTicket>();
        {
            const std::lock_guard<std::mutex> guard (lock);
            if (stopping || ! target.asked || target.remote || target.project != project)
                return nullptr;
            if (! asked)
            {
                waiting = Request {};
                waiting.project = project;
                waiting.folder = target.folder;
            }
            waiting.forced |= pads;
            waiting.tickets.push_back (ticket);
            asked = true;
        }
        changed.notify_all();
        if (! isThreadRunning())
            startThread();
        return ticket;
    }

    // Message thread: the pads were emptied outside the loads; the next load reads every pad.
    void forget()
    {
        const std::lock_guard<std::mutex> guard (lock);
        forgetHeld = true;
    }

    // The last load read and not swapped in yet (nullptr: none).
    std::unique_ptr<Result> take()
    {
        const std::lock_guard<std::mutex> guard (lock);
        return std::move (finished);
    }

    // Waits until a load read waits for its swap: false when the time ran out.
    bool waitForResult (std::chrono::steady_clock::time_point until)
    {
        std::unique_lock<std::mutex> guard (lock);
        return changed.wait_until (guard, until, [this] { return finished != nullptr; });
    }

private:
    // The tickets of a load, finished when it is over: read and its swap queued, or cut off.
    struct FinishTickets
    {
        ~FinishTickets()
        {
            for (auto& ticket : tickets)
                ticket->finish();
        }
        std::vector<std::shared_ptr<PadReloadTicket>> tickets;
    };

    void run() override
    {
        for (;;)
        {
            Request request;
            FinishTickets done;
            {
                std::unique_lock<std::mutex> guard (lock);
                changed.wait (guard, [this] { return stopping || asked; });
                if (stopping)
                    return;
                request = std::move (waiting);
                waiting = Request {};
                done.tickets = std::move (request.tickets);
                asked = false;
                if (forgetHeld)
                    held.fill ({});
                forgetHeld = false;
            }
            auto result = std::make_unique<Result>();
            result->number = request.number;
            if (! read (request, *result))
                return;                    // stopping: what it read goes with it
            std::unique_ptr<Result> older; // closed here, after the lock
            {
                const std::lock_guard<std::mutex> guard (lock);
                if (finished != nullptr)
                {
                    for (size_t pad = 0; pad < result->pads.size(); ++pad)
                        if (! result->pads[pad].changed)
                            result->pads[pad] = std::move (finished->pads[pad]);
                    result->number = std::max (result->number, finished->number);
                }
                older = std::move (finished);
                finished = std::move (result);
            }
            changed.notify_all();
            triggerAsyncUpdate(); // queued before the tickets are finished (pad_reload.h)
        }
    }

    // The pads of the request's folder: one listing, then each pad file it holds looked at, and
    // opened unless the pad's reader was made of that very file (forced: opened all the same).
    // False when the thread is to stop (checked between two files).
    bool read (const Request& request, Result& result)
    {
        if (request.remote)
        {
            // On the device: no pad plays here.
            for (size_t pad = 0; pad < held.size(); ++pad)
            {
                result.pads[pad].changed = held[pad].valid;
                held[pad] = {};
            }
            return true;
        }
        std::set<std::string> present;
        if (DirStream* listing = DirOpen (request.folder.c_str()))
        {
            while (const char* name = DirRead (listing))
                present.insert (name);
            DirClose (listing);
        }
        const juce::File folder = LocalPathFile (juce::String (request.folder));
        for (int pad = 0; pad < 160; ++pad)
        {
            if (threadShouldExit())
                return false;
            auto& was = held[(size_t) pad];
            auto& loaded = result.pads[(size_t) pad];
            const std::string name = PadSampleFileName (pad, 0);
            if (present.count (name) == 0)
            {
                loaded.changed = was.valid;
                was = {};
                continue;
            }
            const juce::File file = folder.getChildFile (juce::String (name));
            PadFileIdentity now = IdentifyPadFile (file, pad);
            if (! request.forced[(size_t) pad] && was.settled && was.sameFileAs (now))
                continue; // the pad keeps its reader
            loaded.changed = true;
            was = {};
            auto* opened = owner.formats.createReaderFor (file);
            if (opened == nullptr)
                continue;
            const double rate = opened->sampleRate;
            now.length = dynamic_cast<ORGReader*> (opened) != nullptr ? (int64_t) opened->lengthInSamples : -1;
            now.valid = true;
            was = now;
            auto* reader = owner.playableReader (opened, pad);
            loaded.source = std::make_unique<juce::AudioFormatReaderSource> (reader, true);
            loaded.fileRate = rate;
        }
        return ! threadShouldExit();
    }

    void handleAsyncUpdate() override { owner.swapInLoad(); }

    LocalAudioSource& owner;
    std::mutex lock; // guards the fields below up to `held`; never held across a file's work
    std::condition_variable changed;
    bool stopping = false, asked = false, forgetHeld = false;
    Request waiting;
    std::unique_ptr<Result> finished;
    // The project the message thread asked for last (the one the pads are of).
    struct Target
    {
        bool asked = false;
        int project = 0;
        std::string folder;
        bool remote = false;
    } target;
    // The loader thread's own: what each pad's reader was made of once every load read is swapped in.
    std::array<PadFileIdentity, 160> held {};
};

//==============================================================================
LocalAudioSource::LocalAudioSource (LocalSourceContext& ctx, int modeToUse) : context (ctx)
{
    formats.registerFormat (new ORGAudioFormat(), true);
    formats.registerBasicFormats();
    previewTransport = std::make_unique<juce::AudioTransportSource>();
    previewTransport->addChangeListener (this);
    previewTransport->setGain (1.0f);
    // The pads' transports have no change listener: what they report (a start, a stream that ran
    // out) would be posted from the audio thread. Their gain stays 1: the render applies the
    // voice's own.
    for (int i = 0; i < 160; ++i)
    {
        padTransports[(size_t) i] = std::make_unique<juce::AudioTransportSource>();
        padGains[(size_t) i].store (1.0f);
        padRenderedGains[(size_t) i] = 1.0f;
        padStartAsked[(size_t) i].store (-1);
    }
    mode = (uint8_t) modeToUse;
    refreshMidiMap();
    Playback().addJumpListener (&jumpWake);
    AddListener (this);
    loader = std::make_unique<Loader> (*this);
    AddPadReloadTarget (this);
    initialised = true;

    juce::MessageManager::callAsync (
        [weak = juce::WeakReference<LocalAudioSource> (this)]
        {
            if (auto* self = weak.get())
                self->restart();
        });
}

LocalAudioSource::~LocalAudioSource()
{
    // No job asks for a reload from here on; then the loader goes (what it reads uses the formats,
    // the read-ahead thread and the points).
    RemovePadReloadTarget (this);
    loader.reset();
    // The standalone output stops using this source before anything of it goes.
    if (playerAdded && context.deviceManager != nullptr)
        context.deviceManager->removeAudioCallback (&player);
    player.setSource (nullptr);
    previewStopper.cancelPendingUpdate();
    Playback().removeJumpListener (&jumpWake);
    RemoveListener (this);
    masterReference.clear();
    if (previewTransport != nullptr)
    {
        previewTransport->removeChangeListener (this);
        previewTransport->setSource (nullptr);
    }
    for (auto& t : padTransports)
        if (t != nullptr)
            t->setSource (nullptr);
}

void LocalAudioSource::refreshMidiMap()
{
    auto& settings = AppSettingsObject();
    midiMode.store (settings.user1);
    midiChannel.store (settings.user2);
    midiOffset.store (settings.user3);
}

void LocalAudioSource::restart()
{
    const juce::ScopedLock sl (restartLock);
    if (! initialised)
        return;
    if (mode == 0)
        openLocalOutput();
    loadPadSamples();
}

void LocalAudioSource::openLocalOutput()
{
    if (! context.standalone || context.deviceManager == nullptr)
        return;
    auto* manager = context.deviceManager;
    auto setup = manager->getAudioDeviceSetup();
    setup.sampleRate = 48000.0;
    manager->initialise (0, 2, nullptr, true, {}, &setup);
    if (! playerAdded)
    {
        manager->addAudioCallback (&player);
        playerAdded = true;
    }
    player.setSource (this);
}

//==============================================================================
void LocalAudioSource::prepareToPlay (int block, double rate)
{
    if (previewTransport == nullptr || released)
        return;
    const juce::ScopedLock sl (renderLock);
    hostRate = rate > 0.0 ? rate : voiceRate;
    voicesPrepared = true;
    block = std::max (block, 1);
    // The voices' blocks: the host's block at 48 kHz, with room for the resampler's look-ahead.
    const int voiceBlock = (int) std::ceil (block * voiceRate / hostRate) + 8;
    previewTransport->prepareToPlay (voiceBlock, voiceRate);
    for (auto& t : padTransports)
        t->prepareToPlay (voiceBlock, voiceRate);
    temp.setSize (2, voiceBlock);
    // What a voice reads in the block after a jump is kept at each jump point.
    readAheadThread.setVoiceBlock (voiceBlock);
    mixResampler.prepare (voiceRate / hostRate, block);
    mixSounded = false;
}

void LocalAudioSource::releaseResources()
{
    if (released)
        return;
    released = true;
    previewTransport->stop();
    previewTransport->releaseResources();
    for (auto& t : padTransports)
    {
        detachTransport (*t);
        t->releaseResources();
    }
}

void LocalAudioSource::detachTransport (juce::AudioTransportSource& t)
{
    t.setSource (nullptr);
}

//==============================================================================
void LocalAudioSource::setPadReader (int pad, std::unique_ptr<juce::AudioFormatReaderSource> source, bool rateCorrected)
{
    std::unique_ptr<juce::AudioFormatReaderSource> previous; // closed after the render lock
    const juce::ScopedLock sl (renderLock);
    previous = std::move (padReaders[(size_t) pad]);
    padReaders[(size_t) pad] = std::move (source);
    padRateCorrected[(size_t) pad] = rateCorrected;
    padPlayers[(size_t) pad] = playerOf (padReaders[(size_t) pad].get());
    auto* reader = padReaders[(size_t) pad] != nullptr ? padReaders[(size_t) pad]->getAudioFormatReader() : nullptr;
    padDirect[(size_t) pad] = rateCorrected ? nullptr : reader;
    padFileReaders[(size_t) pad] = padFileReaderOf (padReaders[(size_t) pad].get());
    padActive[(size_t) pad] = false;
    padPrimed[(size_t) pad] = false;
    padPositions[(size_t) pad] = 0;
    forgetNoteRegion (pad);
}

void LocalAudioSource::attachPad (int pad, std::unique_ptr<juce::AudioFormatReaderSource> source, double fileRate)
{
    auto& t = *padTransports[(size_t) pad];
    // (A prepared transport prepares its new source.)
    t.setSource (source.get(), 0, nullptr, rateToCorrect (fileRate));
    // Started here, so a note has nothing to start (its voice's state says whether it sounds).
    t.start();
    setPadReader (pad, std::move (source), rateToCorrect (fileRate) != 0.0);
    padLoaded[(size_t) pad].store (true);
}

void LocalAudioSource::replacePad (int pad, std::unique_ptr<juce::AudioFormatReaderSource> source, double fileRate)
{
    // Its voice stops (a held note's note-off finds nothing held) and lets go of its reader
    // (closed after the render lock).
    padLoaded[(size_t) pad].store (false);
    padStates[(size_t) pad].store (padIdle);
    heldVelocities[(size_t) pad].store (0);
    padStartAsked[(size_t) pad].store (-1);
    detachTransport (*padTransports[(size_t) pad]);
    if (source != nullptr)
        attachPad (pad, std::move (source), fileRate);
    else
        setPadReader (pad, nullptr, false);
}

uint64_t LocalAudioSource::loadPadSamples()
{
    MIRRA_ASSERT_LOADS_OWNER();
    ++loadsAsked;
    if (loadsHeld)
        heldLoadAsked = true;
    else
        askLoad();
    return loadsAsked;
}

void LocalAudioSource::askLoad()
{
    Loader::Request request;
    request.number = loadsAsked;
    request.project = Prm (PrmProject, -1);
    request.folder = SamplesFolderPath (request.project);
    request.remote = request.folder.rfind ("/MIRRAREMOTE//", 0) == 0;
    loader->ask (std::move (request));
}

void LocalAudioSource::holdLoads()
{
    MIRRA_ASSERT_LOADS_OWNER();
    loadsHeld = true;
}

bool LocalAudioSource::releaseLoads()
{
    MIRRA_ASSERT_LOADS_OWNER();
    loadsHeld = false;
    if (! std::exchange (heldLoadAsked, false))
        return false;
    askLoad();
    return true;
}

std::shared_ptr<PadReloadTicket> LocalAudioSource::reloadChangedPads (int project, const PadSet& pads)
{
    return loader->askChanged (project, pads);
}

void LocalAudioSource::reloadAll()
{
    loadPadSamples();
}

bool LocalAudioSource::swapInLoad()
{
    MIRRA_ASSERT_LOADS_OWNER();
    auto load = loader->take();
    if (load == nullptr)
        return false;
    // Only the pads the load changed stop and take their new readers (or none); every other pad
    // keeps its reader, and a note it plays sounds on.
    for (int pad = 0; pad < 160; ++pad)
        if (auto& loaded = load->pads[(size_t) pad]; loaded.changed)
            replacePad (pad, std::move (loaded.source), loaded.fileRate);
    if (! voicesPrepared)
        prepareToPlay (context.hostBlockSize.load(), context.preparedRate.load());
    loadsSwapped = std::max (loadsSwapped, load->number);
    if (loadsSettled() && context.loadsSettled)
        context.loadsSettled (*this);
    return true;
}

bool LocalAudioSource::loadsSettled() const noexcept
{
    // A source whose first load was not asked yet (its restart step is on its way) has no pads.
    return loadsAsked > 0 && loadsSwapped >= loadsAsked;
}

bool LocalAudioSource::waitForLoads (int timeoutMs)
{
    MIRRA_ASSERT_LOADS_OWNER();
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    while (loadsSwapped < loadsAsked)
        if (! loader->waitForResult (until) || ! swapInLoad())
            return loadsSwapped >= loadsAsked;
    return true;
}

juce::AudioFormatReader* LocalAudioSource::playableReader (juce::AudioFormatReader* opened, int index, int fixedTarget)
{
    if (! context.readAhead)
        return opened;
    // The targets in the file's frames: a voice's transport moves its source to the 48 kHz frame,
    // times the file's rate / 48000 when it corrects the file's rate (the anchors start a few
    // frames early for the rounding).
    const double fileRate = rateToCorrect (opened->sampleRate);
    const double filePer48k = fileRate > 0.0 ? fileRate / voiceRate : 1.0;
    auto inFile = [fileRate] (int64_t at)
    { return fileRate > 0.0 ? (int64_t) ((double) at * fileRate / voiceRate) : at; };
    auto inFileFrames = [this, inFile, index, fixedTarget] (int64_t* frames, int64_t& limit)
    {
        int64_t at[ReadAheadFrames::kMaxTargets] {};
        int64_t keepTo = -1;
        const int count = std::clamp (askPoints (index, fixedTarget, at, keepTo), 0, ReadAheadFrames::kMaxTargets);
        for (int k = 0; k < count; ++k)
            frames[k] = inFile (at[k]);
        if (keepTo > 0)
            limit = std::max (limit, inFile (keepTo));
        return count;
    };
    auto settled = [this, index] { takePoints (index); };
    if (auto* org = dynamic_cast<ORGReader*> (opened))
    {
        org->readAhead (readAheadThread, std::move (inFileFrames), std::move (settled));
        return org;
    }
    return new ReadAheadReader (std::unique_ptr<juce::AudioFormatReader> (opened), readAheadThread,
                                std::move (inFileFrames), filePer48k, std::move (settled));
}

int LocalAudioSource::askPoints (int index, int fixedTarget, int64_t* targets, int64_t& keepTo) noexcept
{
    // A pad's voice jumps to its Start (a note) and to its Loop Start or Start (a loop); the preview
    // to its start point (fixed at its load) and, looping, to the current pad's Loop Start or
    // Start. The published places are kept, those in effect, those that were in effect until
    // lately (a voice may have started from them as they were replaced), and those of the region
    // a pad's note plays; the frames up to the Ends of all but the published ones too.
    const auto& playback = Playback();
    int count = 0;
    auto add = [&] (int32_t at)
    {
        if (at >= 0 && count < ReadAheadFrames::kMaxTargets
            && std::find (targets, targets + count, at) == targets + count)
            targets[count++] = at;
    };
    keepTo = -1;
    auto keep = [&] (int32_t start, int32_t end, int32_t loopTop)
    {
        add (start);
        add (loopTop);
        keepTo = std::max<int64_t> (keepTo, end);
    };
    add (fixedTarget);
    auto& points = streamPoints[(size_t) index];
    // (Read before the note's region: a block that began after the count read here wrote its region
    // before it began.)
    const uint64_t begun = blocksBegun.load();
    const int of = index == kPreviewPoints ? currentPadIndex (playback) : index;
    if (of < 0)
    {
        points.asked = JumpPoints {};
        return count;
    }
    const PadPlaybackValues v = playback.pad (of);
    points.asked = { of, v.start, v.end, v.loopTop };
    add (v.start);
    add (v.loopTop);
    const auto& now = pointsInEffect[(size_t) index];
    if (now.pad.load() == of)
        keep (now.start.load(), now.end.load(), now.loopTop.load());
    if (index < kPreviewPoints)
    {
        const auto& region = keptRegions[(size_t) index];
        if (region.start.load() >= 0)
            keep (region.start.load(), region.end.load(), region.loopTop.load());
    }
    if (begun < points.replacedUntil)
        keep (points.replaced.start, points.replaced.end, points.replaced.loopTop);
    return count;
}

void LocalAudioSource::takePoints (int index) noexcept
{
    auto& points = streamPoints[(size_t) index];
    const JumpPoints& asked = points.asked;
    auto& now = pointsInEffect[(size_t) index];
    const JumpPoints was { now.pad.load(), now.start.load(), now.end.load(), now.loopTop.load() };
    if (was.pad == asked.pad && was.start == asked.start && was.end == asked.end && was.loopTop == asked.loopTop)
        return; // (unchanged values are not written again: the audio thread reads these lines every block)
    now.start.store (asked.start);
    now.end.store (asked.end);
    now.loopTop.store (asked.loopTop);
    now.pad.store (asked.pad);
    // A render that read the replaced places began before the blocks counted after these stores
    // (all sequentially consistent): its voice reads there in that block and has published where
    // it plays by the end of the next one. Their frames stay in memory until then.
    points.replaced = was;
    points.replacedUntil = blocksBegun.load() + 2;
}

LocalAudioSource::JumpPoints LocalAudioSource::regionInEffect (int index, int pad, const PadPlaybackValues& v,
                                                               const ReadAheadPlayer* player) const noexcept
{
    const JumpPoints published { pad, v.start, v.end, v.loopTop };
    if (offline || player == nullptr)
        return published;
    // Sequentially consistent with takePoints (see there).
    const auto& now = pointsInEffect[(size_t) index];
    if (now.pad.load() != pad)
        return published; // (a stream that has not read for that pad yet)
    return { pad, now.start.load(), now.end.load(), now.loopTop.load() };
}

LocalAudioSource::JumpPoints LocalAudioSource::pointsOf (int index, int pad, const PadPlaybackValues& v,
                                                         const ReadAheadPlayer* player) const noexcept
{
    JumpPoints points = regionInEffect (index, pad, v, player);
    // An End published earlier counts at once where it leaves frames to play after the Start in
    // effect; a region moved wholly before that Start plays as it was until the move takes effect.
    if (v.end > points.start)
        points.end = std::min (v.end, points.end);
    return points;
}

void LocalAudioSource::forgetNoteRegion (int pad) noexcept
{
    auto& region = noteRegions[(size_t) pad];
    if (region.plays.pad < 0)
        return;
    region.plays.pad = -1;
    auto& kept = keptRegions[(size_t) pad];
    kept.start.store (-1);
    kept.end.store (-1);
    kept.loopTop.store (-1);
}

ORGReader* LocalAudioSource::padFileReaderOf (juce::AudioFormatReaderSource* source) noexcept
{
    return source != nullptr ? dynamic_cast<ORGReader*> (source->getAudioFormatReader()) : nullptr;
}

ReadAheadPlayer* LocalAudioSource::playerOf (juce::AudioFormatReaderSource* source) noexcept
{
    auto* reader = source != nullptr ? source->getAudioFormatReader() : nullptr;
    ReadAheadPlayer* player = nullptr;
    if (auto* org = dynamic_cast<ORGReader*> (reader))
        player = &org->readAheadPlayer();
    else if (auto* wrapped = dynamic_cast<ReadAheadReader*> (reader))
        player = &wrapped->player();
    return player != nullptr && player->frames() != nullptr ? player : nullptr;
}

int LocalAudioSource::residentChunks() const noexcept
{
    int chunks = 0;
    auto add = [&] (const juce::AudioFormatReaderSource* source)
    {
        if (const auto* player = playerOf (const_cast<juce::AudioFormatReaderSource*> (source)))
            chunks += player->frames()->residentChunks();
    };
    add (previewReader.get());
    for (const auto& r : padReaders)
        add (r.get());
    return chunks;
}

int64_t LocalAudioSource::missedFrames() const noexcept
{
    auto missedBy = [] (const juce::AudioFormatReaderSource* source) -> int64_t
    {
        const auto* player = playerOf (const_cast<juce::AudioFormatReaderSource*> (source));
        return player != nullptr ? player->frames()->missedFrames() : 0;
    };
    int64_t missed = missedBy (previewReader.get());
    for (const auto& r : padReaders)
        missed += missedBy (r.get());
    return missed;
}

void LocalAudioSource::stopAllPads()
{
    loader->forget();
    for (int i = 0; i < 160; ++i)
        if (padReaders[(size_t) i] != nullptr)
        {
            auto& t = *padTransports[(size_t) i];
            padLoaded[(size_t) i].store (false);
            detachTransport (t);
            t.releaseResources();
        }
    std::array<std::unique_ptr<juce::AudioFormatReaderSource>, 160> previous; // closed after the lock
    {
        const juce::ScopedLock sl (renderLock);
        for (int i = 0; i < 160; ++i)
        {
            previous[(size_t) i] = std::move (padReaders[(size_t) i]);
            padRateCorrected[(size_t) i] = false;
            padPlayers[(size_t) i] = nullptr;
            padDirect[(size_t) i] = nullptr;
            padFileReaders[(size_t) i] = nullptr;
            padActive[(size_t) i] = false;
            padPrimed[(size_t) i] = false;
            forgetNoteRegion (i);
        }
    }
    for (int i = 0; i < 160; ++i)
    {
        padLoaded[(size_t) i].store (false);
        padStates[(size_t) i].store (padIdle);
        heldVelocities[(size_t) i].store (0);
        padStartAsked[(size_t) i].store (-1);
    }
}

bool LocalAudioSource::isAnyPadLoaded() const noexcept
{
    if (previewLoaded.load())
        return true;
    for (auto& l : padLoaded)
        if (l.load())
            return true;
    return false;
}

bool LocalAudioSource::isPadLoaded (int pad) const noexcept
{
    return pad >= 0 && pad < 160 && padLoaded[(size_t) pad].load();
}

int LocalAudioSource::getBankLevel (int bank) const
{
    return PrmBankVolume (bank);
}

//==============================================================================
int LocalAudioSource::padFromMidi (const juce::MidiMessage& message) const noexcept
{
    return PadFromMidi (message, midiMode.load(), midiChannel.load(), midiOffset.load());
}

int LocalAudioSource::getPadState (int pad) const noexcept
{
    return pad >= 0 && pad < 160 ? padStates[(size_t) pad].load() : padIdle;
}

uint8_t LocalAudioSource::getHeldVelocity (int pad) const noexcept
{
    return pad >= 0 && pad < 160 ? heldVelocities[(size_t) pad].load() : 0;
}

void LocalAudioSource::setHeldVelocity (int pad, uint8_t velocity) noexcept
{
    if (pad >= 0 && pad < 160)
        heldVelocities[(size_t) pad].store (velocity);
}

float LocalAudioSource::getPadGain (int pad) const noexcept
{
    return pad >= 0 && pad < 160 ? padGains[(size_t) pad].load() : 0.0f;
}

void LocalAudioSource::setPadState (int pad, int state)
{
    if (pad < 0 || pad >= 160)
        return;
    auto& s = padStates[(size_t) pad];
    switch (state)
    {
        case padIdle:
            if (s.load() != padIdle)
                padTransports[(size_t) pad]->setPosition (0.0);
            s.store (padIdle);
            break;
        case padStarting:
            padTransports[(size_t) pad]->start();
            s.store (padPlaying);
            break;
        case padStopped: s.store (s.load() == padPlaying ? padFadingOut : padStopped); break;
        default: s.store (state); break;
    }
}

void LocalAudioSource::askStart (int pad, bool fresh) noexcept
{
    padStartAsked[(size_t) pad].store (fresh ? 1 : 0);
    startsAsked.store (true, std::memory_order_release);
}

void LocalAudioSource::triggerPad (int pad)
{
    if (pad < 0 || pad >= 160)
        return;
    const auto& playback = Playback();
    const PadPlaybackValues v = playback.pad (pad);
    const int bank = pad / 16;
    const int velocity = heldVelocities[(size_t) pad].load();
    if (padStates[(size_t) pad].load() == padPlaying)
    {
        // The one-shot setting is the current pad's: the accessor reads id 171 of the current pad.
        if (v.gate != 0 || playback.currentOneShot() != 0)
            return;
        if (v.loop != 0)
        {
            padStates[(size_t) pad].store (padStopped);
            setPadState (pad, padFadingOut);
            return;
        }
        padGains[(size_t) pad].store (LocalGains::retrigger (v.level, velocity, playback.bankVolume (bank)));
        askStart (pad, false);
        return;
    }
    if (! padLoaded[(size_t) pad].load())
        return;
    padGains[(size_t) pad].store (LocalGains::start (v.level, velocity, playback.bankVolume (bank)));
    askStart (pad, true);
    padStates[(size_t) pad].store (padPlaying);
}

void LocalAudioSource::retriggerPad (int pad)
{
    if (pad < 0 || pad >= 160 || ! padLoaded[(size_t) pad].load())
        return;
    const auto& playback = Playback();
    const PadPlaybackValues v = playback.pad (pad);
    padGains[(size_t) pad].store (
        LocalGains::start (v.level, heldVelocities[(size_t) pad].load(), playback.bankVolume (pad / 16)));
    askStart (pad, true);
    padStates[(size_t) pad].store (padPlaying);
}

void LocalAudioSource::stopPad (int pad)
{
    if (pad < 0 || pad >= 160)
        return;
    const bool wasPlaying = padStates[(size_t) pad].load() == padPlaying;
    padStates[(size_t) pad].store (padStopped);
    if (wasPlaying)
        setPadState (pad, padFadingOut);
}

void LocalAudioSource::releasePad (int pad)
{
    if (pad < 0 || pad >= 160)
        return;
    if (Playback().pad (pad).gate == 1)
        stopPad (pad);
}

void LocalAudioSource::stopFromRender (int pad)
{
    setPadState (pad, padStopped);
}

//==============================================================================
int LocalAudioSource::currentPadIndex()
{
    const int bank = Prm (PrmBank, -1);
    const int pad = Prm (PrmPad, -1);
    if (bank < 0 || bank > 9 || pad < 0 || pad > 15)
        return -1;
    return bank * 16 + pad;
}

int LocalAudioSource::currentPadIndex (const PadPlaybackTable& playback)
{
    const int bank = playback.currentBank();
    const int pad = playback.currentPad();
    if (bank < 0 || bank > 9 || pad < 0 || pad > 15)
        return -1;
    return bank * 16 + pad;
}

void LocalAudioSource::applyNotes() noexcept
{
    if (! startsAsked.load (std::memory_order_acquire))
        return;
    startsAsked.store (false);
    const auto& playback = Playback();
    for (int pad = 0; pad < 160; ++pad)
    {
        if (padStartAsked[(size_t) pad].load (std::memory_order_relaxed) < 0)
            continue;
        const int asked = padStartAsked[(size_t) pad].exchange (-1);
        const int state = padStates[(size_t) pad].load();
        // A note whose note-off (or a second hit of a loop) came before this render fades out: it
        // does so from its Start, over this block.
        if (asked < 0 || ! padLoaded[(size_t) pad].load() || (state != padPlaying && state != padFadingOut))
            continue;
        const PadPlaybackValues v = playback.pad (pad);
        // The region it plays (its frames kept in memory while it does).
        const JumpPoints region = regionInEffect (pad, pad, v, padPlayers[(size_t) pad]);
        noteRegions[(size_t) pad] = { region, { pad, v.start, v.end, v.loopTop } };
        auto& kept = keptRegions[(size_t) pad];
        kept.end.store (region.end);
        kept.loopTop.store (region.loopTop);
        kept.start.store (region.start);
        padActive[(size_t) pad] = true; // (it rests, and lets go of its region, once it stops)
        padPositions[(size_t) pad] = region.start;
        if (asked == 1)
            padRenderedGains[(size_t) pad] = padGains[(size_t) pad].load();
        if (padDirect[(size_t) pad] != nullptr)
            continue;
        auto& t = *padTransports[(size_t) pad];
        moveTo (t, region.start);
        // Started when its reader was loaded; again only after its stream ran out.
        if (! t.isPlaying())
            t.start();
    }
}

void LocalAudioSource::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    const juce::ScopedLock sl (renderLock);
    blocksBegun.fetch_add (1);
    offline = context.nonRealtime.load (std::memory_order_relaxed);
    readAheadThread.setPlayersWait (offline);
    applyNotes();
    const int n = info.numSamples;
    if (n <= 0)
        return;
    const int channels = std::min (2, info.buffer->getNumChannels());
    if (info.buffer->getNumChannels() > 2)
        info.clearActiveBufferRegion();
    if (channels <= 0)
        return;
    float* out[2] = { info.buffer->getWritePointer (0, info.startSample),
                      channels > 1 ? info.buffer->getWritePointer (1, info.startSample) : nullptr };
    // A voice that fades out fades over the whole block: each piece of it takes its share.
    auto fadeAt = [n] (int done) { return 1.0f - (float) done / (float) n; };
    bool sounded = false;
    if (hostRate == voiceRate)
    {
        // The whole block at once (a block longer than the host announced grows the voices' buffer).
        sounded = renderVoices (out, channels, n, 1.0f, 0.0f, true);
    }
    else
    {
        // After a block in which no voice sounded the resampler holds no sound (at most the end of
        // its filter's decay, far below a 16-bit step): it starts anew, so what follows does not
        // depend on how long the silence was.
        if (! mixSounded)
            mixResampler.reset();
        const int most = std::max (1, mixResampler.maxOutputs());
        for (int done = 0; done < n;)
        {
            const int count = std::min (most, n - done);
            const int fresh = mixResampler.framesNeeded (count);
            float* const input[2] = { mixResampler.input (0), mixResampler.input (1) };
            // (No new frame, in a block of a sample or two: the voices keep what they had.)
            sounded |= fresh > 0
                ? renderVoices (input, 2, fresh, fadeAt (done), fadeAt (done + count), done + count == n)
                : mixSounded;
            float* const dest[2] = { out[0] + done, channels > 1 ? out[1] + done : nullptr };
            mixResampler.produce (dest, channels, count, fresh);
            done += count;
        }
    }
    mixSounded = sounded;
}

// A block that ran more than the 512 silent frames past the End of the pad's sample made its
// transport take the source for finished and stop itself: it plays on (a transport stopped by the
// message thread stays stopped). The frame is exact (a position in seconds may round below it).
void LocalAudioSource::moveTo (juce::AudioTransportSource& t, int64_t frame)
{
    const bool ranOut = ! t.isPlaying() && t.hasStreamFinished();
    t.setNextReadPosition (frame);
    if (ranOut)
        t.start();
}

int LocalAudioSource::renderRegion (juce::AudioTransportSource& t, juce::AudioFormatReader* direct, int64_t& position,
                                    int n, int end, bool loop, int loopTo)
{
    loopTo = std::max (0, loopTo);
    int done = 0;
    while (done < n)
    {
        if (position >= end)
        {
            // A loop with no frames before its End plays nothing (and keeps playing).
            if (! loop || loopTo >= end)
                break;
            if (direct == nullptr)
                moveTo (t, loopTo);
            position = loopTo;
        }
        const int count = (int) std::min<int64_t> (end - position, n - done);
        if (direct != nullptr)
            direct->read (&temp, done, count, position, true, true); // (a mono file on both channels, as the transport)
        else
            t.getNextAudioBlock (juce::AudioSourceChannelInfo (&temp, done, count));
        position += count;
        done += count;
    }
    if (done < n)
        temp.clear (done, n - done);
    return done;
}

void LocalAudioSource::restVoice (int pad) noexcept
{
    if (! padActive[(size_t) pad])
        return;
    padActive[(size_t) pad] = false;
    forgetNoteRegion (pad);
    if (auto* player = padPlayers[(size_t) pad])
        player->rest();
}

bool LocalAudioSource::waitsForFirstFrames (const ReadAheadPlayer* player, bool& primed) const noexcept
{
    // Offline the voice's reads wait for the frames themselves.
    if (primed || offline || player == nullptr)
        return false;
    primed = player->frames()->primed();
    return ! primed;
}

// The voices at 48 kHz: positions, ends and loop points are in the pad's own samples.
bool LocalAudioSource::renderVoices (float* const* dest, int channels, int n, float fadeFrom, float fadeTo,
                                     bool blockEnds)
{
    for (int ch = 0; ch < channels; ++ch)
        juce::FloatVectorOperations::clear (dest[ch], n);
    if (n <= 0 || channels <= 0)
        return false;
    juce::AudioBuffer<float> mix (dest, channels, n); // refers to dest (no allocation)
    temp.setSize (2, n, false, false, true);
    bool sounded = false;

    // A voice's block (renderRegion wrote every sample of temp) into the mix: its gain ramps from
    // `from` to `to`; a voice that fades out fades by the block's share after that (across the
    // block's wraps of a loop as well).
    auto addVoice = [&] (float from, float to, bool fadeOut)
    {
        sounded = true;
        for (int ch = 0; ch < channels; ++ch)
        {
            if (fadeOut)
            {
                temp.applyGainRamp (ch, 0, n, from, to);
                mix.addFromWithRamp (ch, 0, temp.getReadPointer (ch), n, fadeFrom, fadeTo);
            }
            else
                mix.addFromWithRamp (ch, 0, temp.getReadPointer (ch), n, from, to);
        }
    };

    // Every sounding voice's next frames on their way into the cache before any is mixed (see
    // ReadAheadPlayer::prefetchNext).
    for (int pad = 0; pad < 160; ++pad)
        if (padActive[(size_t) pad] && padPlayers[(size_t) pad] != nullptr)
            padPlayers[(size_t) pad]->prefetchNext (n);

    const auto& playback = Playback();
    // A voice's position in seconds: its transport plays at 48 kHz once prepared.
    auto secondsOf = [this] (int64_t next) { return voicesPrepared ? (double) next / voiceRate : 0.0; };
    for (int pad = 0; pad < 160; ++pad)
    {
        const int state = padStates[(size_t) pad].load();
        if (! padLoaded[(size_t) pad].load() || (state != padPlaying && state != padFadingOut))
        {
            restVoice (pad);
            continue;
        }
        auto& t = *padTransports[(size_t) pad];
        const PadPlaybackValues v = playback.pad (pad);
        // The region its note plays, while the points published are those it struck after (the move
        // it struck before taking effect meanwhile does not change it); a later move counts.
        auto& note = noteRegions[(size_t) pad];
        const bool ownRegion = note.plays.pad == pad && note.seen.start == v.start && note.seen.end == v.end
            && note.seen.loopTop == v.loopTop;
        if (! ownRegion)
            forgetNoteRegion (pad);
        const JumpPoints points = ownRegion ? note.plays : pointsOf (pad, pad, v, padPlayers[(size_t) pad]);
        // Where the voice reads next (48 kHz frames: a transport that corrects a rate reads ahead of
        // them).
        auto& position = padPositions[(size_t) pad];
        if (points.start / 48000.0 - 0.5 > secondsOf (position))
        {
            stopFromRender (pad);
            continue;
        }
        // Just opened: it starts once its first frames are there (late rather than without them).
        if (waitsForFirstFrames (padPlayers[(size_t) pad], padPrimed[(size_t) pad]))
            continue;
        padActive[(size_t) pad] = true;
        const bool loops = v.loop != 0;
        if (auto* file = padFileReaders[(size_t) pad])
            file->playUpTo (points.end);
        const int played = renderRegion (t, padDirect[(size_t) pad], position, n, points.end, loops,
                                         v.loopTopUse != 0 ? points.loopTop : points.start);
        const float from = padRenderedGains[(size_t) pad];
        const float to = padGains[(size_t) pad].load (std::memory_order_relaxed);
        padRenderedGains[(size_t) pad] = to;
        if (played > 0)
            addVoice (from, to, state == padFadingOut);
        if (played < n && ! loops)
            stopFromRender (pad); // its End: silent from there
        else if (state == padFadingOut && blockEnds)
        {
            if (padDirect[(size_t) pad] == nullptr)
                moveTo (t, 0);
            position = 0;
            padStates[(size_t) pad].store (padIdle);
        }
    }

    if (! previewLoaded.load() || previewHalted.load())
        return sounded;
    const int pad = currentPadIndex (playback);
    if (pad < 0)
        return sounded;
    auto& t = *previewTransport;
    const PadPlaybackValues v = playback.pad (pad);
    const JumpPoints points = pointsOf (kPreviewPoints, pad, v, previewPlayer);
    int end = points.end;
    const int slice = previewSlice;
    if (slice >= 0 && slice <= 14)
    {
        const int chop = playback.marker (pad, slice + 1);
        if (chop != -1)
            end = chop;
    }
    if (previewReader != nullptr && ! previewRateCorrected)
        previewPosition = previewReader->getNextReadPosition();
    if (points.start / 48000.0 - 0.5 > secondsOf (previewPosition))
    {
        previewHalted.store (true);
        previewStopper.triggerAsyncUpdate();
        return sounded;
    }
    // A stop asked meanwhile is acknowledged by the transport's next block (its stop waits for
    // that on the message thread), primed or not.
    if (t.isPlaying() && waitsForFirstFrames (previewPlayer, previewPrimed))
        return sounded;
    // A slice ends at its end; the whole pad loops when the pad does.
    const bool loops = v.loop != 0 && slice < 0;
    if (previewFileReader != nullptr)
        previewFileReader->playUpTo (points.end);
    const int played =
        renderRegion (t, nullptr, previewPosition, n, end, loops, v.loopTopUse != 0 ? points.loopTop : points.start);
    if (played > 0)
        addVoice (1.0f, 1.0f, false);
    if (played < n && ! loops)
    {
        // Silent from its end on; it is released on the message thread.
        previewHalted.store (true);
        previewStopper.triggerAsyncUpdate();
    }
    return sounded;
}

//==============================================================================
void LocalAudioSource::finishPreviewStop()
{
    // The render plays a halted preview no more: its transport's stop, which waits for a render to
    // acknowledge it, would wait a second for nothing. The preview is released at once (unless a
    // new one was loaded meanwhile).
    if (previewHalted.load())
        setPreviewState (0);
}

bool LocalAudioSource::isPreviewPlaying() const
{
    return previewTransport != nullptr && previewTransport->isPlaying();
}

float LocalAudioSource::getPreviewGain() const noexcept
{
    return previewTransport != nullptr ? previewTransport->getGain() : 0.0f;
}

void LocalAudioSource::updatePreviewGain()
{
    const int pad = currentPadIndex();
    previewTransport->setGain (pad < 0 ? 0.0f
                                       : LocalGains::preview (Prm (PrmSampleLevel, pad), PrmBankVolume (pad / 16)));
}

void LocalAudioSource::previewFile (const juce::String& path, int slice)
{
    if (previewTransport == nullptr)
        return;
    if (! previewTransport->isPlaying())
    {
        loadPreviewFile (path, slice);
        return;
    }
    const int pad = currentPadIndex();
    if (pad < 0 || Prm (PrmSampleGate, pad) != 0 || Prm (PrmOneShot, pad) != 0)
        return;
    if (Prm (PrmSampleLoop, pad) == 0)
    {
        stopPreview();
        loadPreviewFile (path, -1);
    }
    else
        stopPreview();
}

void LocalAudioSource::loadPreviewFile (const juce::String& path, int slice)
{
    const int pad = currentPadIndex();
    if (pad < 0)
        return;
    auto* opened = formats.createReaderFor (LocalPathFile (path));
    if (opened == nullptr)
        return;
    const double rate = opened->sampleRate;
    // Where it starts, read before the render lock is taken: nothing that may wait (the record's
    // lock, a file's read) is done under the lock the audio thread renders under.
    int startPoint = Prm (PrmSampleStart, pad);
    int startSlice = -1;
    if (slice >= 0 && slice <= 15)
    {
        const int chop = Prm (PrmMarker, slice);
        if (chop != -1)
        {
            startPoint = chop;
            startSlice = slice;
        }
    }
    // The preview jumps to its start point, and loops to the current pad's Loop Start or Start.
    auto* reader = playableReader (opened, kPreviewPoints, startPoint);
    auto source = std::make_unique<juce::AudioFormatReaderSource> (reader, true);
    previewTransport->setSource (source.get(), 0, nullptr, rateToCorrect (rate));
    std::unique_ptr<juce::AudioFormatReaderSource> previous; // closed after the render lock
    {
        const juce::ScopedLock sl (renderLock);
        previous = std::move (previewReader);
        previewReader = std::move (source);
        previewPlayer = playerOf (previewReader.get());
        previewFileReader = padFileReaderOf (previewReader.get());
        previewPrimed = false;
        previewLoaded.store (true);
        previewHalted.store (false);
        previewSlice = startSlice;
        previewRateCorrected = rateToCorrect (rate) != 0.0;
        moveTo (*previewTransport, startPoint);
        previewPosition = startPoint;
    }
    updatePreviewGain();
    if (previewState.load() != 1)
    {
        previewState.store (1);
        previewTransport->start();
        NotifyListeners (NOTIFY_PLAY_STATE, 1, 0.0f);
    }
}

void LocalAudioSource::setPreviewState (int state)
{
    if (state == previewState.load())
        return;
    previewState.store (state);
    if (state == 0)
    {
        std::unique_ptr<juce::AudioFormatReaderSource> previous; // closed after the render lock
        const juce::ScopedLock sl (renderLock);
        previewLoaded.store (false);
        previewTransport->setPosition (0.0);
        previewPosition = 0;
        previewTransport->setSource (nullptr);
        previous = std::move (previewReader);
        previewPlayer = nullptr;
        previewFileReader = nullptr;
        previewHalted.store (false);
    }
    else if (state == 1)
        previewTransport->start();
    else if (state == 3)
        previewTransport->stop();
    NotifyListeners (NOTIFY_PLAY_STATE, state, 0.0f);
}

void LocalAudioSource::stopPreview()
{
    if (previewState.load() == 3)
        return;
    previewState.store (3);
    previewTransport->stop();
    NotifyListeners (NOTIFY_PLAY_STATE, 3, 0.0f);
}

void LocalAudioSource::releasePreview()
{
    const int pad = currentPadIndex();
    if (previewTransport->isPlaying() && pad >= 0 && Prm (PrmSampleGate, pad) != 0)
        stopPreview();
}

int LocalAudioSource::getPreviewPositionSamples() const
{
    if (previewTransport == nullptr)
        return 0;
    // The transport plays at 48 kHz: its position is in the pad's samples.
    return (int) previewTransport->getNextReadPosition();
}

void LocalAudioSource::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source != previewTransport.get())
        return;
    if (! previewTransport->isPlaying())
        setPreviewState (0);
    else if (previewState.load() != 2)
    {
        previewState.store (2);
        NotifyListeners (NOTIFY_PLAY_STATE, 2, 0.0f);
    }
}

//==============================================================================
void LocalAudioSource::recomputeBankGains (int bank)
{
    const int volume = PrmBankVolume (bank);
    for (int i = 0; i < 16; ++i)
    {
        const int pad = bank * 16 + i;
        padGains[(size_t) pad].store (
            LocalGains::onChange (Prm (PrmSampleLevel, pad), heldVelocities[(size_t) pad].load(), volume));
    }
}

void LocalAudioSource::handleMessage (const juce::Message& message)
{
    const auto* m = dynamic_cast<const CustomMessage*> (&message);
    if (m == nullptr)
        return;
    if (m->id == NOTIFY_PARAM_CHANGED)
    {
        // (A moved Start, Loop Start, marker, End or current pad woke the read-ahead thread where
        // the record published it.)
        const int v = m->intValue;
        if (v >= 53 && v <= 62)
        {
            const int bank = v - 53;
            recomputeBankGains (bank);
            if (bank == Prm (PrmBank, -1))
                updatePreviewGain();
        }
        else if (v == 105)
        {
            updatePreviewGain();
            const int pad = currentPadIndex();
            if (pad >= 0)
                padGains[(size_t) pad].store (LocalGains::onChange (
                    Prm (PrmSampleLevel, pad), heldVelocities[(size_t) pad].load(), PrmBankVolume (pad / 16)));
        }
        // 132: another project. 100 with no pad: the sample task's word that every pad's settings
        // changed (after a resynchronisation, a device's record, a device read's adoption, a device
        // job's end): the pads are looked at again, so a reader made before the records arrived
        // (its length is the record's) does not stay silent or short; a pad whose file and length
        // are as its reader read them keeps it. After each local job that changes pad files (an
        // import, an edit, a pad operation) the sample task asks for the pads itself, before it
        // posts the job's result (reloadChangedPads).
        else if (v == 132 || v == PrmSampleStatus)
            reloadAll();
    }
    else if (m->id == NOTIFY_MIDI_MODE_CHANGED)
    {
        refreshMidiMap();
        reloadAll();
    }
}

} // namespace mirra
