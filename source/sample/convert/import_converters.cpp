#include "sample/convert/import_converters.h"

#include "link/files/file_tree.h"
#include "model/files/folders.h"
#include "model/app/progress_state.h"
#include "sample/format/device_sample_file.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>

namespace mirra
{

namespace
{

inline uint32_t Le32 (const uint8_t* p)
{
    return (uint32_t) p[0] | ((uint32_t) p[1] << 8) | ((uint32_t) p[2] << 16) | ((uint32_t) p[3] << 24);
}
inline uint16_t Le16 (const uint8_t* p)
{
    return (uint16_t) (p[0] | (p[1] << 8));
}
inline uint32_t Be32 (const uint8_t* p)
{
    return ((uint32_t) p[0] << 24) | ((uint32_t) p[1] << 16) | ((uint32_t) p[2] << 8) | (uint32_t) p[3];
}
inline uint16_t Be16 (const uint8_t* p)
{
    return (uint16_t) ((p[0] << 8) | p[1]);
}

// Seeks to an absolute offset and reads exactly `count` bytes.
bool ReadAt (FileHandle h, uint64_t pos, void* buffer, int count)
{
    if (pos > (uint64_t) std::numeric_limits<int32_t>::max())
        return false;
    if (FileSeek (h, (int64_t) pos, 0) != (int64_t) pos)
        return false;
    return FileRead (h, buffer, count) == count;
}

// A walk over the chunks behind a 12-byte RIFF or FORM header. Positions only ever move forward,
// a chunk header must start inside the container, and the number of chunks is bounded, so a
// crafted size can neither loop nor seek backwards.
struct ChunkWalk
{
    FileHandle file;
    uint64_t limit; // end of the container: its size + 8
    uint64_t pos = 12;
    int chunks = 0;

    ChunkWalk (FileHandle h, uint32_t containerSize) : file (h), limit ((uint64_t) containerSize + 8) {}

    // Reads `count` bytes at the current chunk; false ends the walk.
    bool Read (uint8_t* buffer, int count)
    {
        if (++chunks > kConverterMaxChunks || pos + 8 > limit)
            return false;
        return ReadAt (file, pos, buffer, count);
    }

    // Moves to the chunk behind one of `size` body bytes; false when that lies outside.
    bool Skip (uint64_t size)
    {
        pos += 8 + size;
        return pos + 8 <= limit;
    }
};

// The root of the medium the target file is on (the device's, or the local folders'), whatever
// the mode of the moment: the job may run in a session that is no longer the current one.
std::string MediumOf (FileHandle target)
{
    return FileHandleIsLocal (target) ? LocalRoot() : std::string (kRemotePrefix);
}

// The free KB of the target's medium, or -1 when the device left the question unanswered (see
// FileFreeSpaceKBIfKnown): that conversion fails as an error, never as a full medium.
int64_t FreeSpaceKB (FileHandle target)
{
    return FileFreeSpaceKBIfKnown (MediumOf (target).c_str());
}

// A write that went out short: the medium is full when under 1024 KB remain, else an error. A
// free-space question the device left unanswered says nothing about room: an error too.
int ShortWriteResult (FileHandle target)
{
    return FileCheckFreeSpace (MediumOf (target).c_str(), 0) == kTreeMediaFull ? kConvMediaFull : kConvError;
}

// The sinks' common part: append a frame's samples (swapped to little-endian for WAV output);
// write a full block to the target. Any count other than the block's fails the conversion.
bool AppendToBlock (FileHandle target, uint32_t& written, bool& shortWrite, const uint8_t* frame, uint8_t channels,
                    bool littleEndian)
{
    ConverterBuffer& out = CurrentConverterBuffer();
    if (out.samples == nullptr || shortWrite)
        return false;

    auto* bytes = reinterpret_cast<uint8_t*> (out.samples + out.fill);
    for (int c = 0; c < channels; ++c)
    {
        bytes[2 * c] = frame[2 * c + (littleEndian ? 1 : 0)];
        bytes[2 * c + 1] = frame[2 * c + (littleEndian ? 0 : 1)];
    }
    out.fill += channels;
    if (out.fill < kConverterBufferSamples)
        return true;

    out.fill = 0;
    constexpr int blockBytes = kConverterBufferSamples * 2;
    if (FileWrite (target, out.samples, blockBytes) != blockBytes)
    {
        shortWrite = true;
        return false;
    }
    written += blockBytes;
    return true;
}

// The block form of AppendToBlock: the same bytes reach the target in the same blocks.
bool AppendFramesToBlock (FileHandle target, uint32_t& written, bool& shortWrite, const uint8_t* frames,
                          uint32_t frameCount, uint8_t channels, bool littleEndian)
{
    ConverterBuffer& out = CurrentConverterBuffer();
    uint32_t samples = frameCount * channels;
    while (samples > 0)
    {
        if (out.samples == nullptr || shortWrite)
            return false;
        const uint32_t n = std::min (samples, (uint32_t) (kConverterBufferSamples - out.fill));
        auto* bytes = reinterpret_cast<uint8_t*> (out.samples + out.fill);
        if (littleEndian)
            for (uint32_t i = 0; i < n; ++i)
            {
                bytes[2 * i] = frames[2 * i + 1];
                bytes[2 * i + 1] = frames[2 * i];
            }
        else
            std::memcpy (bytes, frames, (size_t) n * 2);
        frames += (size_t) n * 2;
        samples -= n;
        out.fill += (int) n;
        if (out.fill < kConverterBufferSamples)
            continue;

        out.fill = 0;
        constexpr int blockBytes = kConverterBufferSamples * 2;
        if (FileWrite (target, out.samples, blockBytes) != blockBytes)
        {
            shortWrite = true;
            return false;
        }
        written += blockBytes;
    }
    return true;
}

// Takes the two blocks of one conversion and gives them back on every way out.
struct ConversionBlocks
{
    std::unique_ptr<uint8_t[]> input { new uint8_t[kConverterInputBlockBytes] };
    std::unique_ptr<int16_t[]> output { new int16_t[kConverterBufferSamples] };

    ConversionBlocks()
    {
        CurrentConverterBuffer().samples = output.get();
        CurrentConverterBuffer().fill = 0;
    }
    ~ConversionBlocks()
    {
        CurrentConverterBuffer().samples = nullptr;
        CurrentConverterBuffer().fill = 0;
    }
};

bool RateAccepted (uint32_t rate)
{
    switch (rate)
    {
        case 16000:
        case 22050:
        case 32000:
        case 44100:
        case 48000:
        case 88200:
        case 96000:
        case 176400:
        case 192000: return true;
        default: return false;
    }
}

// The format the converters agree on, and the size checks before any data are read.
struct SourceFormat
{
    uint16_t channels;
    uint32_t rate;
    uint16_t bits;
    uint32_t dataBytes;
    uint32_t dataOffset;
};

int CheckFormat (const SourceFormat& f, uint32_t minimumDivisor, FileHandle target)
{
    if (f.channels != 1 && f.channels != 2)
        return kConvInvalidFormat;
    if (! RateAccepted (f.rate))
        return kConvInvalidFormat;
    if (f.bits != 8 && f.bits != 16 && f.bits != 24 && f.bits != 32)
        return kConvInvalidFormat;

    // At least rate / 48 frames (WAV) or rate / 44.1 frames (AIFF).
    const uint32_t minimum = (uint32_t) f.channels * f.rate * f.bits * 5u / minimumDivisor;
    if (f.dataBytes < minimum)
        return kConvTooShort;

    // The data as 16-bit samples, then at 48000 Hz: what the target will hold.
    uint64_t scaled = f.dataBytes;
    if (f.bits == 8)
        scaled *= 2;
    else if (f.bits == 24)
        scaled = scaled * 2 / 3;
    else if (f.bits == 32)
        scaled /= 2;

    const uint64_t estimate = scaled * 48000u / f.rate;
    const int64_t room = FreeSpaceKB (target);
    if (room < 0)
        return kConvError;
    if (room <= (int64_t) (estimate / 1024))
        return kConvMediaFull;

    const float converted = (float) scaled / (float) f.rate * 48000.0f;
    const uint64_t n = (uint64_t) converted;
    if (n / 1024 >= 1 && n / 1024 - 1 > kConverterMaxKB)
        return kConvTooLong;
    return 0;
}

// Reads the next block of source data (both converters) and adds the count read to the progress.
// The count read: 0 at the end of the file, negative on a failure.
int WavReadBlock (FileHandle source, uint8_t* block)
{
    const int count = FileRead (source, block, kConverterInputBlockBytes);
    if (count > 0)
        progressAdd (count);
    return count;
}

// AIFF 8-bit samples are signed; the converter takes them unsigned.
void PrepareAifBlock (uint8_t* b, uint32_t n, int bits)
{
    if (bits == 8)
        for (uint32_t i = 0; i < n; ++i)
            b[i] = (uint8_t) (b[i] + 0x80);
}

// Every converter writes the 512 bytes of the device header's room as zeros first and the header
// only once the data are complete: a conversion cut anywhere before that leaves a file whose first
// bytes are zero, which the repair of a cut import tells apart from any file written in full
// (model/files/pad_sample_data.h). The target, just opened, is at its start; it is left behind the
// room. False when the write fell short.
bool WriteHeaderRoom (FileHandle target)
{
    static constexpr uint8_t kRoom[DeviceSampleHeader::kSize] = {};
    return FileWrite (target, kRoom, DeviceSampleHeader::kSize) == DeviceSampleHeader::kSize;
}

// Steps 9 to 11 of both converters: stream the data through the converter into the target and
// write the header last.
int ConvertData (FileHandle source, const SourceFormat& f, bool aiff, CFsBitConv& conv, CSmplORGHeadSave& save,
                 const ConverterCancel& cancel)
{
    save.mWritten = 0;
    save.mShortWrite = false;
    save.mChannels = f.channels;
    if (! conv.Init (f.channels, f.bits, f.rate))
        return kConvInvalidFormat;
    conv.SetLittleEndianInput (! aiff);

    ConversionBlocks blocks;
    if (FileSeek (source, (int64_t) f.dataOffset, 0) != (int64_t) f.dataOffset)
        return kConvError;

    uint32_t remaining = f.dataBytes;
    while (remaining > 0)
    {
        const int count = WavReadBlock (source, blocks.input.get());
        if (count < 0)
            return kConvError;
        if (count == 0)
        {
            remaining = 0;
            break;
        }
        const uint32_t n = std::min ((uint32_t) count, remaining);
        remaining -= n;

        // WAV samples are little-endian: the converter reads them as they are.
        if (aiff)
            PrepareAifBlock (blocks.input.get(), n, f.bits);

        conv.Feed (n, blocks.input.get());
        if (! conv.ContinueFlag())
        {
            // A write the cancel gave up (the device did not answer) is the cancel, not a full
            // medium: and a device that does not answer cannot be asked for its free space.
            if (cancel && cancel())
                return kConvCancelled;
            return save.mShortWrite ? ShortWriteResult (save.mTarget) : kConvError;
        }
        if (cancel && cancel())
            return kConvCancelled;
    }

    const int tailBytes = CurrentConverterBuffer().fill * 2;
    if (tailBytes > 0)
    {
        const int written = FileWrite (save.mTarget, blocks.output.get(), tailBytes);
        if (written < 0)
            return kConvError;
        if (written != tailBytes)
            return ShortWriteResult (save.mTarget);
        save.mWritten += (uint32_t) written;
    }
    CurrentConverterBuffer().fill = 0;

    if (! WriteDeviceSampleHeader (save.mTarget, f.channels, save.mWritten))
        return kConvError;
    return (int) save.mWritten;
}

// The steps both container formats share: the header's room written as zeros, the
// format's own header walk into its state, the format check, then the data streamed through the
// converter. minimumDivisor sets the shortest source accepted (see CheckFormat).
template <typename Converter, typename HeaderWalk>
int ContainerToDeviceSample (Converter& conv, SmplHeadLoadState& state, FileHandle source, FileHandle target,
                             HeaderWalk walkHeader, uint32_t minimumDivisor, bool aiff, const ConverterCancel& cancel)
{
    state = SmplHeadLoadState {};
    state.source = source;
    conv.mTarget = target;

    if (! WriteHeaderRoom (target))
        return kConvError;
    if (! walkHeader())
        return kConvInvalidFormat;

    const SourceFormat f { state.channels, state.rate, state.bits, state.dataBytes, state.dataOffset };
    if (const int r = CheckFormat (f, minimumDivisor, target); r != 0)
        return r;
    return ConvertData (source, f, aiff, conv, conv, cancel);
}
} // namespace

//==============================================================================
// WAV

bool CSmplWAVHeadLoad::WavRiffCheck()
{
    uint8_t* h = mWav.chunk;
    if (! ReadAt (mWav.source, 0, h, 12))
        return false;
    if (std::memcmp (h, "RIFF", 4) != 0 || std::memcmp (h + 8, "WAVE", 4) != 0)
        return false;
    mWav.containerSize = Le32 (h + 4);
    return true;
}

bool CSmplWAVHeadLoad::WavFmtChunkLoad()
{
    mWav.channels = 0;
    mWav.blockAlign = 0;
    mWav.bits = 0;
    mWav.chunkSize = 0;

    ChunkWalk walk (mWav.source, mWav.containerSize);
    uint8_t* c = mWav.chunk;
    while (walk.Read (c, 26))
    {
        // Sizes are unsigned and rounded up to even (the pad byte behind an odd chunk).
        const uint64_t size = ((uint64_t) Le32 (c + 4) + 1) & ~(uint64_t) 1;
        mWav.chunkSize = (uint32_t) std::min<uint64_t> (size, 0xFFFFFFFFu);
        if (std::memcmp (c, "fmt ", 4) == 0)
        {
            const uint8_t* body = c + 8;
            if (Le16 (body) == 1)
            {
                mWav.channels = Le16 (body + 2);
                mWav.rate = Le32 (body + 4);
                mWav.blockAlign = Le16 (body + 12);
                mWav.bits = Le16 (body + 14);
            }
            return true;
        }
        if (! walk.Skip (size))
            break;
    }
    return false;
}

bool CSmplWAVHeadLoad::WavDataChunkWalk()
{
    ChunkWalk walk (mWav.source, mWav.containerSize);
    uint8_t* h = mWav.chunk;
    bool behindOddChunk = false;
    while (walk.Read (h, 8))
    {
        if (std::memcmp (h, "data", 4) == 0)
        {
            mWav.chunkSize = Le32 (h + 4);
            mWav.dataBytes = mWav.chunkSize;
            mWav.dataOffset = (uint32_t) (walk.pos + 8);
            return true;
        }
        // Read one byte early: behind an odd-sized chunk the walk lands on its pad byte.
        if (std::memcmp (h + 1, "data", 4) == 0 || (behindOddChunk && h[0] == 0))
        {
            behindOddChunk = false;
            walk.pos += 1;
            continue;
        }
        const uint32_t size = Le32 (h + 4);
        behindOddChunk = (size & 1) != 0;
        if (! walk.Skip (size))
            break;
    }
    return false;
}

bool CImportWAV2ORG::Write (const uint8_t* frame, uint8_t channels)
{
    // Most frames only join the block.
    ConverterBuffer& out = CurrentConverterBuffer();
    if (out.samples != nullptr && ! mShortWrite && out.fill + channels < kConverterBufferSamples)
    {
        std::memcpy (out.samples + out.fill, frame, (size_t) channels * 2);
        out.fill += channels;
        return true;
    }
    return AppendToBlock (mTarget, mWritten, mShortWrite, frame, channels, false);
}

bool CImportWAV2ORG::WriteBlock (const uint8_t* frames, uint32_t frameCount, uint8_t channels)
{
    return AppendFramesToBlock (mTarget, mWritten, mShortWrite, frames, frameCount, channels, false);
}

int WavToDeviceSample (FileHandle source, FileHandle target, const ConverterCancel& cancel)
{
    auto& conv = CImportWAV2ORG::getInstance();
    return ContainerToDeviceSample (
        conv, conv.mWav, source, target,
        [&conv] { return conv.WavRiffCheck() && conv.WavFmtChunkLoad() && conv.WavDataChunkWalk(); }, 1920, false,
        cancel);
}

//==============================================================================
// AIFF

bool CSmplAIFHeadLoad::AifFormCheck()
{
    uint8_t* h = mAif.chunk;
    if (! ReadAt (mAif.source, 0, h, 12))
        return false;
    if (std::memcmp (h, "FORM", 4) != 0 || std::memcmp (h + 8, "AIFF", 4) != 0)
        return false;
    mAif.containerSize = Be32 (h + 4);
    return true;
}

bool CSmplAIFHeadLoad::AifCommChunkLoad()
{
    ChunkWalk walk (mAif.source, mAif.containerSize);
    uint8_t* c = mAif.chunk;
    while (walk.Read (c, 26))
    {
        const uint64_t size = ((uint64_t) Be32 (c + 4) + 1) & ~(uint64_t) 1;
        mAif.chunkSize = (uint32_t) std::min<uint64_t> (size, 0xFFFFFFFFu);
        if (std::memcmp (c, "COMM", 4) == 0)
        {
            const uint8_t* body = c + 8;
            mAif.channels = Be16 (body);
            mAif.bits = Be16 (body + 6);
            mAif.blockAlign = (uint16_t) (mAif.channels * (mAif.bits / 8));

            // 80-bit extended rate: sign and 15-bit exponent, then the mantissa's top 16 bits
            // (lower bits ignored, so a fractional rate is truncated). Exponents outside the
            // range that fits a 32-bit rate are refused before any shift.
            const uint16_t signExponent = Be16 (body + 8);
            const int exponent = signExponent & 0x7FFF;
            const uint32_t mantissa = Be16 (body + 10);
            if (exponent < 16383 || exponent > 16414)
                return false;
            uint32_t rate = exponent >= 16398 ? mantissa << (exponent - 16398) : mantissa >> (16398 - exponent);
            if (signExponent & 0x8000)
                rate = 0; // a negative rate is no rate
            mAif.rate = rate;
            return true;
        }
        if (! walk.Skip (size))
            break;
    }
    return false;
}

bool CSmplAIFHeadLoad::AifSsndChunkLoad()
{
    ChunkWalk walk (mAif.source, mAif.containerSize);
    uint8_t* c = mAif.chunk;
    while (walk.Read (c, 16))
    {
        const uint32_t size = Be32 (c + 4);
        mAif.chunkSize = size;
        if (std::memcmp (c, "SSND", 4) == 0)
        {
            const uint64_t offset = ((uint64_t) Be32 (c + 8) + 1) & ~(uint64_t) 1;
            // The offset and block-size fields (8 bytes) and the offset itself lie in the chunk.
            if (size < 8 || offset > (uint64_t) size - 8)
                return false;
            mAif.dataBytes = (uint32_t) (size - 8 - offset);
            const uint64_t dataOffset = walk.pos + 16 + offset;
            if (dataOffset > (uint64_t) std::numeric_limits<int32_t>::max())
                return false;
            mAif.dataOffset = (uint32_t) dataOffset;
            return true;
        }
        if (! walk.Skip (((uint64_t) size + 1) & ~(uint64_t) 1))
            break;
    }
    return false;
}

bool CImportAIF2ORG::Write (const uint8_t* frame, uint8_t channels)
{
    return AppendToBlock (mTarget, mWritten, mShortWrite, frame, channels, false);
}

bool CImportAIF2ORG::WriteBlock (const uint8_t* frames, uint32_t frameCount, uint8_t channels)
{
    return AppendFramesToBlock (mTarget, mWritten, mShortWrite, frames, frameCount, channels, false);
}

bool CImportAIF2WAV::Write (const uint8_t* frame, uint8_t channels)
{
    return AppendToBlock (mTarget, mWritten, mShortWrite, frame, channels, true);
}

bool CImportAIF2WAV::WriteBlock (const uint8_t* frames, uint32_t frameCount, uint8_t channels)
{
    return AppendFramesToBlock (mTarget, mWritten, mShortWrite, frames, frameCount, channels, true);
}

int AifToDeviceSample (FileHandle source, FileHandle target, const ConverterCancel& cancel)
{
    auto& conv = CImportAIF2ORG::getInstance();
    return ContainerToDeviceSample (
        conv, conv.mAif, source, target,
        [&conv] { return conv.AifFormCheck() && conv.AifCommChunkLoad() && conv.AifSsndChunkLoad(); }, 1764, true,
        cancel);
}

//==============================================================================
// Device sample copy

int DeviceSampleCopy (FileHandle source, FileHandle target, const ConverterCancel& cancel)
{
    DeviceSampleHeader header;
    if (! ReadDeviceSampleHeader (source, header))
        return kConvError;
    FileStatRecord stat;
    if (FileStatHandle (source, stat) != 0)
        return kConvError;

    const int64_t room = FreeSpaceKB (target);
    if (room < 0)
        return kConvError;
    if (room < (int64_t) (stat.size / 1024))
        return kConvMediaFull;

    if (FileSeek (source, 0, 0) != 0)
        return kConvError;

    // The source's own header bytes go to the copy last, in place of the zeros its first piece
    // carries there (its filler included: the copy is the source byte for byte).
    uint8_t sourceHeader[DeviceSampleHeader::kSize] {};
    constexpr int pieceBytes = 32768;
    auto piece = std::make_unique<uint8_t[]> (pieceBytes);
    uint64_t copied = 0;
    for (;;)
    {
        const int count = FileRead (source, piece.get(), pieceBytes);
        if (count < 0)
            return kConvError;
        if (count == 0)
            break;
        if (copied < (uint64_t) DeviceSampleHeader::kSize)
        {
            const size_t inHeader =
                std::min<size_t> ((size_t) count, (size_t) DeviceSampleHeader::kSize - (size_t) copied);
            std::memcpy (sourceHeader + copied, piece.get(), inHeader);
            std::memset (piece.get(), 0, inHeader);
        }
        const int written = FileWrite (target, piece.get(), count);
        if (written != count)
            return written < 0 ? kConvError : ShortWriteResult (target);
        copied += (uint64_t) count;
        progressAdd (count);
        if (cancel && cancel())
            return kConvError;
        if (count < pieceBytes)
            break;
    }

    // The data bytes of the header, but never more than the file really holds.
    const int64_t headerData = header.DataEnd() - DeviceSampleHeader::kDataStart;
    const int64_t fileData = (int64_t) copied - DeviceSampleHeader::kDataStart;
    if (fileData >= headerData)
    {
        if (FileSeek (target, 0, 0) != 0
            || FileWrite (target, sourceHeader, DeviceSampleHeader::kSize) != DeviceSampleHeader::kSize)
            return kConvError;
        return (int) std::max<int64_t> (0, headerData);
    }

    // The source ended before the data its header claims (it was short, or it shrank while it was
    // copied): its header would send a reader past the end of the pad's file. The header is
    // written for the data bytes that were copied.
    const int64_t written = std::max<int64_t> (0, fileData);
    if (! WriteDeviceSampleHeader (target, (int) header.channels, (uint32_t) written))
        return kConvError;
    return (int) written;
}

} // namespace mirra
