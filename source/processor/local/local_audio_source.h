#pragma once

// Local pad playback: the current project's 160 pad samples played on the PC, one voice per pad,
// started by the host's MIDI notes, and one preview voice for the pad under edit or one of its
// slices. In the plug-in build processBlock adds its output to the host's; in the standalone
// build it plays through its own 48 kHz output on the processor's private device manager.
//
// Threads: the audio thread (MIDI routing, getNextAudioBlock) reads the pads' settings from the
// project record's published values (pad_playback.h), never the record under its lock, and
// renders under the render lock, which the message thread holds only to prepare the voices and to
// swap readers (they are closed after it is let go). A note (triggerPad, releasePad, stopPad)
// takes no lock, allocates nothing, posts nothing and makes no system call: it sets the pad's
// state, gain and that it asks to start (atomics), and the block's render moves the voice to its
// Start under the render lock (the render of a voice that starts while the read-ahead thread
// sleeps wakes that thread: sample/pads/read_ahead.h). A pad's voice reads its reader directly
// where its transport would pass the frames on unchanged (a 48 kHz file: every pad file), through
// the transport only where that corrects the file's rate. The pads' transports send no change
// messages (nobody listens to them), so neither a note nor a pad's voice that runs out posts to
// the message thread (the preview's end posts its stop once). The audio thread reads no file: every pad's and the
// preview's frames are read ahead by the source's read-ahead thread ("Pad Read Ahead",
// sample/pads/read_ahead.h), which the record's publication of a moved Start, Loop Start, End,
// marker or current pad wakes at once. In real time what it has not read when a voice reaches it
// plays as silence (a voice whose file's first frames are not read yet, just after it was opened,
// waits for them and starts late); while the host renders offline a voice waits for its frames, so
// an export is exactly what the pads hold. Previews and notifications run on the message thread,
// which opens a preview's file (and reads its header) and nothing more.
//
// The pads' load reads nothing on the message thread. The message thread asks for it (the source's
// start; a project's reload: notification 3 with parameter 132, the project, or 100, every pad's
// settings, and notification 229, the MIDI mode); the sample task asks for the pads a local job
// changed (pad_reload.h: an import, a normalise, an emphasis, a truncate, a pad copy, move or
// exchange, a clear, an initialise, a bank exchange, a project import), and waits until their load
// is read and its swap queued before it posts the job's result, so the swap reaches the message
// thread first. The source's loader thread ("Pad Loader", one per source, started with its first
// load, stopped with the source) lists the samples folder of the project the pads were asked for
// once, looks at each pad file the listing holds and opens it (its reader, which reads its header
// and hands the file to the read-ahead thread) unless the pad's reader was made of that very file:
// the same file (device, inode, size, modification and change times), left unchanged for
// kPadFileSettleMs before it was opened, read at the length the record gives the pad now, and not
// named by the job that asked. No pad file that is not there is opened. The message thread then
// swaps in what changed (under the render lock: a changed pad's voice stops, its note ends, and it
// takes its new reader or none; the readers replaced are closed after the lock is let go); every
// other pad keeps its reader, and a note it plays sounds on across the swap. A load asked while
// none has begun joins the one waiting (and the pads a job named); asked while one reads, it makes
// one more load after it, however many are asked meanwhile (the load that reads looked at its files
// before the change that asked for the next). A start-up holds its source's loads (holdLoads) until
// the project's records are read, then asks one (releaseLoads): one load however many
// notifications asked meanwhile. In device mode (a pad path on the device) a load empties every
// pad. Each request of the message thread has a number; the source is settled once it has swapped
// in the load of the last number asked (loadsSettled; the context's loadsSettled hook is told on
// the message thread). Cut off (the source destroyed: a release, the program's end), the loader
// stops between two files: it holds its owner's end for at most the open and header read of the
// file it is in; the load it read so far is dropped, and closed there, and a job waiting for it goes
// on (the pads keep what the last swap gave them; nothing is left to repair).
//
// Jump points take effect where their frames are: the record publishes a moved Start, End or Loop
// Start at once (the publishing thread waits for nobody), and each voice's stream takes the values
// it read ahead for into effect once their frames are in memory (ReadAheadFrames' `settled`). In
// real time a note plays the region in effect as it strikes, whole (Start, End and Loop Start: the
// region before a move until the move's frames are read, then the moved one), and keeps playing it
// when the move takes effect meanwhile; its frames stay in memory as long as it does. A move
// published while a voice plays counts for it from then on: the points in effect, an End published
// earlier at once where it leaves frames to play after the Start in effect (a region moved wholly
// before that Start plays as it was until the move takes effect). Offline, and for readers that
// read as they play, a voice plays by the values published (it waits for its frames).
//
// The region the user set is played sample-accurately, not block by block: a voice plays up to
// its End inside the block; a looping one goes on from its Loop Start (or Start) at once, as often
// as the block needs, so a loop repeats at exactly its length at every host rate and block size;
// one that does not loop is silent from its End on. A note-off's fade spans its whole block, wraps
// included.
//
// A render is a function of the notes and the pads: the voices' mix is resampled to the host's
// rate by a resampler that starts anew at a block that follows a block in which no voice sounded,
// so a note played after a silence sounds the same however many blocks came before it; a voice
// starts at its own gain (no ramp from the gain of its last note); and a note-off fades the voice
// from its gain to silence over the whole block at every host rate.

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include "model/record/pad_playback.h"
#include "processor/local/mix_resampler.h"
#include "sample/pads/pad_reload.h"
#include "sample/pads/read_ahead.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace mirra
{

class LocalAudioSource;
class ORGReader;

// What the local source reads of its processor.
struct LocalSourceContext
{
    std::atomic<double> preparedRate { 48000.0 };
    std::atomic<int> hostBlockSize { 512 };
    bool standalone = false;
    // The processor's private device manager (the standalone output); none offline.
    juce::AudioDeviceManager* deviceManager = nullptr;
    // False only for tests' references: the readers read their files as they play (on the audio
    // thread), as local playback did before it read ahead.
    bool readAhead = true;
    // Set by the audio thread before each block: the host renders offline (an export), so a voice
    // waits for frames not read ahead yet instead of playing them as silence.
    std::atomic<bool> nonRealtime { false };
    // Told on the message thread when a source has swapped in every load asked of it.
    std::function<void (LocalAudioSource&)> loadsSettled;
};

// The gains of local playback (2048383 = 127^3, 16129 = 127^2); 0 for a level or volume outside
// 0..127.
struct LocalGains
{
    static float start (int level, int velocity, int volume) noexcept;
    static float retrigger (int level, int velocity, int volume) noexcept;
    static float onChange (int level, int velocity, int volume) noexcept;
    static float preview (int level, int volume) noexcept;
};

// The pad a note message plays: 0..159, or -1. mode 0: notes 36..51, channel 1..10 = bank A..J.
// mode 1 (map mode, channel c 0..9, offset o 0..46): k = note - o - 1 in 0..79 on channel c + 1
// (banks A..E) or c + 2 (banks F..J): bank k / 16 (+5), pad T[k % 16].
int PadFromMidi (const juce::MidiMessage& message, int mode, int channel, int offset) noexcept;

// How long a pad file must have been left unchanged before a reader is made of it for a later load
// to keep that reader while the file looks the same (see LocalAudioSource): longer than the step of
// any local file system's clock for its files' times. SetPadFileSettleMs: another time (tests, whose
// files are written just before), or this one again for a negative value. Thread: any.
constexpr int kPadFileSettleMs = 2000;
void SetPadFileSettleMs (int ms);

class LocalAudioSource : public juce::AudioSource,
                         public juce::ChangeListener,
                         public juce::MessageListener,
                         public PadReloadTarget
{
public:
    enum PadState
    {
        padIdle = 0,
        padStarting = 1,
        padPlaying = 2,
        padFadingOut = 3,
        padStopped = 4
    };

    // mode: 1 when the device's audio input was found, else 0. Registers with the notification
    // bus and posts the restart step.
    LocalAudioSource (LocalSourceContext& context, int mode);
    ~LocalAudioSource() override;

    void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override;
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void handleMessage (const juce::Message& message) override;

    int padFromMidi (const juce::MidiMessage& message) const noexcept;
    void triggerPad (int pad);
    void releasePad (int pad);
    void stopPad (int pad);
    void retriggerPad (int pad);
    void setPadState (int pad, int state);
    int getPadState (int pad) const noexcept;
    uint8_t getHeldVelocity (int pad) const noexcept;
    void setHeldVelocity (int pad, uint8_t velocity) noexcept;
    float getPadGain (int pad) const noexcept;

    // Message thread: every pad stopped and emptied at once (the next load reads every pad file).
    void stopAllPads();
    // Message thread: asks the loader for the current project's pads (see the top); the request's
    // number. reloadAll asks the same (the swap replaces the pads whose files changed).
    uint64_t loadPadSamples();
    void reloadAll();
    // Message thread: the loads asked from now on wait (holdLoads) until releaseLoads, which asks
    // one load if any was asked meanwhile (true then).
    void holdLoads();
    bool releaseLoads();
    // Any thread (the sample task): see pad_reload.h.
    std::shared_ptr<PadReloadTicket> reloadChangedPads (int project, const PadSet& pads) override;
    // The restart step (posted by the constructor): the standalone's output opened, the pads asked for.
    void restart();
    // Message thread: a load was asked, and every load asked has been swapped in.
    bool loadsSettled() const noexcept;
    // Message thread (for a host that renders on it, and tests): waits until every load asked is
    // swapped in, swapping each in here as the loader finishes it; false after timeoutMs.
    bool waitForLoads (int timeoutMs = 20000);
    void openLocalOutput();
    bool isAnyPadLoaded() const noexcept;
    bool isPadLoaded (int pad) const noexcept;
    int getBankLevel (int bank) const;
    int getMode() const noexcept { return mode; }

    void previewFile (const juce::String& path, int slice);
    void loadPreviewFile (const juce::String& path, int slice);
    void setPreviewState (int state);
    int getPreviewState() const noexcept { return previewState.load(); }
    int getPreviewSlice() const noexcept { return previewSlice; }
    void stopPreview();
    void releasePreview();
    int getPreviewPositionSamples() const;
    bool isPreviewPlaying() const;
    float getPreviewGain() const noexcept;

    // The MIDI map settings, read on the message thread (construction, 229) for the audio thread.
    void refreshMidiMap();

    // The thread that reads the pads' and the preview's frames ahead of the audio thread.
    ReadAheadThread& getReadAheadThread() noexcept { return readAheadThread; }
    // Frames the voices of the current readers found not read ahead (and played as silence).
    // Thread: the message thread.
    int64_t missedFrames() const noexcept;
    // Chunks of frames the current readers' streams hold in memory now. Thread: the message thread.
    int residentChunks() const noexcept;

private:
    // The voices (pads and preview) play at the device's 48 kHz; their mix is resampled once to the
    // host's rate (not once per voice), and passes unchanged when the host runs at 48 kHz.
    static constexpr double voiceRate = 48000.0;
    // The rate a voice's transport corrects for: none for a 48 kHz file.
    static double rateToCorrect (double fileRate) noexcept { return fileRate == voiceRate ? 0.0 : fileRate; }
    // Audio thread, under the render lock: `frames` samples of the voices' mix at 48 kHz written
    // to dest[0..channels) (cleared first). A voice fading out is faded from fadeFrom to fadeTo
    // over them (its block's share) and rests when the block ends here. True when a voice sounded.
    bool renderVoices (float* const* dest, int channels, int frames, float fadeFrom, float fadeTo, bool blockEnds);
    // Audio thread, under the render lock: the voice's next `frames` frames at 48 kHz into temp,
    // from `position` (48 kHz frames, moved on): up to `end`; a looping voice then goes on from
    // `loopTo` as often as the block needs; the rest of the block is silent. Read from `direct`
    // where the voice plays its reader's frames as they are (no rate to correct), else through its
    // transport. The frames played before the voice ran out (all of them while it loops over
    // frames that exist).
    int renderRegion (juce::AudioTransportSource& t, juce::AudioFormatReader* direct, int64_t& position, int frames,
                      int end, bool loop, int loopTo);
    // Audio thread, under the render lock: the starts the block's notes asked for, applied to
    // their voices, each to the region in effect (also a note whose note-off came before the
    // render: it fades out over the block from its Start).
    void applyNotes() noexcept;
    // Audio thread: a note asks its pad's voice to start from its Start (fresh: a new note, at its
    // own gain from its first sample; else a restart that keeps sounding).
    void askStart (int pad, bool fresh) noexcept;
    // Audio thread: a voice's transport to a frame at 48 kHz (a looping voice to its loop's start).
    static void moveTo (juce::AudioTransportSource& t, int64_t frame);

    // The jump points a voice plays by (48 kHz frames) and, for the preview, the pad they are of.
    struct JumpPoints
    {
        int32_t pad = -1, start = 0, end = 0, loopTop = 0;
    };
    // The same, as a voice's stream takes them into effect (written by the read-ahead thread).
    struct PointsInEffect
    {
        std::atomic<int32_t> pad { -1 }, start { 0 }, end { 0 }, loopTop { 0 };
    };
    static constexpr int kPreviewPoints = 160; // the preview's entry in the tables below
    // Read-ahead thread: the points a fill of voice `index`'s stream looks at now (read from the
    // published values); their frames as targets, beside those of the points in effect, of the
    // points replaced lately, of the region the pad's note plays and `fixedTarget` (when not
    // negative). `keepTo`: the furthest End of those others (-1 none), up to which the stream keeps
    // reading whatever the published End (a region played from memory may lie past it).
    int askPoints (int index, int fixedTarget, int64_t* targets, int64_t& keepTo) noexcept;
    // Read-ahead thread: the points the stream's last fill looked at are in memory: they take effect.
    void takePoints (int index) noexcept;
    // Audio thread, under the render lock: the region voice `index` of `pad` (the preview: of the
    // current pad) plays in effect, whole: the published `v` offline and for a voice that does not
    // read ahead; else the points in effect. What a note plays (see the top).
    JumpPoints regionInEffect (int index, int pad, const PadPlaybackValues& v,
                               const ReadAheadPlayer* player) const noexcept;
    // Audio thread, under the render lock: the points a voice plays by after a move published while
    // it plays (see the top): the region in effect, with the End published where it is earlier and
    // leaves frames to play.
    JumpPoints pointsOf (int index, int pad, const PadPlaybackValues& v, const ReadAheadPlayer* player) const noexcept;
    // Audio thread, under the render lock: the pad's voice plays by its note's region no more.
    void forgetNoteRegion (int pad) noexcept;

    // The thread that opened `opened` (the loader for a pad, the message thread for the preview):
    // the reader a voice plays, reading ahead (reading its file on the audio thread only when the
    // context says so): an ORGReader told to read ahead, or another reader wrapped.
    // The voice's jump points are those of entry `index` of the tables below (askPoints: their
    // places are what the stream keeps in memory), and `fixedTarget` a place it jumps to besides
    // (the preview's start point). Takes ownership of `opened`.
    juce::AudioFormatReader* playableReader (juce::AudioFormatReader* opened, int index, int fixedTarget = -1);
    // The read-ahead player of a reader source's reader (nullptr when it reads its file itself).
    static ReadAheadPlayer* playerOf (juce::AudioFormatReaderSource* source) noexcept;
    // Audio thread: a pad's voice that is not rendered rests (its stream lets go of its window and
    // of its note's region).
    void restVoice (int pad) noexcept;
    // Audio thread: a voice whose stream has not read its first frames yet waits (in real time);
    // `primed` remembers that it had them.
    bool waitsForFirstFrames (const ReadAheadPlayer* player, bool& primed) const noexcept;
    // Message thread: the pad's reader source (none: nullptr) in place of the old one, which is
    // deleted after the render lock is let go.
    void setPadReader (int pad, std::unique_ptr<juce::AudioFormatReaderSource> source, bool rateCorrected);
    // Message thread: a pad's reader source (opened by the loader) on its transport, started.
    void attachPad (int pad, std::unique_ptr<juce::AudioFormatReaderSource> source, double fileRate);
    // Message thread: the pad's voice stopped, its reader replaced by `source` (none: nullptr).
    void replacePad (int pad, std::unique_ptr<juce::AudioFormatReaderSource> source, double fileRate);
    // Message thread: the loader asked for the current project's pads under the last number.
    void askLoad();
    // The loader (defined in the source file) and the swap of what it loaded (message thread: the
    // latest load finished, if any; false when none was waiting).
    struct Loader;
    bool swapInLoad();
    // The pad file reader of a reader source's reader (nullptr for any other reader).
    static ORGReader* padFileReaderOf (juce::AudioFormatReaderSource* source) noexcept;
    // Message thread: takes a pad's transport off its source, which stops it at once. A pad's
    // transport stays started between notes (its voice's state says whether it sounds), and the
    // render loop renders only sounding voices, so the framework's stop, which waits up to a second
    // for a render to acknowledge it, would wait that long for every pad that ever played. The
    // transport's own lock keeps the change safe against a render in progress.
    static void detachTransport (juce::AudioTransportSource& t);
    void stopFromRender (int pad);
    void recomputeBankGains (int bank);
    void updatePreviewGain();
    void finishPreviewStop();
    // The current pad 0..159 of bank and pad (pad 16, the temporary pad, gives -1): the
    // accessor's, for the message thread; the published one, for the audio thread.
    static int currentPadIndex();
    static int currentPadIndex (const PadPlaybackTable& playback);

    LocalSourceContext& context;
    juce::CriticalSection renderLock, restartLock;
    bool initialised = false;

    juce::AudioFormatManager formats;
    // The voices' jump points (pads 0..159, then the preview), declared before the thread, which
    // uses them until it stops. What a stream's fills look at (the read-ahead thread's own): the
    // points asked for by the last fill, and the points in effect it replaced last, kept in memory
    // until the render has begun block `replacedUntil` (blocksBegun).
    struct StreamPoints
    {
        JumpPoints asked, replaced;
        uint64_t replacedUntil = 0;
    };
    std::array<StreamPoints, 161> streamPoints {};
    // What the streams took into effect (written by the read-ahead thread, read by the audio thread).
    std::array<PointsInEffect, 161> pointsInEffect {};
    // The region each pad's note plays while it plays by it (`plays`, pad -1 otherwise), and the
    // points published as it struck (`seen`): render lock.
    struct NoteRegion
    {
        JumpPoints plays, seen;
    };
    std::array<NoteRegion, 160> noteRegions {};
    // The same region, for the read-ahead thread, which keeps its frames in memory (Start, Loop
    // Start; up to its End): written by the audio thread, -1 while the voice plays by none.
    struct KeptRegion
    {
        std::atomic<int32_t> start { -1 }, end { -1 }, loopTop { -1 };
    };
    std::array<KeptRegion, 160> keptRegions {};
    // Blocks the render began (counted as each begins, before it reads a point in effect).
    std::atomic<uint64_t> blocksBegun { 0 };
    // Declared before the readers: it goes after them (each lets go of its stream, which the
    // thread then closes; the thread stops last).
    ReadAheadThread readAheadThread;
    // Wakes the thread where the record publishes a moved jump point, so it reads the new place at
    // once (registered while this lives).
    struct JumpWake : PlaybackJumpListener
    {
        explicit JumpWake (ReadAheadThread& t) : thread (t) {}
        void jumpPointsMoved() noexcept override { thread.wake(); }
        ReadAheadThread& thread;
    } jumpWake { readAheadThread };
    std::unique_ptr<juce::AudioTransportSource> previewTransport;
    std::unique_ptr<juce::AudioFormatReaderSource> previewReader;
    std::atomic<bool> previewLoaded { false };
    std::atomic<bool> previewHalted { false };
    int previewSlice = -1;
    std::atomic<int> previewState { 0 };

    // Replaced only under the render lock (setPadReader), so the audio thread may read them.
    std::array<std::unique_ptr<juce::AudioFormatReaderSource>, 160> padReaders;
    std::array<bool, 160> padRateCorrected {}; // the pad's transport resamples its reader (render lock)
    // The reader a voice reads directly, where its transport would pass the frames on unchanged (no
    // rate to correct): its transport's lock and the framework's source layers cost more than the
    // frames' conversion (render lock).
    std::array<juce::AudioFormatReader*, 160> padDirect {};
    std::array<ORGReader*, 160> padFileReaders {};   // each reader's, where it reads a pad file (render lock)
    std::array<ReadAheadPlayer*, 160> padPlayers {}; // each reader's read-ahead player (render lock)
    std::array<bool, 160> padActive {};              // noted or rendered since it last rested (render lock)
    std::array<bool, 160> padPrimed {};              // its stream had its first frames (render lock)
    std::array<int64_t, 160> padPositions {};        // where each voice reads next, 48 kHz frames (render lock)
    ReadAheadPlayer* previewPlayer = nullptr;        // the preview reader's (render lock)
    ORGReader* previewFileReader = nullptr;          // the same, where it reads a pad file (render lock)
    bool previewPrimed = false;                      // (render lock)
    bool previewRateCorrected = false;               // (render lock)
    int64_t previewPosition = 0;                     // (render lock)
    bool offline = false;                            // the block renders offline (render lock)
    std::array<std::unique_ptr<juce::AudioTransportSource>, 160> padTransports;
    std::array<std::atomic<bool>, 160> padLoaded {};
    std::array<std::atomic<int>, 160> padStates {};
    std::array<std::atomic<uint8_t>, 160> heldVelocities {};
    // The gain each voice sounds at (a note's, or a change's); the render ramps its voice to it
    // from the gain it last rendered at (padRenderedGains, render lock) over a block.
    std::array<std::atomic<float>, 160> padGains {};
    std::array<float, 160> padRenderedGains {};
    // The start a note asked for, applied by the render: 1 a new note, 0 a restart, -1 none.
    std::array<std::atomic<int>, 160> padStartAsked {};
    std::atomic<bool> startsAsked { false };

    juce::AudioSourcePlayer player;
    bool playerAdded = false;
    uint8_t mode = 0;
    bool released = false;

    std::atomic<int> midiMode { 0 }, midiChannel { 0 }, midiOffset { 46 };

    juce::AudioBuffer<float> temp;

    // The voices' mix at 48 kHz resampled to the host's rate (render lock). It starts anew at a
    // block that follows one in which no voice sounded (mixSounded: the last block's).
    MixResampler mixResampler;
    bool mixSounded = false;
    double hostRate = voiceRate;
    bool voicesPrepared = false; // the voices' transports were prepared at voiceRate

    // A preview that ended on the audio thread (it is rendered no more) is released on the message
    // thread.
    struct PreviewStopper : juce::AsyncUpdater
    {
        explicit PreviewStopper (LocalAudioSource& o) : owner (o) {}
        void handleAsyncUpdate() override { owner.finishPreviewStop(); }
        LocalAudioSource& owner;
    } previewStopper { *this };

    // Message thread: the last request's number, and the number of the last load swapped in; loads
    // held (holdLoads), and one asked meanwhile.
    uint64_t loadsAsked = 0, loadsSwapped = 0;
    bool loadsHeld = false, heldLoadAsked = false;
    // Declared last: stopped first (its load uses the formats, the read-ahead thread and the points).
    std::unique_ptr<Loader> loader;

    JUCE_DECLARE_WEAK_REFERENCEABLE (LocalAudioSource)
};

} // namespace mirra
