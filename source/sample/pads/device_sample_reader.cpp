#include "sample/pads/device_sample_reader.h"

#include "sample/pads/pad_frames.h"

#include "model/files/folders.h"
#include "model/files/pad_sample_data.h"
#include "model/record/pad_sample_info.h"
#include "model/record/param_accessor.h"
#include "model/record/project_record.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace mirra
{

namespace
{
constexpr int kSilentTailFrames = 512;
std::atomic<PadFileOpenPause> padFileOpenPause { nullptr };

uint32_t BigEndian32 (const uint8_t* p)
{
    return ((uint32_t) p[0] << 24) | ((uint32_t) p[1] << 16) | ((uint32_t) p[2] << 8) | p[3];
}

// A run of 1..2 decimal digits (no sign, no blanks) as a number, else -1.
int SmallNumber (const juce::String& text)
{
    if (text.isEmpty() || text.length() > 2 || ! text.containsOnly ("0123456789"))
        return -1;
    return text.getIntValue();
}
} // namespace

//==============================================================================

int PadIndexFromSampleFileName (const juce::String& name)
{
    if (! name.startsWithIgnoreCase ("BANK"))
        return -1;
    const juce::String rest = name.substring (4);
    const int dash = rest.indexOfChar ('-');
    if (dash < 0)
        return -1;
    const int bank = SmallNumber (rest.substring (0, dash));
    const juce::String padText = rest.substring (dash + 1);
    const int number = padText.length() == 2 ? SmallNumber (padText) : -1;
    if (bank < 1 || bank > 10 || number < 1 || number > 16)
        return -1;
    return (bank - 1) * 16 + (number - 1);
}

void BalanceGains (int balance, float& left, float& right)
{
    left = 1.0f;
    right = 1.0f;
    if (balance >= 14 && balance <= 63)
        right = (float) (50 - (64 - balance)) / 50.0f;
    else if (balance >= 65 && balance <= 114)
        left = 1.0f - (float) (balance - 64) / 50.0f;
}

//==============================================================================

ORGAudioFormat::ORGAudioFormat() : juce::AudioFormat ("SMP file", juce::StringArray (".SMP")) {}

ORGAudioFormat::~ORGAudioFormat() = default;

juce::AudioFormatReader* ORGAudioFormat::createReaderFor (juce::InputStream* sourceStream,
                                                          bool deleteStreamIfOpeningFails)
{
    auto reader = std::make_unique<ORGReader> (sourceStream);
    if (reader->opened && reader->lengthInSamples >= 1)
        return reader.release();
    if (! deleteStreamIfOpeningFails)
        reader->input = nullptr;
    return nullptr;
}

juce::int64 ORGReader::PadLength (int pad)
{
    return (juce::int64) PrmPadSmpl().GetValue (PrmSampleAbsEnd, pad) + kSilentTailFrames;
}

void SetPadFileOpenPause (PadFileOpenPause pause)
{
    padFileOpenPause = pause;
}

//==============================================================================

ORGReader::ORGReader (juce::InputStream* stream) : juce::AudioFormatReader (stream, "SMP file")
{
    auto* fileStream = dynamic_cast<juce::FileInputStream*> (stream);
    if (fileStream == nullptr || fileStream->failedToOpen())
        return;
    const juce::File file = fileStream->getFile();
    if (auto pause = padFileOpenPause.load())
        pause (file);

    // The pad comes from the file name; a name that names no pad gets no reader, since the pad's
    // length, End and balance could not be looked up.
    const int index = PadIndexFromSampleFileName (file.getFileNameWithoutExtension());
    if (index < 0)
        return;
    bank = index / 16;
    padNumber = index % 16;
    pad = index;

    // The file is read through the reader's own stream (a local file of its own, opened by the
    // format manager), not through the file facade: the reader runs on the audio thread, which
    // must not wait for the facade's process-wide file lock that other threads hold across their
    // I/O (a device file's request, a save's flush).
    uint8_t word[4] {};
    if (! fileStream->setPosition (12) || fileStream->read (word, 4) != 4)
        return;
    const uint32_t count = BigEndian32 (word);
    if (count != 1 && count != 2)
        return;
    channels = (int32_t) count;

    const int64_t size = fileStream->getTotalLength();
    if (size > (int64_t) DeviceSampleHeader::kDataStart)
        fileFrames = (size - DeviceSampleHeader::kDataStart) / (channels * 2);
    filePosition = fileStream->setPosition (DeviceSampleHeader::kDataStart) ? 0 : -1;

    lengthInSamples = PadLength (pad);
    sampleRate = 48000.0;
    bitsPerSample = 32;
    usesFloatingPointData = true;
    numChannels = 2;
    // Allocated here, not on the audio thread (only a block above the window grows it there).
    ahead.resize ((size_t) (kReadAheadFrames * channels * 2));
    opened = true;
}

ORGReader::~ORGReader()
{
    ReadAheadFrames::Retire (stream);
}

namespace
{
// A pad file's frames as the file holds them (big-endian 16-bit, channels interleaved), for the
// read-ahead thread: the reader's own stream, given up by the reader.
class PadFileFrames : public ReadAheadSource
{
public:
    PadFileFrames (std::unique_ptr<juce::InputStream> in, int bytesPerFrame, int64_t framePosition)
        : file (std::move (in)), frameBytes (bytesPerFrame), filePosition (framePosition)
    {
    }

    int read (int64_t frame, int count, uint8_t* dest) override
    {
        if (filePosition != frame)
            filePosition = file->setPosition (DeviceSampleHeader::kDataStart + frame * frameBytes) ? frame : -1;
        if (filePosition != frame || count <= 0)
            return 0;
        const int bytes = count * frameBytes;
        const int got = file->read (dest, bytes);
        const int frames = got > 0 ? got / frameBytes : 0;
        filePosition = got == bytes ? frame + frames : -1;
        return frames;
    }

private:
    std::unique_ptr<juce::InputStream> file;
    const int frameBytes;
    int64_t filePosition;
};
} // namespace

void ORGReader::readAhead (ReadAheadThread& thread, ReadAheadFrames::Targets targets, ReadAheadFrames::Settled settled)
{
    if (! opened || stream != nullptr || input == nullptr)
        return;
    const int frameBytes = channels * 2;
    std::unique_ptr<juce::InputStream> file (input);
    input = nullptr;
    const int32_t padIndex = pad;
    // Read up to the pad's End (a voice may play by an End moved later only once the frames up to
    // it are read), and up to an End the targets keep besides it (a region its voice plays from
    // memory), never past the file.
    auto capped = [padIndex, targets = std::move (targets)] (int64_t* frames, int64_t& limit)
    {
        const int64_t held = limit;
        limit = std::min<int64_t> (limit, SmplPrm().Playback().end (padIndex));
        const int count = targets ? targets (frames, limit) : 0;
        limit = std::min (limit, held);
        return count;
    };
    stream = std::make_shared<ReadAheadFrames> (
        std::make_unique<PadFileFrames> (std::move (file), frameBytes, filePosition), frameBytes, fileFrames,
        (int64_t) sampleRate, std::move (capped), thread.state(), 1.0, std::move (settled));
    player.bind (*stream);
    thread.add (stream);
    std::vector<uint8_t>().swap (ahead);
    aheadFrames = 0;
}

bool ORGReader::readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                             juce::int64 startSampleInFile, int numSamples)
{
    float* left = numDestChannels > 0 ? reinterpret_cast<float*> (destChannels[0]) : nullptr;
    float* right = numDestChannels > 1 ? reinterpret_cast<float*> (destChannels[1]) : nullptr;
    if (numSamples <= 0)
        return true;
    // The run is silent from frame `from` on (what was not read).
    auto silenceFrom = [&] (int64_t from)
    {
        for (float* channel : { left, right })
            if (channel != nullptr && from < numSamples)
                std::fill_n (channel + startOffsetInDestBuffer + from, numSamples - from, 0.0f);
    };
    if (! opened)
    {
        silenceFrom (0);
        return true;
    }

    position = startSampleInFile;
    // The pad's End (its voice's, where told) and balance as published for the audio thread (no lock).
    const auto& playback = SmplPrm().Playback();
    const int64_t end = voiceEnd >= 0 ? voiceEnd : playback.end (pad);
    const int balance = playback.balance (pad);
    float leftGain = 1.0f, rightGain = 1.0f;
    BalanceGains (balance, leftGain, rightGain);

    int64_t n = numSamples;
    if (position + n > end)
        n = end - position;
    if (n < 0)
    {
        silenceFrom (0);
        if (player.frames() != nullptr)
            player.played (startSampleInFile, startSampleInFile + numSamples);
        return true;
    }

    // Frames [offset, offset + count) of the run from the file's bytes at `frames`: the right
    // channel from the file's second (the first where the output is mono), the left from the
    // first (the second from balance 115 on, where both are written).
    const int frameBytes = channels * 2;
    const bool monoOut = channels == 1 || balance <= 13;
    const int rightFrom = monoOut ? 0 : 1;
    const int leftFrom = right != nullptr && ! monoOut && balance >= 115 ? 1 : 0;
    auto convert = [&] (int64_t offset, int64_t count, const uint8_t* frames)
    {
        const int64_t at = startOffsetInDestBuffer + offset;
        ConvertPadFrames (frames, channels, count, leftFrom, rightFrom, leftGain, rightGain,
                          left != nullptr ? left + at : nullptr, right != nullptr ? right + at : nullptr);
    };

    // Only frames the file holds are read; a short read leaves the rest of the run silent.
    const int64_t available = std::clamp<int64_t> (fileFrames - position, 0, n);
    if (player.frames() != nullptr)
    {
        // Read ahead by the read-ahead thread; frames it has not read play as silence.
        player.visit (position, available,
                      [&] (int64_t offset, int64_t count, const uint8_t* frames)
                      {
                          if (frames != nullptr)
                              convert (offset, count, frames);
                          else
                              for (float* channel : { left, right })
                                  if (channel != nullptr)
                                      std::fill_n (channel + startOffsetInDestBuffer + offset, count, 0.0f);
                      });
        silenceFrom (available);
        player.played (startSampleInFile, startSampleInFile + numSamples);
        position += n;
        return true;
    }

    // The frames come from a window read ahead of the position: a host block of 32 samples would
    // otherwise cost a seek check and a read of the file for every pad and block.
    int64_t delivered = 0;
    if (available > 0)
    {
        if (position < aheadStart || position + available > aheadStart + aheadFrames)
            fillAhead (std::max<int64_t> (available, std::min<int64_t> (kReadAheadFrames, fileFrames - position)));
        if (position >= aheadStart)
            delivered = std::clamp<int64_t> (aheadStart + aheadFrames - position, 0, available);
    }
    if (delivered > 0)
        convert (0, delivered, ahead.data() + (position - aheadStart) * frameBytes);
    silenceFrom (delivered);
    position += n;
    return true;
}

void ORGReader::fillAhead (int64_t frames)
{
    const int frameBytes = channels * 2;
    aheadStart = position;
    aheadFrames = 0;
    if (filePosition != position)
    {
        const int64_t offset = DeviceSampleHeader::kDataStart + position * frameBytes;
        filePosition = input->setPosition (offset) ? position : -1;
    }
    if (filePosition != position)
        return;
    const size_t bytes = (size_t) (frames * frameBytes);
    if (ahead.size() < bytes)
        ahead.resize (bytes);
    const int got = input->read (ahead.data(), (int) bytes);
    aheadFrames = got > 0 ? got / frameBytes : 0;
    filePosition = got == (int) bytes ? position + aheadFrames : -1;
}

//==============================================================================

PadReaderCache::~PadReaderCache()
{
    std::lock_guard<std::recursive_mutex> guard (lock);
    for (auto& r : readers)
        r.close();
}

std::recursive_mutex& PadReaderCacheLock()
{
    return PadReaders().lock;
}

PadReader* PadReaderOpen (int pad)
{
    if (pad < 0 || pad >= kPadCount)
        return nullptr;
    std::lock_guard<std::recursive_mutex> guard (PadReaderCacheLock());
    auto& cache = PadReaders();
    const int project = CurrentProjectNumber.load();
    for (auto& r : cache.readers)
        if (r.isOpen() && r.pad == pad && r.project == project)
            return &r;

    PadReader& reader = PadFileRecordToReuse (cache.readers[0], cache.readers[1]);
    if (! reader.open (PadSampleFilePath (pad, project, 0)))
        return nullptr;
    reader.pad = pad;
    reader.project = project;
    reader.stamp = cache.counter++;
    return &reader;
}

PadReaderWindow* PadReaderWindowAt (PadReader* reader, int64_t offset)
{
    if (reader == nullptr)
        return nullptr;
    std::lock_guard<std::recursive_mutex> guard (PadReaderCacheLock());
    return reader->windowAt (offset);
}

void PadReaderClose (PadReader* reader)
{
    if (reader == nullptr)
        return;
    std::lock_guard<std::recursive_mutex> guard (PadReaderCacheLock());
    reader->close();
}

void PadReaderCacheReset()
{
    std::lock_guard<std::recursive_mutex> guard (PadReaderCacheLock());
    for (auto& r : PadReaders().readers)
        r.close();
}

bool PadReaderSample (int pad, int channel, int64_t frame, int16_t& out)
{
    std::lock_guard<std::recursive_mutex> guard (PadReaderCacheLock());
    PadReader* reader = PadReaderOpen (pad);
    return reader != nullptr && reader->readSample (frame, channel, out);
}

int PadReaderRun (int pad, int channel, int64_t frame, int count, int16_t* out)
{
    std::lock_guard<std::recursive_mutex> guard (PadReaderCacheLock());
    PadReader* reader = PadReaderOpen (pad);
    if (reader == nullptr || out == nullptr)
        return 0;
    int n = 0;
    while (n < count && reader->readSample (frame + n, channel, out[n]))
        ++n;
    return n;
}

} // namespace mirra
