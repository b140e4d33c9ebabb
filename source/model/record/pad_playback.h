#pragma once

// What local pad playback reads of the project, published for the audio thread, which takes no
// lock that another thread may hold across a file's I/O or a wait: the project record's lock is
// held by a project file's read, and by every other user for as long as it likes.
//
// Per pad 0..159, the values the parameter accessor gives for that absolute pad index: Start, End
// and Loop Start in frames (ids 103, 104, 113), Level, Gate, Loop (0/1), Loop Top use, Balance and
// the polyphonic bits (ids 105, 106, 107, 114, 120, 112), and the 16 marker words of its table; for
// the project: the bank volumes as the accessor stores them (ids 53..62), the current bank and pad
// (ids 0, 1) and the one-shot bit of the current pad (id 171, which reads the current pad).
//
// Thread rule: written only by the project record while it holds its lock (its own operations
// publish what they changed when the outermost of them ends, CSmplPrm::PublishPlayback serves
// the code that writes the record's fields or the pads' sample information directly, and while
// the publication is held, CSmplPrm::HoldPlayback, all of it waits for the hold's end); read by any
// thread without a lock. Every value is an atomic of its own: a reader may see one value of a
// pad from before a change and another from after it, as it could with two accessor calls.
//
// Where a voice jumps to and how far it plays (a pad's Start, End, Loop Start, its markers, the
// current bank and pad) are told to the jump listeners as they are published, by the publishing
// thread, so whoever reads frames ahead of the voices reads the new places at once. The listener
// list has a lock of its own, taken after the record's lock (publishing) or alone (adding,
// removing); a listener only posts work (no lock another thread holds long, no wait, no I/O). The
// publishing thread waits for nobody: a moved Start, End or Loop Start is published at once, and a
// player that reads ahead takes it into effect for its voices once it read its frames
// (processor/local/local_audio_source.h).

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace mirra
{

class CSmplPrm;

// One pad's values, as read in one go.
struct PadPlaybackValues
{
    int32_t start = 0, end = 0, loopTop = 0; // frames
    int32_t level = 0, gate = 0, loop = 0, loopTopUse = 0, balance = 0, polyphonic = 0;
};

// Told that a value moving where a voice jumps to or how far it plays was published (see above).
class PlaybackJumpListener
{
public:
    virtual ~PlaybackJumpListener() = default;
    // Thread: the publishing one, holding the record's lock and the listener lock.
    virtual void jumpPointsMoved() noexcept = 0;
};

class PadPlaybackTable
{
public:
    static constexpr int kPads = 160;

    // ---- reads: Thread: any, no lock ----
    // The values of pad 0..159; all zero for any other index (as the accessor reads them).
    PadPlaybackValues pad (int pad) const noexcept;
    int32_t end (int pad) const noexcept;
    int32_t balance (int pad) const noexcept;
    // Marker n of pad's table (the pad's chop points in frames, -1 empty); -1 outside 0..159 or
    // 0..15.
    int32_t marker (int pad, int n) const noexcept;
    // The shown volume of a bank (127 - the stored value), 0 for a bank outside 0..9.
    int32_t bankVolume (int bank) const noexcept;
    int32_t currentBank() const noexcept { return bank.load (std::memory_order_relaxed); }
    int32_t currentPad() const noexcept { return padInBank.load (std::memory_order_relaxed); }
    int32_t currentOneShot() const noexcept { return oneShot.load (std::memory_order_relaxed); }

    // ---- writes: Thread: the record's, holding its lock ----
    // Each returns true when a jump point (Start, End, Loop Start, a marker; the current bank or
    // pad) changed; the record then tells the listeners once.
    bool publishPad (const CSmplPrm& record, int pad) noexcept;
    bool publishProject (const CSmplPrm& record) noexcept;
    // A publication moved a jump point: the listeners are told.
    void tellJumpListeners() noexcept;

    // ---- listeners: Thread: any, not holding the listener lock ----
    // Told from now on; after removeJumpListener returns, no call to the listener runs.
    // (Listening changes no published value: the list is no part of the table's values.)
    void addJumpListener (PlaybackJumpListener* listener) const;
    void removeJumpListener (PlaybackJumpListener* listener) const;

private:
    enum Field
    {
        fStart,
        fEnd,
        fLoopTop,
        fLevel,
        fGate,
        fLoop,
        fLoopTopUse,
        fBalance,
        fPolyphonic,
        fieldCount
    };
    struct Pad
    {
        std::atomic<int32_t> values[fieldCount] {};
        std::atomic<int32_t> markers[16] {};
    };
    // True when the value changed.
    static bool store (std::atomic<int32_t>& to, int32_t v) noexcept
    {
        // Unchanged values are not written again: a publish of all pads leaves the cache lines the
        // audio thread reads alone.
        if (to.load (std::memory_order_relaxed) == v)
            return false;
        to.store (v, std::memory_order_relaxed);
        return true;
    }

    Pad pads[kPads];
    std::atomic<int32_t> storedVolumes[10] {};
    std::atomic<int32_t> bank { 0 }, padInBank { 0 }, oneShot { 0 };
    mutable std::mutex listenerLock; // guards listeners
    mutable std::vector<PlaybackJumpListener*> listeners;
};

} // namespace mirra
