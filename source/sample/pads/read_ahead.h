#pragma once

// Reading ahead of the audio thread: the frames of a sample file that local playback is about to
// play are read into memory by a thread of their own ("Pad Read Ahead"), so the audio thread reads
// no file and, in real time, waits for no read.
//
// A stream (ReadAheadFrames) keeps its file's frames in chunks of kChunkBytes (4096 frames of a
// stereo pad file). It wants:
//  - while its player plays: the chunk it reads in and `ahead` frames past it (one second of
//    audio);
//  - at each of its targets, the places a player jumps to without warning (a pad's Start and Loop
//    Start, a preview's start point): the largest block a voice reads at once (the host's largest
//    block at 48 kHz, and at least kMinAnchorFrames, so the thread has that long to read on after
//    a jump) plus the resampling's reach, so a note or a loop plays whole from its first block.
// Both are capped at the frames worth reading (a pad's End). Only the read-ahead thread reads, a
// stream's first frames included (whoever opens the file reads nothing more). It reads what is
// wanted as soon as it is asked (a stream added or retired; a value that moves a target or the cap
// published: the project record's playback values ask it where they are published), looks again
// every kPollMs while any player plays, and sleeps while none does (see ReadAheadThread). A
// player that stops (rest) lets go of its chunks but the ones at its targets. The stream tells its
// owner (`settled`) when a fill has in memory what its targets asked for, so the owner can take
// the jump points those targets came from into effect for its player only then.
//
// The chunks come from the thread's pool (ReadAheadPool): blocks of pages made whole when the pool
// grows (platform/page_memory.h), chunks passed from stream to stream, and the blocks no chunk is
// taken from given back to the system when no player plays. So no page goes back while players
// play, and once they all stopped the memory is what the chunks at the targets need. A block is
// made when no chunk is free, also while players play (the first notes after all rested, which
// gave the blocks back, make them again): its pages are then made in one step, not one by one as
// the chunks fill, which is what the audio thread pays for (its page tables change).
//
// The audio thread's read (ReadAheadPlayer::visit) takes no lock: a chunk passes from the filling
// thread to the reader through its state (release / acquire), and the player pins the chunk it
// reads from as it enters it and holds it until it leaves it (so a read within a chunk costs no
// atomic read-modify-write); the filling thread leaves a pinned chunk alone. In real time it waits
// for nothing: frames not read ahead when the player reaches them (the thread late, or stalled in
// a read) play as silence, the player's position runs on, so the rest stays in time, and they are
// counted (missedFrames). It makes no system call: the thread looks at its players every kPollMs
// while one plays, and for kLingerMs after its last work every kIdlePollMs, well within the frames
// kept at each target; only a player that starts while the thread sleeps (nothing played or was
// read for kLingerMs) wakes it, with one post of its semaphore (see ReadAheadPlayer::played).
// While the host renders offline (setPlayersWait), a player waits instead for each chunk it needs,
// which the thread reads first: the render is exactly what the file holds.
//
// A read cut short or failed (an error of the disk or the network folder, a file cut and written
// back in place) leaves its chunk missing, never a chunk of fewer frames: its slot goes back to
// free and the fill is not taken for complete (nor the stream for primed), so the chunk
// is read again in the thread's next pass that wants it (every kPollMs while a player plays, every
// kRetryMs while none does: the thread sleeps with that time-out only while such a chunk is
// missing), and again, until a read gives it whole or the stream is retired (its
// reader replaced: the file gone or read anew). Meanwhile a real-time player plays it as silence
// (counted in missedFrames), and a player waiting for it (offline) gives up on it for that block
// and plays it as silence: a passing failure is silent only while it lasts, offline too. A read
// that never returns holds the thread; what it read before stays, and the reads that follow once it returns repair the rest. (ReadAheadThread says which
// priority the thread reads at.)

#include "platform/page_memory.h"
#include "platform/wake_signal.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace mirra
{

// What a stream's frames are read from. Used by the read-ahead thread only; destroyed by
// whichever lets go of the stream last (the thread, see ReadAheadFrames::Retire).
class ReadAheadSource
{
public:
    virtual ~ReadAheadSource() = default;
    // Up to `count` frames from `frame` on into dest (frameBytes each): the number of whole frames
    // read (fewer at the end of the file or on an error).
    virtual int read (int64_t frame, int count, uint8_t* dest) = 0;
};

// The chunks of one read-ahead thread's streams: blocks of kBlockBytes, each cut into chunks of
// kChunkBytes, made whole when no chunk is free (the pool grows to the most its streams held at
// once) and given back by trim. Thread: the filling thread (one at a time), but heldBlocks.
class ReadAheadPool
{
public:
    static constexpr size_t kChunkBytes = 16384;
    static constexpr size_t kBlockBytes = PageMemory::kHugePageBytes;

    ReadAheadPool();
    ~ReadAheadPool();
    // A chunk (the free one lowest in the blocks made first); nullptr when the system refused memory.
    uint8_t* take();
    void give (uint8_t* chunk) noexcept;
    // Blocks with no chunk taken go back to the system (call it while no player plays).
    void trim() noexcept;
    // Thread: any. Blocks the pool holds now.
    int heldBlocks() const noexcept { return blockCount.load (std::memory_order_relaxed); }
    // Thread: any. The system refused the last block asked of it and no chunk came back since
    // (players that wait give up meanwhile; a chunk given back or a block made ends it).
    bool refused() const noexcept { return wasRefused.load (std::memory_order_relaxed); }

    ReadAheadPool (const ReadAheadPool&) = delete;
    ReadAheadPool& operator= (const ReadAheadPool&) = delete;

private:
    struct Block
    {
        std::unique_ptr<PageMemory> memory;
        std::vector<uint8_t*> free; // highest first: the lowest is taken first
        int taken = 0;
    };
    std::vector<Block> blocks;
    std::atomic<int> blockCount { 0 };
    std::atomic<bool> wasRefused { false };
};

// What the streams of one read-ahead thread share with it.
struct ReadAheadShared
{
    // Thread: any, the audio thread included: one post until the thread takes it, no lock.
    void wake() noexcept
    {
        if (! pending.exchange (true))
            signal.post();
    }
    // Thread: the filling thread, after it read a chunk: players waiting for one look again.
    void chunkRead();

    std::atomic<bool> pending { false };
    WakeSignal signal;
    // The largest block a voice reads at once, in 48 kHz frames (0: none prepared).
    std::atomic<int> voiceBlockFrames { 0 };
    // Set while the host renders offline: a player waits for the chunks it needs.
    std::atomic<bool> playersWait { false };
    // Set when the thread stops: nobody waits for it any more.
    std::atomic<bool> stopping { false };
    // Set while the thread sleeps without a time-out: a player that starts wakes it.
    std::atomic<bool> asleep { false };
    // The thread's passes over its streams (written by the filling thread): a chunk whose read
    // failed is read again in a later pass.
    std::atomic<uint64_t> passes { 0 };
    std::atomic<int> waiting { 0 }; // players waiting for a chunk
    std::mutex waitLock;            // guards nothing but the wait on chunkDone
    std::condition_variable chunkDone;
    // The chunks (the filling thread's).
    ReadAheadPool pool;
};

class ReadAheadPlayer;

class ReadAheadFrames
{
public:
    // Frames of a chunk of a stereo 16-bit file (a stream's chunk holds ReadAheadPool::kChunkBytes:
    // chunkFrames()).
    static constexpr int kChunkFrames = (int) ReadAheadPool::kChunkBytes / 4;
    static constexpr int kMinAnchorFrames = 8192; // at each target at least: 170 ms at 48 kHz
    static constexpr int kAnchorLead = 16;        // frames before a target (a rounded position)
    static constexpr int kAnchorReach = 32;       // frames a resampler reads past a block
    // A Start and a Loop Start of each of four sets of jump points (published, in effect, replaced
    // lately, a note's region) and a preview's start point.
    static constexpr int kMaxTargets = 9;
    static constexpr int kMaxSlots = 64;

    // Thread: the filling thread. Writes up to kMaxTargets frames a player may jump to and returns
    // how many; `limit` holds the frames of the source on entry and may be set to the frames worth
    // reading (capped at the source's). Reads published values only (no lock).
    using Targets = std::function<int (int64_t* targets, int64_t& limit)>;
    // Thread: the filling thread, at the end of a fill that has the frames at every target the
    // Targets callback of that fill gave (and tried every other chunk it wanted), before the stream
    // counts as primed: what that callback looked at may take effect for the player.
    using Settled = std::function<void()>;

    // frameBytes: 2, 4 or 8 (a divisor of ReadAheadPool::kChunkBytes); frames: whole frames the
    // source holds; aheadFrames: how far past the player's position to read (lowered to what
    // kMaxSlots chunks hold beside the anchors); fileFramesPer48k: the source's frames to a 48 kHz
    // frame (a voice's transport corrects another rate).
    ReadAheadFrames (std::unique_ptr<ReadAheadSource> source, int frameBytes, int64_t frames, int64_t aheadFrames,
                     Targets targets, std::shared_ptr<ReadAheadShared> shared, double fileFramesPer48k = 1.0,
                     Settled settled = {});
    ~ReadAheadFrames();

    // Thread: the filling thread (the read-ahead thread; a test without one). Reads up to
    // maxChunks of the chunks wanted now that are missing, the one a player waits for first, then
    // the ones nearest the player; while the player rests, lets go of the chunks it no longer
    // wants. True when it read any.
    bool fill (int maxChunks = kMaxSlots);
    // Thread: the filling thread. A read failed in the thread's pass now (read again in the next).
    bool failedThisPass() const noexcept;

    // (The player reads through its ReadAheadPlayer.)

    // ---- Thread: any ----
    // The stream's player is gone: the stream is marked retired and the caller's reference dropped
    // before the read-ahead thread is woken. The thread lets go of a retired stream only when it
    // holds the last reference, so the source (its file) is always closed there, never by the
    // caller.
    static void Retire (std::shared_ptr<ReadAheadFrames>& stream) noexcept;
    bool isRetired() const noexcept { return retired.load(); }
    bool isPlaying() const noexcept { return position.load() >= 0; }
    // The thread once had every chunk the stream wanted (its targets' at least).
    bool primed() const noexcept { return wasPrimed.load (std::memory_order_acquire); }
    // A player waits for a chunk of this stream.
    bool isAwaited() const noexcept { return demand.load (std::memory_order_relaxed) >= 0; }
    // Frames the player found missing.
    int64_t missedFrames() const noexcept { return missed.load (std::memory_order_relaxed); }
    // Reads of the source that failed or came back short (each read again later).
    int64_t failedReads() const noexcept { return failures.load (std::memory_order_relaxed); }
    // Chunks of the pool the stream holds now.
    int residentChunks() const noexcept { return resident.load (std::memory_order_relaxed); }
    int chunkFrames() const noexcept { return (int) chunkMask + 1; }
    // Frames kept past each target, with the voice block prepared now.
    int64_t anchorFrames() const noexcept;
    int frameBytes() const noexcept { return bytesPerFrame; }
    int64_t frames() const noexcept { return totalFrames; }
    void wake() noexcept
    {
        if (shared != nullptr)
            shared->wake();
    }

    ReadAheadFrames (const ReadAheadFrames&) = delete;
    ReadAheadFrames& operator= (const ReadAheadFrames&) = delete;

private:
    friend class ReadAheadPlayer;

    enum SlotState
    {
        slotFree = 0,
        slotReady = 1,
        slotBusy = 2
    };
    // One to a cache line: the player's pin never shares a line the filling thread writes for
    // another chunk.
    struct alignas (64) Slot
    {
        std::atomic<int> state { slotFree };
        std::atomic<int> pin { 0 };
        std::atomic<int64_t> tag { -1 }; // the first frame of the chunk it holds
        std::atomic<int> frames { 0 };   // frames of the chunk it holds
        // The pool's chunk it holds (set by the filling thread while the slot is not ready).
        std::atomic<uint8_t*> data { nullptr };
    };
    // What a fill wanted: while it stays the same and the fill found everything there, the next
    // fill has nothing to do.
    struct Wants
    {
        int64_t at = -2, demand = -1, limit = -1, anchor = -1; // at: the player's chunk
        int count = -1;
        int64_t targets[kMaxTargets] {};
        bool operator== (const Wants& o) const noexcept;
    };

    // The player's: the slot holding `tag`, pinned; nullptr when no slot holds it.
    Slot* pinChunk (int64_t tag, int& lastHit) noexcept;
    static void unpin (Slot& slot) noexcept { slot.pin.store (0, std::memory_order_release); }
    int64_t chunkOf (int64_t frame) const noexcept { return frame & ~chunkMask; }
    std::atomic<uint8_t>& hintFor (int64_t tag) noexcept
    {
        return slotHint[(size_t) ((tag / (chunkMask + 1)) % kMaxSlots)];
    }

    bool present (int64_t tag) const noexcept;
    bool wanted (int64_t tag) const noexcept;
    void want (int64_t from, int64_t to);
    Slot* takeSlot();
    // Lets go of a ready chunk no longer wanted, unless the player holds it right now.
    bool letGo (Slot& slot);
    // While the player rests: every chunk not wanted goes back to the pool; false when one is held
    // right now.
    bool letGoOfUnwanted();
    // Every chunk of the anchors at the targets of `wants` is in memory.
    bool anchorsPresent (const Wants& wants) const noexcept;

    const std::unique_ptr<ReadAheadSource> source;
    const int bytesPerFrame;
    const int64_t totalFrames;
    const int64_t ahead;
    const double filePer48k;
    const Targets targets;
    const Settled settled;
    const std::shared_ptr<ReadAheadShared> shared;
    const int64_t chunkMask; // frames of a chunk (a power of two) - 1

    std::array<Slot, kMaxSlots> slots;

    // Written by the player: where it reads (its chunk; -1 while it rests), as it enters another
    // chunk; the frames it found missing.
    alignas (64) std::atomic<int64_t> position { -1 };
    std::atomic<int64_t> missed { 0 };

    // Written by the filling thread: for a chunk c, the slot it was last read into is likely
    // slotHint[(c / chunk frames) % kMaxSlots] (the player looks there first).
    alignas (64) std::array<std::atomic<uint8_t>, kMaxSlots> slotHint {};

    // Written by the filling thread (read by others now and then), and by the player only when it
    // waits for a chunk (demand) or the stream goes (retired).
    alignas (64) std::atomic<int> slotCount { 0 };
    std::atomic<int64_t> demand { -1 }; // the chunk a player waits for; -1 none
    // The chunk a player waited for whose read failed (the player gives up on it this time).
    std::atomic<int64_t> failedDemand { -1 };
    std::atomic<int64_t> failures { 0 };
    std::atomic<bool> retired { false };
    std::atomic<bool> wasPrimed { false };
    std::atomic<int> resident { 0 };

    // The filling thread's: the chunks wanted in this fill, and what the last complete fill wanted.
    std::array<int64_t, kMaxSlots> wantedTags {};
    int wantedCount = 0;
    // The chunks whose read failed in the thread's pass failedPass (not read again in that pass).
    std::array<int64_t, kMaxSlots> failedTags {};
    int failedCount = 0;
    uint64_t failedPass = 0;
    Wants settledOn;
};

//==============================================================================
// A stream's player (the audio thread; one at a time): where it reads, and the chunk it reads
// from, which it pins as it enters it and holds until it leaves it. Its reader keeps it among its
// own fields, so a read within the chunk held touches no cache line of the stream, only the frames.
class ReadAheadPlayer
{
public:
    ReadAheadPlayer() = default;
    ReadAheadPlayer (const ReadAheadPlayer&) = delete;
    ReadAheadPlayer& operator= (const ReadAheadPlayer&) = delete;

    // Calls fn (offset, count, bytes) over [frame, frame + count) in order: bytes points to the
    // frames at frame + offset (frameBytes each, as the source gave them), or is nullptr where they
    // are not read ahead (never while the shared state says players wait: there it waits for them).
    template <typename Fn>
    void visit (int64_t frame, int64_t count, Fn&& fn) noexcept;
    // The player read up to `next`: its position is published as it enters another chunk. From a
    // rest the thread sees it at its next look (every kIdlePollMs at most while it lingers); a
    // thread that sleeps is woken.
    void played (int64_t from, int64_t next) noexcept;
    // The player stopped: it lets go of the chunk it held, and its window goes; the chunks at its
    // targets stay.
    void rest() noexcept;
    // The stream played from now on. Thread: the player's owner, before the first read.
    void bind (ReadAheadFrames& frames) noexcept;
    // The stream (nullptr while none is bound).
    ReadAheadFrames* frames() const noexcept { return stream; }
    // Asks the processor to bring the next `count` frames from where the last visit ended (within
    // the chunk held) into its cache. The frames were written by the read-ahead thread, on another
    // core and often long before, so they are seldom in this core's cache: the owner asks for all
    // its voices' frames before it mixes any, so their loads from memory overlap instead of each
    // voice waiting for its own in turn.
    void prefetchNext (int64_t count) const noexcept { prefetch (nextFrame, count); }

private:
    // Holds the slot holding `tag`, pinned (the one held before let go of); true when one does.
    bool hold (int64_t tag) noexcept;
    void letGoOfHeld() noexcept;
    bool mayWait() const noexcept;
    // Waits for the thread to read `tag` (the host renders offline); true when it is held then.
    bool waitFor (int64_t tag) noexcept;
    void prefetch (int64_t frame, int64_t count) const noexcept;

    ReadAheadFrames* stream = nullptr;
    int64_t heldTag = -1;              // the chunk held (-1 none)
    const uint8_t* heldData = nullptr; // its frames (they stay as they are while it is pinned)
    int heldFrames = 0;
    int heldSlot = -1;
    int64_t chunkMask = 0; // the stream's
    int bytesPerFrame = 1;
    int lastHit = 0;          // the slot found last
    int64_t publishedAt = -1; // the position last published
    int64_t nextFrame = -1;   // where the last visit ended
};

//==============================================================================
// The read-ahead thread: fills its streams, a few chunks of each stream in turn, the chunk a
// player waits for first; then waits to be woken (a stream added or retired, a jump point moved, a
// voice block prepared, a player waiting offline, a test's settling), with a time-out only while
// it has reason to look again by itself: kPollMs while any player plays; kIdlePollMs for kLingerMs
// after its last work (a player played or a chunk was read), so the notes that follow soon start
// without waking it; kRetryMs while a read failed. Otherwise it sleeps without a time-out, and a
// player that starts wakes it (ReadAheadPlayer::played). It holds no lock while it reads: its list
// lock only guards the list (a copy is taken), and chunks pass to the audio thread through their
// states.
class ReadAheadThread : private juce::Thread
{
public:
    static constexpr int kPollMs = 10;
    // While no player plays, a failed read is tried again after this long.
    static constexpr int kRetryMs = 100;
    // For kLingerMs after its last work, with no player playing, the thread looks at its players
    // this often.
    static constexpr int kIdlePollMs = 20;
    static constexpr int kLingerMs = 2000;

    ReadAheadThread();
    // Stops the thread (waiting for a read it is in) and lets go of the streams.
    ~ReadAheadThread() override;

    // The state the thread's streams share.
    std::shared_ptr<ReadAheadShared> state() const { return shared; }
    // Thread: any but the audio thread. The stream is read ahead from now on; the thread starts
    // with its first stream.
    void add (std::shared_ptr<ReadAheadFrames> stream);
    // Thread: any (lock-free; the audio thread too, though it has no reason to). The thread looks
    // at its streams again (a jump point moved, for instance).
    void wake() noexcept { shared->wake(); }
    // Thread: any but the audio thread. The largest block a voice reads at once (48 kHz frames):
    // each stream keeps that much (at least kMinAnchorFrames) past each of its targets.
    void setVoiceBlock (int frames);
    // Thread: the audio thread, before its block: whether a player that finds frames missing
    // waits for them (the host renders offline) or plays them as silence (real time).
    void setPlayersWait (bool wait) noexcept
    {
        if (shared->playersWait.load (std::memory_order_relaxed) != wait)
            shared->playersWait.store (wait, std::memory_order_relaxed);
    }

    // For tests, which play faster than real time: waits until a round of the thread that began
    // after this call found nothing left to read. False after timeoutMs. True at once while the
    // thread has no stream.
    bool waitUntilSettled (int timeoutMs = 10000);
    // Streams the thread holds (retired ones until it lets go of them).
    int streamCount();
    // The thread runs at a real-time priority now (see choosePriority).
    bool runsRealtime() const noexcept { return realtime.load (std::memory_order_relaxed); }

private:
    void run() override;
    // Thread: this one, as it starts and as players start after a rest. Where another thread of
    // the process runs at a real-time priority above the lowest (a host's audio threads), this
    // runs at the lowest (SCHED_RR 1): below them, above every thread of ordinary scheduling, so
    // a busy machine does not hold the reading back behind the voices. Where none does (a host
    // or a standalone whose audio threads run ordinarily; this one must not run above them), or
    // where the system refuses real-time scheduling, it runs ordinarily.
    void choosePriority();
    std::atomic<bool> realtime { false };

    std::shared_ptr<ReadAheadShared> shared;
    std::mutex listLock; // guards streams; never held across a read
    std::vector<std::shared_ptr<ReadAheadFrames>> streams;
    std::atomic<uint64_t> asked { 0 }, settled { 0 };
    std::mutex settleLock;
    std::condition_variable settleChanged;
};

//==============================================================================
// Any reader of the framework made readable by the audio thread: the frames `inner` gives (its
// first two channels, a mono reader's on both) are read ahead as 32-bit floats, and this reader
// answers from them, exactly as `inner` would: two float channels, the same rate and length,
// silence past the end. Made by the thread that opened `inner` (a pads' loader, the message
// thread for a preview), which reads nothing more: the read-ahead thread reads.
class ReadAheadReader : public juce::AudioFormatReader
{
public:
    ReadAheadReader (std::unique_ptr<juce::AudioFormatReader> inner, ReadAheadThread& thread,
                     ReadAheadFrames::Targets targets, double fileFramesPer48k = 1.0,
                     ReadAheadFrames::Settled settled = {});
    ~ReadAheadReader() override;

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

    const ReadAheadFrames& frames() const noexcept { return *stream; }
    ReadAheadPlayer& player() noexcept { return reader; }

private:
    std::shared_ptr<ReadAheadFrames> stream;
    ReadAheadPlayer reader;
};

//==============================================================================

template <typename Fn>
void ReadAheadPlayer::visit (int64_t frame, int64_t count, Fn&& fn) noexcept
{
    int64_t done = 0, lost = 0;
    while (done < count)
    {
        const int64_t at = frame + done;
        if (at < 0)
        {
            const int64_t before = std::min (count - done, -at);
            fn (done, before, nullptr);
            done += before;
            continue;
        }
        const int64_t tag = at & ~chunkMask;
        const int64_t run = std::min (count - done, tag + chunkMask + 1 - at);
        if (tag != heldTag && ! hold (tag) && mayWait())
            waitFor (tag);
        int64_t got = 0;
        if (tag == heldTag)
        {
            got = std::clamp<int64_t> (heldFrames - (at - tag), 0, run);
            if (got > 0)
                fn (done, got, heldData + (at - tag) * bytesPerFrame);
        }
        if (got < run)
        {
            fn (done + got, run - got, nullptr);
            lost += run - got;
        }
        done += run;
    }
    if (lost > 0)
        stream->missed.fetch_add (lost, std::memory_order_relaxed);
    nextFrame = frame + count;
}

} // namespace mirra
