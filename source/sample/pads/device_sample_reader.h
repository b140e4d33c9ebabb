#pragma once

// Two readers of pad sample files in the device sample format (device_sample_file.h):
//  - ORGAudioFormat / ORGReader make the format one of the framework's audio formats, so that a
//    format manager opens a pad's sample file like any audio file. The reader plays the pad's region
//    up to its End with the pad's balance law, as 48 kHz stereo floats, plus 512 silent frames. It
//    plays local files only (local playback), read through its own stream, and reads End and
//    balance as published for the audio thread: it takes no lock that another thread holds. Once
//    told to read ahead (readAhead, local playback) it reads no file itself: its file's frames are
//    read by the read-ahead thread (read_ahead.h), and it plays them as it played the file's.
//  - The cached pad readers: raw random access to up to two pad files through four 48000-byte
//    windows each, for the waveform overview. They read through the file facade, so device files
//    and local files alike.

#include "link/files/file_facade.h"
#include "sample/analysis/peak_cache.h"
#include "model/record/model_seams.h"
#include "sample/pads/pad_file_windows.h"
#include "sample/pads/read_ahead.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <mutex>
#include <vector>

namespace mirra
{

class ORGAudioFormat : public juce::AudioFormat
{
public:
    ORGAudioFormat();
    ~ORGAudioFormat() override;

    juce::Array<int> getPossibleSampleRates() override { return {}; }
    juce::Array<int> getPossibleBitDepths() override { return {}; }
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }
    bool isCompressed() override { return true; }
    juce::StringArray getQualityOptions() override { return {}; }

    // The stream must be a local file's stream, which the reader reads. None when the file did not
    // open, its name is not a pad file name ("BANK<1..10>-<01..16>"), or its header has no channel
    // count of 1 or 2. When deleteStreamIfOpeningFails is false the caller keeps the stream on
    // failure.
    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream,
                                              bool deleteStreamIfOpeningFails) override;

    using juce::AudioFormat::createWriterFor;
    // The format has no writer.
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                              const juce::StringPairArray&, int) override
    {
        return nullptr;
    }
};

// For tests: a call made as each pad file's reader opens, with the file, before its header is read
// (a slow medium, a network share, takes that long); none when null. It runs on the thread that
// opens the file (the local source's loader for the pads' loads, the message thread for a
// preview). Thread: any.
using PadFileOpenPause = void (*) (const juce::File& file);
void SetPadFileOpenPause (PadFileOpenPause pause);

// The pad index named by a pad sample file name without its extension, "BANK<b>-<nn>" with b 1..10
// and nn 01..16 (case of "BANK" ignored), or -1 for any other name.
int PadIndexFromSampleFileName (const juce::String& nameWithoutExtension);

// The balance law of local playback: balance 14..63 lowers the right gain to (50 - (64 - b)) / 50,
// 65..114 lowers the left gain to 1 - (b - 64) / 50; 13 and below, 64, and 115 and above keep both 1.
void BalanceGains (int balance, float& left, float& right);

class ORGReader : public juce::AudioFormatReader
{
public:
    explicit ORGReader (juce::InputStream* stream);
    ~ORGReader() override;

    // The length a reader of pad `pad`'s file opened now has: the record's length of the pad's
    // sample and a silent tail. Thread: any (the record's lock).
    static juce::int64 PadLength (int pad);

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

    // From here on the reader reads no file, so its reads may run on the audio thread: its file
    // goes to a read-ahead stream of `thread`, which reads the frames the reader is about to play
    // (from the position it read last, and at the targets, capped at the pad's End), its first
    // ones included: the calling thread reads nothing. `settled`: see ReadAheadFrames. Thread: the
    // one that made the reader, before its first read. Nothing happens when the reader did not open.
    void readAhead (ReadAheadThread& thread, ReadAheadFrames::Targets targets, ReadAheadFrames::Settled settled = {});
    // The read-ahead stream; nullptr while the reader reads its file itself.
    const ReadAheadFrames* readAheadFrames() const noexcept { return stream.get(); }
    // The End the reader's voice plays by, told by its player before a read (the local source's
    // render, on the audio thread): a note struck before a move of its region was read plays the
    // region before the move, whose End may lie past the one published. -1 (as made): the End
    // published.
    void playUpTo (int64_t end) noexcept { voiceEnd = end; }
    // Its player (bound to no stream while the reader reads its file itself).
    ReadAheadPlayer& readAheadPlayer() noexcept { return player; }

    int32_t bank = -1;      // 0..9 from the file name
    int32_t padNumber = -1; // 0..15 from the file name
    int32_t pad = -1;       // bank x 16 + padNumber
    int32_t channels = 0;   // of the file
    int64_t position = 0;   // frame the next read continues from
    bool opened = false;

private:
    // Beside the fields each read uses: the file's frames and the read-ahead stream's player.
    int64_t fileFrames = 0; // whole frames the file holds behind its header
    int64_t voiceEnd = -1;  // playUpTo's
    ReadAheadPlayer player;

    // Frames read at once ahead of the position (a little over 40 ms).
    static constexpr int64_t kReadAheadFrames = 2048;

    // Reads at least `frames` frames (fewer at the file's end or on a short read) from the
    // position into the window.
    void fillAhead (int64_t frames);

    int64_t filePosition = -1;  // frame the file's read position stands at
    std::vector<uint8_t> ahead; // the file's frames from aheadStart on
    int64_t aheadStart = 0, aheadFrames = 0;
    std::shared_ptr<ReadAheadFrames> stream; // once reading ahead
};

//==============================================================================
// The cached pad readers.

struct PadReader : PadFileWindows<48000>
{
    int32_t project = -1; // -1 when none
};
using PadReaderWindow = PadReader::Window;

// The cache is shared by the waveform worker and the sample task, which resets it before a job
// changes sample files. Every operation below takes its lock; a caller that keeps a reader or
// window between calls holds it for that span (it is re-entrant). Owned by ProgramObjects, built
// after the open-file table: its destructor closes both readers' files while the table is there.
struct PadReaderCache
{
    PadReaderCache() = default;
    ~PadReaderCache();

    std::recursive_mutex lock;
    PadReader readers[2];
    int32_t counter = 0; // use stamps

    JUCE_DECLARE_NON_COPYABLE (PadReaderCache)
};
std::recursive_mutex& PadReaderCacheLock();
PadReaderCache& PadReaders();

// The pad's reader in the current project (parameter 132): the reader already holding it, else a
// free one, else the one opened earlier, reopened on the pad's file. nullptr when the pad index is
// outside 0..159 or the file does not open, or its header has no channel count of 1 or 2.
PadReader* PadReaderOpen (int pad);
// The window holding the sample at the offset (cursor set), filling one when none does; nullptr
// when the file has no 2 bytes there.
PadReaderWindow* PadReaderWindowAt (PadReader* reader, int64_t offset);
void PadReaderClose (PadReader* reader);
// Closes both readers (before a job changes sample files).
void PadReaderCacheReset();
// One sample under the lock: the pad's frame in channel 0 or 1 (a mono file answers channel 1
// from its only channel). False when the reader or the window cannot be had.
bool PadReaderSample (int pad, int channel, int64_t frame, int16_t& out);
// count consecutive samples from frame under one hold of the lock, as PadReaderSample reads them
// one by one: the number read (it stops where PadReaderSample would fail).
int PadReaderRun (int pad, int channel, int64_t frame, int count, int16_t* out);

// The waveform overview's local reader: the cached pad readers, a column's frames in one run.
// Owned by ProgramObjects; start-up wiring installs it (InstallOverviewReader).
class CachedPadOverviewReader : public OverviewSampleReader
{
public:
    bool readSample (int pad, int channel, int64_t frame, int16_t& out) override
    {
        return PadReaderSample (pad, channel, frame, out);
    }
    int readRun (int pad, int channel, int64_t frame, int count, int16_t* out) override
    {
        return PadReaderRun (pad, channel, frame, count, out);
    }
};

// The cached pad readers as the project model reaches them (its reset closes them through here).
class CachedPadReaders : public PadReadersClient
{
public:
    void closeCachedReaders() override { PadReaderCacheReset(); }
};

} // namespace mirra
