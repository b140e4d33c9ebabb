#include "sample/convert/mp3_front_end.h"

#include "model/app/progress_state.h"

#include <mad.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace mirra
{

namespace
{
// MPEG-1 bitrates in kbit/s by layer (index 0 Layer I, 1 Layer II, 2 Layer III) and bitrate index.
const int kBitrateKbps[3][16] = {
    { 0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0 },
    { 0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0 },
    { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0 },
};
const uint32_t kSampleRates[4] = { 44100, 48000, 32000, 0 };

constexpr int kWalkMaxFrames = 320;
constexpr int kWalkSteadyFrames = 50;

uint32_t BigEndian32 (const uint8_t* b)
{
    return (uint32_t (b[0]) << 24) | (uint32_t (b[1]) << 16) | (uint32_t (b[2]) << 8) | uint32_t (b[3]);
}

uint32_t Syncsafe32 (const uint8_t* b)
{
    return (uint32_t (b[0] & 0x7f) << 21) | (uint32_t (b[1] & 0x7f) << 14) | (uint32_t (b[2] & 0x7f) << 7)
        | uint32_t (b[3] & 0x7f);
}

// Reads 4 bytes and assembles them most significant first. Only the header parse reads numbers
// this way; the decode driver's stream reads stay untouched.
bool ReadBE32 (Mp3ByteSource& src, uint8_t* buf, uint32_t& value)
{
    if (src.Read (buf, 4) != 4)
        return false;
    value = BigEndian32 (buf);
    return true;
}

bool ReadBE32At (Mp3ByteSource& src, int64_t offset, uint32_t& value)
{
    uint8_t buf[4];
    return src.Seek (offset, 0) && ReadBE32 (src, buf, value);
}

bool HasTagAt (Mp3ByteSource& src, int64_t offset, const char* tag)
{
    uint8_t buf[4];
    return src.Seek (offset, 0) && src.Read (buf, 4) == 4 && std::memcmp (buf, tag, 4) == 0;
}

int HeaderLayerIndex (uint32_t h) // 0 Layer I, 1 Layer II, 2 Layer III
{
    return 3 - int ((h >> 17) & 3);
}

int HeaderPadding (uint32_t h)
{
    return int ((h >> 9) & 1);
}

int HeaderChannels (uint32_t h)
{
    return ((h >> 6) & 3) == 3 ? 1 : 2;
}

bool HeaderIsMpeg1 (uint32_t h)
{
    return ((h >> 19) & 1) != 0;
}

// Searches up to `positions` byte positions from the current one for a valid frame header. On a
// match, header and offset describe it and the position is just behind its 4 bytes. With
// refuseMpeg25 a header whose top 12 bits are 0xFFE (MPEG 2.5) ends the search with false.
bool FindFrameHeader (Mp3ByteSource& src, int positions, bool refuseMpeg25, uint32_t& header, int64_t& offset,
                      int64_t start)
{
    uint8_t buf[4];
    int64_t pos = start;
    for (int i = 0; i < positions; ++i, ++pos)
    {
        if (! src.Seek (pos, 0))
            return false;
        uint32_t h = 0;
        if (! ReadBE32 (src, buf, h))
            return false;
        if (refuseMpeg25 && (h >> 20) == 0xFFE)
            return false;
        if (Mp3FrameHeaderValid (h))
        {
            header = h;
            offset = pos;
            return true;
        }
    }
    return false;
}

// Average bytes per second over a walk of up to 320 frames from the frame at offset; 0 when no
// frame could be read.
uint32_t WalkBytesPerSecond (Mp3ByteSource& src, int64_t offset, uint32_t rate, uint32_t firstBytesPerSecond)
{
    if (rate == 0 || ! src.Seek (offset, 0))
        return 0;

    uint8_t buf[4];
    int64_t sumKbps = 0;
    int frames = 0;
    int previousKbps = -1;
    bool allEqual = true;
    // Positions tried since the last header: a stretch without any ends the walk after as many
    // positions as the first search may try, rather than probing the rest of the file byte by byte.
    int missed = 0;

    while (frames < kWalkMaxFrames)
    {
        uint32_t h = 0;
        if (! ReadBE32 (src, buf, h))
            break;
        if (! Mp3FrameHeaderValid (h))
        {
            if (++missed >= kMp3HeaderSearchPositions || ! src.Seek (-3, 1))
                break;
            continue;
        }
        missed = 0;
        const int kbps = Mp3HeaderBitrateKbps (h);
        sumKbps += kbps;
        if (previousKbps >= 0 && kbps != previousKbps)
            allEqual = false;
        previousKbps = kbps;
        ++frames;

        if (frames == kWalkSteadyFrames && allEqual)
            return firstBytesPerSecond;

        const int64_t jump = int64_t (HeaderPadding (h) - 4) + int64_t (kbps) * 144000 / rate;
        if (! src.Seek (jump, 1))
            break;
    }

    if (frames == 0)
        return 0;
    return uint32_t ((sumKbps * 1000 / frames) / 8);
}

// ---------------------------------------------------------------------------------------------
// Decode driver state. One decode runs at a time; the lock keeps a second caller waiting rather
// than sharing the buffers.

struct Mp3InputBuffer
{
    // Room for the guard bytes behind a full buffer.
    uint8_t bytes[kMp3InputBufferBytes + MAD_BUFFER_GUARD];
    int fill = 0;
    bool endOfFile = false;
};

struct Mp3OutputBlock
{
    uint8_t bytes[kMp3OutputBlockBytes];
    int writePos = 0;
};

struct DecodeState
{
    Mp3ByteSource* src = nullptr;
    Mp3PcmSink* sink = nullptr;
    int channels = 2;
    int64_t nextReadOffset = 0;   // file offset of the next byte to read
    int64_t bufferOffset = 0;     // file offset of the input buffer's first byte
    int64_t infoFrameOffset = -1; // file offset of a frame that only holds a VBR header, or -1
    bool infoFrameSkipped = false;
    int64_t decodedBytes = 0;
    const mad_stream* stream = nullptr; // the decoder's stream, learnt from the input callback
};

std::mutex decodeLock;
Mp3InputBuffer inputBuffer;
Mp3OutputBlock outputBlock;

mad_flow Mp3InputCallback (void* data, mad_stream* stream)
{
    auto& st = *static_cast<DecodeState*> (data);
    auto& in = inputBuffer;
    st.stream = stream;
    if (in.endOfFile)
        return MAD_FLOW_STOP;

    int kept = 0;
    if (stream->next_frame != nullptr)
    {
        kept = int (stream->bufend - stream->next_frame);
        std::memmove (in.bytes, stream->next_frame, size_t (kept));
    }

    const int room = kMp3InputBufferBytes - kept;
    const int got = room > 0 ? st.src->Read (in.bytes + kept, room) : 0;
    if (got < 1)
    {
        in.endOfFile = true;
        in.fill = kept;
        // libmad decodes a frame only when MAD_BUFFER_GUARD bytes follow it: append them once at
        // the real end of the stream so that the last frame is not lost.
        if (got == 0 && ! st.src->HasError())
        {
            std::memset (in.bytes + kept, 0, MAD_BUFFER_GUARD);
            in.fill = kept + MAD_BUFFER_GUARD;
        }
    }
    else
    {
        st.nextReadOffset += got;
        in.fill = kept + got;
    }
    st.bufferOffset = st.nextReadOffset - (in.endOfFile ? kept : in.fill);

    mad_stream_buffer (stream, in.bytes, (unsigned long) in.fill);
    return MAD_FLOW_CONTINUE;
}

// Not among the callbacks that convert audio: it only drops the frame that carries a
// Xing/Info/VBRI header. That frame holds no audio; decoding it would put 1152 frames of silence
// at the start of the sample.
mad_flow Mp3HeaderCallback (void* data, const mad_header*)
{
    auto& st = *static_cast<DecodeState*> (data);
    if (st.infoFrameOffset >= 0 && ! st.infoFrameSkipped && st.stream != nullptr)
    {
        const int64_t frameOffset = st.bufferOffset + (st.stream->this_frame - inputBuffer.bytes);
        if (frameOffset == st.infoFrameOffset)
        {
            st.infoFrameSkipped = true;
            return MAD_FLOW_IGNORE;
        }
        if (frameOffset > st.infoFrameOffset)
            st.infoFrameSkipped = true;
    }
    return MAD_FLOW_CONTINUE;
}

// n frames of libmad's samples as interleaved big-endian 16-bit samples.
template <int Channels>
void StoreFixedSamples (const mad_fixed_t* left, const mad_fixed_t* right, unsigned n, uint8_t* out)
{
    for (unsigned k = 0; k < n; ++k)
    {
        uint8_t* p = out + k * Channels * 2;
        const uint16_t l = uint16_t (Mp3FixedToInt16 (int32_t (left[k])));
        p[0] = uint8_t (l >> 8);
        p[1] = uint8_t (l);
        if constexpr (Channels == 2)
        {
            const uint16_t r = uint16_t (Mp3FixedToInt16 (int32_t (right[k])));
            p[2] = uint8_t (r >> 8);
            p[3] = uint8_t (r);
        }
    }
}

mad_flow Mp3OutputCallback (void* data, const mad_header*, mad_pcm* pcm)
{
    auto& st = *static_cast<DecodeState*> (data);
    auto& out = outputBlock;
    const int channels = st.channels;
    // Keep the stream's channel count even when a stray frame differs from it, so that left and
    // right never trade places for the rest of the file.
    const mad_fixed_t* left = pcm->samples[0];
    const mad_fixed_t* right = pcm->samples[pcm->channels > 1 ? 1 : 0];
    const unsigned frameBytes = unsigned (channels) * 2;

    for (unsigned i = 0; i < pcm->length;)
    {
        // The block holds whole frames: it is a multiple of 4 bytes.
        const unsigned room = (unsigned (kMp3OutputBlockBytes) - unsigned (out.writePos)) / frameBytes;
        const unsigned n = std::min (room, unsigned (pcm->length) - i);
        uint8_t* p = out.bytes + out.writePos;
        if (channels == 2)
            StoreFixedSamples<2> (left + i, right + i, n, p);
        else
            StoreFixedSamples<1> (left + i, right + i, n, p);
        out.writePos += int (n * frameBytes);
        i += n;

        if (out.writePos == kMp3OutputBlockBytes)
        {
            if (! st.sink->Mp3Pcm (out.bytes, kMp3OutputBlockBytes))
                return MAD_FLOW_BREAK;
            progressAdd (kMp3OutputBlockBytes);
            st.decodedBytes += kMp3OutputBlockBytes;
            out.writePos = 0;
        }
    }
    return MAD_FLOW_CONTINUE;
}

mad_flow Mp3ErrorCallback (void*, mad_stream*, mad_frame*)
{
    // libmad skips the bad frame and goes on.
    return MAD_FLOW_CONTINUE;
}

} // namespace

bool Mp3FrameHeaderValid (uint32_t h)
{
    return (h >> 20) == 0xFFF && ((h >> 17) & 3) != 0 && ((h >> 12) & 0xF) != 15 && ((h >> 10) & 3) != 3;
}

int Mp3HeaderBitrateKbps (uint32_t h)
{
    const int layer = HeaderLayerIndex (h);
    if (layer < 0 || layer > 2)
        return 0;
    return kBitrateKbps[layer][(h >> 12) & 0xF];
}

uint32_t Mp3HeaderSampleRate (uint32_t h)
{
    const uint32_t rate = kSampleRates[(h >> 10) & 3];
    return HeaderIsMpeg1 (h) ? rate : rate / 2;
}

int64_t Mp3TagSize (Mp3ByteSource& src)
{
    uint8_t head[10];
    if (! src.Seek (0, 0) || src.Read (head, 10) != 10)
        return 0;
    if (std::memcmp (head, "ID3", 3) != 0 && std::memcmp (head, "TAG", 3) != 0)
        return 0;
    return int64_t (Syncsafe32 (head + 6)) + 10;
}

uint32_t Mp3XingFrames (Mp3ByteSource& src, int64_t tagOffset)
{
    uint32_t flags = 0, frames = 0;
    if (! ReadBE32At (src, tagOffset + 4, flags) || (flags & 1) == 0)
        return 0;
    if (! ReadBE32At (src, tagOffset + 8, frames))
        return 0;
    return frames;
}

uint32_t Mp3VbriFrames (Mp3ByteSource& src, int64_t tagOffset)
{
    uint32_t frames = 0;
    if (! ReadBE32At (src, tagOffset + 4 + 10, frames))
        return 0;
    return frames;
}

bool Mp3FindVbrHeader (Mp3ByteSource& src, int64_t frameOffset, uint32_t header, uint32_t& frames)
{
    frames = 0;
    const int64_t sideInfo = HeaderChannels (header) == 1 ? 17 : 32;
    for (int64_t extra : { int64_t (0), int64_t (2) })
    {
        const int64_t at = frameOffset + 4 + sideInfo + extra;
        if (HasTagAt (src, at, "Xing"))
        {
            frames = Mp3XingFrames (src, at);
            return true;
        }
        if (HasTagAt (src, at, "Info"))
            return true;
    }
    for (int64_t extra : { int64_t (0), int64_t (2) })
    {
        const int64_t at = frameOffset + 4 + 32 + extra;
        if (HasTagAt (src, at, "VBRI"))
        {
            frames = Mp3VbriFrames (src, at);
            return true;
        }
    }
    return false;
}

int64_t Mp3SkipId3v2 (Mp3ByteSource& src)
{
    uint8_t head[4];
    if (! src.Seek (0, 0) || src.Read (head, 4) != 4)
        return -1;
    if (std::memcmp (head, "ID3", 3) != 0)
        return src.Seek (0, 0) ? 0 : -1;
    uint8_t size[4];
    if (! src.Seek (2, 1) || src.Read (size, 4) != 4)
        return -1;
    const int64_t audioStart = 10 + int64_t (Syncsafe32 (size));
    return src.Seek (audioStart, 0) ? audioStart : -1;
}

bool Mp3HeaderParse (Mp3Info& info, uint32_t& rate, uint16_t& channels, uint16_t& bits)
{
    if (info.source == nullptr)
        return false;
    auto& src = *info.source;

    if (! src.Seek (0, 0) || src.Read (info.readBuffer, 4) != 4)
        return false;
    if (std::memcmp (info.readBuffer, "RIFF", 4) == 0 || std::memcmp (info.readBuffer, "FORM", 4) == 0)
        return false;

    const int64_t start = Mp3TagSize (src);
    uint32_t header = 0;
    int64_t offset = 0;
    if (! FindFrameHeader (src, kMp3HeaderSearchPositions, true, header, offset, start))
        return false;

    info.firstFrameOffset = offset;
    info.bytesPerSecond = uint32_t (Mp3HeaderBitrateKbps (header)) * 1000 / 8;
    info.channels = uint16_t (HeaderChannels (header));
    info.sampleRate = Mp3HeaderSampleRate (header);
    info.bits = 24;
    info.fileSize = src.Length();
    info.vbrFrames = 0;

    if (((header >> 12) & 0xF) == 0)
    {
        // Free format: the frame length is the distance to the next header.
        uint32_t next = 0;
        int64_t nextOffset = 0;
        const int left = int (kMp3HeaderSearchPositions - (offset - start) - 1);
        info.bytesPerSecond = 0;
        if (left > 0 && FindFrameHeader (src, left, false, next, nextOffset, offset + 1))
        {
            const int64_t length = nextOffset - offset;
            info.bytesPerSecond =
                uint32_t (((length - HeaderPadding (header) + 1) * int64_t (info.sampleRate) / 144) / 8);
        }
    }
    else
    {
        uint32_t frames = 0;
        Mp3FindVbrHeader (src, offset, header, frames);
        info.vbrFrames = frames;
        if (frames == 0)
            info.bytesPerSecond = WalkBytesPerSecond (src, offset, info.sampleRate, info.bytesPerSecond);
    }

    if (info.vbrFrames != 0 && info.sampleRate != 0)
        info.duration = uint32_t (int64_t (info.vbrFrames) * 1152 / info.sampleRate);
    else if (info.bytesPerSecond > 0)
        info.duration = uint32_t (std::min<int64_t> (info.fileSize / info.bytesPerSecond, UINT32_MAX));
    else
        info.duration = 0;

    rate = info.sampleRate;
    channels = info.channels;
    bits = info.bits;

    // Without bytes per second the stream's length is unknown: not an accepted MP3.
    const bool lengthKnown = info.vbrFrames != 0 || info.bytesPerSecond > 0;
    const bool rateOk = info.sampleRate == 32000 || info.sampleRate == 44100 || info.sampleRate == 48000;
    return lengthKnown && rateOk && info.duration <= kMp3MaxDurationSeconds && HeaderIsMpeg1 (header);
}

bool Mp3DecodeDriver (Mp3ByteSource& src, Mp3PcmSink& sink)
{
    std::lock_guard<std::mutex> lock (decodeLock);

    const int64_t start = Mp3SkipId3v2 (src);
    if (start < 0)
        return false;

    uint32_t header = 0;
    int64_t offset = 0;
    if (! FindFrameHeader (src, kMp3DecodeSearchPositions, false, header, offset, start) || src.HasError())
        return false;

    DecodeState st;
    st.src = &src;
    st.sink = &sink;
    st.channels = HeaderChannels (header);
    uint32_t vbrFrames = 0;
    if (Mp3FindVbrHeader (src, offset, header, vbrFrames))
        st.infoFrameOffset = offset;
    if (! src.Seek (offset, 0))
        return false;
    st.nextReadOffset = offset;
    st.bufferOffset = offset;

    inputBuffer.fill = 0;
    inputBuffer.endOfFile = false;
    outputBlock.writePos = 0;

    mad_decoder decoder;
    mad_decoder_init (&decoder, &st, Mp3InputCallback, Mp3HeaderCallback, nullptr, Mp3OutputCallback, Mp3ErrorCallback,
                      nullptr);
    const int runResult = mad_decoder_run (&decoder, MAD_DECODER_MODE_SYNC);
    mad_decoder_finish (&decoder);
    bool success = runResult == 0;

    if (success && outputBlock.writePos > 0)
    {
        const uint32_t bytes = uint32_t (outputBlock.writePos) & ~3u;
        if (bytes > 0)
        {
            if (! sink.Mp3Pcm (outputBlock.bytes, bytes))
                success = false;
            st.decodedBytes += bytes;
        }
    }
    outputBlock.writePos = 0;

    return success && ! src.HasError();
}

} // namespace mirra
