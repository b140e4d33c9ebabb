/*
 * Reads the per-pad and per-project values that the project record publishes as relaxed atomics,
 * so the audio thread reads them without a lock, and keeps the jump-listener list under a mutex of
 * its own. Each read checks its pad, bank or marker index and returns zero or -1 outside it
 * instead of indexing the arrays. tellJumpListeners calls the listeners while holding
 * listenerLock, which add and remove also take, so a removal waits for any call already running.
 */
#include "model/record/pad_playback.h"

#include <algorithm>

namespace mirra
{

namespace
{
bool isPlaybackPad (int pad) noexcept
{
    return pad >= 0 && pad < PadPlaybackTable::kPads;
}
} // namespace

PadPlaybackValues PadPlaybackTable::pad (int index) const noexcept
{
    PadPlaybackValues v;
    if (! isPlaybackPad (index))
        return v;
    const auto& p = pads[index].values;
    constexpr auto relaxed = std::memory_order_relaxed;
    v.start = p[fStart].load (relaxed);
    v.end = p[fEnd].load (relaxed);
    v.loopTop = p[fLoopTop].load (relaxed);
    v.level = p[fLevel].load (relaxed);
    v.gate = p[fGate].load (relaxed);
    v.loop = p[fLoop].load (relaxed);
    v.loopTopUse = p[fLoopTopUse].load (relaxed);
    v.balance = p[fBalance].load (relaxed);
    v.polyphonic = p[fPolyphonic].load (relaxed);
    return v;
}

int32_t PadPlaybackTable::end (int index) const noexcept
{
    return isPlaybackPad (index) ? pads[index].values[fEnd].load (std::memory_order_relaxed) : 0;
}

int32_t PadPlaybackTable::balance (int index) const noexcept
{
    return isPlaybackPad (index) ? pads[index].values[fBalance].load (std::memory_order_relaxed) : 0;
}

int32_t PadPlaybackTable::marker (int index, int n) const noexcept
{
    if (! isPlaybackPad (index) || n < 0 || n > 15)
        return -1;
    return pads[index].markers[n].load (std::memory_order_relaxed);
}

void PadPlaybackTable::tellJumpListeners() noexcept
{
    const std::lock_guard<std::mutex> guard (listenerLock);
    for (auto* listener : listeners)
        listener->jumpPointsMoved();
}

void PadPlaybackTable::addJumpListener (PlaybackJumpListener* listener) const
{
    if (listener == nullptr)
        return;
    const std::lock_guard<std::mutex> guard (listenerLock);
    // A listener added twice stays in the list once, so it is told once per publication.
    if (std::find (listeners.begin(), listeners.end(), listener) == listeners.end())
        listeners.push_back (listener);
}

void PadPlaybackTable::removeJumpListener (PlaybackJumpListener* listener) const
{
    const std::lock_guard<std::mutex> guard (listenerLock);
    listeners.erase (std::remove (listeners.begin(), listeners.end(), listener), listeners.end());
}

int32_t PadPlaybackTable::bankVolume (int b) const noexcept
{
    if (b < 0 || b > 9)
        return 0;
    // Stores keep the accessor's inverted value: a stored 27 shows as 100.
    return 127 - storedVolumes[b].load (std::memory_order_relaxed);
}

} // namespace mirra
