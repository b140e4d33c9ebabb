// The read-ahead streams and their thread (sample/pads/read_ahead.h) over a source in memory whose
// frame f holds the number f, so every frame a player is given can be checked: a player is given
// only frames that hold what the source holds there, gets the anchors at once, finds the window
// ahead of its position once the thread settled, and never waits for a source stalled in a read
// (it plays what was read ahead, then silence, and picks up again once the read returns). Run
// under the thread sanitizer too, where a player jumping among replaced chunks shows the hand-over.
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
                          std::shared_ptr<ReadAheadWake> wake = std::make_shared<ReadAheadWake>())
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
            std::move (wake));
    }

    // Plays [from, from + count) as a player does: what it was given (-1 for a frame not read ahead).
    std::vector<int64_t> play (int64_t from, int count)
    {
        std::vector<int64_t> got ((size_t) count, -2);
        frames->visit (from, count,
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
        frames->played (from, from + count);
        return got;
    }

    std::shared_ptr<NumberedSource::Shared> shared;
    std::shared_ptr<TargetList> targets;
    std::shared_ptr<ReadAheadFrames> frames;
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

TEST (ReadAhead, PrimingReadsTheAnchorsAndNothingElse)
{
    AheadStream s (200000, { 10000, 100000 });
    EXPECT_TRUE (s.frames->fill());
    // The anchors: from a little before each target to kAnchorFrames past it.
    for (int64_t target : { 10000, 100000 })
    {
        const auto got = s.play (target - ReadAheadFrames::kAnchorLead,
                                 ReadAheadFrames::kAnchorLead + ReadAheadFrames::kAnchorFrames);
        EXPECT_EQ (ExpectTrueFrames (got, target - ReadAheadFrames::kAnchorLead), (int) got.size()) << target;
    }
    EXPECT_EQ (s.frames->missedFrames(), 0);
    // Not the window: the player had not read before the fill; and nothing at frame 0.
    const auto far = s.play (150000, 64);
    EXPECT_EQ (ExpectTrueFrames (far, 150000), 0);
    EXPECT_EQ (s.frames->missedFrames(), 64);
    const auto start = s.play (0, 64);
    EXPECT_EQ (ExpectTrueFrames (start, 0), 0);
}

TEST (ReadAhead, TheWindowFollowsThePlayerAndStopsAtTheLimit)
{
    ReadAheadThread thread;
    AheadStream s (100000, { 0 }, 48000, thread.wakeUp());
    s.frames->fill();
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
    AheadStream s (10000, { 0 }, 48000, thread->wakeUp());
    s.frames->fill();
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
    AheadStream s (400000, { 0 }, 48000, thread.wakeUp());
    s.frames->fill();
    thread.add (s.frames);
    const auto first = s.play (0, 256);
    ASSERT_TRUE (thread.waitUntilSettled());
    EXPECT_EQ (ExpectTrueFrames (first, 0), 256);

    {
        const std::lock_guard<std::mutex> g (s.shared->m);
        s.shared->stall = true;
    }
    // The player runs 100000 frames further: past the second read ahead of it, so the thread is
    // woken and reads, and stalls in the read.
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
    AheadStream s (1000000, { 5000, 300000, 700000 }, 20000, thread.wakeUp());
    s.frames->fill();
    thread.add (s.frames);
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
} // namespace
