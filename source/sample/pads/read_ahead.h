#pragma once

// Reading ahead of the audio thread: the frames of a sample file that local playback is about to
// play are read into memory by a thread of their own ("Pad Read Ahead"), so the audio thread reads
// no file and waits for no read.
//
// A stream (ReadAheadFrames) keeps its file's frames in chunks of kChunkFrames. It wants:
//  - the frames from where its player read last to `ahead` frames past it (one second of audio);
//  - kAnchorFrames at each of its targets: the places a player jumps to without warning (a pad's
//    Start and Loop Start, a preview's start point), so a note or a loop plays at once.
// Both are capped at the frames worth reading (a pad's End). The stream's creator reads what it
// wants once (fill), before the player first reads; from then on only the read-ahead thread fills
// it, woken by the player when it jumps, enters another chunk or finds frames missing, and by the
// message thread when settings that move the targets change.
//
// The audio thread's read (visit) takes no lock and makes no system call: a chunk is handed from
// the filling thread to the reader through its state (release / acquire), and a reader pins the
// chunk it copies, which the filling thread then leaves alone. Frames that are not read ahead when
// the player reaches them (the reader thread late, or stalled in a read) play as silence: the
// player's position runs on, so the rest stays in time, and they are counted (missedFrames). The
// wake-up is a semaphore's post (platform/wake_signal.h), made at most once until the thread
// takes it.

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

// What a stream's frames are read from. Used by one thread at a time: the stream's creator while it
// primes the stream, then the read-ahead thread; destroyed by whichever lets go of the stream last.
class ReadAheadSource
{
public:
    virtual ~ReadAheadSource() = default;
    // Up to `count` frames from `frame` on into dest (frameBytes each): the number of whole frames
    // read (fewer at the end of the file or on an error).
    virtual int read (int64_t frame, int count, uint8_t* dest) = 0;
};

// The read-ahead thread's wake-up, shared with its streams.
struct ReadAheadWake
{
    // Thread: any, the audio thread included: one post until the thread takes it, no lock.
    void wake() noexcept
    {
        asked.fetch_add (1, std::memory_order_relaxed);
        if (! pending.exchange (true))
            signal.post();
    }

    std::atomic<bool> pending { false };
    std::atomic<uint64_t> asked { 0 }; // wake-ups asked for
    WakeSignal signal;
};

class ReadAheadFrames
{
public:
    static constexpr int kChunkFrames = 4096;
    static constexpr int kAnchorFrames = 8192; // at each target: 170 ms at 48 kHz
    static constexpr int kAnchorLead = 16;     // frames before a target (a rounded position)
    static constexpr int kMaxTargets = 4;
    static constexpr int kMaxSlots = 48;

    // Thread: the filling thread. Writes up to kMaxTargets frames a player may jump to and returns
    // how many; `limit` holds the frames of the source on entry and may be lowered to the frames
    // worth reading. Reads published values only (no lock).
    using Targets = std::function<int (int64_t* targets, int64_t& limit)>;

    // frames: whole frames the source holds; aheadFrames: how far past the player's position to
    // read (lowered to what kMaxSlots chunks hold beside the anchors).
    ReadAheadFrames (std::unique_ptr<ReadAheadSource> source, int frameBytes, int64_t frames, int64_t aheadFrames,
                     Targets targets, std::shared_ptr<ReadAheadWake> wake);
    ~ReadAheadFrames();

    // Thread: the filling thread (the creator before it hands the stream on, then the read-ahead
    // thread). Reads up to maxChunks of the chunks wanted now that are missing, the ones nearest
    // the player first: true when it read any.
    bool fill (int maxChunks = kMaxSlots);

    // ---- Thread: the player (the audio thread; one at a time) ----
    // Calls fn (offset, count, bytes) over [frame, frame + count) in order: bytes points to the
    // frames at frame + offset (frameBytes each, as the source gave them), or is nullptr where they
    // are not read ahead.
    template <typename Fn>
    void visit (int64_t frame, int64_t count, Fn&& fn) noexcept;
    // The player read [from, next): the position is published and the read-ahead thread woken
    // when the player jumped, entered another chunk or found frames missing.
    void played (int64_t from, int64_t next) noexcept;

    // ---- Thread: any ----
    // The stream's player is gone: the stream is marked retired and the caller's reference dropped
    // before the read-ahead thread is woken. The thread lets go of a retired stream only when it
    // holds the last reference, so the source (its file) is always closed there, never by the
    // caller. Thread: any.
    static void Retire (std::shared_ptr<ReadAheadFrames>& stream) noexcept;
    bool isRetired() const noexcept { return retired.load(); }
    // Frames the player found missing.
    int64_t missedFrames() const noexcept { return missed.load (std::memory_order_relaxed); }
    int frameBytes() const noexcept { return bytesPerFrame; }
    int64_t frames() const noexcept { return totalFrames; }
    void wake() noexcept
    {
        if (wakeUp != nullptr)
            wakeUp->wake();
    }

    ReadAheadFrames (const ReadAheadFrames&) = delete;
    ReadAheadFrames& operator= (const ReadAheadFrames&) = delete;

private:
    enum SlotState
    {
        slotFree = 0,
        slotReady = 1,
        slotBusy = 2
    };
    struct Slot
    {
        std::atomic<int> state { slotFree };
        std::atomic<int> pin { 0 };
        std::atomic<int64_t> tag { -1 }; // the first frame of the chunk it holds
        std::atomic<int> frames { 0 };   // frames of the chunk it holds
        std::unique_ptr<uint8_t[]> data; // made before the slot is counted; never replaced
    };

    Slot* pinChunk (int64_t tag) noexcept;
    static void unpin (Slot& slot) noexcept { slot.pin.store (0, std::memory_order_release); }

    bool present (int64_t tag) const noexcept;
    bool wanted (int64_t tag) const noexcept;
    void want (int64_t from, int64_t to);
    Slot* takeSlot();

    const std::unique_ptr<ReadAheadSource> source;
    const int bytesPerFrame;
    const int64_t totalFrames;
    int64_t ahead;
    int maxSlots;
    const Targets targets;
    const std::shared_ptr<ReadAheadWake> wakeUp;

    std::array<Slot, kMaxSlots> slots;
    std::atomic<int> slotCount { 0 };
    std::atomic<int64_t> position { -1 }; // where the player reads next; -1 before its first read
    std::atomic<int64_t> missed { 0 };
    std::atomic<bool> retired { false };
    int lastHit = 0;          // the player's: the slot it found last
    int64_t missedAtPlay = 0; // the player's: missed frames at its last read

    // The filling thread's list of the chunks wanted in this fill.
    std::array<int64_t, kMaxSlots> wantedTags {};
    int wantedCount = 0;
};

//==============================================================================
// The read-ahead thread: fills its streams, nearest chunks first, a few chunks of each stream in
// turn; sleeps without a time-out when every stream has what it wants. It holds no lock while it
// reads: its list lock only guards the list (a copy is taken), and chunks pass to the audio thread
// through their states.
class ReadAheadThread : private juce::Thread
{
public:
    ReadAheadThread();
    // Stops the thread (waiting for a read it is in) and lets go of the streams.
    ~ReadAheadThread() override;

    // The wake-up the thread's streams share.
    std::shared_ptr<ReadAheadWake> wakeUp() const { return wakeState; }
    // Thread: any but the audio thread. The stream is read ahead from now on; the thread starts
    // with its first stream.
    void add (std::shared_ptr<ReadAheadFrames> stream);
    // Thread: any (lock-free).
    void wake() noexcept { wakeState->wake(); }

    // For tests and benchmarks, which play faster than real time: waits until the thread has read
    // what its streams want, as real time lets it between two blocks: until a round that began
    // after this call found nothing left to read, or at once when nobody woke the thread since
    // its last such round (a player that stays in its chunk reads well inside its window). False
    // after timeoutMs. True at once while the thread has no stream.
    bool waitUntilSettled (int timeoutMs = 10000);
    // Streams the thread holds (retired ones until it lets go of them).
    int streamCount();

private:
    void run() override;

    std::shared_ptr<ReadAheadWake> wakeState;
    std::mutex listLock; // guards streams; never held across a read
    std::vector<std::shared_ptr<ReadAheadFrames>> streams;
    std::atomic<uint64_t> asked { 0 }, settled { 0 };
    std::atomic<uint64_t> settledWakes { ~uint64_t (0) }; // the wake-ups asked for before the last idle round
    std::mutex settleLock;
    std::condition_variable settleChanged;
};

//==============================================================================
// Any reader of the framework made readable by the audio thread: the frames `inner` gives (its
// first two channels, a mono reader's on both) are read ahead as 32-bit floats, and this reader
// answers from them, exactly as `inner` would: two float channels, the same rate and length,
// silence past the end. Made on the message thread, which reads the anchors at once.
class ReadAheadReader : public juce::AudioFormatReader
{
public:
    ReadAheadReader (std::unique_ptr<juce::AudioFormatReader> inner, ReadAheadThread& thread,
                     ReadAheadFrames::Targets targets);
    ~ReadAheadReader() override;

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

    const ReadAheadFrames& frames() const noexcept { return *stream; }

private:
    std::shared_ptr<ReadAheadFrames> stream;
};

//==============================================================================

template <typename Fn>
void ReadAheadFrames::visit (int64_t frame, int64_t count, Fn&& fn) noexcept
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
        const int64_t tag = at - at % kChunkFrames;
        const int64_t run = std::min (count - done, tag + kChunkFrames - at);
        int64_t got = 0;
        if (Slot* slot = pinChunk (tag))
        {
            got = std::clamp<int64_t> (slot->frames.load (std::memory_order_relaxed) - (at - tag), 0, run);
            if (got > 0)
                fn (done, got, slot->data.get() + (at - tag) * bytesPerFrame);
            unpin (*slot);
        }
        if (got < run)
        {
            fn (done + got, run - got, nullptr);
            lost += run - got;
        }
        done += run;
    }
    if (lost > 0)
        missed.fetch_add (lost, std::memory_order_relaxed);
}

} // namespace mirra
