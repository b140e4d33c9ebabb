#include "sample/pads/read_ahead.h"

#include "link/kernel/task_kernel.h"

#include <cstring>

namespace mirra
{

namespace
{
constexpr int kStopMs = 4000;
// Chunks of one stream read in a turn of the thread, before the next stream's.
constexpr int kChunksPerTurn = 2;

int64_t ChunkOf (int64_t frame)
{
    return frame - frame % ReadAheadFrames::kChunkFrames;
}
} // namespace

ReadAheadFrames::ReadAheadFrames (std::unique_ptr<ReadAheadSource> sourceToUse, int frameBytes, int64_t frames,
                                  int64_t aheadFrames, Targets targetsToUse, std::shared_ptr<ReadAheadWake> wake)
    : source (std::move (sourceToUse)), bytesPerFrame (std::max (1, frameBytes)),
      totalFrames (std::max<int64_t> (0, frames)), ahead (std::max<int64_t> (0, aheadFrames)),
      targets (std::move (targetsToUse)), wakeUp (std::move (wake))
{
    // Each target's anchor spans at most this many chunks, the window ahead its chunks and one
    // more (it starts inside a chunk); two spare slots let a chunk be replaced while one is pinned.
    constexpr int anchorChunks = (kAnchorFrames + kAnchorLead) / kChunkFrames + 2;
    constexpr int fixedChunks = kMaxTargets * anchorChunks + 2 + 2;
    ahead = std::min<int64_t> (ahead, (int64_t) (kMaxSlots - fixedChunks) * kChunkFrames);
    maxSlots = (int) std::min<int64_t> (kMaxSlots, (ahead + kChunkFrames - 1) / kChunkFrames + fixedChunks);
}

ReadAheadFrames::~ReadAheadFrames() = default;

void ReadAheadFrames::Retire (std::shared_ptr<ReadAheadFrames>& stream) noexcept
{
    if (stream == nullptr)
        return;
    const std::shared_ptr<ReadAheadWake> wakeThread = stream->wakeUp;
    stream->retired.store (true);
    stream.reset();
    if (wakeThread != nullptr)
        wakeThread->wake();
}

//==============================================================================
// The player's side.

ReadAheadFrames::Slot* ReadAheadFrames::pinChunk (int64_t tag) noexcept
{
    const int count = slotCount.load (std::memory_order_acquire);
    for (int k = 0; k < count; ++k)
    {
        const int index = (lastHit + k) % count;
        Slot& slot = slots[(size_t) index];
        if (slot.state.load (std::memory_order_acquire) != slotReady
            || slot.tag.load (std::memory_order_relaxed) != tag)
            continue;
        // Pinned, then looked at again: the filling thread marks a slot busy before it looks at
        // the pin, so either it sees the pin and leaves the slot alone, or this sees it busy.
        slot.pin.store (1);
        if (slot.state.load() == slotReady && slot.tag.load() == tag)
        {
            lastHit = index;
            return &slot;
        }
        unpin (slot);
    }
    return nullptr;
}

void ReadAheadFrames::played (int64_t from, int64_t next) noexcept
{
    const int64_t before = position.load (std::memory_order_relaxed); // only the player writes it
    position.store (next);
    const int64_t lost = missed.load (std::memory_order_relaxed);
    const bool missing = lost != missedAtPlay;
    missedAtPlay = lost;
    const bool jumped = from != before;
    const bool entered = before <= 0 || next <= 0 || ChunkOf (next - 1) != ChunkOf (before - 1);
    if (jumped || entered || missing)
        wake();
}

//==============================================================================
// The filling side.

bool ReadAheadFrames::present (int64_t tag) const noexcept
{
    const int count = slotCount.load (std::memory_order_relaxed);
    for (int i = 0; i < count; ++i)
        if (slots[(size_t) i].state.load (std::memory_order_relaxed) == slotReady
            && slots[(size_t) i].tag.load (std::memory_order_relaxed) == tag)
            return true;
    return false;
}

bool ReadAheadFrames::wanted (int64_t tag) const noexcept
{
    return std::find (wantedTags.begin(), wantedTags.begin() + wantedCount, tag) != wantedTags.begin() + wantedCount;
}

void ReadAheadFrames::want (int64_t from, int64_t to)
{
    for (int64_t tag = ChunkOf (from); tag < to && wantedCount < maxSlots; tag += kChunkFrames)
        if (! wanted (tag))
            wantedTags[(size_t) wantedCount++] = tag;
}

ReadAheadFrames::Slot* ReadAheadFrames::takeSlot()
{
    const int count = slotCount.load (std::memory_order_relaxed);
    for (int i = 0; i < count; ++i)
        if (slots[(size_t) i].state.load (std::memory_order_relaxed) == slotFree)
            return &slots[(size_t) i];
    if (count < maxSlots)
    {
        Slot& slot = slots[(size_t) count];
        slot.data.reset (new uint8_t[(size_t) kChunkFrames * (size_t) bytesPerFrame]);
        slotCount.store (count + 1, std::memory_order_release);
        return &slot;
    }
    // A chunk no longer wanted is replaced, unless the player holds it right now.
    for (int i = 0; i < count; ++i)
    {
        Slot& slot = slots[(size_t) i];
        if (slot.state.load (std::memory_order_relaxed) != slotReady
            || wanted (slot.tag.load (std::memory_order_relaxed)))
            continue;
        slot.state.store (slotBusy);
        if (slot.pin.load() == 0)
            return &slot;
        slot.state.store (slotReady);
    }
    return nullptr;
}

bool ReadAheadFrames::fill (int maxChunks)
{
    int64_t targetFrames[kMaxTargets] {};
    int64_t limit = totalFrames;
    const int targetCount = targets ? std::clamp (targets (targetFrames, limit), 0, kMaxTargets) : 0;
    limit = std::clamp<int64_t> (limit, 0, totalFrames);

    // Wanted, nearest the player first: the window from its position, then the anchors.
    wantedCount = 0;
    const int64_t at = position.load();
    if (at >= 0 && at < limit)
        want (at, std::min (limit, at + std::max<int64_t> (ahead, 1)));
    for (int i = 0; i < targetCount; ++i)
    {
        const int64_t target = targetFrames[i];
        if (target >= 0 && target < limit)
            want (std::max<int64_t> (0, target - kAnchorLead), std::min<int64_t> (limit, target + kAnchorFrames));
    }

    int read = 0;
    for (int i = 0; i < wantedCount && read < maxChunks; ++i)
    {
        const int64_t tag = wantedTags[(size_t) i];
        if (present (tag))
            continue;
        Slot* slot = takeSlot();
        if (slot == nullptr)
            break;
        slot->state.store (slotBusy, std::memory_order_relaxed);
        const int count = (int) std::min<int64_t> (kChunkFrames, totalFrames - tag);
        const int got = source != nullptr ? source->read (tag, count, slot->data.get()) : 0;
        slot->tag.store (tag, std::memory_order_relaxed);
        slot->frames.store (std::clamp (got, 0, count), std::memory_order_relaxed);
        slot->state.store (slotReady, std::memory_order_release);
        ++read;
    }
    return read > 0;
}

//==============================================================================

ReadAheadThread::ReadAheadThread() : juce::Thread ("Pad Read Ahead"), wakeState (std::make_shared<ReadAheadWake>()) {}

ReadAheadThread::~ReadAheadThread()
{
    signalThreadShouldExit();
    wakeState->signal.post();
    StopThreadWithoutKill (*this, kStopMs);
    std::vector<std::shared_ptr<ReadAheadFrames>> dropped;
    {
        const std::lock_guard<std::mutex> guard (listLock);
        dropped.swap (streams);
    }
}

void ReadAheadThread::add (std::shared_ptr<ReadAheadFrames> stream)
{
    if (stream == nullptr)
        return;
    {
        const std::lock_guard<std::mutex> guard (listLock);
        streams.push_back (std::move (stream));
    }
    if (! isThreadRunning())
        startThread();
    wake();
}

int ReadAheadThread::streamCount()
{
    const std::lock_guard<std::mutex> guard (listLock);
    return (int) streams.size();
}

bool ReadAheadThread::waitUntilSettled (int timeoutMs)
{
    if (! isThreadRunning())
        return true;
    if (wakeState->asked.load() == settledWakes.load())
        return true;
    const uint64_t ticket = asked.fetch_add (1) + 1;
    wake();
    std::unique_lock<std::mutex> lock (settleLock);
    return settleChanged.wait_for (lock, std::chrono::milliseconds (timeoutMs),
                                   [&] { return settled.load() >= ticket; });
}

void ReadAheadThread::run()
{
    std::vector<std::shared_ptr<ReadAheadFrames>> work, dropped;
    while (! threadShouldExit())
    {
        wakeState->pending.store (false);
        const uint64_t ask = asked.load();
        const uint64_t wakes = wakeState->asked.load();
        {
            const std::lock_guard<std::mutex> guard (listLock);
            // Only a retired stream that nobody else holds (the player dropped its reference before
            // it woke this thread): its source is then closed here, whoever retired it.
            for (auto& s : streams)
                if (s->isRetired() && s.use_count() == 1)
                    dropped.push_back (std::move (s));
            streams.erase (std::remove (streams.begin(), streams.end(), nullptr), streams.end());
            work = streams;
        }
        dropped.clear(); // a retired stream's file is closed here, outside the lock

        // Rounds of a few chunks of every stream, until none reads any.
        bool readAny = false;
        for (bool read = true; read && ! threadShouldExit();)
        {
            read = false;
            for (auto& s : work)
                if (! s->isRetired() && s->fill (kChunksPerTurn))
                    read = true;
            readAny = readAny || read;
        }
        work.clear();
        if (readAny)
            continue; // another round: a player may have moved on meanwhile

        {
            const std::lock_guard<std::mutex> guard (settleLock);
            settled.store (ask);
            settledWakes.store (wakes);
        }
        settleChanged.notify_all();
        if (! wakeState->pending.load())
            wakeState->signal.wait (-1);
    }
}

//==============================================================================

namespace
{
// A framework reader's first two channels (a mono reader's on both), as interleaved floats.
class ReaderFrames : public ReadAheadSource
{
public:
    explicit ReaderFrames (std::unique_ptr<juce::AudioFormatReader> r) : reader (std::move (r)) {}

    int read (int64_t frame, int count, uint8_t* dest) override
    {
        if (count <= 0)
            return 0;
        scratch.setSize (2, count, false, false, true);
        if (! reader->read (&scratch, 0, count, frame, true, true))
            return 0;
        auto* out = reinterpret_cast<float*> (dest);
        const float* left = scratch.getReadPointer (0);
        const float* right = scratch.getReadPointer (1);
        for (int i = 0; i < count; ++i)
        {
            out[2 * i] = left[i];
            out[2 * i + 1] = right[i];
        }
        return count;
    }

private:
    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::AudioBuffer<float> scratch { 2, ReadAheadFrames::kChunkFrames };
};
} // namespace

ReadAheadReader::ReadAheadReader (std::unique_ptr<juce::AudioFormatReader> inner, ReadAheadThread& thread,
                                  ReadAheadFrames::Targets targets)
    : juce::AudioFormatReader (nullptr, inner->getFormatName())
{
    sampleRate = inner->sampleRate;
    lengthInSamples = inner->lengthInSamples;
    bitsPerSample = 32;
    usesFloatingPointData = true;
    numChannels = 2;
    const double rate = sampleRate > 0.0 ? sampleRate : 48000.0;
    stream = std::make_shared<ReadAheadFrames> (std::make_unique<ReaderFrames> (std::move (inner)),
                                                (int) (2 * sizeof (float)), lengthInSamples, (int64_t) rate,
                                                std::move (targets), thread.wakeUp());
    stream->fill();
    thread.add (stream);
}

ReadAheadReader::~ReadAheadReader()
{
    ReadAheadFrames::Retire (stream);
}

bool ReadAheadReader::readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                                   juce::int64 startSampleInFile, int numSamples)
{
    float* out[2] = { numDestChannels > 0 ? reinterpret_cast<float*> (destChannels[0]) : nullptr,
                      numDestChannels > 1 ? reinterpret_cast<float*> (destChannels[1]) : nullptr };
    for (float*& channel : out)
        if (channel != nullptr)
            channel += startOffsetInDestBuffer;
    const int64_t available = std::clamp<int64_t> (lengthInSamples - startSampleInFile, 0, numSamples);
    stream->visit (startSampleInFile, available,
                   [&] (int64_t offset, int64_t count, const uint8_t* bytes)
                   {
                       const auto* frames = reinterpret_cast<const float*> (bytes);
                       for (int ch = 0; ch < 2; ++ch)
                       {
                           if (out[ch] == nullptr)
                               continue;
                           if (frames == nullptr)
                               std::fill_n (out[ch] + offset, count, 0.0f);
                           else
                               for (int64_t i = 0; i < count; ++i)
                                   out[ch][offset + i] = frames[2 * i + ch];
                       }
                   });
    for (float* channel : out)
        if (channel != nullptr && available < numSamples)
            std::fill_n (channel + available, numSamples - available, 0.0f);
    stream->played (startSampleInFile, startSampleInFile + numSamples);
    return true;
}

} // namespace mirra
