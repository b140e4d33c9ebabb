// The read-ahead streams and their thread (sample/pads/read_ahead.h) over a source in memory whose
// frame f holds the number f, so every frame a player is given can be checked: a player is given
// only frames that hold what the source holds there, gets the anchors (the largest voice block and
// the resampling's reach, at every rate) at once, finds the window ahead of its position once the
// thread settled, lets go of its window when it rests and keeps its anchors, never waits for a
// source stalled in a read in real time (it plays what was read ahead, then silence, and picks up
// again once the read returns), and while the host renders offline waits for every frame instead.
// Run under the thread sanitizer too, where a player jumping among replaced chunks shows the
// hand-over.
#include "sample/pads/read_ahead.h"

#include "support/held_lock.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>

using namespace mirra;

namespace
{
// Frame f is the 32-bit number f. A read may be made to wait (stalled) until let go.
class NumberedSource : public ReadAheadSource
{
public:
    struct Shared
    {
        std::mutex m;
        std::condition_variable cv;
        bool stall = false;
        int stalledReads = 0; // reads waiting in the stall now
        int reads = 0;
        std::thread::id destroyedOn;
        bool destroyed = false;
    };

    NumberedSource (int64_t frames, std::shared_ptr<Shared> s) : length (frames), shared (std::move (s)) {}
    ~NumberedSource() override
    {
        const std::lock_guard<std::mutex> g (shared->m);
        shared->destroyed = true;
        shared->destroyedOn = std::this_thread::get_id();
        shared->cv.notify_all();
    }

    int read (int64_t frame, int count, uint8_t* dest) override
    {
        {
            std::unique_lock<std::mutex> l (shared->m);
            ++shared->reads;
            if (shared->stall)
            {
                ++shared->stalledReads;
                shared->cv.notify_all();
                shared->cv.wait (l, [&] { return ! shared->stall; });
                --shared->stalledReads;
            }
        }
        const int n = (int) std::clamp<int64_t> (length - frame, 0, count);
        for (int i = 0; i < n; ++i)
        {
            const uint32_t v = (uint32_t) (frame + i);
            std::memcpy (dest + 4 * i, &v, 4);
        }
        return n;
    }

    const int64_t length;
    std::shared_ptr<Shared> shared;
};

struct AheadStream
{
    using TargetList = std::array<std::atomic<int64_t>, ReadAheadFrames::kMaxTargets>;

    explicit AheadStream (int64_t length, std::vector<int64_t> targetFrames = {}, int64_t ahead = 48000,
                          std::shared_ptr<ReadAheadShared> state = std::make_shared<ReadAheadShared>(),
                          double filePer48k = 1.0)
        : shared (std::make_shared<NumberedSource::Shared>()), targets (std::make_shared<TargetList>())
    {
        const int n = (int) std::min<size_t> (targetFrames.size(), ReadAheadFrames::kMaxTargets);
        for (int i = 0; i < n; ++i)
            (*targets)[(size_t) i].store (targetFrames[(size_t) i]);
        auto t = targets;
        frames = std::make_shared<ReadAheadFrames> (
            std::make_unique<NumberedSource> (length, shared), 4, length, ahead,
            [t, n] (int64_t* out, int64_t&)
            {
                for (int i = 0; i < n; ++i)
                    out[i] = (*t)[(size_t) i].load();
                return n;
            },
            std::move (state), filePer48k);
        player.bind (*frames);
    }

    // Plays [from, from + count) as a player does: what it was given (-1 for a frame not read ahead).
    std::vector<int64_t> play (int64_t from, int count)
    {
        std::vector<int64_t> got ((size_t) count, -2);
        player.visit (from, count,
                      [&] (int64_t offset, int64_t n, const uint8_t* bytes)
                      {
                          for (int64_t i = 0; i < n; ++i)
                          {
                              uint32_t v = 0;
                              if (bytes != nullptr)
                                  std::memcpy (&v, bytes + 4 * i, 4);
                              got[(size_t) (offset + i)] = bytes != nullptr ? (int64_t) v : -1;
                          }
                      });
        player.played (from, from + count);
        return got;
    }

    std::shared_ptr<NumberedSource::Shared> shared;
    std::shared_ptr<TargetList> targets;
    std::shared_ptr<ReadAheadFrames> frames;
    ReadAheadPlayer player;
};

// Every frame given holds its own number; returns how many were given.
int ExpectTrueFrames (const std::vector<int64_t>& got, int64_t from)
{
    int given = 0;
    for (size_t i = 0; i < got.size(); ++i)
    {
        EXPECT_NE (got[i], -2) << "frame " << from + (int64_t) i << " not visited";
        if (got[i] >= 0)
        {
            EXPECT_EQ (got[i], from + (int64_t) i);
            ++given;
        }
    }
    return given;
}

// What a stream keeps at each target covers the largest block a voice reads at once after a jump
// (the host's largest block at 48 kHz), with the reach of the resampling that corrects a file's
// other rate, and at least kMinAnchorFrames; nothing else is read before the player plays.
TEST (ReadAhead, PrimingReadsTheLargestVoiceBlockAtEachTargetAndNothingElse)
{
    struct Case
    {
        int voiceBlock;    // 48 kHz frames: ceil (host block x 48000 / host rate) + 8
        double filePer48k; // the file's frames to a 48 kHz frame
        const char* name;
    };
    const Case cases[] = {
        { 0, 1.0, "no block prepared" },
        { 40, 1.0, "96 kHz, blocks of 32" },
        { 566, 1.0, "44.1 kHz, blocks of 512" },
        { 8925, 1.0, "44.1 kHz, blocks of 8192" },
        { 8925, 96000.0 / 48000.0, "44.1 kHz, blocks of 8192, a 96 kHz file" },
        { 17842, 44100.0 / 48000.0, "44.1 kHz, blocks of 16384, a 44.1 kHz file" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto state = std::make_shared<ReadAheadShared>();
        state->voiceBlockFrames = c.voiceBlock;
        AheadStream s (300000, { 10000, 100000 }, 48000, state, c.filePer48k);
        // A voice's transport reads round (n x rate) + 3 of its file for a block of n, after the
        // frames a rounded position may start early.
        const int64_t block =
            (int64_t) std::ceil (std::max (c.voiceBlock, ReadAheadFrames::kMinAnchorFrames) * c.filePer48k) + 3;
        EXPECT_GE (s.frames->anchorFrames(), block);
        EXPECT_TRUE (s.frames->fill());
        for (int64_t target : { 10000, 100000 })
        {
            const auto got = s.play (target - ReadAheadFrames::kAnchorLead, ReadAheadFrames::kAnchorLead + (int) block);
            EXPECT_EQ (ExpectTrueFrames (got, target - ReadAheadFrames::kAnchorLead), (int) got.size()) << target;
        }
        EXPECT_EQ (s.frames->missedFrames(), 0);
        EXPECT_TRUE (s.frames->primed());
        // Not the window: the player had not read before the fill; and nothing at frame 0.
        const auto far = s.play (250000, 64);
        EXPECT_EQ (ExpectTrueFrames (far, 250000), 0);
        EXPECT_EQ (s.frames->missedFrames(), 64);
        const auto start = s.play (0, 64);
        EXPECT_EQ (ExpectTrueFrames (start, 0), 0);
    }
}

TEST (ReadAhead, TheWindowFollowsThePlayerAndStopsAtTheLimit)
{
    ReadAheadThread thread;
    AheadStream s (100000, { 0 }, 48000, thread.state());
    thread.add (s.frames);
    int64_t at = 0;
    // A player in blocks of 100 frames, the thread settled before each block, as in real time.
    while (at + 100 <= 100000)
    {
        ASSERT_TRUE (thread.waitUntilSettled());
        const auto got = s.play (at, 100);
        ASSERT_EQ (ExpectTrueFrames (got, at), 100) << at;
        at += 100;
    }
    EXPECT_EQ (s.frames->missedFrames(), 0);
    // The window reached the end of the source and no further; the frames past it are no frames.
    const auto past = s.play (100000, 50);
    EXPECT_EQ (ExpectTrueFrames (past, 100000), 0);
}

TEST (ReadAhead, ARetiredStreamIsClosedOnTheThread)
{
    auto thread = std::make_unique<ReadAheadThread>();
    AheadStream s (10000, { 0 }, 48000, thread->state());
    thread->add (s.frames);
    EXPECT_EQ (thread->streamCount(), 1);
    ReadAheadFrames::Retire (s.frames);
    {
        // The thread lets go of it: its source (the file) goes there, not here.
        std::unique_lock<std::mutex> l (s.shared->m);
        EXPECT_TRUE (s.shared->cv.wait_for (l, std::chrono::seconds (10), [&] { return s.shared->destroyed; }));
        EXPECT_NE (s.shared->destroyedOn, std::this_thread::get_id());
    }
    EXPECT_EQ (thread->streamCount(), 0);
}

// The source stalls in a read (a cold disk, a network folder that does not answer): the player's
// blocks all return at once; it is given what was read ahead before the stall, then nothing (the
// frames count as missed); its position runs on, and once the read returns it is given the frames
// at its position again.
TEST (ReadAhead, APlayerNeverWaitsForAStalledRead)
{
    ReadAheadThread thread;
    AheadStream s (400000, { 0 }, 48000, thread.state());
    thread.add (s.frames);
    ASSERT_TRUE (thread.waitUntilSettled());
    const auto first = s.play (0, 256);
    ASSERT_TRUE (thread.waitUntilSettled());
    EXPECT_EQ (ExpectTrueFrames (first, 0), 256);

    {
        const std::lock_guard<std::mutex> g (s.shared->m);
        s.shared->stall = true;
    }
    // The player runs 100000 frames further: past the second read ahead of it, so the thread (which
    // looks at a playing player every kPollMs) reads, and stalls in the read.
    std::vector<int64_t> got;
    testsupport::WatchedRun player (
        [&]
        {
            for (int64_t at = 256; at < 100256; at += 256)
            {
                const auto block = s.play (at, 256);
                got.insert (got.end(), block.begin(), block.end());
            }
        });
    const bool ended = player.ended (std::chrono::seconds (20));
    {
        std::unique_lock<std::mutex> l (s.shared->m);
        EXPECT_TRUE (s.shared->cv.wait_for (l, std::chrono::seconds (10), [&] { return s.shared->stalledReads > 0; }))
            << "the read-ahead thread never reached the stalled read";
    }
    EXPECT_TRUE (ended) << "the player waited for the stalled read";

    // What was read ahead: the window from the position at the stall (256) and a bit more, at
    // least 48000 frames; then nothing.
    int64_t lastGiven = -1;
    for (size_t i = 0; i < got.size(); ++i)
        if (got[i] >= 0)
        {
            ASSERT_EQ (got[i], 256 + (int64_t) i);
            ASSERT_EQ (lastGiven, (int64_t) i - 1) << "a gap before frame " << 256 + i;
            lastGiven = (int64_t) i;
        }
    EXPECT_GE (lastGiven + 1, 48000 - 256);
    EXPECT_LT (lastGiven + 1, (int64_t) got.size());
    EXPECT_EQ (s.frames->missedFrames(), (int64_t) got.size() - (lastGiven + 1));

    {
        const std::lock_guard<std::mutex> g (s.shared->m);
        s.shared->stall = false;
    }
    s.shared->cv.notify_all();
    ASSERT_TRUE (thread.waitUntilSettled());
    const auto after = s.play (100256, 256);
    EXPECT_EQ (ExpectTrueFrames (after, 100256), 256);
}

// A player jumping to its targets and reading on from them while the targets move (a Start being
// dragged) and the thread replaces chunks: every frame it is given holds its own number, never a
// chunk's old or half-written contents.
TEST (ReadAhead, ReplacedChunksNeverReachThePlayer)
{
    ReadAheadThread thread;
    AheadStream s (1000000, { 5000, 300000, 700000 }, 20000, thread.state());
    thread.add (s.frames);
    ASSERT_TRUE (thread.waitUntilSettled());
    int64_t given = ExpectTrueFrames (s.play (300000, 37), 300000); // an anchor read at the start
    EXPECT_EQ (given, 37);
    std::atomic<bool> stop { false };
    std::thread mover (
        [&]
        {
            std::mt19937 random (7);
            while (! stop.load())
            {
                (*s.targets)[random() % 3].store ((int64_t) (random() % 990000));
                thread.wake();
                std::this_thread::sleep_for (std::chrono::microseconds (300));
            }
        });
    std::mt19937 random (11);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (500);
    while (std::chrono::steady_clock::now() < until)
    {
        int64_t at = (*s.targets)[random() % 3].load() + (int64_t) (random() % 64);
        const int blocks = 1 + (int) (random() % 300);
        for (int b = 0; b < blocks; ++b, at += 37)
        {
            const auto got = s.play (at, 37);
            for (size_t i = 0; i < got.size(); ++i)
                if (got[i] >= 0)
                {
                    ASSERT_EQ (got[i], at + (int64_t) i);
                    ++given;
                }
        }
    }
    stop.store (true);
    mover.join();
    RecordProperty ("framesGiven", std::to_string (given));
}
// A player that stops lets go of its window: the stream keeps only the chunks at its targets (their
// memory goes back to the system), and a note after the rest plays its first frames at once.
TEST (ReadAhead, ARestingPlayerLetsGoOfItsWindowAndKeepsItsAnchors)
{
    ReadAheadThread thread;
    AheadStream s (400000, { 1000, 200000 }, 48000, thread.state());
    thread.add (s.frames);
    ASSERT_TRUE (thread.waitUntilSettled());
    const int anchors = s.frames->residentChunks();
    // [984, 9224) and [199984, 208224): chunks 0, 4096, 8192 and 196608, 200704, 204800.
    EXPECT_EQ (anchors, 6);

    for (int64_t at = 1000; at < 61000; at += 500)
    {
        ASSERT_TRUE (thread.waitUntilSettled());
        ASSERT_EQ (ExpectTrueFrames (s.play (at, 500), at), 500) << at;
    }
    ASSERT_TRUE (thread.waitUntilSettled());
    EXPECT_GE (s.frames->residentChunks(), anchors + 48000 / ReadAheadFrames::kChunkFrames);

    s.player.rest();
    ASSERT_TRUE (thread.waitUntilSettled());
    EXPECT_EQ (s.frames->residentChunks(), anchors);
    EXPECT_FALSE (s.frames->isPlaying());
    // The next note: its first block is there without the thread's help.
    const int64_t lostBefore = s.frames->missedFrames();
    EXPECT_EQ (ExpectTrueFrames (s.play (1000, 8000), 1000), 8000);
    EXPECT_EQ (ExpectTrueFrames (s.play (200000, 8000), 200000), 8000);
    EXPECT_EQ (s.frames->missedFrames(), lostBefore);
}

// While the host renders offline a player waits for every chunk it needs, and the thread reads it
// first: the player is given every frame, also where nothing was read ahead and while the source
// stalls in a read (it waits for that read; in real time it would play silence and run on).
TEST (ReadAhead, AnOfflinePlayerWaitsForEveryFrame)
{
    ReadAheadThread thread;
    AheadStream s (400000, { 0 }, 48000, thread.state());
    thread.add (s.frames);
    ASSERT_TRUE (thread.waitUntilSettled());
    thread.state()->playersWait = true;
    {
        const std::lock_guard<std::mutex> g (s.shared->m);
        s.shared->stall = true;
    }
    // Far from the anchor and from any window: the first chunk it needs is read for it.
    const int64_t from = 300000;
    std::vector<int64_t> got;
    testsupport::WatchedRun player (
        [&]
        {
            for (int64_t at = from; at < from + 30000; at += 512)
            {
                const auto block = s.play (at, 512);
                got.insert (got.end(), block.begin(), block.end());
            }
        });
    // A failed assertion below leaves the test with the read stalled: the read is let go (and the
    // players no longer wait) before the player's thread is waited for.
    struct LetGo
    {
        AheadStream& s;
        ReadAheadThread& thread;
        ~LetGo()
        {
            thread.state()->playersWait = false;
            {
                const std::lock_guard<std::mutex> g (s.shared->m);
                s.shared->stall = false;
            }
            s.shared->cv.notify_all();
        }
    } const letGo { s, thread };
    {
        std::unique_lock<std::mutex> l (s.shared->m);
        ASSERT_TRUE (s.shared->cv.wait_for (l, std::chrono::seconds (10), [&] { return s.shared->stalledReads > 0; }))
            << "the read-ahead thread never read the chunk the player waits for";
    }
    // The player cannot be done: the chunk it needs first is the one in the stalled read.
    EXPECT_TRUE (got.empty());
    {
        const std::lock_guard<std::mutex> g (s.shared->m);
        s.shared->stall = false;
    }
    s.shared->cv.notify_all();
    ASSERT_TRUE (player.ended());
    EXPECT_EQ (ExpectTrueFrames (got, from), (int) got.size());
    EXPECT_EQ (s.frames->missedFrames(), 0);
    thread.state()->playersWait = false;
}
// The chunks' memory: the pool grows by whole blocks when no chunk is free, hands out the lowest
// free chunk first (so what stays taken sits in the first blocks), and gives back to the system
// exactly the blocks no chunk is taken from.
TEST (ReadAhead, ThePoolGrowsByBlocksAndGivesBackTheEmptyOnes)
{
    ReadAheadPool pool;
    const int perBlock = (int) (ReadAheadPool::kBlockBytes / ReadAheadPool::kChunkBytes);
    std::vector<uint8_t*> chunks;
    for (int i = 0; i < perBlock + 10; ++i)
    {
        chunks.push_back (pool.take());
        ASSERT_NE (chunks.back(), nullptr);
        chunks.back()[ReadAheadPool::kChunkBytes - 1] = (uint8_t) i; // every chunk is whole
    }
    EXPECT_EQ (pool.heldBlocks(), 2);
    for (int i = 1; i < perBlock; ++i)
        EXPECT_EQ (chunks[(size_t) i], chunks[(size_t) i - 1] + ReadAheadPool::kChunkBytes) << i;

    // A chunk given back in the first block is taken again before the second block's free ones.
    pool.give (chunks[5]);
    EXPECT_EQ (pool.take(), chunks[5]);
    // The second block's chunks go back: only that block goes.
    for (int i = perBlock; i < perBlock + 10; ++i)
        pool.give (chunks[(size_t) i]);
    pool.trim();
    EXPECT_EQ (pool.heldBlocks(), 1);
    EXPECT_EQ (chunks[7][ReadAheadPool::kChunkBytes - 1], 7);
    // One chunk still taken keeps its block.
    for (int i = 1; i < perBlock; ++i)
        pool.give (chunks[(size_t) i]);
    pool.trim();
    EXPECT_EQ (pool.heldBlocks(), 1);
    pool.give (chunks[0]);
    pool.trim();
    EXPECT_EQ (pool.heldBlocks(), 0);
}
} // namespace
