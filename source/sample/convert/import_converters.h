#pragma once

// The import converters: a WAV or AIFF file, already open through the file facade, becomes a
// device sample file in another open file (just opened, at its start); a device sample file is
// copied as it is. Each writes the 512 bytes of the header's room as zeros first and the header
// only once the data are complete (the copy: the source's own header), so a conversion cut
// anywhere before that leaves a file whose first bytes are zero.
//
// Accepted input: WAV with format tag 1 (integer PCM; the extensible tag 0xFFFE and floating
// point are refused) and AIFF ("FORM"/"AIFF"; AIFC is refused), 1 or 2 channels, 8, 16, 24 or
// 32 bits, at 16000, 22050, 32000, 44100, 48000, 88200, 96000, 176400 or 192000 Hz.
//
// Results: the number of data bytes written (0 or more), or
//   -119 invalid or unsupported format, -99 too short, -128 not enough free space (or the medium
//   filled up while writing), -97 too long, -117 cancelled (WAV and AIFF), -1 any other failure.

#include "link/files/file_facade.h"
#include "sample/convert/fs_bit_conv.h"

#include <cstdint>
#include <functional>

namespace mirra
{

// True when the user asked to stop; asked once after each block.
using ConverterCancel = std::function<bool()>;

constexpr int kConvInvalidFormat = -119;
constexpr int kConvTooShort = -99;
constexpr int kConvMediaFull = -128;
constexpr int kConvTooLong = -97;
constexpr int kConvCancelled = -117;
constexpr int kConvError = -1;

// Source data move in blocks of 307200 bytes; the output block holds 153600 16-bit samples.
constexpr int kConverterInputBlockBytes = 307200;
constexpr int kConverterBufferSamples = 153600;
// Converted data must stay under (kConverterMaxKB + 2) * 1024 bytes.
constexpr uint32_t kConverterMaxKB = 180185;
// Chunk walks give up after this many chunks.
constexpr int kConverterMaxChunks = 4096;

int WavToDeviceSample (FileHandle source, FileHandle target, const ConverterCancel& cancel);
int AifToDeviceSample (FileHandle source, FileHandle target, const ConverterCancel& cancel);
int DeviceSampleCopy (FileHandle source, FileHandle target, const ConverterCancel& cancel);

// The output block of the running conversion, shared by the sinks (one conversion at a time).
struct ConverterBuffer
{
    int16_t* samples = nullptr; // kConverterBufferSamples big-endian samples, or none
    int fill = 0;               // samples in the block
};
ConverterBuffer& CurrentConverterBuffer();

// Names of the parts of the header handling; no data, no code.
class CWAVDef
{
};
class CAIFDef
{
};
class CORGDef
{
};
class CWAVChunkBuf
{
};
class CAIFChunkBuf
{
};
class CORGChunkBuf
{
};
class CSmplHeadDef : public CWAVDef, public CAIFDef, public CORGDef
{
};
class CSmplHeadBuf : public CWAVChunkBuf, public CAIFChunkBuf, public CORGChunkBuf
{
};

// What a header load learns about the source.
struct SmplHeadLoadState
{
    FileHandle source = -1;
    uint8_t chunk[512] {};
    uint32_t containerSize = 0; // RIFF or FORM size
    uint32_t chunkSize = 0;     // size of the chunk last looked at
    uint16_t channels = 0;
    uint32_t rate = 0;
    uint16_t blockAlign = 0; // WAV block align, AIFF frame bytes
    uint16_t bits = 0;
    uint32_t dataBytes = 0;
    uint32_t dataOffset = 0; // file offset of the first data byte
};

class CSmplWAVHeadLoad : public CSmplHeadDef, public CSmplHeadBuf
{
public:
    // "RIFF" size "WAVE" at the start of the source; keeps the size.
    bool WavRiffCheck();
    // Finds "fmt " and takes the format of a tag-1 (PCM) chunk; false when there is none.
    bool WavFmtChunkLoad();
    // Finds "data": data offset and byte count; false when there is none.
    bool WavDataChunkWalk();

    SmplHeadLoadState mWav;
};

class CSmplAIFHeadLoad : public CSmplHeadDef, public CSmplHeadBuf
{
public:
    // "FORM" size "AIFF" at the start of the source; keeps the size.
    bool AifFormCheck();
    // Finds "COMM": channels, bits, frame bytes and the rate; false when missing or malformed.
    bool AifCommChunkLoad();
    // Finds "SSND": data offset and byte count behind its offset field; false when missing.
    bool AifSsndChunkLoad();

    SmplHeadLoadState mAif;
};

class CSmplWAVHeadSave : public CSmplWAVHeadLoad
{
public:
    FileHandle mTarget = -1;
    uint16_t mChannels = 0;
    uint32_t mWritten = 0;
    bool mShortWrite = false;
};

class CSmplORGHeadSave : public CORGChunkBuf
{
public:
    FileHandle mTarget = -1;
    uint16_t mChannels = 0;
    uint32_t mWritten = 0;    // data bytes written so far
    bool mShortWrite = false; // a block went out short: the conversion has failed
};

class CSmplORGHeadSaveFromWAV : public CSmplWAVHeadLoad, public CSmplORGHeadSave
{
};
class CSmplORGHeadSaveFromAIF : public CSmplAIFHeadLoad, public CSmplORGHeadSave
{
};
class CSmplWAVHeadSaveFromAIF : public CSmplAIFHeadLoad, public CSmplWAVHeadSave
{
};

// WAV to device sample.
class CImportWAV2ORG : public CSmplORGHeadSaveFromWAV, public CFsBitConv
{
public:
    static CImportWAV2ORG& getInstance();
    bool Write (const uint8_t* frame, uint8_t channels) override;
    bool WriteBlock (const uint8_t* frames, uint32_t frameCount, uint8_t channels) override;
};

// AIFF to device sample.
class CImportAIF2ORG : public CSmplORGHeadSaveFromAIF, public CFsBitConv
{
public:
    static CImportAIF2ORG& getInstance();
    bool Write (const uint8_t* frame, uint8_t channels) override;
    bool WriteBlock (const uint8_t* frames, uint32_t frameCount, uint8_t channels) override;
};

// AIFF to little-endian 16-bit blocks; no import path drives it.
class CImportAIF2WAV : public CSmplWAVHeadSaveFromAIF, public CFsBitConv
{
public:
    static CImportAIF2WAV& getInstance();
    bool Write (const uint8_t* frame, uint8_t channels) override;
    bool WriteBlock (const uint8_t* frames, uint32_t frameCount, uint8_t channels) override;
};

} // namespace mirra
