#pragma once

#include <cstdint>

namespace mirra
{

// MP3 front end: reads the first frame header and any VBR header of an MPEG audio stream, and
// drives libmad's synchronous decoder over the whole stream, handing 16-bit big-endian
// interleaved samples to a sink in blocks.
//
// Both work on an Mp3ByteSource, which the conversion manager's ConvFile implements over the
// file facade and which the tests implement over memory.

// The byte stream the MP3 front end reads. Read returns the number of bytes read, 0 at the end,
// below 0 on an error or when the reader's cancel callback asked to stop.
class Mp3ByteSource
{
public:
    virtual ~Mp3ByteSource() = default;
    virtual int Read (void* dest, int bytes) = 0;
    // whence as in fseek: 0 from the start, 1 from the current position, 2 from the end.
    virtual bool Seek (int64_t offset, int whence) = 0;
    virtual int64_t Length() = 0;
    // True once any operation has failed (the flag never clears).
    virtual bool HasError() const = 0;
};

// Receives decoded audio: byteCount bytes of interleaved big-endian signed 16-bit samples.
// Returns false to stop the decode.
class Mp3PcmSink
{
public:
    virtual ~Mp3PcmSink() = default;
    virtual bool Mp3Pcm (const uint8_t* data, uint32_t byteCount) = 0;
};

// What the header parse learns about a stream.
struct Mp3Info
{
    uint16_t channels = 0;
    uint32_t sampleRate = 0;
    uint32_t bytesPerSecond = 0;
    uint16_t bits = 0;     // always 24; kept for the callers' format record
    uint32_t duration = 0; // whole seconds
    int64_t fileSize = 0;
    Mp3ByteSource* source = nullptr;
    uint8_t readBuffer[4] {};
    int64_t firstFrameOffset = -1;
    uint32_t vbrFrames = 0; // frame count from a Xing or VBRI header, 0 when there is none
};

// Longest accepted stream, in seconds.
constexpr uint32_t kMp3MaxDurationSeconds = 36000;
// How many byte positions the header parse and the decode driver search for the first frame.
constexpr int kMp3HeaderSearchPositions = 4096;
constexpr int kMp3DecodeSearchPositions = 8192;
// Buffer sizes of the decode driver.
constexpr int kMp3InputBufferBytes = 0x4000;
constexpr int kMp3OutputBlockBytes = 0x40000;

// A 32-bit frame header, most significant byte first as it stands in the file.
// True when the top 12 bits are 0xFFF (MPEG-1 or MPEG-2 sync), the layer bits are not 00, the
// bitrate index is not 15 and the rate index is not 3.
bool Mp3FrameHeaderValid (uint32_t header);

// Bitrate in kbit/s of a header, from the MPEG-1 tables by layer; 0 for the free format.
int Mp3HeaderBitrateKbps (uint32_t header);
// Sample rate of a header (halved when the version bit is 0); 0 for rate index 3.
uint32_t Mp3HeaderSampleRate (uint32_t header);

// Size of a leading ID3 tag including its 10-byte header (syncsafe size at offset 6), or 0 when
// the stream does not begin with "ID3" or "TAG". Leaves the position unspecified.
int64_t Mp3TagSize (Mp3ByteSource& src);

// The frame count of a Xing header whose tag starts at tagOffset; 0 when the frames flag
// (bit 0 of the flags) is clear or the read fails.
uint32_t Mp3XingFrames (Mp3ByteSource& src, int64_t tagOffset);
// The frame count of a VBRI header whose tag starts at tagOffset (count 10 bytes behind the tag).
uint32_t Mp3VbriFrames (Mp3ByteSource& src, int64_t tagOffset);

// Looks for a "Xing", "Info" or "VBRI" header in the frame at frameOffset whose header is given.
// Returns true when one is there (the frame then holds no audio); frames receives the count read
// from a Xing header with its frames flag set or from a VBRI header, else 0.
bool Mp3FindVbrHeader (Mp3ByteSource& src, int64_t frameOffset, uint32_t header, uint32_t& frames);

// Skips a leading ID3v2 tag: returns the offset of the first byte behind it (0 when the stream does
// not begin with "ID3") and leaves the position there; -1 when a read or seek fails.
int64_t Mp3SkipId3v2 (Mp3ByteSource& src);

// Reads the first frame header and any VBR header of info.source; fills info and hands out the
// rate, channel count and bits. True only for an MPEG-1 stream at 32000, 44100 or 48000 Hz whose
// estimated duration is at most 36000 s and whose bytes per second are known.
bool Mp3HeaderParse (Mp3Info& info, uint32_t& rate, uint16_t& channels, uint16_t& bits);

// Decodes the whole of src with libmad and hands the samples to sink (each sample of each frame:
// left then right). A frame that only carries a Xing/Info/VBRI header is not decoded. Progress:
// each full output block is added to the progress record's current count.
// True when the decode ran to the end of the stream without a read error, a cancel or a sink
// refusal.
bool Mp3DecodeDriver (Mp3ByteSource& src, Mp3PcmSink& sink);

// libmad's fixed-point sample (28 fractional bits) as a signed 16-bit value:
// (s + 16) clipped to [-0x10000000, 0x0FFFFFFF], arithmetic shift right by 13.
// Clipping before the offset is added keeps the sum within 32 bits (and gives the same value), so
// a loop over many samples becomes vector code.
inline int16_t Mp3FixedToInt16 (int32_t fixedSample)
{
    const int32_t lo = -0x10000000 - 16, hi = 0x0FFFFFFF - 16;
    const int32_t s = (fixedSample < lo ? lo : (fixedSample > hi ? hi : fixedSample)) + 16;
    return int16_t (s >> 13);
}

} // namespace mirra
