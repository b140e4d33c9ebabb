#include "sample/pads/read_ahead.h"

#include "link/kernel/task_kernel.h"
#include "platform/thread_priority.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace mirra
{

namespace
{
constexpr int kStopMs = 4000;
// Chunks of one stream read in a turn of the thread, before the next stream's.
constexpr int kChunksPerTurn = 2;
// Slots kept beside the window and the anchors: the chunk a player waits for, and room to replace
// a chunk while the player holds another.
constexpr int kSpareSlots = 4;

// Frames of a chunk: the power of two of frames that fits ReadAheadPool::kChunkBytes.
int64_t ChunkFramesOf (int frameBytes)
{
    int64_t frames = 1;
    while (frames * 2 * frameBytes <= (int64_t) ReadAheadPool::kChunkBytes)
        frames *= 2;
    return frames;
}
} // namespace

//==============================================================================

ReadAheadPool::ReadAheadPool() = default;

ReadAheadPool::~ReadAheadPool() = default;

uint8_t* ReadAheadPool::take()
{
    for (auto& block : blocks)
        if (! block.free.empty())
        {
            uint8_t* chunk = block.free.back();
            block.free.pop_back();
            ++block.taken;
            return chunk;
        }
    // A block more, made whole now.
    Block block;
    block.memory = std::make_unique<PageMemory> (kBlockBytes, true);
    if (block.memory->data() == nullptr)
    {
        wasRefused.store (true, std::memory_order_relaxed);
        return nullptr;
    }
    const size_t chunks = block.memory->size() / kChunkBytes;
    block.free.reserve (chunks);
    for (size_t i = chunks; i-- > 1;)
        block.free.push_back (block.memory->data() + i * kChunkBytes);
    block.taken = 1;
    wasRefused.store (false, std::memory_order_relaxed);
    uint8_t* chunk = block.memory->data();
    blocks.push_back (std::move (block));
    blockCount.store ((int) blocks.size(), std::memory_order_relaxed);
    return chunk;
}

void ReadAheadPool::give (uint8_t* chunk) noexcept
{
    if (chunk == nullptr)
        return;
    wasRefused.store (false, std::memory_order_relaxed);
    for (auto& block : blocks)
    {
        uint8_t* base = block.memory->data();
        if (chunk < base || chunk >= base + block.memory->size())
            continue;
        // Kept highest first, so the lowest free chunk is taken next.
        block.free.insert (std::upper_bound (block.free.begin(), block.free.end(), chunk, std::greater<uint8_t*>()),
                           chunk);
        --block.taken;
        return;
    }
}

void ReadAheadPool::trim() noexcept
{
    blocks.erase (std::remove_if (blocks.begin(), blocks.end(), [] (const Block& b) { return b.taken == 0; }),
                  blocks.end());
    blockCount.store ((int) blocks.size(), std::memory_order_relaxed);
}

void ReadAheadShared::chunkRead()
{
    // Taken and let go between the chunk's state and the notification: a player that looked and
    // found nothing is then inside its wait.
    {
        const std::lock_guard<std::mutex> guard (waitLock);
    }
    chunkDone.notify_all();
}

bool ReadAheadFrames::Wants::operator== (const Wants& o) const noexcept
{
    if (at != o.at || demand != o.demand || limit != o.limit || anchor != o.anchor || count != o.count)
        return false;
    for (int i = 0; i < count; ++i)
        if (targets[i] != o.targets[i])
            return false;
    return true;
}

ReadAheadFrames::ReadAheadFrames (std::unique_ptr<ReadAheadSource> sourceToUse, int frameBytes, int64_t frames,
                                  int64_t aheadFrames, Targets targetsToUse,
                                  std::shared_ptr<ReadAheadShared> sharedState, double fileFramesPer48k,
                                  Settled settledToUse)
    : source (std::move (sourceToUse)), bytesPerFrame (std::max (1, frameBytes)),
      totalFrames (std::max<int64_t> (0, frames)), ahead (std::max<int64_t> (0, aheadFrames)),
      filePer48k (fileFramesPer48k > 0.0 ? fileFramesPer48k : 1.0), targets (std::move (targetsToUse)),
      settled (std::move (settledToUse)), shared (std::move (sharedState)),
      chunkMask (ChunkFramesOf (bytesPerFrame) - 1)
{
}

ReadAheadFrames::~ReadAheadFrames()
{
    // On the thread that fills (the read-ahead thread lets go of the last reference).
    if (shared != nullptr)
        for (auto& slot : slots)
            shared->pool.give (slot.data.exchange (nullptr));
}

void ReadAheadFrames::Retire (std::shared_ptr<ReadAheadFrames>& stream) noexcept
{
    if (stream == nullptr)
        return;
    const std::shared_ptr<ReadAheadShared> thread = stream->shared;
    stream->retired.store (true);
    stream.reset();
    if (thread != nullptr)
        thread->wake();
}

int64_t ReadAheadFrames::anchorFrames() const noexcept
{
    const int block = shared != nullptr ? shared->voiceBlockFrames.load (std::memory_order_relaxed) : 0;
    return (int64_t) std::ceil (std::max (kMinAnchorFrames, block) * filePer48k) + kAnchorReach;
}

//==============================================================================
// The player's side.

ReadAheadFrames::Slot* ReadAheadFrames::pinChunk (int64_t tag, int& lastHit) noexcept
{
    const int count = slotCount.load (std::memory_order_acquire);
    // The slot the chunk was read into first, then the others from the one found last.
    const int hinted = hintFor (tag).load (std::memory_order_relaxed);
    for (int k = -1; k < count; ++k)
    {
        const int index = k < 0 ? hinted : (lastHit + k) % count;
        if (index >= count || (k >= 0 && index == hinted))
            continue;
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

//==============================================================================
// The player.

void ReadAheadPlayer::bind (ReadAheadFrames& frames) noexcept
{
    letGoOfHeld();
    stream = &frames;
    chunkMask = frames.chunkMask;
    bytesPerFrame = frames.bytesPerFrame;
    publishedAt = -1;
}

bool ReadAheadPlayer::hold (int64_t tag) noexcept
{
    letGoOfHeld();
    auto* slot = stream != nullptr ? stream->pinChunk (tag, lastHit) : nullptr;
    if (slot == nullptr)
        return false;
    // The slot stays as it is while pinned: what the reads need is kept here.
    heldTag = tag;
    heldData = slot->data.load (std::memory_order_relaxed);
    heldFrames = slot->frames.load (std::memory_order_relaxed);
    heldSlot = (int) (slot - stream->slots.data());
    return true;
}

void ReadAheadPlayer::letGoOfHeld() noexcept
{
    if (heldSlot >= 0)
        ReadAheadFrames::unpin (stream->slots[(size_t) heldSlot]);
    heldSlot = -1;
    heldTag = -1;
    heldData = nullptr;
    heldFrames = 0;
}

void ReadAheadPlayer::rest() noexcept
{
    letGoOfHeld();
    publishedAt = -1;
    if (stream != nullptr)
        stream->position.store (-1, std::memory_order_relaxed);
}

bool ReadAheadPlayer::mayWait() const noexcept
{
    return stream != nullptr && stream->shared != nullptr
        && stream->shared->playersWait.load (std::memory_order_relaxed);
}

bool ReadAheadPlayer::waitFor (int64_t tag) noexcept
{
    auto& shared = *stream->shared;
    if (tag >= stream->totalFrames)
        return false;
    // The thread reads the chunk asked for before anything else (it stays wanted until this
    // pinned it); each chunk it reads lets this look again.
    stream->failedDemand.store (-1);
    stream->demand.store (tag);
    // Sequentially consistent, as the ready state's store after a read: either the thread sees
    // this player waiting and notifies, or this sees the chunk ready.
    shared.waiting.fetch_add (1, std::memory_order_seq_cst);
    shared.wake();
    bool held = false;
    {
        std::unique_lock<std::mutex> lock (shared.waitLock);
        // Bounded, so a notification missed for any reason costs a poll period, never the render.
        while (! (held = hold (tag)) && ! shared.stopping.load() && ! shared.pool.refused()
               && stream->failedDemand.load() != tag)
            shared.chunkDone.wait_for (lock, std::chrono::milliseconds (ReadAheadThread::kPollMs));
    }
    shared.waiting.fetch_sub (1);
    stream->demand.store (-1);
    return held;
}

void ReadAheadPlayer::prefetch (int64_t frame, int64_t count) const noexcept
{
    // Only within the chunk held (the pin keeps it there).
    if (heldTag < 0 || frame < heldTag || frame > heldTag + chunkMask || count <= 0)
        return;
    const int64_t end = std::min (frame + count, heldTag + chunkMask + 1);
    // From the start of the first frame's cache line (the chunks start on a page).
    const uint8_t* from = heldData + (((frame - heldTag) * bytesPerFrame) & ~(int64_t) 63);
    const uint8_t* to = heldData + (end - heldTag) * bytesPerFrame;
    for (; from < to; from += 64)
        __builtin_prefetch (from);
}

void ReadAheadPlayer::played (int64_t, int64_t next) noexcept
{
    // The thread reads by the player's chunk: only a move to another chunk is published.
    const int64_t at = std::max<int64_t> (0, next) & ~chunkMask;
    if (at == publishedAt || stream == nullptr)
        return;
    const bool starts = publishedAt < 0;
    publishedAt = at;
    if (! starts)
    {
        // The thread looks every kPollMs while a player plays.
        stream->position.store (at, std::memory_order_relaxed);
        return;
    }
    // From a rest: a thread that lingers sees it at its next look (every kIdlePollMs), well within
    // what is kept at each target, so the player makes no system call. A thread that sleeps is
    // woken: sequentially consistent with the thread's `asleep`, so either the thread, about to
    // sleep, sees this player playing, or this sees it asleep (the one post of the semaphore a
    // player makes, as the first note after a silence of kLingerMs starts).
    stream->position.store (at, std::memory_order_seq_cst);
    if (stream->shared != nullptr && stream->shared->asleep.load (std::memory_order_seq_cst))
        stream->shared->wake();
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
    for (int64_t tag = chunkOf (from); tag < to && wantedCount < kMaxSlots; tag += chunkMask + 1)
        if (! wanted (tag))
            wantedTags[(size_t) wantedCount++] = tag;
}

bool ReadAheadFrames::letGo (Slot& slot)
{
    if (slot.state.load (std::memory_order_relaxed) != slotReady || wanted (slot.tag.load (std::memory_order_relaxed)))
        return false;
    slot.state.store (slotBusy);
    if (slot.pin.load() == 0)
        return true;
    slot.state.store (slotReady);
    return false;
}

ReadAheadFrames::Slot* ReadAheadFrames::takeSlot()
{
    const int count = slotCount.load (std::memory_order_relaxed);
    for (int i = 0; i < count; ++i)
        if (slots[(size_t) i].state.load (std::memory_order_relaxed) == slotFree)
            return &slots[(size_t) i];
    // A slot more only while the wanted chunks (and a few to replace into) need it: the others are
    // replaced, so a stream holds no more than it wants.
    if (count < std::min (kMaxSlots, wantedCount + kSpareSlots))
    {
        Slot& slot = slots[(size_t) count];
        slotCount.store (count + 1, std::memory_order_release);
        return &slot;
    }
    // A chunk no longer wanted is replaced, unless the player holds it right now.
    for (int i = 0; i < count; ++i)
        if (letGo (slots[(size_t) i]))
            return &slots[(size_t) i];
    return nullptr;
}

bool ReadAheadFrames::letGoOfUnwanted()
{
    const int count = slotCount.load (std::memory_order_relaxed);
    bool all = true;
    for (int i = 0; i < count; ++i)
    {
        Slot& slot = slots[(size_t) i];
        if (letGo (slot))
        {
            slot.tag.store (-1, std::memory_order_relaxed);
            slot.frames.store (0, std::memory_order_relaxed);
            if (shared != nullptr)
                shared->pool.give (slot.data.exchange (nullptr, std::memory_order_relaxed));
            resident.fetch_sub (1, std::memory_order_relaxed);
            slot.state.store (slotFree, std::memory_order_release);
        }
        // Held by the player right now: let go of at a later fill.
        else if (slot.state.load (std::memory_order_relaxed) == slotReady
                 && ! wanted (slot.tag.load (std::memory_order_relaxed)))
            all = false;
    }
    return all;
}

bool ReadAheadFrames::anchorsPresent (const Wants& wants) const noexcept
{
    const int64_t chunk = chunkMask + 1;
    for (int i = 0; i < wants.count; ++i)
    {
        const int64_t target = wants.targets[i];
        if (target < 0 || target >= wants.limit)
            continue;
        const int64_t to = std::min<int64_t> (wants.limit, target + wants.anchor);
        for (int64_t tag = chunkOf (std::max<int64_t> (0, target - kAnchorLead)); tag < to; tag += chunk)
            if (! present (tag))
                return false;
    }
    return true;
}

bool ReadAheadFrames::failedThisPass() const noexcept
{
    return failedCount > 0 && shared != nullptr && failedPass == shared->passes.load (std::memory_order_relaxed);
}

bool ReadAheadFrames::fill (int maxChunks)
{
    if (shared == nullptr)
        return false;
    Wants now;
    int64_t limit = totalFrames;
    now.count = targets ? std::clamp (targets (now.targets, limit), 0, kMaxTargets) : 0;
    now.limit = std::clamp<int64_t> (limit, 0, totalFrames);
    now.anchor = anchorFrames();
    const int64_t at = position.load();
    now.at = at < 0 ? -1 : chunkOf (at);
    now.demand = demand.load();
    if (now == settledOn)
    {
        if (settled)
            settled();
        return false;
    }

    // Wanted, in this order: the chunk a player waits for, the window from the player's position
    // (nearest first), the anchors.
    wantedCount = 0;
    if (now.demand >= 0 && now.demand < totalFrames)
        want (now.demand, now.demand + 1);
    const int64_t chunk = chunkMask + 1;
    const int anchorChunks = (int) ((now.anchor + kAnchorLead) / chunk) + 2;
    const int windowChunks = std::max (1, kMaxSlots - now.count * anchorChunks - kSpareSlots - 1);
    const int64_t window = std::min<int64_t> (ahead, (int64_t) windowChunks * chunk);
    // The player's chunk (where it reads now) and `ahead` frames past its end.
    if (at >= 0 && at < now.limit)
        want (at, std::min (now.limit, at + chunk + window));
    for (int i = 0; i < now.count; ++i)
    {
        const int64_t target = now.targets[i];
        if (target >= 0 && target < now.limit)
            want (std::max<int64_t> (0, target - kAnchorLead), std::min<int64_t> (now.limit, target + now.anchor));
    }

    int read = 0, tried = 0;
    bool complete = true, skipped = false;
    // A chunk whose read failed is read again in the thread's next pass, not at once.
    const uint64_t pass = shared->passes.load (std::memory_order_relaxed);
    if (pass != failedPass)
        failedCount = 0;
    for (int i = 0; i < wantedCount; ++i)
    {
        const int64_t tag = wantedTags[(size_t) i];
        if (present (tag))
            continue;
        if (std::find (failedTags.begin(), failedTags.begin() + failedCount, tag) != failedTags.begin() + failedCount)
        {
            complete = false;
            continue;
        }
        Slot* slot = tried < maxChunks ? takeSlot() : nullptr;
        if (slot != nullptr && slot->data.load (std::memory_order_relaxed) == nullptr)
        {
            // A slot let go of, or never used: a chunk of the pool.
            uint8_t* memory = shared->pool.take();
            if (memory == nullptr)
                slot = nullptr;
            else
            {
                slot->data.store (memory, std::memory_order_relaxed);
                resident.fetch_add (1, std::memory_order_relaxed);
            }
        }
        if (slot == nullptr)
        {
            complete = false;
            skipped = true;
            break;
        }
        slot->state.store (slotBusy, std::memory_order_relaxed);
        const int count = (int) std::min<int64_t> (chunkMask + 1, totalFrames - tag);
        const int got = source != nullptr ? source->read (tag, count, slot->data.load (std::memory_order_relaxed)) : 0;
        ++tried;
        if (got < count)
        {
            // Failed or short (the file could not be read just now, or it is shorter than when it
            // was opened): the chunk stays missing, its slot free (its memory kept), and a later
            // round reads it again. A player waiting for it plays it as silence this time.
            slot->tag.store (-1, std::memory_order_relaxed);
            slot->frames.store (0, std::memory_order_relaxed);
            slot->state.store (slotFree, std::memory_order_release);
            failures.fetch_add (1, std::memory_order_relaxed);
            complete = false;
            failedPass = pass;
            if (failedCount < kMaxSlots)
                failedTags[(size_t) failedCount++] = tag;
            if (tag == now.demand)
            {
                failedDemand.store (tag, std::memory_order_seq_cst);
                if (shared->waiting.load (std::memory_order_seq_cst) > 0)
                    shared->chunkRead();
            }
            continue;
        }
        slot->tag.store (tag, std::memory_order_relaxed);
        slot->frames.store (count, std::memory_order_relaxed);
        // Sequentially consistent, so `waiting` below is not read before the ready state is
        // visible (a store then a load of another variable may otherwise pass each other): see
        // waitFor.
        slot->state.store (slotReady, std::memory_order_seq_cst);
        hintFor (tag).store ((uint8_t) (slot - slots.data()), std::memory_order_relaxed);
        ++read;
        if (shared->waiting.load (std::memory_order_seq_cst) > 0)
            shared->chunkRead();
    }
    // What the targets came from takes effect where their frames are in memory: a chunk that failed
    // to be read elsewhere (read again later, and played as silence meanwhile) holds nothing back.
    if (settled && (complete || (! skipped && anchorsPresent (now))))
        settled();
    if (complete && ! wasPrimed.load (std::memory_order_relaxed))
        wasPrimed.store (true, std::memory_order_release);
    const bool released = at >= 0 || letGoOfUnwanted();
    settledOn = complete && released ? now : Wants {};
    return read > 0;
}

//==============================================================================

ReadAheadThread::ReadAheadThread() : juce::Thread ("Pad Read Ahead"), shared (std::make_shared<ReadAheadShared>()) {}

ReadAheadThread::~ReadAheadThread()
{
    shared->stopping.store (true);
    shared->chunkRead();
    signalThreadShouldExit();
    shared->signal.post();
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

void ReadAheadThread::setVoiceBlock (int frames)
{
    if (shared->voiceBlockFrames.exchange (std::max (0, frames)) != std::max (0, frames))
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
    const uint64_t ticket = asked.fetch_add (1) + 1;
    wake();
    std::unique_lock<std::mutex> lock (settleLock);
    return settleChanged.wait_for (lock, std::chrono::milliseconds (timeoutMs),
                                   [&] { return settled.load() >= ticket; });
}

void ReadAheadThread::choosePriority()
{
    realtime.store (RunJustBelowHostRealtime(), std::memory_order_relaxed);
}

void ReadAheadThread::run()
{
    std::vector<std::shared_ptr<ReadAheadFrames>> work, dropped;
    bool wasPlaying = false; // a player played at the last look
    auto lastWork = std::chrono::steady_clock::now();
    auto anyOf = [&work] (auto&& test)
    { return std::any_of (work.begin(), work.end(), [&] (const auto& s) { return ! s->isRetired() && test (*s); }); };
    choosePriority();
    while (! threadShouldExit())
    {
        shared->pending.store (false);
        shared->passes.fetch_add (1, std::memory_order_relaxed);
        const uint64_t ask = asked.load();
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

        // Rounds of a few chunks of every stream (a stream a player waits on first, whole), until
        // none reads any.
        bool readAny = false;
        for (bool read = true; read && ! threadShouldExit();)
        {
            read = false;
            for (auto& s : work)
                if (! s->isRetired() && s->fill (s->isAwaited() ? ReadAheadFrames::kMaxSlots : kChunksPerTurn))
                    read = true;
            readAny = readAny || read;
        }

        {
            const std::lock_guard<std::mutex> guard (settleLock);
            settled.store (ask);
        }
        settleChanged.notify_all();

        const bool playing = anyOf ([] (const ReadAheadFrames& s) { return s.isPlaying(); });
        // (The system refusing memory for a chunk is retried as a failed read is.)
        const bool failing =
            shared->pool.refused() || anyOf ([] (const ReadAheadFrames& s) { return s.failedThisPass(); });
        const auto now = std::chrono::steady_clock::now();
        if (playing || readAny)
            lastWork = now;
        // Nobody plays: the blocks no chunk is taken from go back to the system now, where the
        // page tables changing costs no player.
        if (! playing)
            shared->pool.trim();
        // The time-out: kPollMs while a player plays; kIdlePollMs while the thread lingers after
        // its last work; kRetryMs while a read failed; none otherwise (see the class).
        const bool lingers = now - lastWork < std::chrono::milliseconds (kLingerMs);
        int timeoutMs = playing ? kPollMs : lingers ? kIdlePollMs : failing ? kRetryMs : -1;
        if (timeoutMs < 0)
        {
            // Asleep: sequentially consistent with a starting player's position (see
            // ReadAheadPlayer::played), so a player that started meanwhile is seen here.
            shared->asleep.store (true, std::memory_order_seq_cst);
            if (anyOf ([] (const ReadAheadFrames& s) { return s.isPlaying(); }))
                timeoutMs = kPollMs;
        }
        work.clear();
        if (! shared->pending.load())
            shared->signal.wait (timeoutMs);
        shared->asleep.store (false);
        // Players that start after a rest (seen at the first look that finds one playing): the
        // host may run its audio threads otherwise by now.
        if (playing && ! wasPlaying && ! threadShouldExit())
            choosePriority();
        wasPlaying = playing;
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
                                  ReadAheadFrames::Targets targets, double fileFramesPer48k,
                                  ReadAheadFrames::Settled settled)
    : juce::AudioFormatReader (nullptr, inner->getFormatName())
{
    sampleRate = inner->sampleRate;
    lengthInSamples = inner->lengthInSamples;
    bitsPerSample = 32;
    usesFloatingPointData = true;
    numChannels = 2;
    const double rate = sampleRate > 0.0 ? sampleRate : 48000.0;
    stream = std::make_shared<ReadAheadFrames> (
        std::make_unique<ReaderFrames> (std::move (inner)), (int) (2 * sizeof (float)), lengthInSamples, (int64_t) rate,
        std::move (targets), thread.state(), fileFramesPer48k, std::move (settled));
    reader.bind (*stream);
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
    reader.visit (startSampleInFile, available,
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
    reader.played (startSampleInFile, startSampleInFile + numSamples);
    return true;
}

} // namespace mirra
