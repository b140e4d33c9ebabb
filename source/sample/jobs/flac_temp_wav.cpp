// FLAC import, first step: the FLAC file is decoded into a temporary 16-bit WAV file, which the
// WAV conversion then imports. libFLAC's stream decoder reads the source through the file facade;
// the WAV file is written through the facade as well, so a full medium shows as a short write.
#include "sample/jobs/import_pipeline.h"

#include "link/files/file_tree.h"
#include "model/files/folders.h"
#include "sample/convert/import_converters.h"

#include <FLAC/stream_decoder.h>

#include <cstring>
#include <memory>
#include <vector>

namespace mirra
{

namespace
{
constexpr int kWavHeaderBytes = 44;
// Decoded frames are written out in blocks of this many bytes.
constexpr size_t kWavBlockBytes = 0x4000 * 4;

void PutLe32 (uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = (uint8_t) (v >> (8 * i));
}

void PutLe16 (uint8_t* p, uint16_t v)
{
    p[0] = (uint8_t) v;
    p[1] = (uint8_t) (v >> 8);
}

// A canonical 44-byte header of a 16-bit PCM WAV file.
void BuildWavHeader (uint8_t* h, uint32_t rate, uint16_t channels, uint32_t dataBytes)
{
    std::memcpy (h, "RIFF", 4);
    PutLe32 (h + 4, 36 + dataBytes);
    std::memcpy (h + 8, "WAVEfmt ", 8);
    PutLe32 (h + 16, 16);
    PutLe16 (h + 20, 1);
    PutLe16 (h + 22, channels);
    PutLe32 (h + 24, rate);
    PutLe32 (h + 28, rate * channels * 2u);
    PutLe16 (h + 32, (uint16_t) (channels * 2));
    PutLe16 (h + 34, 16);
    std::memcpy (h + 36, "data", 4);
    PutLe32 (h + 40, dataBytes);
}

// Whether 16-bit data of this many bytes at this rate would convert to more than the import's
// length limit (the WAV conversion's "too long" rule, applied before anything is written).
bool TooLongAt48k (uint64_t bytes16, uint32_t rate)
{
    if (rate == 0)
        return false;
    const uint64_t converted = (uint64_t) ((double) bytes16 / (double) rate * 48000.0);
    return converted / 1024 >= 1 && converted / 1024 - 1 > kConverterMaxKB;
}

// The temporary WAV file is local in every mode: the room that counts is the local folders'
// (-1 when it cannot be known: only a room known to be gone makes a failure "Media Full Error.").
int64_t FreeKB()
{
    return FileFreeSpaceKBIfKnown (LocalRoot().c_str());
}

struct FlacDecodeState
{
    FileHandle source = -1;
    FileHandle target = -1;
    const ImportCancel* cancel = nullptr;

    bool haveInfo = false;
    uint32_t rate = 0;
    uint16_t channels = 0;
    uint64_t claimedFrames = 0;

    std::vector<uint8_t> block;
    uint64_t dataBytes = 0; // 16-bit bytes written behind the header
    int result = kImportOk; // the first failure, if any

    bool Fail (int code)
    {
        if (result == kImportOk)
            result = code;
        return false;
    }

    bool FlushBlock()
    {
        if (block.empty())
            return true;
        const int n = (int) block.size();
        const int written = FileWrite (target, block.data(), n);
        block.clear();
        if (written != n)
            return Fail (written < 0 || FreeKB() != 0 ? kImportMediaError : kImportMediaFull);
        return true;
    }
};

FLAC__StreamDecoderReadStatus ReadSource (const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* data)
{
    auto& st = *static_cast<FlacDecodeState*> (data);
    const int want = (int) std::min<size_t> (*bytes, 1 << 20);
    const int got = want > 0 ? FileRead (st.source, buffer, want) : 0;
    if (got < 0)
    {
        *bytes = 0;
        return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
    }
    *bytes = (size_t) got;
    return got == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

void TakeMetadata (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* meta, void* data)
{
    auto& st = *static_cast<FlacDecodeState*> (data);
    if (meta->type != FLAC__METADATA_TYPE_STREAMINFO || st.haveInfo)
        return;
    st.haveInfo = true;
    st.rate = meta->data.stream_info.sample_rate;
    st.channels = (uint16_t) meta->data.stream_info.channels;
    st.claimedFrames = meta->data.stream_info.total_samples; // 0 when the encoder did not know
}

FLAC__StreamDecoderWriteStatus WriteFrame (const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                           const FLAC__int32* const buffer[], void* data)
{
    auto& st = *static_cast<FlacDecodeState*> (data);
    const auto abort = FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    const unsigned channels = frame->header.channels;
    const unsigned bits = frame->header.bits_per_sample;
    // Every frame must match the stream's format: the WAV header describes one format.
    if (! st.haveInfo || channels != st.channels || frame->header.sample_rate != st.rate || bits < 4 || bits > 32)
        return st.Fail (kImportMediaError), abort;

    const uint64_t frameBytes = (uint64_t) frame->header.blocksize * channels * 2;
    // The real data decide, whatever the header claimed: stop at the length limit.
    if (TooLongAt48k (st.dataBytes + frameBytes, st.rate))
        return st.Fail (kImportTooLong), abort;

    for (unsigned i = 0; i < frame->header.blocksize; ++i)
        for (unsigned c = 0; c < channels; ++c)
        {
            // Keep the top 16 bits of the sample (a shift in unsigned arithmetic: samples are signed).
            const uint32_t v =
                bits >= 16 ? (uint32_t) buffer[c][i] >> (bits - 16) : (uint32_t) buffer[c][i] << (16 - bits);
            st.block.push_back ((uint8_t) v);
            st.block.push_back ((uint8_t) (v >> 8));
        }
    st.dataBytes += frameBytes;

    if (st.block.size() >= kWavBlockBytes)
    {
        if (! st.FlushBlock())
            return abort;
        if (*st.cancel && (*st.cancel)())
            return st.Fail (kImportCancelled), abort;
    }
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void DecodeError (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*)
{
    // A damaged frame is skipped; the decoder looks for the next one.
}

struct DecoderDeleter
{
    void operator() (FLAC__StreamDecoder* d) const { FLAC__stream_decoder_delete (d); }
};
} // namespace

int FlacDecodeToTempWav (const juce::String& sourcePath, const juce::File& tempFile, const ImportCancel& cancel)
{
    FlacDecodeState st;
    st.cancel = &cancel;
    st.source = FileOpen (sourcePath.toStdString(), kFileOpenRead);
    if (st.source < 0)
        return kImportMediaError;

    std::unique_ptr<FLAC__StreamDecoder, DecoderDeleter> decoder (FLAC__stream_decoder_new());
    const std::string tempPath = tempFile.getFullPathName().toStdString();
    auto finish = [&] (int result)
    {
        FileClose (st.source);
        if (st.target >= 0)
            FileClose (st.target);
        if (result != kImportOk)
            FileRemove (tempPath);
        return result;
    };

    if (decoder == nullptr
        || FLAC__stream_decoder_init_stream (decoder.get(), ReadSource, nullptr, nullptr, nullptr, nullptr, WriteFrame,
                                             TakeMetadata, DecodeError, &st)
            != FLAC__STREAM_DECODER_INIT_STATUS_OK)
        return finish (kImportMediaError);

    if (! FLAC__stream_decoder_process_until_end_of_metadata (decoder.get()) || ! st.haveInfo)
        return finish (kImportMediaError);
    if ((st.channels != 1 && st.channels != 2) || st.rate == 0)
        return finish (kImportMediaError);

    // The claimed length is checked before anything is written; the real length while decoding.
    const uint64_t claimedBytes = st.claimedFrames * st.channels * 2;
    if (TooLongAt48k (claimedBytes, st.rate))
        return finish (kImportTooLong);
    const int64_t room = FreeKB();
    if (room < 0)
        return finish (kImportMediaError);
    if (room <= (int64_t) ((claimedBytes + kWavHeaderBytes) / 1024))
        return finish (kImportMediaFull);

    FileRemove (tempPath);
    st.target = FileOpen (tempPath, kFileOpenWriteCreateTruncate);
    if (st.target < 0)
        return finish (kImportMediaError);
    uint8_t header[kWavHeaderBytes];
    BuildWavHeader (header, st.rate, st.channels, 0);
    if (FileWrite (st.target, header, kWavHeaderBytes) != kWavHeaderBytes)
        return finish (FreeKB() != 0 ? kImportMediaError : kImportMediaFull);

    st.block.reserve (kWavBlockBytes + 65536 * 2 * 2);
    const bool decoded = FLAC__stream_decoder_process_until_end_of_stream (decoder.get())
        && FLAC__stream_decoder_get_state (decoder.get()) == FLAC__STREAM_DECODER_END_OF_STREAM;
    if (st.result != kImportOk)
        return finish (st.result);
    if (! decoded || ! st.FlushBlock())
        return finish (st.result != kImportOk ? st.result : kImportMediaError);
    if (cancel && cancel())
        return finish (kImportCancelled);

    // The header again, with the data size the decode really produced.
    BuildWavHeader (header, st.rate, st.channels, (uint32_t) st.dataBytes);
    if (FileSeek (st.target, 0, 0) != 0 || FileWrite (st.target, header, kWavHeaderBytes) != kWavHeaderBytes
        || FileFlush (st.target) != 0)
        return finish (FreeKB() != 0 ? kImportMediaError : kImportMediaFull);
    return finish (kImportOk);
}

juce::String FlacToTempWav (const juce::String& sourcePath, const juce::File& tempFile)
{
    return FlacDecodeToTempWav (sourcePath, tempFile, {}) == kImportOk ? tempFile.getFullPathName() : juce::String();
}

} // namespace mirra
