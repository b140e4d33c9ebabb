/*
 * Tests the device sample format plugged into juce's format manager, and the cached pad readers
 * beside it. Pad file names map to pad indexes, and balance values map to left and right gains.
 * ORGAudioFormat's reader renders each frame as sample / 32767 times the published balance gains,
 * then adds a 512-frame silent tail, checked against sox's decoding. The second half drives the
 * PadReader cache (two readers evicted by stamp, byte windows, runs) and ComputeWaveOverview
 * through whichever OverviewSampleReader is installed. One test keeps a thread resetting the cache
 * during reads.
 */
#include "sample/pads/device_sample_reader.h"

#include "sample/analysis/peak_cache.h"

#include "support/device_sample_reader.h"
#include "support/pad_edit_fixture.h"
#include "support/tool_fixtures.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <thread>

using namespace mirra;
using namespace fixtures;

namespace
{
TEST (PadSampleFileName, ParsesBothBankWidthsAndRefusesEverythingElse)
{
    // Names are BANK, bank 1 to 10, a dash and a two-digit slot 01 to 16, in either case and with
    // nothing around them. The pad is (bank - 1) × 16 + (slot - 1): BANK2-03 = 16 + 2 = 18,
    // BANK10-16 = 159.
    const struct
    {
        const char* name;
        int pad;
    } cases[] = {
        { "BANK1-01", 0 },   { "BANK10-16", 159 },          { "BANK2-03", 18 }, { "bank3-16", 47 },
        { "BANK0-01", -1 },  { "BANK11-01", -1 },           { "BANK1-00", -1 }, { "BANK1-17", -1 },
        { "BANK1-1", -1 },   { "BANK1-001", -1 },           { "BANK-01", -1 },  { "BANK1_01", -1 },
        { "BANK+1-01", -1 }, { "/home/user/BANK1-01", -1 }, { "", -1 },         { "SAMPLE", -1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (PadIndexFromSampleFileName (c.name), c.pad) << c.name;
}

TEST (PadSampleBalance, GainsFollowTheBalanceLaw)
{
    // 64 is the centre, with both gains 1. Below it the right gain falls 1/50 per step (39: 1 -
    // 25/50 = 0.5; 63: 0.98; 14: 0), and 89 and 114 mirror this on the left. At 13 or below and
    // 115 or above both gains are 1.
    const struct
    {
        int balance;
        float left, right;
    } cases[] = {
        { 64, 1.0f, 1.0f },  { 39, 1.0f, 0.5f }, { 89, 0.5f, 1.0f },  { 14, 1.0f, 0.0f },
        { 114, 0.0f, 1.0f }, { 13, 1.0f, 1.0f }, { 115, 1.0f, 1.0f }, { 63, 1.0f, 0.98f },
    };
    for (const auto& c : cases)
    {
        float l = -1, r = -1;
        BalanceGains (c.balance, l, r);
        EXPECT_FLOAT_EQ (l, c.left) << c.balance;
        EXPECT_FLOAT_EQ (r, c.right) << c.balance;
    }
}

class OrgReaderTest : public PadEditTest
{
protected:
    std::unique_ptr<juce::AudioFormatReader> open (int pad)
    {
        // Registers a fresh format on each call; createReaderFor gives null when no registered
        // format accepts the file.
        manager.registerFormat (new ORGAudioFormat(), false);
        return std::unique_ptr<juce::AudioFormatReader> (manager.createReaderFor (juce::File (PadPath (pad))));
    }

    // Renders n frames from frame `start` through the framework's read.
    static juce::AudioBuffer<float> render (juce::AudioFormatReader& reader, int start, int n)
    {
        juce::AudioBuffer<float> out (2, n);
        out.clear();
        // The two trailing trues ask for both the left and right channels; out starts cleared, so
        // frames the read leaves untouched read 0.
        EXPECT_TRUE (reader.read (&out, 0, n, start, true, true));
        return out;
    }

    // sox's reading of the pad file's data, interleaved.
    static std::vector<int> soxSamples (int pad, int channels, const juce::File& scratchDir)
    {
        const juce::File raw = scratchDir.getChildFile ("sox.raw");
        // Skips the 512-byte header and has sox rewrite the big-endian 16-bit data as
        // little-endian raw, the reference the render is compared with.
        const juce::String cmd = "tail -c +513 " + testsupport::shellQuote (PadPath (pad))
            + " | sox -t raw -r 48000 -e signed -b 16 -B -c " + juce::String (channels)
            + " - -t raw -e signed -b 16 -L " + testsupport::shellQuote (raw.getFullPathName());
        EXPECT_EQ (testsupport::runTool (cmd), 0);
        return testsupport::readRawS16LE (raw);
    }

    juce::AudioFormatManager manager;
};

TEST_F (OrgReaderTest, FormatDescribesTheDeviceFile)
{
    ORGAudioFormat format;
    EXPECT_EQ (format.getFormatName(), "SMP file");
    EXPECT_TRUE (format.getFileExtensions().contains (".SMP"));
    EXPECT_TRUE (format.getPossibleSampleRates().isEmpty());
    EXPECT_TRUE (format.getPossibleBitDepths().isEmpty());
    EXPECT_TRUE (format.isCompressed());
    EXPECT_TRUE (format.canDoMono() && format.canDoStereo());
    juce::MemoryOutputStream sink;
    EXPECT_EQ (format.createWriterFor (&sink, 48000.0, 2u, 16, {}, 0), nullptr);
}

TEST_F (OrgReaderTest, StereoRenderMatchesSoxScaledByTheBalanceGains)
{
    const int pad = 37; // BANK3-06
    const int frames = 3000;
    GivePad (pad, 2, Ramp (2, frames, 97));
    const std::vector<int> reference = soxSamples (pad, 2, scratch.dir());
    ASSERT_EQ ((int) reference.size(), frames * 2);

    for (int balance : { 64, 39, 89, 13, 115 })
    {
        SmplPrm().padRecords[pad][PW_Balance] = balance;
        SmplPrm().PublishPlayback (pad); // the reader plays by the published values
        auto reader = open (pad);
        ASSERT_NE (reader, nullptr);
        // The reader's length is the file's frames plus 512 frames of silence.
        EXPECT_EQ (reader->lengthInSamples, frames + 512);
        EXPECT_EQ (reader->numChannels, 2u);
        EXPECT_DOUBLE_EQ (reader->sampleRate, 48000.0);
        EXPECT_TRUE (reader->usesFloatingPointData);
        const auto out = render (*reader, 0, frames + 512);

        float lg = 1, rg = 1;
        BalanceGains (balance, lg, rg);
        for (int f = 0; f < frames; ++f)
        {
            float l = reference[(size_t) f * 2] / 32767.0f;
            float r = reference[(size_t) f * 2 + 1] / 32767.0f;
            // At 13 and below the right output plays the left channel; at 115 and above the left
            // output plays the right; both use gain 1.
            if (balance <= 13)
                r = l;
            if (balance >= 115)
                l = r;
            ASSERT_NEAR (out.getSample (0, f), l * lg, 1e-6) << "balance " << balance << " frame " << f;
            ASSERT_NEAR (out.getSample (1, f), r * rg, 1e-6) << "balance " << balance << " frame " << f;
        }
        // The 512-frame tail is silent at every balance.
        for (int f = frames; f < frames + 512; ++f)
            ASSERT_EQ (out.getSample (0, f), 0.0f);
    }
}

TEST_F (OrgReaderTest, MonoFileGivesTheSameSampleOnBothOutputs)
{
    const int pad = 159; // BANK10-16: the two-digit bank
    GivePad (pad, 1, Ramp (1, 2000, 13));
    SmplPrm().padRecords[pad][PW_Balance] = 39;
    SmplPrm().PublishPlayback (pad);
    auto reader = open (pad);
    ASSERT_NE (reader, nullptr);
    // The reader takes its pad index from the file name with the two-digit bank.
    EXPECT_EQ (dynamic_cast<ORGReader&> (*reader).pad, 159);
    const auto out = render (*reader, 0, 2000);
    const auto samples = SamplesOfFile (PadPath (pad));
    for (int f = 0; f < 2000; f += 37)
    {
        EXPECT_FLOAT_EQ (out.getSample (0, f), samples[(size_t) f] / 32767.0f);
        // Balance 39 keeps the left at 1 and halves the right; a mono file feeds the same sample
        // to both outputs.
        EXPECT_FLOAT_EQ (out.getSample (1, f), samples[(size_t) f] / 32767.0f * 0.5f);
    }
}

// A host's small blocks read through the window read ahead: runs in order, a jump back (a loop),
// a jump forward past the window, a block larger than the window and the file's end all give
// what one read of the whole file gives.
TEST_F (OrgReaderTest, SmallBlocksAndJumpsReadWhatOneWholeReadReads)
{
    const int pad = 21;
    const int frames = 9000;
    GivePad (pad, 2, Ramp (2, frames, 31));
    auto reader = open (pad);
    ASSERT_NE (reader, nullptr);
    const auto whole = render (*reader, 0, frames + 512);

    struct Run
    {
        int start, length;
    };
    // Runs in order, a jump back to 500, a jump forward to 8000, a 5000-frame block, runs into and
    // inside the tail past frame 9000, and blocks of 2048 and 2049 frames at unaligned starts.
    const Run runs[] = { { 0, 32 },     { 32, 32 },   { 64, 100 }, { 2040, 64 }, { 500, 32 }, { 8000, 64 },
                         { 100, 5000 }, { 8990, 64 }, { 8999, 1 }, { 9000, 32 }, { 7, 2048 }, { 2055, 2049 } };
    for (const Run& run : runs)
    {
        const auto part = render (*reader, run.start, run.length);
        for (int f = 0; f < run.length; ++f)
            for (int ch = 0; ch < 2; ++ch)
                ASSERT_EQ (part.getSample (ch, f), whole.getSample (ch, run.start + f))
                    << "run at " << run.start << " frame " << f << " channel " << ch;
    }
}

TEST_F (OrgReaderTest, PlaysUpToTheEndAndLeavesThePositionAtOrPastIt)
{
    const int pad = 5;
    GivePad (pad, 2, Ramp (2, 4000, 11));
    // End is a byte offset: the 512-byte header plus 2500 stereo frames of 4 bytes each.
    SmplPrm().padRecords[pad][PW_End] = 512 + 2500 * 4; // End at frame 2500
    SmplPrm().PublishPlayback (pad);
    auto reader = open (pad);
    ASSERT_NE (reader, nullptr);
    auto& org = dynamic_cast<ORGReader&> (*reader);

    // Frames 2400 to 2599: index 99 is frame 2499, the last one played. From index 100 (frame
    // 2500) on the output is silent, and the position stops at 2500.
    const auto head = render (*reader, 2400, 200);
    EXPECT_NE (head.getSample (0, 99), 0.0f);
    for (int i = 100; i < 200; ++i)
        ASSERT_EQ (head.getSample (0, i), 0.0f);
    EXPECT_EQ (org.position, 2500);

    // A read wholly past End is silent and leaves the position at the read's start, 3000.
    const auto past = render (*reader, 3000, 100);
    EXPECT_EQ (past.getMagnitude (0, 100), 0.0f);
    EXPECT_EQ (org.position, 3000);
}

TEST_F (OrgReaderTest, PadWithoutLengthGetsOnlyTheSilentTail)
{
    const int pad = 2;
    WriteSample (pad, SampleFileOf (1, Ramp (1, 3000)));
    PadInfoReset (pad); // not probed: parameter 102 reads 0
    auto reader = open (pad);
    ASSERT_NE (reader, nullptr);
    // With no length, only the 512-frame silent tail remains.
    EXPECT_EQ (reader->lengthInSamples, 512);
    EXPECT_EQ (render (*reader, 0, 512).getMagnitude (0, 512), 0.0f);
}

TEST_F (OrgReaderTest, FramesBeyondAShortFileAreSilentNotGarbage)
{
    // The pad's information claims 4000 frames; the file holds 1000.
    const int pad = 9;
    GivePad (pad, 2, Ramp (2, 4000, 5));
    Bytes bytes = ReadBytes (PadPath (pad));
    // Keeps 1000 whole stereo frames plus 3 bytes of a torn frame, against the 4000 frames in the
    // pad's information.
    bytes.resize (512 + 1000 * 4 + 3); // and a torn last frame
    WriteBytes (PadPath (pad), bytes);

    auto reader = open (pad);
    ASSERT_NE (reader, nullptr);
    juce::AudioBuffer<float> out (2, 4000);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (out.getWritePointer (c), 0.75f, 4000); // stale contents
    ASSERT_TRUE (reader->read (&out, 0, 4000, 0, true, true));
    EXPECT_NE (out.getSample (0, 999), 0.0f);
    // From frame 1000 on the reader writes 0, overwriting the 0.75 fill rather than leaving it.
    for (int f = 1000; f < 4000; ++f)
        ASSERT_EQ (out.getSample (0, f), 0.0f) << f;
}

TEST_F (OrgReaderTest, RefusesFilesThatNameNoPadOrHaveABadHeader)
{
    GivePad (0, 1, Ramp (1, 2000));
    // The same bytes under a name that maps to no pad.
    const std::string other = LocalPath (SamplesFolderPath (0)) + "LOOP.SMP";
    WriteBytes (other, ReadBytes (PadPath (0)));
    manager.registerFormat (new ORGAudioFormat(), false);
    EXPECT_EQ (manager.createReaderFor (juce::File (other)), nullptr);

    Bytes bad = ReadBytes (PadPath (0));
    // The header's channel byte is set to 3, which the format refuses.
    bad[15] = 3; // three channels
    WriteSample (1, bad);
    EXPECT_EQ (manager.createReaderFor (juce::File (PadPath (1))), nullptr);

    WriteSample (2, Bytes (10, 0)); // no header to read
    EXPECT_EQ (manager.createReaderFor (juce::File (PadPath (2))), nullptr);

    // A stream that is not a file's: refused, and the caller keeps it when asked to.
    ORGAudioFormat format;
    // 600 bytes of a real pad file, but read from memory. With deleteStreamIfOpeningFails false,
    // the refused stream stays with the test, which can still query it and then deletes it.
    auto* memory = new juce::MemoryInputStream (ReadBytes (PadPath (0)).data(), 600, true);
    EXPECT_EQ (format.createReaderFor (memory, false), nullptr);
    EXPECT_EQ (memory->getTotalLength(), 600);
    delete memory;
}

//==============================================================================

TEST_F (PadEditTest, CachedReadersAnswerSamplesOfTwoPadsAndEvictTheOlder)
{
    GivePad (3, 2, Ramp (2, 3000, 3));
    GivePad (4, 1, Ramp (1, 3000, 5));
    GivePad (6, 1, Ramp (1, 3000, 9));
    const auto s3 = SamplesOfFile (PadPath (3));
    const auto s4 = SamplesOfFile (PadPath (4));

    for (int f = 0; f < 3000; f += 271)
    {
        int16_t v = 0;
        ASSERT_TRUE (PadReaderSample (3, 1, f, v));
        EXPECT_EQ (v, s3[(size_t) f * 2 + 1]);
        ASSERT_TRUE (PadReaderSample (4, 1, f, v)); // mono: channel 1 is the only channel
        EXPECT_EQ (v, s4[(size_t) f]);
    }
    PadReader* r3 = PadReaderOpen (3);
    PadReader* r4 = PadReaderOpen (4);
    ASSERT_NE (r3, r4);
    EXPECT_LT (r3->stamp, r4->stamp);

    // The cache holds two readers: opening pad 6 reuses the one with the older stamp (pad 3's),
    // while pad 4's stays.
    PadReader* r6 = PadReaderOpen (6);
    EXPECT_EQ (r6, r3); // pad 3 was opened first
    EXPECT_EQ (r6->pad, 6);
    EXPECT_EQ (PadReaderOpen (4), r4);
    // 200 is past the last pad; pad 7 has no file.
    EXPECT_EQ (PadReaderOpen (200), nullptr);
    EXPECT_EQ (PadReaderOpen (7), nullptr); // no file
}

TEST_F (PadEditTest, ARunReadsWhatSingleSamplesReadAndStopsWhereTheyFail)
{
    // 30000 stereo frames: 120000 bytes, so runs cross the readers' 48000-byte windows.
    GivePad (3, 2, Ramp (2, 30000, 7));
    GivePad (4, 1, Ramp (1, 1000, 5));
    const struct
    {
        int pad, channel, frame, count, expected;
    } cases[] = {
        { 3, 0, 0, 128, 128 },     { 3, 1, 11950, 128, 128 }, // across a window's end
        { 3, 1, 29900, 128, 100 },                            // the file ends after 100
        { 4, 1, 900, 128, 100 },                              // mono: channel 1 is the only channel
        { 3, 0, 30000, 16, 0 },    { 200, 0, 0, 16, 0 },      // past the end; no such pad
    };
    for (const auto& c : cases)
    {
        int16_t run[128] = {};
        // PadReaderRun returns how many samples it filled. Each one must match PadReaderSample,
        // and where the run stops short, the next single read must fail too.
        EXPECT_EQ (PadReaderRun (c.pad, c.channel, c.frame, c.count, run), c.expected) << c.pad << "@" << c.frame;
        for (int i = 0; i < c.expected; ++i)
        {
            int16_t v = 0;
            ASSERT_TRUE (PadReaderSample (c.pad, c.channel, c.frame + i, v));
            ASSERT_EQ (run[i], v) << c.pad << "@" << c.frame + i;
        }
        int16_t v = 0;
        if (c.expected < c.count)
        {
            EXPECT_FALSE (PadReaderSample (c.pad, c.channel, c.frame + c.expected, v));
        }
    }

    // The overview computed from runs equals the one computed sample by sample.
    struct SampleBySample : OverviewSampleReader
    {
        bool readSample (int pad, int channel, int64_t frame, int16_t& out) override
        {
            return PadReaderSample (pad, channel, frame, out);
        }
    };
    static SampleBySample single; // static: it stays installed in the program after this test
    // The program's installed overview reader, compared below with one that offers only
    // readSample.
    auto& runs = Program().overviewReader;
    // Installs the given reader and computes up to 40 columns of pad 3, channel 1, from frame
    // 25000, keeping only the n columns reported.
    auto overview = [] (OverviewSampleReader& reader, int64_t first, int framesPerColumn)
    {
        InstallOverviewReader (&reader);
        std::vector<PeakPair> pairs (40);
        const int n = ComputeWaveOverview (3, 1, pairs.data(), first, 40, framesPerColumn);
        pairs.resize ((size_t) std::max (0, n));
        return pairs;
    };
    // At 1000 frames per column, 40 columns from frame 25000 reach past the file's end at 30000,
    // so fewer columns can come back.
    for (const int framesPerColumn : { 1, 100, 256, 1000 })
    {
        EXPECT_EQ (overview (runs, 25000, framesPerColumn), overview (single, 25000, framesPerColumn))
            << framesPerColumn;
        EXPECT_FALSE (overview (runs, 25000, framesPerColumn).empty());
    }
    // A reader installed without runs is read sample by sample, never by a run installed before.
    struct Fives : OverviewSampleReader
    {
        bool readSample (int, int, int64_t, int16_t& out) override
        {
            out = 5;
            return true;
        }
    };
    static Fives fives;
    // Installing the run-capable reader and then fives must leave fives answering; a min of 5
    // shows no run path from the first install is used.
    InstallOverviewReader (&runs);
    InstallOverviewReader (&fives);
    PeakPair pair;
    EXPECT_EQ (ComputeWaveOverview (3, 0, &pair, 0, 1, 8), 1);
    EXPECT_EQ (pair.min, 5);
}

TEST_F (PadEditTest, CachedReaderWindowHitReadsNoFile)
{
    GivePad (8, 1, Ramp (1, 3000, 3));
    PadReader* r = PadReaderOpen (8);
    ASSERT_NE (r, nullptr);
    // The window starts at byte 512; sampleAt takes a file byte offset, here 1512, which is frame
    // 500 of the mono data.
    PadReaderWindow* w = PadReaderWindowAt (r, 512);
    ASSERT_NE (w, nullptr);
    const int16_t before = w->sampleAt (1512);

    // Change the file under the open reader: a window hit still answers what was read.
    PatchBytes (PadPath (8), 1512, { 0x12, 0x34 });
    PadReaderWindow* again = PadReaderWindowAt (r, 1512);
    ASSERT_EQ (again, w);
    // 1512 - 512 = 1000 bytes into the window.
    EXPECT_EQ (again->cursor, 1000);
    EXPECT_EQ (again->sampleAt (1512), before);

    PadReaderCacheReset(); // the sample task's reset empties the windows
    int16_t v = 0;
    ASSERT_TRUE (PadReaderSample (8, 0, 500, v));
    // Frame 500 is byte 512 + 500 × 2 = 1512; after the reset, the patched bytes 0x12, 0x34 are
    // read as 0x1234.
    EXPECT_EQ (v, 0x1234);
}

TEST_F (PadEditTest, CachedReaderWindowDoesNotAnswerATornLastSample)
{
    // An odd file length: the last sample has one byte.
    Bytes bytes = SampleFileOf (1, Ramp (1, 1200));
    // 1200 samples end at byte 512 + 2400; the extra byte is half a sample.
    bytes.push_back (0x7F);
    WriteSample (10, bytes);
    PadReader* r = PadReaderOpen (10);
    ASSERT_NE (r, nullptr);
    ASSERT_NE (PadReaderWindowAt (r, 512), nullptr);
    // A window at that lone byte would hold no whole sample, so none is given.
    EXPECT_EQ (PadReaderWindowAt (r, 512 + 2400), nullptr);
    int16_t v = 0;
    EXPECT_TRUE (PadReaderSample (10, 0, 1199, v));
    EXPECT_FALSE (PadReaderSample (10, 0, 1200, v));
}

TEST_F (PadEditTest, PadDataResetClosesTheCachedReaders)
{
    // With the pad readers' client installed as the model seam, PadDataResetAll closes the open
    // reader and empties every window.
    InstallModelSeam (&Program().padReadersClient);
    GivePad (1, 1, Ramp (1, 2000));
    PadReader* r = PadReaderOpen (1);
    ASSERT_NE (r, nullptr);
    ASSERT_NE (PadReaderWindowAt (r, 600), nullptr);
    PadDataResetAll();
    EXPECT_FALSE (r->isOpen());
    for (auto& w : r->windows)
        EXPECT_EQ (w.length, 0);
}

TEST_F (PadEditTest, CachedReadersStayConsistentWhileAnotherThreadResetsThem)
{
    GivePad (11, 2, Ramp (2, 30000, 3));
    const auto samples = SamplesOfFile (PadPath (11));
    std::atomic<bool> stop { false };
    std::thread resetter (
        [&stop]
        {
            while (! stop.load())
                PadReaderCacheReset();
        });
    int wrong = 0;
    for (int i = 0; i < 20000; ++i)
    {
        // 7919 is prime and does not divide 30000, so the 20000 reads hit distinct frames
        // scattered across the file.
        const int f = (i * 7919) % 30000;
        int16_t v = 0;
        // A read may fail while the cache is being reset; only a successful read with a wrong
        // value counts.
        if (PadReaderSample (11, 0, f, v) && v != samples[(size_t) f * 2])
            ++wrong;
    }
    stop = true;
    resetter.join();
    EXPECT_EQ (wrong, 0);
    // Leaves the cache empty once the resetter has stopped.
    PadReaderCacheReset();
}
} // namespace
