// The audio thread reads no file: processBlock plays 16 local pads and a preview (of a pad's file,
// or of a WAV file at another rate) with the device's stream running, at 96 kHz in blocks of 32
// and at 44.1 kHz in blocks of 512, while this binary counts every read and open the C library is
// asked for on the thread that runs processBlock (its own definitions of the calls, which count
// on the threads a test marks and hand every call to the C library). The same run with the readers
// reading their files as they play (as local playback did before it read ahead) is the reference:
// the counter sees its reads, and the run that reads ahead plays every one of its samples.
//
// A read that stalls: the read-ahead thread is held inside the C library's read (a disk or a
// network folder that does not answer) while processBlock runs on. It never waits: a voice plays
// what was read ahead of it (a second from its position, 170 ms at each Start and Loop Start),
// then silence for the frames not read; its position runs on, so once the read returns it plays
// on in time, as the reference does.
//
// The counting definitions are left out of the sanitizer builds, whose runtimes define the same
// calls; there the parts that need them are skipped and the sample-exact comparison still runs.
#include "processor/engine/audio_engine.h"

#include "link/device/link_flags.h"
#include "model/files/pad_sample_data.h"
#include "model/files/project_file.h"
#include "model/record/param_accessor.h"
#include "model/record/project_record.h"
#include "support/held_lock.h"
#include "support/pad_edit_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstring>
#include <mutex>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define MIRRA_COUNT_READS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define MIRRA_COUNT_READS 0
#endif
#endif
#ifndef MIRRA_COUNT_READS
#define MIRRA_COUNT_READS 1
#endif

#if MIRRA_COUNT_READS
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/uio.h>
#include <unistd.h>
#endif

using namespace mirra;
using namespace mirra::fixtures;

namespace
{
// ---- The counter: reads and opens on the marked threads; a stall for the read-ahead thread. ----
struct IoCounter
{
    std::atomic<int64_t> reads { 0 }, opens { 0 };
    // Opens of a pad file ("BANK..."), found or not, on any thread.
    std::atomic<int64_t> padFileOpens { 0 };
    // While set, a read on the thread named "Pad Read Ahead" waits inside the call until cleared.
    std::mutex m;
    std::condition_variable cv;
    bool stall = false;
    int stalledReads = 0;
};

IoCounter& Io()
{
    static IoCounter counter;
    return counter;
}

thread_local bool countedThread = false;

// Marks the calling thread for its scope: its reads and opens are counted.
struct CountedScope
{
    CountedScope() { countedThread = true; }
    ~CountedScope() { countedThread = false; }
};

void SetStall (bool on)
{
    {
        const std::lock_guard<std::mutex> g (Io().m);
        Io().stall = on;
    }
    Io().cv.notify_all();
}

int StalledReads()
{
    const std::lock_guard<std::mutex> g (Io().m);
    return Io().stalledReads;
}

// Waits until the read-ahead thread waits in a stalled read.
bool ReadAheadStalled (std::chrono::milliseconds limit = std::chrono::seconds (10))
{
    std::unique_lock<std::mutex> l (Io().m);
    return Io().cv.wait_for (l, limit, [] { return Io().stalledReads > 0; });
}
} // namespace

#if MIRRA_COUNT_READS
namespace
{
template <typename Call>
Call Next (const char* name)
{
    return reinterpret_cast<Call> (dlsym (RTLD_NEXT, name));
}

void CountRead()
{
    if (countedThread)
        Io().reads.fetch_add (1);
    auto& io = Io();
    char name[17] {};
    prctl (PR_GET_NAME, name, 0, 0, 0);
    if (std::strcmp (name, "Pad Read Ahead") != 0)
        return;
    std::unique_lock<std::mutex> l (io.m);
    if (! io.stall)
        return;
    ++io.stalledReads;
    io.cv.notify_all();
    io.cv.wait (l, [&] { return ! io.stall; });
    --io.stalledReads;
}

void CountOpen (const char* path)
{
    if (countedThread)
        Io().opens.fetch_add (1);
    const char* name = path != nullptr ? std::strrchr (path, '/') : nullptr;
    if (name != nullptr && std::strncmp (name, "/BANK", 5) == 0)
        Io().padFileOpens.fetch_add (1);
}

// Each call counted, then handed to the next definition (the C library's). Which: one
// definition per call, also where two calls share a signature.
template <int Which, typename Result, typename... Args>
Result ForwardRead (const char* name, Args... args)
{
    static const auto real = Next<Result (*) (Args...)> (name);
    CountRead();
    return real (args...);
}

// An open's mode argument, there only when the flags create a file.
mode_t ModeOf (int flags, va_list args)
{
    return (flags & (O_CREAT | O_TMPFILE)) != 0 ? (mode_t) va_arg (args, int) : 0;
}
} // namespace

extern "C"
{
    ssize_t read (int fd, void* buffer, size_t count)
    {
        return ForwardRead<0, ssize_t> ("read", fd, buffer, count);
    }
    ssize_t pread (int fd, void* buffer, size_t count, off_t offset)
    {
        return ForwardRead<1, ssize_t> ("pread", fd, buffer, count, offset);
    }
    ssize_t pread64 (int fd, void* buffer, size_t count, off64_t offset)
    {
        return ForwardRead<2, ssize_t> ("pread64", fd, buffer, count, offset);
    }
    ssize_t readv (int fd, const struct iovec* vector, int count)
    {
        return ForwardRead<3, ssize_t> ("readv", fd, vector, count);
    }
    ssize_t preadv (int fd, const struct iovec* vector, int count, off_t offset)
    {
        return ForwardRead<4, ssize_t> ("preadv", fd, vector, count, offset);
    }
    int open (const char* path, int flags, ...)
    {
        static const auto real = Next<int (*) (const char*, int, ...)> ("open");
        CountOpen (path);
        va_list args;
        va_start (args, flags);
        const mode_t mode = ModeOf (flags, args);
        va_end (args);
        return real (path, flags, mode);
    }
    int openat (int dir, const char* path, int flags, ...)
    {
        static const auto real = Next<int (*) (int, const char*, int, ...)> ("openat");
        CountOpen (path);
        va_list args;
        va_start (args, flags);
        const mode_t mode = ModeOf (flags, args);
        va_end (args);
        return real (dir, path, flags, mode);
    }
    FILE* fopen (const char* path, const char* mode)
    {
        static const auto real = Next<FILE* (*) (const char*, const char*)> ("fopen");
        CountOpen (path);
        return real (path, mode);
    }
}
#endif

namespace
{
constexpr bool kCounting = MIRRA_COUNT_READS != 0;
constexpr int kPads = 16;
constexpr int kPadFrames = 48000 * 3;

enum class Preview
{
    none,
    padFile, // the current pad's own file, as the sample editor previews it
    wav      // a WAV file at 44.1 kHz (read through the framework's reader, resampled by the voice)
};

// Bank A's 16 pads, three seconds each, with settings that differ: the odd pads loop over a second
// or two (so they jump back to their Loop Start), the even ones play on; levels and balances differ.
void GiveSixteenPads (const std::function<void (int, const Bytes&)>& write)
{
    auto& prm = PrmPadSmpl();
    for (int pad = 0; pad < kPads; ++pad)
    {
        GiveDistinctStereoPad (pad, kPadFrames, write);
        if (::testing::Test::HasFatalFailure())
            return;
        ASSERT_TRUE (prm.SetValue (PrmSampleStart, 100 * pad, pad));
        ASSERT_TRUE (prm.SetValue (PrmSampleEnd, pad % 2 == 1 ? 50000 + 4000 * pad : kPadFrames - 200 - 50 * pad, pad));
        ASSERT_TRUE (prm.SetValue (PrmSampleLevel, 127 - 5 * pad, pad));
        ASSERT_TRUE (prm.SetValue (PrmSampleBalance, 40 + 4 * pad, pad));
        if (pad % 2 == 1)
        {
            ASSERT_TRUE (prm.SetValue (PrmSampleLoop, 1, pad));
            ASSERT_TRUE (prm.SetValue (PrmSampleLoopTop, 3000 + 1000 * pad, pad));
        }
    }
    ASSERT_TRUE (prm.SetValue (PrmBankVolumeA, 20, -1));
    ASSERT_TRUE (prm.SetValue (0, 0, -1)); // the current pad: bank A, pad 0 (the preview's)
    ASSERT_TRUE (prm.SetValue (1, 0, -1));
    SmplTaskDrain();
}

// A host running processBlock in virtual time with the device's stream: the device's blocks of
// 480 and the host's blocks, the notes of the 16 pads (and the preview) in the first host block.
class Host
{
public:
    // deviceStream: the device's audio is captured and streamed (else the output is the local
    // voices' alone).
    Host (double hostRate, int hostBlock, bool readAhead, Preview previewKind, const juce::String& previewPath,
          bool deviceStream = true)
        : rate (hostRate), block (hostBlock), streaming (deviceStream)
    {
        engine.stream.hooks.announce = [] (int) {};
        engine.stream.hooks.diagnostic = [] (const char*) {};
        engine.localContext.readAhead = readAhead;
        engine.prepare (rate, block);
        engine.deviceOpened (480);
        engine.replaceLocalSource (0);
        local().reloadAll();
        local().waitForLoads();
        for (int i = 0; i < 480; ++i)
        {
            device.setSample (0, i, 0.25f * (float) std::sin (i * 0.05));
            device.setSample (1, i, 0.25f * (float) std::cos (i * 0.05));
        }
        if (previewKind != Preview::none)
            local().previewFile (previewPath, -1);
    }

    LocalAudioSource& local() { return *engine.getLocalSource(); }

    // Runs host blocks [first, last), appending the output's two channels to `out`. Each
    // processBlock runs counted. settle: before each block the read-ahead thread is given what
    // real time gives it (it finishes reading what the voices want), since these blocks run far
    // faster than real time.
    void blocks (int first, int last, bool settle, std::vector<float>& out)
    {
        juce::MidiBuffer notes, none;
        for (int pad = 0; pad < kPads; ++pad)
            notes.addEvent (juce::MidiMessage::noteOn (1, 36 + pad, (juce::uint8) (127 - pad)), 0);
        const float* inputs[2] = { device.getReadPointer (0), device.getReadPointer (1) };
        juce::AudioBuffer<float> host (2, block);
        const double hostPeriod = block / rate, devicePeriod = 480 / 48000.0;
        for (int b = first; b < last;)
        {
            const double td = (deviceBlocks + 1) * devicePeriod, th = (b + 1) * hostPeriod;
            clock.setSeconds (std::min (td, th));
            if (td <= th)
            {
                ++deviceBlocks;
                if (streaming)
                    engine.stream.getCallback()->captureBlock (inputs, 2, 480);
                continue;
            }
            if (settle)
            {
                EXPECT_TRUE (local().getReadAheadThread().waitUntilSettled());
            }
            host.clear();
            {
                const CountedScope counted;
                const juce::ScopedLock sl (lock);
                engine.processBlock (host, b == 0 ? notes : none, rate, false);
            }
            for (int ch = 0; ch < 2; ++ch)
                out.insert (out.end(), host.getReadPointer (ch), host.getReadPointer (ch) + block);
            ++b;
        }
    }

    int padsSounding()
    {
        int n = 0;
        for (int pad = 0; pad < kPads; ++pad)
            n += local().getPadState (pad) == LocalAudioSource::padPlaying ? 1 : 0;
        return n;
    }

    const double rate;
    const int block;
    const bool streaming;
    juce::CriticalSection lock;
    VirtualEngineClock clock;
    AudioEngine engine { lock, clock };
    juce::AudioBuffer<float> device { 2, 480 };
    int64_t deviceBlocks = 0;
};

// Host blocks of `seconds`.
int BlocksOf (double seconds, double rate, int block)
{
    return (int) std::ceil (seconds * rate / block);
}

// The first sample (interleaved per block: channel 0's block, then channel 1's) that differs, or -1.
int64_t FirstDifference (const std::vector<float>& got, const std::vector<float>& reference)
{
    const size_t n = std::min (got.size(), reference.size());
    for (size_t i = 0; i < n; ++i)
        if (got[i] != reference[i])
            return (int64_t) i;
    return got.size() == reference.size() ? -1 : (int64_t) n;
}

class AudioThreadReads : public PadEditTest
{
protected:
    void SetUp() override
    {
        PadEditTest::SetUp();
        GiveSixteenPads ([this] (int pad, const Bytes& bytes) { WriteSample (pad, bytes); });
        // A WAV at 44.1 kHz: a second voice of its own, not a copy of a pad.
        wavPath = scratch.dir().getChildFile ("preview.wav").getFullPathName();
        juce::WavAudioFormat format;
        std::unique_ptr<juce::FileOutputStream> stream (juce::File (wavPath).createOutputStream());
        ASSERT_NE (stream, nullptr);
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), 44100.0, 2, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        stream.release();
        juce::AudioBuffer<float> wave (2, 44100 * 3);
        for (int i = 0; i < wave.getNumSamples(); ++i)
        {
            wave.setSample (0, i, 0.5f * (float) std::sin (i * 0.031));
            wave.setSample (1, i, 0.4f * (float) std::sin (i * 0.017 + 1.0));
        }
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (wave, 0, wave.getNumSamples()));
    }

    juce::String previewPath (Preview kind) const
    {
        return kind == Preview::wav ? wavPath : juce::String (PadPath (0));
    }

    juce::String wavPath;
};

struct RunCase
{
    double rate;
    int block;
    Preview preview;
    const char* name;
};

TEST_F (AudioThreadReads, SixteenPadsAndAPreviewPlayEverySampleWithoutAFileReadOnTheAudioThread)
{
    const RunCase cases[] = {
        { 96000.0, 32, Preview::padFile, "96 kHz, blocks of 32, the pad file previewed" },
        { 96000.0, 32, Preview::wav, "96 kHz, blocks of 32, a 44.1 kHz WAV previewed" },
        { 44100.0, 512, Preview::padFile, "44.1 kHz, blocks of 512, the pad file previewed" },
        { 44100.0, 512, Preview::wav, "44.1 kHz, blocks of 512, a 44.1 kHz WAV previewed" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const int blocks = BlocksOf (2.0, c.rate, c.block);

        // The reference: the readers read their files as they play, on the audio thread.
        std::vector<float> expected;
        Io().reads = 0;
        {
            Host reference (c.rate, c.block, false, c.preview, previewPath (c.preview));
            reference.blocks (0, blocks, false, expected);
            EXPECT_EQ (reference.padsSounding(), kPads);
            EXPECT_TRUE (reference.local().isPreviewPlaying());
        }
        const int64_t referenceReads = Io().reads.exchange (0);
        if (kCounting)
        {
            EXPECT_GT (referenceReads, 100) << "the counter sees the reads of the readers that read as they play";
        }
        EXPECT_GT (juce::FloatVectorOperations::findMaximum (expected.data(), (int) expected.size()), 0.5f);

        Io().opens = 0;
        std::vector<float> out;
        Host host (c.rate, c.block, true, c.preview, previewPath (c.preview));
        host.blocks (0, blocks, true, out);
        EXPECT_EQ (Io().reads.load(), 0) << "file reads on the audio thread";
        EXPECT_EQ (Io().opens.load(), 0) << "files opened on the audio thread";
        EXPECT_EQ (host.padsSounding(), kPads);
        EXPECT_TRUE (host.local().isPreviewPlaying());
        EXPECT_EQ (host.local().missedFrames(), 0);
        EXPECT_EQ (FirstDifference (out, expected), -1) << "of " << expected.size() << " samples";
    }
}

// A project read (the pads' reload probes every pad's file, then the local source opens each one
// again) opens each pad file there is once for each: one listing of the folder tells which, and
// none of the 144 pads without a file is tried. The message thread neither opens nor reads a file
// for the local source's part: its loader opens each pad file and reads its header, the read-ahead
// thread the frames at each Start and Loop Start, which it has them all once it settled.
TEST_F (AudioThreadReads, AProjectReadOpensOnlyThePadFilesThereAreAndNoneOnTheMessageThread)
{
    if (! kCounting)
        GTEST_SKIP()
            << "the reads are counted in the C library's calls, which the sanitizer builds leave to their runtime";
    Host host (48000.0, 64, true, Preview::none, {}, false);
    ASSERT_TRUE (host.local().getReadAheadThread().waitUntilSettled());
    ASSERT_TRUE (aPrmSaveV2 (SmplPrm())); // the pads' settings, as the reload reads them back
    Io().reads = 0;
    Io().opens = 0;
    Io().padFileOpens = 0;
    PadDataReloadFromDevice(); // (no sample task runs: on this thread)
    EXPECT_EQ (Io().padFileOpens.load(), kPads) << "pad files the pads' reload opened (" << kPads << " there)";
    Io().padFileOpens = 0;
    {
        const CountedScope counted; // this thread is the message thread
        host.local().reloadAll();
        ASSERT_TRUE (host.local().waitForLoads());
    }
    EXPECT_EQ (Io().reads.load(), 0) << "reads of the message thread for " << kPads << " pad files";
    EXPECT_EQ (Io().opens.load(), 0) << "opens of the message thread for " << kPads << " pad files";
    EXPECT_EQ (Io().padFileOpens.load(), kPads) << "pad files the local source opened (" << kPads << " there)";
    ASSERT_TRUE (host.local().getReadAheadThread().waitUntilSettled());
    EXPECT_GE (host.local().residentChunks(), 2 * kPads);
}

// Memory follows what sounds: while the 16 pads play, each stream holds the window ahead of its
// voice; once they stopped, every stream is back to the chunks at its Start and Loop Start, as
// with the project just loaded (the rest went back to the system).
TEST_F (AudioThreadReads, StoppedPadsLetGoOfTheirWindowsAndKeepTheirJumpPoints)
{
    Host host (48000.0, 64, true, Preview::none, {}, false);
    ASSERT_TRUE (host.local().getReadAheadThread().waitUntilSettled());
    const int loaded = host.local().residentChunks();
    // The 16 pads' Starts and Loop Starts (the even pads' Loop Start is 0, in their Start's chunks).
    EXPECT_GE (loaded, 2 * kPads);
    std::vector<float> out;
    const int playing = BlocksOf (1.0, 48000.0, 64);
    host.blocks (0, playing, true, out);
    EXPECT_EQ (host.padsSounding(), kPads);
    ASSERT_TRUE (host.local().getReadAheadThread().waitUntilSettled());
    EXPECT_GE (host.local().residentChunks(), loaded + kPads * (48000 / ReadAheadFrames::kChunkFrames));

    for (int pad = 0; pad < kPads; ++pad)
        host.local().stopPad (pad);
    host.blocks (playing, playing + 3, true, out); // the fade-out, then the voices rest
    EXPECT_EQ (host.padsSounding(), 0);
    ASSERT_TRUE (host.local().getReadAheadThread().waitUntilSettled());
    EXPECT_EQ (host.local().residentChunks(), loaded);
    EXPECT_EQ (host.local().missedFrames(), 0);
}

// Lets a stalled read go at the end of its scope (before the host that waits for its thread).
struct StallLetGo
{
    ~StallLetGo() { SetStall (false); }
};

// The read-ahead thread stalls inside a read (it was asked for a moved Loop Start); processBlock
// never waits for it. The stalled run starts exactly as the reference run, the notes and the
// preview in its first block and the thread settled after it.
class StalledRead : public AudioThreadReads
{
protected:
    void TearDown() override
    {
        SetStall (false);
        AudioThreadReads::TearDown();
    }

    // Holds the read-ahead thread in a read: a Loop Start that plays no part (pad 0 does not
    // loop) moves, so the thread reads its new anchor and stalls in that read.
    static void StallTheReadAheadThread (Host& host)
    {
        SetStall (true);
        ASSERT_TRUE (PrmPadSmpl().SetValue (PrmSampleLoopTop, 120000, 0));
        host.local().getReadAheadThread().wake();
        ASSERT_TRUE (ReadAheadStalled()) << "the read-ahead thread never reached a read";
    }
};

// Under 170 ms after the stall, every voice still plays what was read ahead: every sample is the
// reference's, and no block waited.
TEST_F (StalledRead, SixteenPadsAndAPreviewPlayWhatWasReadAhead)
{
    if (! kCounting)
        GTEST_SKIP() << "the stall is made in the C library's read, which the sanitizer builds leave to their runtime";
    const double rate = 96000.0;
    const int block = 32;
    const int blocks = BlocksOf (0.15, rate, block);
    std::vector<float> expected;
    {
        Host reference (rate, block, false, Preview::padFile, previewPath (Preview::padFile));
        reference.blocks (0, blocks, false, expected);
    }
    Host host (rate, block, true, Preview::padFile, previewPath (Preview::padFile));
    std::vector<float> out;
    host.blocks (0, 1, true, out);
    ASSERT_TRUE (host.local().getReadAheadThread().waitUntilSettled());
    const StallLetGo letGo;
    StallTheReadAheadThread (host);
    testsupport::WatchedRun audio ([&] { host.blocks (1, blocks, false, out); });
    EXPECT_TRUE (audio.ended (std::chrono::seconds (20))) << "processBlock waited for the stalled read";
    EXPECT_EQ (StalledReads(), 1);
    EXPECT_EQ (host.local().missedFrames(), 0);
    EXPECT_EQ (FirstDifference (out, expected), -1);
    SetStall (false);
}

// One long pad (and no device stream, so its silence is the output's): it plays the second read
// ahead of it, then silence while the read stalls; once the read returns it plays on at its own
// position, sample for sample the reference's.
TEST_F (StalledRead, APadPlaysWhatWasReadAheadThenSilenceThenPlaysOnInTime)
{
    if (! kCounting)
        GTEST_SKIP() << "the stall is made in the C library's read, which the sanitizer builds leave to their runtime";
    // Pad 0 alone sounds (the other pads' notes find no file), for 2.9 seconds.
    for (int pad = 1; pad < kPads; ++pad)
        juce::File (PadPath (pad)).deleteFile();
    ASSERT_TRUE (PrmPadSmpl().SetValue (PrmSampleEnd, kPadFrames - 100, 0));
    const double rate = 48000.0;
    const int block = 64;
    const int stalledBlocks = BlocksOf (1.6, rate, block), allBlocks = BlocksOf (2.4, rate, block);
    std::vector<float> expected;
    {
        Host reference (rate, block, false, Preview::none, {}, false);
        reference.blocks (0, allBlocks, false, expected);
    }
    Host host (rate, block, true, Preview::none, {}, false);
    std::vector<float> out;
    host.blocks (0, 1, true, out);
    ASSERT_TRUE (host.local().getReadAheadThread().waitUntilSettled());
    const StallLetGo letGo;
    StallTheReadAheadThread (host);
    testsupport::WatchedRun audio ([&] { host.blocks (1, stalledBlocks, false, out); });
    const bool ended = audio.ended (std::chrono::seconds (20));
    EXPECT_TRUE (ended) << "processBlock waited for the stalled read";
    EXPECT_EQ (StalledReads(), 1);
    EXPECT_EQ (host.local().getPadState (0), LocalAudioSource::padPlaying);

    // Block by block: the reference's samples while read ahead, then silence to the stall's end
    // (in the block where the frames read ahead end: the reference's, then silence).
    const auto blockOf = [&] (const std::vector<float>& v, int b, int ch)
    { return v.begin() + (long) ((size_t) b * block * 2 + (size_t) ch * block); };
    int firstSilent = -1;
    for (int b = 1; b < stalledBlocks; ++b)
    {
        const bool readAhead = firstSilent < 0;
        for (int ch = 0; ch < 2; ++ch)
        {
            auto got = blockOf (out, b, ch), want = blockOf (expected, b, ch);
            int i = 0;
            if (readAhead)
            {
                while (i < block && got[i] == want[i])
                    ++i;
                if (i < block)
                    firstSilent = b;
            }
            for (; i < block; ++i)
                ASSERT_EQ (got[i], 0.0f) << "block " << b << " channel " << ch << " sample " << i
                                         << " after the frames read ahead ran out";
        }
    }
    // A second (and up to a chunk more) was read ahead of the pad when the read stalled.
    ASSERT_GE (firstSilent, 0) << "the pad never ran out of frames read ahead";
    EXPECT_GE (firstSilent * block, 48000 - block);
    EXPECT_LE (firstSilent * block, 48000 + 2 * 4096 + block);
    EXPECT_GT (host.local().missedFrames(), 0);

    // The read returns: the pad plays on where it is, as the reference does.
    SetStall (false);
    host.blocks (stalledBlocks, allBlocks, true, out);
    const size_t resumed = (size_t) stalledBlocks * block * 2;
    ASSERT_EQ (out.size(), expected.size());
    EXPECT_TRUE (std::equal (out.begin() + (long) resumed, out.end(), expected.begin() + (long) resumed))
        << "the pad did not play on in time after the read returned";
    EXPECT_GT (juce::FloatVectorOperations::findMaximum (out.data() + resumed, (int) (out.size() - resumed)), 0.1f);
}
// A Start dragged while the read-ahead thread is held inside a read (a disk or a network folder
// that does not answer): every move of the drag returns at once, as the editor's mouse moves need.
// A note right after the drag sounds from its first frame, from the Start whose frames are in
// memory (the one before the drag): sample for sample what the pad plays from there. Once the
// read returns, the thread reads the moved Start and the voices take it: the next note plays from
// it, sample for sample what the pad plays from there.
TEST_F (StalledRead, AStartDraggedWhileAReadStallsMovesAtOnceAndANoteAfterItSounds)
{
    if (! kCounting)
        GTEST_SKIP() << "the stall is made in the C library's read, which the sanitizer builds leave to their runtime";
    for (int pad = 1; pad < kPads; ++pad)
        juce::File (PadPath (pad)).deleteFile();
    constexpr int kMoves = 10, kMovedStart = 9000 * kMoves;
    const double rate = 48000.0;
    const int block = 64, noteBlocks = 80; // 107 ms: within the frames kept at a Start
    juce::MidiBuffer noteOn, noteOff, none;
    noteOn.addEvent (juce::MidiMessage::noteOn (1, 48, (juce::uint8) 110), 0); // pad 0 (T[12])
    noteOff.addEvent (juce::MidiMessage::noteOff (1, 48), 0);
    // The note's blocks (channel 0, then channel 1), from the next block on.
    auto play = [&] (Host& h)
    {
        std::vector<float> out;
        juce::AudioBuffer<float> buffer (2, block);
        for (int b = 0; b < noteBlocks; ++b)
        {
            buffer.clear();
            {
                const juce::ScopedLock sl (h.lock);
                h.engine.processBlock (buffer, b == 0 ? noteOn : none, rate, false);
            }
            for (int ch = 0; ch < 2; ++ch)
                out.insert (out.end(), buffer.getReadPointer (ch), buffer.getReadPointer (ch) + block);
        }
        return out;
    };
    // What the pad plays from its Start (0), and from the moved one (readers that read as they play).
    std::vector<float> fromStart, fromMoved;
    {
        Host reference (rate, block, false, Preview::none, {}, false);
        fromStart = play (reference);
    }
    ASSERT_TRUE (PrmPadSmpl().SetValue (PrmSampleStart, kMovedStart, 0));
    {
        Host reference (rate, block, false, Preview::none, {}, false);
        fromMoved = play (reference);
    }
    ASSERT_TRUE (PrmPadSmpl().SetValue (PrmSampleStart, 0, 0));
    ASSERT_GT (juce::FloatVectorOperations::findMaximum (fromMoved.data(), (int) fromMoved.size()), 0.1f);
    ASSERT_NE (FirstDifference (fromStart, fromMoved), -1);

    Host host (rate, block, true, Preview::none, {}, false);
    ASSERT_TRUE (host.local().getReadAheadThread().waitUntilSettled());
    const StallLetGo letGo;
    StallTheReadAheadThread (host);
    ASSERT_FALSE (HasFatalFailure());
    const auto began = std::chrono::steady_clock::now();
    for (int move = 1; move <= kMoves; ++move)
    {
        ASSERT_TRUE (PrmPadSmpl().SetValue (PrmSampleStart, 9000 * move, 0));
    }
    const auto took = std::chrono::steady_clock::now() - began;
    EXPECT_LT (took, std::chrono::seconds (1))
        << kMoves << " moves took " << std::chrono::duration<double> (took).count() << " s";

    const auto stalledNote = play (host);
    EXPECT_EQ (StalledReads(), 1);
    EXPECT_EQ (host.local().missedFrames(), 0);
    EXPECT_EQ (FirstDifference (stalledNote, fromStart), -1) << "the note did not play the Start in memory";

    // The read returns: the moved Start is read and taken, and the next note plays from it.
    {
        const juce::ScopedLock sl (host.lock);
        juce::AudioBuffer<float> buffer (2, block);
        host.engine.processBlock (buffer, noteOff, rate, false);
        host.local().stopPad (0);
        for (int b = 0; b < 3; ++b)
            host.engine.processBlock (buffer, none, rate, false);
    }
    SetStall (false);
    ASSERT_TRUE (host.local().getReadAheadThread().waitUntilSettled());
    const auto movedNote = play (host);
    EXPECT_EQ (host.local().missedFrames(), 0);
    EXPECT_EQ (FirstDifference (movedNote, fromMoved), -1) << "the note did not play the moved Start";
}
} // namespace
