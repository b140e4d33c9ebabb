// The MP3 front end against files made by lame and against mpg123's decode of the same files.
#include "sample/convert/mp3_front_end.h"
#include "support/tool_fixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>

using namespace mirra;

using testsupport::readBytes;
using testsupport::runTool;
using testsupport::shellQuote;

namespace
{
// An Mp3ByteSource over bytes in memory; can fail reads from a given offset on (as a cancel
// does through ConvFile).
class MemorySource : public Mp3ByteSource
{
public:
    explicit MemorySource (std::vector<uint8_t> b) : bytes (std::move (b)) {}

    int Read (void* dest, int n) override
    {
        ++reads;
        if (failFrom >= 0 && pos >= failFrom)
        {
            error = true;
            return -1;
        }
        if (n < 0 || pos < 0)
        {
            error = true;
            return -1;
        }
        const int64_t left = int64_t (bytes.size()) - pos;
        const int count = int (std::max<int64_t> (0, std::min<int64_t> (n, left)));
        if (count > 0)
            std::memcpy (dest, bytes.data() + pos, size_t (count));
        pos += count;
        return count;
    }
    bool Seek (int64_t offset, int whence) override
    {
        const int64_t base = whence == 0 ? 0 : whence == 1 ? pos : int64_t (bytes.size());
        if (base + offset < 0)
        {
            error = true;
            return false;
        }
        pos = base + offset;
        return true;
    }
    int64_t Length() override { return int64_t (bytes.size()); }
    bool HasError() const override { return error; }

    std::vector<uint8_t> bytes;
    int64_t pos = 0;
    int64_t failFrom = -1;
    bool error = false;
    int64_t reads = 0;
};

class CollectSink : public Mp3PcmSink
{
public:
    bool Mp3Pcm (const uint8_t* data, uint32_t n) override
    {
        ++calls;
        if (refuseAfter >= 0 && calls > refuseAfter)
            return false;
        pcm.insert (pcm.end(), data, data + n);
        return true;
    }
    // Big-endian 16-bit samples as ints.
    std::vector<int> samples() const
    {
        std::vector<int> s (pcm.size() / 2);
        for (size_t i = 0; i < s.size(); ++i)
            s[i] = int16_t (uint16_t (pcm[2 * i] << 8 | pcm[2 * i + 1]));
        return s;
    }
    std::vector<uint8_t> pcm;
    int calls = 0;
    int refuseAfter = -1;
};

// Frame count of a Xing header, read straight from the bytes (independent of the front end).
uint32_t xingFramesOf (const std::vector<uint8_t>& b)
{
    for (size_t i = 0; i + 16 < std::min<size_t> (b.size(), 8192); ++i)
        if (std::memcmp (&b[i], "Xing", 4) == 0)
            return uint32_t (b[i + 8]) << 24 | uint32_t (b[i + 9]) << 16 | uint32_t (b[i + 10]) << 8 | b[i + 11];
    return 0;
}

class Mp3FrontEnd : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        folder = new testsupport::ScratchDir ("mp3_front_end");
        const auto dir = shellQuote (folder->dir().getFullPathName());
        // Each entry: name -> shell line run in the folder.
        const std::vector<std::pair<std::string, std::string>> makes = {
            { "s44_10s.mp3",
              "sox -n -r 44100 -b 16 -c 2 s44.wav synth 10 sine 440 sine 660 vol 0.5 && lame --quiet -b 128 s44.wav "
              "s44_10s.mp3" },
            { "s48.mp3",
              "sox -n -r 48000 -b 16 -c 2 s48.wav synth 3 sine 1000 sine 1500 vol 0.7 && lame --quiet -b 192 s48.wav "
              "s48.mp3" },
            { "s48_noinfo.mp3", "lame --quiet -t -b 192 s48.wav s48_noinfo.mp3" },
            { "m32.mp3", "sox -n -r 32000 -b 16 -c 1 m32.wav synth 2 sine 300 && lame --quiet -b 64 m32.wav m32.mp3" },
            { "vbr44.mp3",
              "sox -n -r 44100 -b 16 -c 2 v44.wav synth 30 pinknoise vol 0.3 && lame --quiet -V 2 v44.wav vbr44.mp3" },
            { "id3.mp3", "lame --quiet -b 128 --add-id3v2 --pad-id3v2-size 4096 --tt Title s48.wav id3.mp3" },
            { "mpeg2_22.mp3", "lame --quiet --resample 22.05 -b 64 s44.wav mpeg2_22.mp3" },
            { "mpeg2_24.mp3", "lame --quiet --resample 24 -b 64 s48.wav mpeg2_24.mp3" },
            { "mpeg25_8.mp3", "lame --quiet --resample 8 -b 16 s48.wav mpeg25_8.mp3" },
            { "mpeg25_11.mp3", "lame --quiet --resample 11.025 -b 16 s44.wav mpeg25_11.mp3" },
            { "mpeg25_12.mp3", "lame --quiet --resample 12 -b 16 s48.wav mpeg25_12.mp3" },
            { "wav.mp3", "cp s48.wav wav.mp3" },
            { "layer2.mp3", "sox -n -r 48000 -b 16 -c 2 -t mp2 layer2.mp3 synth 2 sine 1000 sine 1500 vol 0.7" },
        };
        for (const auto& [name, line] : makes)
            ASSERT_EQ (runTool ("cd " + dir + " && " + line), 0) << line;
    }
    static void TearDownTestSuite()
    {
        delete folder;
        folder = nullptr;
    }
    static juce::File file (const char* name) { return folder->dir().getChildFile (name); }
    static std::vector<uint8_t> bytesOf (const char* name) { return readBytes (file (name)); }

    struct Parsed
    {
        bool ok;
        Mp3Info info;
    };
    static Parsed parse (std::vector<uint8_t> bytes)
    {
        MemorySource src (std::move (bytes));
        Parsed p {};
        p.info.source = &src;
        uint32_t rate = 0;
        uint16_t channels = 0, bits = 0;
        p.ok = Mp3HeaderParse (p.info, rate, channels, bits);
        p.info.source = nullptr;
        if (p.ok)
        {
            EXPECT_EQ (rate, p.info.sampleRate);
            EXPECT_EQ (channels, p.info.channels);
            EXPECT_EQ (bits, 24);
        }
        return p;
    }
    // mpg123's decode of a file without gapless trimming: native-order (little-endian) s16.
    static std::vector<int> mpg123Decode (const char* name)
    {
        const auto raw = folder->dir().getChildFile (juce::String (name) + ".raw");
        EXPECT_EQ (runTool ("mpg123 -q --no-gapless -e s16 -s " + shellQuote (file (name).getFullPathName()) + " > "
                            + shellQuote (raw.getFullPathName())),
                   0);
        const auto b = readBytes (raw);
        std::vector<int> s (b.size() / 2);
        for (size_t i = 0; i < s.size(); ++i)
            s[i] = int16_t (uint16_t (b[2 * i] | b[2 * i + 1] << 8));
        return s;
    }

    static testsupport::ScratchDir* folder;
};
testsupport::ScratchDir* Mp3FrontEnd::folder = nullptr;
} // namespace

TEST (Mp3FrontEndUnits, FixedPointToSixteenBits)
{
    const struct
    {
        int32_t in;
        int out;
    } cases[] = {
        { 0x10000000, 32767 },
        { -0x10000000, -32768 },
        { 0x7fffffff, 32767 },
        { INT32_MIN, -32768 },
        { 0, 0 },
        { -16, 0 },
        { -17, -1 },
        { 8175, 0 },
        { 8176, 1 },
        { 0x08000000, 16384 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (Mp3FixedToInt16 (c.in), c.out) << c.in;
}

TEST (Mp3FrontEndUnits, FrameHeaderValidity)
{
    EXPECT_TRUE (Mp3FrameHeaderValid (0xFFFB9064));  // MPEG-1 Layer III 128 kbit/s 44.1 kHz
    EXPECT_TRUE (Mp3FrameHeaderValid (0xFFF39064));  // MPEG-2: a valid header, refused later
    EXPECT_FALSE (Mp3FrameHeaderValid (0xFFE39064)); // MPEG 2.5
    EXPECT_FALSE (Mp3FrameHeaderValid (0xFFF99064)); // layer bits 00
    EXPECT_FALSE (Mp3FrameHeaderValid (0xFFFBF064)); // bitrate index 15
    EXPECT_FALSE (Mp3FrameHeaderValid (0xFFFB9C64)); // rate index 3
    EXPECT_EQ (Mp3HeaderBitrateKbps (0xFFFB9064), 128);
    EXPECT_EQ (Mp3HeaderBitrateKbps (0xFFFD9064), 160); // Layer II index 9
    EXPECT_EQ (Mp3HeaderBitrateKbps (0xFFFF9064), 288); // Layer I index 9
    EXPECT_EQ (Mp3HeaderSampleRate (0xFFFB9464), 48000u);
    EXPECT_EQ (Mp3HeaderSampleRate (0xFFF39064), 22050u);
}

TEST_F (Mp3FrontEnd, HeaderParseAcceptsMpeg1AtTheThreeRates)
{
    const struct
    {
        const char* name;
        uint32_t rate;
        uint16_t channels;
        uint32_t minSeconds, maxSeconds;
    } cases[] = {
        { "s44_10s.mp3", 44100, 2, 10, 10 }, { "s48.mp3", 48000, 2, 3, 3 },    { "m32.mp3", 32000, 1, 2, 2 },
        { "id3.mp3", 48000, 2, 3, 3 },       { "layer2.mp3", 48000, 2, 2, 2 },
    };
    for (const auto& c : cases)
    {
        const auto p = parse (bytesOf (c.name));
        ASSERT_TRUE (p.ok) << c.name;
        EXPECT_EQ (p.info.sampleRate, c.rate) << c.name;
        EXPECT_EQ (p.info.channels, c.channels) << c.name;
        EXPECT_GE (p.info.duration, c.minSeconds) << c.name;
        EXPECT_LE (p.info.duration, c.maxSeconds) << c.name;
    }

    // The 10 s stereo file at 44.1 kHz: the conversion's size estimate is 1764000 bytes.
    const auto p = parse (bytesOf ("s44_10s.mp3"));
    EXPECT_EQ (int64_t (p.info.channels) * p.info.duration * p.info.sampleRate * 16 / 8, 1764000);
    EXPECT_EQ (p.info.bytesPerSecond, 16000u);

    // The first frame behind a 4096-byte ID3v2 tag.
    const auto tagged = parse (bytesOf ("id3.mp3"));
    EXPECT_GE (tagged.info.firstFrameOffset, 4096 + 10);
}

TEST_F (Mp3FrontEnd, HeaderParseRefusesOtherStreams)
{
    for (const char* name :
         { "mpeg2_22.mp3", "mpeg2_24.mp3", "mpeg25_8.mp3", "mpeg25_11.mp3", "mpeg25_12.mp3", "wav.mp3" })
        EXPECT_FALSE (parse (bytesOf (name)).ok) << name;

    EXPECT_FALSE (parse ({}).ok);
    EXPECT_FALSE (parse ({ 'F', 'O', 'R', 'M', 0, 0, 0, 0, 'A', 'I', 'F', 'F' }).ok);
    EXPECT_FALSE (parse (std::vector<uint8_t> (20000, 0)).ok);
}

TEST_F (Mp3FrontEnd, XingFrameCountGivesTheDuration)
{
    const auto bytes = bytesOf ("vbr44.mp3");
    const uint32_t frames = xingFramesOf (bytes);
    ASSERT_GT (frames, 1000u);
    const auto p = parse (bytes);
    ASSERT_TRUE (p.ok);
    EXPECT_EQ (p.info.vbrFrames, frames);
    EXPECT_EQ (p.info.duration, frames * 1152 / 44100);

    // 1000 frames at 44.1 kHz are 26 whole seconds.
    auto edited = bytes;
    for (size_t i = 0; i + 16 < 8192; ++i)
        if (std::memcmp (&edited[i], "Xing", 4) == 0)
        {
            edited[i + 8] = 0, edited[i + 9] = 0, edited[i + 10] = 0x03, edited[i + 11] = 0xE8;
            break;
        }
    EXPECT_EQ (parse (edited).info.duration, 26u);
}

TEST_F (Mp3FrontEnd, XingCountIsReadOnlyWhenItsFlagIsSet)
{
    // A huge count behind a clear frames flag must not make the file "too long".
    auto bytes = bytesOf ("vbr44.mp3");
    for (size_t i = 0; i + 16 < 8192; ++i)
        if (std::memcmp (&bytes[i], "Xing", 4) == 0)
        {
            bytes[i + 7] &= 0xFE;
            bytes[i + 8] = 0x7F, bytes[i + 9] = 0xFF, bytes[i + 10] = 0xFF, bytes[i + 11] = 0xFF;
            break;
        }
    const auto p = parse (bytes);
    ASSERT_TRUE (p.ok);
    EXPECT_EQ (p.info.vbrFrames, 0u);
    EXPECT_GE (p.info.duration, 28u); // from the frame walk: about 30 s
    EXPECT_LE (p.info.duration, 32u);

    // With the flag set, the same count is read and the stream is too long.
    bytes = bytesOf ("vbr44.mp3");
    for (size_t i = 0; i + 16 < 8192; ++i)
        if (std::memcmp (&bytes[i], "Xing", 4) == 0)
        {
            bytes[i + 8] = 0x7F, bytes[i + 9] = 0xFF, bytes[i + 10] = 0xFF, bytes[i + 11] = 0xFF;
            break;
        }
    EXPECT_FALSE (parse (bytes).ok);
}

TEST_F (Mp3FrontEnd, NoBytesPerSecondIsNotAnAcceptedMp3)
{
    // A free-format header (bitrate index 0) with no second header to measure the frame by.
    std::vector<uint8_t> bytes (3000, 0);
    bytes[0] = 0xFF, bytes[1] = 0xFB, bytes[2] = 0x04, bytes[3] = 0xC4;
    EXPECT_FALSE (parse (bytes).ok);

    // Two free-format headers 418 bytes apart: the frame length gives the rate.
    bytes[418] = 0xFF, bytes[419] = 0xFB, bytes[420] = 0x04, bytes[421] = 0xC4;
    const auto p = parse (bytes);
    EXPECT_TRUE (p.ok);
    EXPECT_GT (p.info.bytesPerSecond, 0u);
}

// One good frame header followed by megabytes without another: the frame walk gives up after as
// many positions as the first search may try, instead of probing the whole file byte by byte
// (about 1.6 s per megabyte through the file facade).
TEST_F (Mp3FrontEnd, FrameWalkGivesUpOnALongStretchWithoutHeaders)
{
    std::vector<uint8_t> bytes (4 << 20, 0);
    bytes[0] = 0xFF, bytes[1] = 0xFB, bytes[2] = 0x90, bytes[3] = 0x44; // Layer III, 128 kbit/s, 44.1 kHz
    MemorySource src (bytes);
    Mp3Info info;
    info.source = &src;
    uint32_t rate = 0;
    uint16_t channels = 0, bits = 0;
    EXPECT_TRUE (Mp3HeaderParse (info, rate, channels, bits));
    EXPECT_EQ (info.bytesPerSecond, 16000u); // the one frame walked
    EXPECT_EQ (info.duration, uint32_t (bytes.size() / 16000));
    EXPECT_LT (src.reads, 3 * kMp3HeaderSearchPositions);
}

TEST_F (Mp3FrontEnd, DecodeAt48kMatchesMpg123WithNothingMissing)
{
    for (const char* name : { "s48.mp3", "s48_noinfo.mp3", "id3.mp3", "layer2.mp3" })
    {
        MemorySource src (bytesOf (name));
        CollectSink sink;
        ASSERT_TRUE (Mp3DecodeDriver (src, sink)) << name;
        const auto ours = sink.samples();
        const auto ref = mpg123Decode (name);
        ASSERT_EQ (ours.size(), ref.size()) << name; // no leading info frame, no lost final frame
        ASSERT_EQ (ours.size() % (2 * 1152), 0u);
        int worst = 0;
        for (size_t i = 0; i < ours.size(); ++i)
            worst = std::max (worst, std::abs (ours[i] - ref[i]));
        EXPECT_LE (worst, 2) << name;
    }
}

TEST_F (Mp3FrontEnd, DecodeStartsWithTheFirstAudioFrame)
{
    // The same audio with and without a LAME Info frame decodes to the same samples.
    MemorySource withInfo (bytesOf ("s48.mp3")), without (bytesOf ("s48_noinfo.mp3"));
    CollectSink a, b;
    ASSERT_TRUE (Mp3DecodeDriver (withInfo, a));
    ASSERT_TRUE (Mp3DecodeDriver (without, b));
    EXPECT_EQ (a.pcm, b.pcm);
}

TEST_F (Mp3FrontEnd, CorruptFramesInTheMiddleAreSkipped)
{
    auto bytes = bytesOf ("s44_10s.mp3");
    MemorySource clean (bytes);
    CollectSink whole;
    ASSERT_TRUE (Mp3DecodeDriver (clean, whole));

    juce::Random rng (7);
    const size_t mid = bytes.size() / 2;
    for (size_t i = mid; i < mid + 3000; ++i)
        bytes[i] = uint8_t (rng.nextInt (256));
    MemorySource damaged (bytes);
    CollectSink part;
    ASSERT_TRUE (Mp3DecodeDriver (damaged, part));
    EXPECT_GT (part.pcm.size(), whole.pcm.size() * 8 / 10);
    EXPECT_LE (part.pcm.size(), whole.pcm.size() + 4 * 1152 * 4);
    EXPECT_EQ (part.pcm.size() % 4, 0u);
    // The end of the file is intact: its last second matches the clean decode.
    const size_t tail = 44100 * 4;
    EXPECT_TRUE (std::equal (part.pcm.end() - tail, part.pcm.end(), whole.pcm.end() - tail));
}

TEST_F (Mp3FrontEnd, TruncatedFileDecodesWhatIsThere)
{
    auto bytes = bytesOf ("s44_10s.mp3");
    bytes.resize (bytes.size() / 3 + 77);
    MemorySource src (bytes);
    CollectSink sink;
    EXPECT_TRUE (Mp3DecodeDriver (src, sink));
    const size_t frames = sink.pcm.size() / 4;
    EXPECT_GT (frames, 44100u * 3);
    EXPECT_LT (frames, 44100u * 4);
}

TEST_F (Mp3FrontEnd, CancelAndSinkRefusalFailTheDecode)
{
    auto bytes = bytesOf ("s44_10s.mp3");
    MemorySource cancelled (bytes);
    cancelled.failFrom = int64_t (bytes.size() / 2);
    CollectSink sink;
    EXPECT_FALSE (Mp3DecodeDriver (cancelled, sink));

    MemorySource src (bytes);
    CollectSink refusing;
    refusing.refuseAfter = 0;
    EXPECT_FALSE (Mp3DecodeDriver (src, refusing));
    EXPECT_TRUE (refusing.pcm.empty());

    MemorySource notMp3 (std::vector<uint8_t> (10000, 0x55));
    CollectSink none;
    EXPECT_FALSE (Mp3DecodeDriver (notMp3, none));
}
