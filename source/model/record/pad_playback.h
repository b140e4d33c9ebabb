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
// publish what they changed when the outermost of them ends, and CSmplPrm::PublishPlayback serves
// the code that writes the record's fields or the pads' sample information directly); read by any
// thread without a lock. Every value is an atomic of its own: a reader may see one value of a
// pad from before a change and another from after it, as it could with two accessor calls.

#include <atomic>
#include <cstdint>

namespace mirra
{

class CSmplPrm;

// One pad's values, as read in one go.
struct PadPlaybackValues
{
    int32_t start = 0, end = 0, loopTop = 0; // frames
    int32_t level = 0, gate = 0, loop = 0, loopTopUse = 0, balance = 0, polyphonic = 0;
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
    void publishPad (const CSmplPrm& record, int pad) noexcept;
    void publishProject (const CSmplPrm& record) noexcept;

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
    static void store (std::atomic<int32_t>& to, int32_t v) noexcept
    {
        // Unchanged values are not written again: a publish of all pads leaves the cache lines the
        // audio thread reads alone.
        if (to.load (std::memory_order_relaxed) != v)
            to.store (v, std::memory_order_relaxed);
    }

    Pad pads[kPads];
    std::atomic<int32_t> storedVolumes[10] {};
    std::atomic<int32_t> bank { 0 }, padInBank { 0 }, oneShot { 0 };
};

} // namespace mirra
