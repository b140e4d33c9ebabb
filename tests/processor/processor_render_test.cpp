// The local pads' render through the processor, made as the VST3 wrapper makes it (no device: the
// host's notes play the pads):
//  - a render is a function of its notes and the pads: the same notes with released pads, rendered
//    offline at 44.1 kHz, give the same samples whether the render follows the processor's start
//    or any number of silent blocks after another render;
//  - a note-off fades its pad over the whole block at every host rate, checked against a straight
//    line from the pad's level to silence across the block (a pad whose file holds one level);
//  - the audio thread's cost of the first notes of all 160 pads after a project read: while it
//    renders them in real time this binary counts, on that thread only, every allocation (its own
//    definitions of the C library's allocation calls), every system call (a seccomp filter on that
//    thread whose notices a supervising thread counts and lets through) and every lock that
//    another thread also takes (the message thread dispatching what the notes posted, the sample
//    task, the read-ahead thread) or holds (its own definitions of the mutex calls). None of them
//    happens.
// The counting definitions are left out of the sanitizer builds, whose runtimes define the same
// calls; there the 160 notes still play on their own thread beside the message thread (so the
// race checker sees the note's path), and the counts are not asserted.
#include "processor_fixture.h"

#include "model/files/folders.h"
#include "model/files/pad_sample_data.h"
#include "model/app/notification_bus.h"
#include "model/files/project_file.h"
#include "model/record/param_accessor.h"
#include "support/pad_edit_fixture.h"

#include <atomic>
#include <cmath>
#include <iostream>
#include <thread>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define MIRRA_COUNT_CALLS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define MIRRA_COUNT_CALLS 0
#endif
#endif
#ifndef MIRRA_COUNT_CALLS
#define MIRRA_COUNT_CALLS 1
#endif

#if MIRRA_COUNT_CALLS
#include <dlfcn.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

using namespace mirra;
using namespace mirra::fixtures;
using namespace mirra::testsupport;
using Wrapper = juce::AudioProcessor::WrapperType;

namespace
{
// ---- What the marked thread does: allocations, system calls, locks shared with other threads ----
thread_local bool markedThread = false;
std::atomic<bool> lockWindow { false }; // other threads' locks are noted while set

// A set of mutex addresses, lock-free and allocation-free (open addressing).
struct LockSet
{
    static constexpr size_t kSlots = 16384;
    std::array<std::atomic<uintptr_t>, kSlots> slots {};
    std::atomic<bool> overflow { false };

    void add (const void* m) noexcept
    {
        const auto key = (uintptr_t) m;
        for (size_t i = 0, at = (key >> 4) % kSlots; i < kSlots; ++i, at = (at + 1) % kSlots)
        {
            uintptr_t seen = slots[at].load (std::memory_order_relaxed);
            if (seen == key)
                return;
            if (seen == 0 && slots[at].compare_exchange_strong (seen, key))
                return;
            if (seen == key)
                return;
        }
        overflow.store (true);
    }
    bool has (uintptr_t key) const noexcept
    {
        for (size_t i = 0, at = (key >> 4) % kSlots; i < kSlots; ++i, at = (at + 1) % kSlots)
        {
            const uintptr_t seen = slots[at].load (std::memory_order_relaxed);
            if (seen == key)
                return true;
            if (seen == 0)
                return false;
        }
        return false;
    }
    void clear() noexcept
    {
        for (auto& s : slots)
            s.store (0, std::memory_order_relaxed);
        overflow.store (false);
    }
};

struct CallCounts
{
    std::atomic<int64_t> allocations { 0 };
    std::atomic<int64_t> contended { 0 }; // locks the marked thread found held by another thread
    LockSet markedLocks, otherLocks;
    std::atomic<int64_t> systemCalls { 0 };
    std::array<std::atomic<int>, 512> callsByNumber {};
    std::atomic<bool> countingCalls { false };
};

CallCounts& Counts()
{
    static CallCounts counts;
    return counts;
}

// Marks the calling thread for its scope.
struct MarkedScope
{
    MarkedScope() { markedThread = true; }
    ~MarkedScope() { markedThread = false; }
};
} // namespace

#if MIRRA_COUNT_CALLS
extern "C"
{
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void* __libc_memalign (size_t, size_t);

    void* malloc (size_t size)
    {
        if (markedThread)
            Counts().allocations.fetch_add (1, std::memory_order_relaxed);
        return __libc_malloc (size);
    }
    void* calloc (size_t count, size_t size)
    {
        if (markedThread)
            Counts().allocations.fetch_add (1, std::memory_order_relaxed);
        return __libc_calloc (count, size);
    }
    void* realloc (void* block, size_t size)
    {
        if (markedThread)
            Counts().allocations.fetch_add (1, std::memory_order_relaxed);
        return __libc_realloc (block, size);
    }
    void* memalign (size_t alignment, size_t size)
    {
        if (markedThread)
            Counts().allocations.fetch_add (1, std::memory_order_relaxed);
        return __libc_memalign (alignment, size);
    }
    void* aligned_alloc (size_t alignment, size_t size)
    {
        return memalign (alignment, size);
    }
    int posix_memalign (void** result, size_t alignment, size_t size)
    {
        void* block = memalign (alignment, size);
        if (block == nullptr)
            return ENOMEM;
        *result = block;
        return 0;
    }
}

namespace
{
template <typename Call>
Call Next (const char* name)
{
    return reinterpret_cast<Call> (dlsym (RTLD_NEXT, name));
}

// The marked thread's lock: noted, and counted as contended when another thread holds it.
template <typename Lock, typename Try, typename Mutex>
int NoteLock (Mutex* m, Lock lock, Try tryLock)
{
    auto& counts = Counts();
    if (markedThread)
    {
        counts.markedLocks.add (m);
        if (tryLock (m) == 0)
            return 0;
        counts.contended.fetch_add (1, std::memory_order_relaxed);
        return lock (m);
    }
    if (lockWindow.load (std::memory_order_relaxed))
        counts.otherLocks.add (m);
    return lock (m);
}
} // namespace

extern "C"
{
    int pthread_mutex_lock (pthread_mutex_t* m)
    {
        static const auto lock = Next<int (*) (pthread_mutex_t*)> ("pthread_mutex_lock");
        static const auto tryLock = Next<int (*) (pthread_mutex_t*)> ("pthread_mutex_trylock");
        return NoteLock (m, lock, tryLock);
    }
    int pthread_mutex_trylock (pthread_mutex_t* m)
    {
        static const auto tryLock = Next<int (*) (pthread_mutex_t*)> ("pthread_mutex_trylock");
        return NoteLock (m, tryLock, tryLock);
    }
    int pthread_rwlock_rdlock (pthread_rwlock_t* m)
    {
        static const auto lock = Next<int (*) (pthread_rwlock_t*)> ("pthread_rwlock_rdlock");
        static const auto tryLock = Next<int (*) (pthread_rwlock_t*)> ("pthread_rwlock_tryrdlock");
        return NoteLock (m, lock, tryLock);
    }
    int pthread_rwlock_wrlock (pthread_rwlock_t* m)
    {
        static const auto lock = Next<int (*) (pthread_rwlock_t*)> ("pthread_rwlock_wrlock");
        static const auto tryLock = Next<int (*) (pthread_rwlock_t*)> ("pthread_rwlock_trywrlock");
        return NoteLock (m, lock, tryLock);
    }
}

namespace
{
// Every system call of the thread that installs it is held until `Supervisor` lets it go (and
// counts it while counting is on). The filter stays with the thread until it ends.
class SystemCallCounter
{
public:
    SystemCallCounter()
    {
        supervisor = std::thread ([this] { supervise(); });
    }
    ~SystemCallCounter()
    {
        done.store (true);
        supervisor.join();
        if (fd >= 0)
            close (fd);
    }

    // On the thread to count: false when the system refuses the filter.
    bool install()
    {
        sock_filter notify[] = { BPF_STMT (BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF) };
        sock_fprog program { 1, notify };
        if (prctl (PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        {
            listener.store (-2);
            return false;
        }
        const int got =
            (int) syscall (SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &program);
        listener.store (got >= 0 ? got : -2);
        return got >= 0;
    }

private:
    void supervise()
    {
        while (listener.load() == -1 && ! done.load())
            std::this_thread::yield();
        fd = listener.load();
        if (fd < 0)
            return;
        auto& counts = Counts();
        for (;;)
        {
            pollfd p { fd, POLLIN, 0 };
            const int ready = poll (&p, 1, 20);
            if (ready > 0 && (p.revents & POLLIN) != 0)
            {
                seccomp_notif request {};
                if (ioctl (fd, SECCOMP_IOCTL_NOTIF_RECV, &request) == 0)
                {
                    if (counts.countingCalls.load())
                    {
                        counts.systemCalls.fetch_add (1);
                        if (request.data.nr >= 0 && request.data.nr < (int) counts.callsByNumber.size())
                            counts.callsByNumber[(size_t) request.data.nr].fetch_add (1);
                    }
                    seccomp_notif_resp response {};
                    response.id = request.id;
                    response.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
                    ioctl (fd, SECCOMP_IOCTL_NOTIF_SEND, &response);
                }
                continue;
            }
            if ((ready > 0 && (p.revents & (POLLHUP | POLLERR)) != 0) || (ready == 0 && done.load()))
                return;
        }
    }

    std::atomic<int> listener { -1 };
    std::atomic<bool> done { false };
    int fd = -1;
    std::thread supervisor;
};
} // namespace
#endif

namespace
{
// The note of a pad (0..159) in mode 0: notes 36..51 on channel 1..10 = bank A..J (T order).
juce::MidiMessage NoteOn (int pad, int velocity)
{
    static const int order[16] = { 12, 13, 14, 15, 8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3 };
    for (int k = 0; k < 16; ++k)
        if (order[k] == pad % 16)
            return juce::MidiMessage::noteOn (pad / 16 + 1, 36 + k, (juce::uint8) velocity);
    return {};
}

juce::MidiMessage NoteOff (int pad)
{
    const auto on = NoteOn (pad, 1);
    return juce::MidiMessage::noteOff (on.getChannel(), on.getNoteNumber());
}

// A stereo pad file of `frames` frames that holds one level.
void GiveLevelPad (int pad, int frames, int16_t level)
{
    std::vector<int16_t> samples ((size_t) frames * 2, level);
    WriteBytes (PadPath (pad), SampleFileOf (2, samples));
    PadInfoReset (pad);
    ASSERT_TRUE (PadInfoProbe (pad)) << pad;
    const PadSampleInfo& info = *PadSampleInfoEntry (pad);
    SmplPrm().InitPad (pad, info.dataStart, info.dataEnd);
}

class ProcessorRender : public ProcessorFixture
{
protected:
    void SetUp() override
    {
        ProcessorFixture::SetUp();
        typeControls.clear(); // no device: the host's notes play the local pads
        CurrentProjectNumber = 0;
        SetupLocalFolders();
        juce::File (LocalPath (SamplesFolderPath (0))).createDirectory();
        PadDataResetAll();
    }

    void TearDown() override
    {
        processor.reset();
        PadDataResetAll();
        ProcessorFixture::TearDown();
    }

    // Pads 0..count-1 with distinct files, gated (a note-off fades them), each with its own level.
    static void giveGatedPads (int count, int frames)
    {
        auto& prm = PrmPadSmpl();
        for (int pad = 0; pad < count; ++pad)
        {
            GiveDistinctStereoPad (pad, frames, [] (int p, const Bytes& bytes) { WriteBytes (PadPath (p), bytes); });
            ASSERT_FALSE (::testing::Test::HasFatalFailure());
            ASSERT_TRUE (prm.SetValue (PrmSampleStart, 37 * (pad % 16), pad));
            ASSERT_TRUE (prm.SetValue (PrmSampleGate, 1, pad));
            ASSERT_TRUE (prm.SetValue (PrmSampleLevel, 127 - (pad % 16) * 3, pad));
        }
    }

    // Project 0 saved as the processor's start reads it, then the processor started as a host
    // starts it: its first `pads` pads loaded, and the project's read done (the sample task's word
    // that every pad's settings changed, which the local source reloads its pads on, was heard).
    void start (double rate, int block, int pads)
    {
        ASSERT_TRUE (aPrmSaveV2 (SmplPrm()));
        struct SettingsRead : juce::MessageListener
        {
            void handleMessage (const juce::Message& message) override
            {
                const auto* m = dynamic_cast<const CustomMessage*> (&message);
                if (m != nullptr && m->id == NOTIFY_PARAM_CHANGED && m->intValue == PrmSampleStatus)
                    heard = true;
            }
            bool heard = false;
        } settingsRead;
        AddListener (&settingsRead);
        processor = make (Wrapper::wrapperType_VST3);
        const bool started = prepareAndStart (*processor, rate, block);
        const bool read =
            started && pumpUntil ([&] { return settingsRead.heard && PadsLoaded (*processor, pads); }, 20000);
        RemoveListener (&settingsRead);
        ASSERT_TRUE (read);
        pumpMessages (100); // what else the project's read posted
        ASSERT_TRUE (pumpUntil ([&] { return PadsLoaded (*processor, pads); }, 20000));
        this->block = block;
    }

    // Renders blocks with the notes given for each; channel 0 then channel 1 of every block.
    std::vector<float> render (int blocks, const std::function<void (int, juce::MidiBuffer&)>& notes)
    {
        std::vector<float> out;
        juce::AudioBuffer<float> buffer (2, block);
        for (int b = 0; b < blocks; ++b)
        {
            juce::MidiBuffer midi;
            if (notes)
                notes (b, midi);
            buffer.clear();
            processor->processBlock (buffer, midi);
            for (int ch = 0; ch < 2; ++ch)
                out.insert (out.end(), buffer.getReadPointer (ch), buffer.getReadPointer (ch) + block);
        }
        return out;
    }

    std::unique_ptr<NewProjectAudioProcessor> processor;
    int block = 512;
};

// The first sample where `got` differs from `want`, or -1.
int64_t FirstDifference (const std::vector<float>& got, const std::vector<float>& want)
{
    for (size_t i = 0; i < std::min (got.size(), want.size()); ++i)
        if (got[i] != want[i])
            return (int64_t) i;
    return got.size() == want.size() ? -1 : (int64_t) std::min (got.size(), want.size());
}

TEST_F (ProcessorRender, ARenderAfterSilenceIsTheSameHoweverManyBlocksCameBefore)
{
    constexpr int kPads = 16;
    giveGatedPads (kPads, 60000);
    ASSERT_FALSE (HasFatalFailure());
    struct Case
    {
        int block, blocks, releaseFirst, releaseRest;
    };
    // The notes of 16 pads in block 0; half of them released at releaseFirst, the rest at
    // releaseRest (each note-off fades its pad over its block), nothing sounds after the last block.
    for (const Case c : { Case { 8192, 5, 1, 3 }, Case { 512, 24, 5, 16 } })
    {
        SCOPED_TRACE ("44.1 kHz, blocks of " + std::to_string (c.block));
        start (44100.0, c.block, kPads);
        ASSERT_FALSE (HasFatalFailure());
        processor->setNonRealtime (true); // as a host exports: every frame the pads hold
        auto script = [&] (int b, juce::MidiBuffer& midi)
        {
            for (int pad = 0; pad < kPads; ++pad)
            {
                if (b == 0)
                    midi.addEvent (NoteOn (pad, 120 - 3 * pad), 0);
                if (b == (pad % 2 == 0 ? c.releaseFirst : c.releaseRest))
                    midi.addEvent (NoteOff (pad), 0);
            }
        };
        const auto first = render (c.blocks, script);
        EXPECT_GT (juce::FloatVectorOperations::findMaximum (first.data(), (int) first.size()), 0.1f);
        for (int pad = 0; pad < kPads; ++pad)
            EXPECT_EQ (processor->getAudioEngine().getLocalSource()->getPadState (pad), LocalAudioSource::padIdle)
                << "pad " << pad << " still sounds after the render";
        for (const int silent : { 1, 2, 7 })
        {
            SCOPED_TRACE (std::to_string (silent) + " silent blocks before");
            render (silent, nullptr);
            const auto again = render (c.blocks, script);
            EXPECT_EQ (FirstDifference (again, first), -1);
        }
        processor->setNonRealtime (false);
        processor.reset();
    }
}

TEST_F (ProcessorRender, ANoteOffFadesItsPadOverTheWholeBlockAtEveryRate)
{
    GiveLevelPad (0, 480000, 16000);
    ASSERT_FALSE (HasFatalFailure());
    ASSERT_TRUE (PrmPadSmpl().SetValue (PrmSampleGate, 1, 0));
    struct Case
    {
        double rate;
        int block;
    };
    const Case cases[] = { { 44100.0, 8192 }, { 44100.0, 1024 }, { 44100.0, 64 }, { 48000.0, 1024 }, { 96000.0, 256 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string ((int) c.rate) + " Hz, blocks of " + std::to_string (c.block));
        start (c.rate, c.block, 1);
        ASSERT_FALSE (HasFatalFailure());
        processor->setNonRealtime (true);
        // The note, a few blocks for the level to settle, the note-off, one block after it.
        const int release = std::max (3, 2048 / c.block);
        const auto out = render (release + 2,
                                 [&] (int b, juce::MidiBuffer& midi)
                                 {
                                     if (b == 0)
                                         midi.addEvent (NoteOn (0, 127), 0);
                                     if (b == release)
                                         midi.addEvent (NoteOff (0), 0);
                                 });
        const int n = c.block;
        for (int ch = 0; ch < 2; ++ch)
        {
            SCOPED_TRACE ("channel " + std::to_string (ch));
            auto at = [&] (int b, int i) { return out[(size_t) ((b * 2 + ch) * n + i)]; };
            // The level the pad holds, steady through the block before the note-off.
            const float level = at (release - 1, n - 1);
            ASSERT_GT (level, 0.05f);
            for (int i = 0; i < n; ++i)
                ASSERT_NEAR (at (release - 1, i), level, 1e-4f * level) << "before the note-off, sample " << i;
            // The note-off's block: a straight line from the level to silence across the block,
            // give or take the resampling's few samples of delay.
            const float delay = 3.0f;
            int off = 0;
            for (int i = 0; i < n; ++i)
            {
                const float high = level * std::min (1.0f, 1.0f - ((float) i - delay) / (float) n);
                const float low = level * std::max (0.0f, 1.0f - ((float) i + delay + 1.0f) / (float) n);
                const float v = at (release, i);
                if (v > high + 1e-3f * level || v < low - 1e-3f * level)
                    ++off;
            }
            EXPECT_EQ (off, 0) << "samples of the note-off's block off the line from " << level
                               << " to 0 (at 3/4: " << at (release, 3 * n / 4) << ", want about " << level / 4 << ")";
            // After it: silence, but for the resampling's delay.
            float after = 0.0f;
            for (int i = (int) delay + 1; i < n; ++i)
                after = std::max (after, std::abs (at (release + 1, i)));
            EXPECT_LE (after, 1e-3f * level) << "the pad still sounds in the block after its note-off";
        }
        EXPECT_EQ (processor->getAudioEngine().getLocalSource()->getPadState (0), LocalAudioSource::padIdle);
        processor->setNonRealtime (false);
        processor.reset();
    }
}

TEST_F (ProcessorRender, TheFirstNotesAfterAProjectReadAllocateLockAndCallNothingOnTheAudioThread)
{
    constexpr int kPads = 160;
    giveGatedPads (kPads, 24000);
    ASSERT_FALSE (HasFatalFailure());
    struct Case
    {
        double rate;
        int block;
    };
    for (const Case c : { Case { 48000.0, 64 }, Case { 44100.0, 512 } })
    {
        SCOPED_TRACE (std::to_string ((int) c.rate) + " Hz, blocks of " + std::to_string (c.block));
        start (c.rate, c.block, kPads); // the project read: every pad's reader made afresh
        ASSERT_FALSE (HasFatalFailure());
        processor->setNonRealtime (false);
        auto& counts = Counts();
        counts.allocations = 0;
        counts.contended = 0;
        counts.systemCalls = 0;
        for (auto& n : counts.callsByNumber)
            n = 0;
        counts.markedLocks.clear();
        counts.otherLocks.clear();

        // The audio thread: two quiet blocks, then a bank's 16 first notes in each of 10 blocks,
        // then 10 blocks of all 160 pads sounding; counted from the first note on.
        std::atomic<bool> finished { false }, filtered { false };
        {
#if MIRRA_COUNT_CALLS
            SystemCallCounter calls;
#endif
            std::thread audio (
                [&]
                {
#if MIRRA_COUNT_CALLS
                    filtered = calls.install();
#endif
                    juce::AudioBuffer<float> buffer (2, c.block);
                    juce::MidiBuffer midi;
                    midi.ensureSize (4096);
                    for (int b = 0; b < 22; ++b)
                    {
                        midi.clear();
                        if (b >= 2 && b < 12)
                            for (int pad = (b - 2) * 16; pad < (b - 1) * 16; ++pad)
                                midi.addEvent (NoteOn (pad, 100), 0);
                        if (b == 2)
                        {
                            lockWindow = true;
                            markedThread = true;
                            counts.countingCalls = true;
                        }
                        buffer.clear();
                        processor->processBlock (buffer, midi);
                    }
                    counts.countingCalls = false;
                    markedThread = false;
                    finished = true;
                });
            // The message thread is busy meanwhile (no reload of the project's pads comes between
            // the notes); then it dispatches whatever they posted.
            audio.join();
            EXPECT_TRUE (finished.load());
            int sounding = 0;
            for (int pad = 0; pad < kPads; ++pad)
                sounding +=
                    processor->getAudioEngine().getLocalSource()->getPadState (pad) == LocalAudioSource::padPlaying;
            EXPECT_EQ (sounding, kPads);
            pumpMessages (50);
            lockWindow = false;
        }
#if MIRRA_COUNT_CALLS
        EXPECT_EQ (counts.allocations.load(), 0) << "allocations on the audio thread";
        EXPECT_EQ (counts.contended.load(), 0) << "locks the audio thread found held by another thread";
        int shared = 0;
        for (const auto& slot : counts.markedLocks.slots)
            if (const auto key = slot.load(); key != 0 && counts.otherLocks.has (key))
                ++shared;
        EXPECT_FALSE (counts.otherLocks.overflow.load());
        EXPECT_EQ (shared, 0) << "locks the audio thread took that another thread took meanwhile";
        if (filtered.load())
        {
            std::string which;
            for (size_t nr = 0; nr < counts.callsByNumber.size(); ++nr)
                if (const int n = counts.callsByNumber[nr].load(); n > 0)
                    which += " #" + std::to_string (nr) + " x" + std::to_string (n);
            EXPECT_EQ (counts.systemCalls.load(), 0) << "system calls on the audio thread:" << which;
        }
        else
            std::cout << "note: the system refused a seccomp filter: the audio thread's system calls are not counted\n";
#else
        (void) filtered;
#endif
        processor.reset();
    }
}
} // namespace
