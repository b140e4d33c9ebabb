#pragma once

// The waveform overview: one (min, max) pair of 16-bit samples per display column, computed from
// the pad's sample (locally through the cached pad readers, in device mode by the device), and the
// process-wide cache of computed columns in blocks of 512.

#include <atomic>
#include <cstdint>
#include <list>
#include <mutex>
#include <unordered_map>

namespace mirra
{
// One column: the lowest and the highest sample in it. Empty: min 32767, max -32768.
struct PeakPair
{
    int16_t min = 32767;
    int16_t max = -32768;

    bool filled() const { return min != 32767; }
    bool operator== (const PeakPair& o) const { return min == o.min && max == o.max; }
};

// The pair as the interface stores it: min in the low 16 bits, max in the high (0x80007FFF empty).
inline uint32_t PackPeak (PeakPair p)
{
    return (uint32_t) (uint16_t) p.min | ((uint32_t) (uint16_t) p.max << 16);
}

// Frames of a column that are read; the rest are passed over.
constexpr int kOverviewFramesReadPerColumn = 128;

// The local pad samples the overview reads, with a named offline class (no local reader: every
// read fails); start-up wiring installs the cached pad readers (InstallOverviewReader). In device
// mode the overview asks the device through Jobs().device->waveOverview (job_seams.h; offline -1).
// An installed reader must outlive its installation.
class OverviewSampleReader
{
public:
    virtual ~OverviewSampleReader() = default;
    // The pad's sample of frame in channel 0 or 1 (a mono file answers channel 1 from its only
    // channel), frames counted after the header. False when the reader or its window cannot be had.
    virtual bool readSample (int pad, int channel, int64_t frame, int16_t& out) = 0;
    // count consecutive frames from frame, as readSample would read them one by one: the number
    // read (fewer where readSample would fail). By default one readSample per frame; a reader that
    // can read a run at once (one call per column) says so here.
    virtual int readRun (int pad, int channel, int64_t frame, int count, int16_t* out);
};

// Offline: no local reader; every read fails.
class OfflineOverviewSampleReader : public OverviewSampleReader
{
public:
    bool readSample (int, int, int64_t, int16_t&) override { return false; }
};

// Installs the overview's reader; nullptr puts the offline class back. Thread: message thread, at
// start-up (the overview's readers may run meanwhile: the slot is atomic).
void InstallOverviewReader (OverviewSampleReader* reader);

// The last request of ComputeWaveOverview.
struct WaveOverviewRequest
{
    int pad = -1;
    int channel = 0;
    int64_t firstFrame = 0;
    int columns = 0;
    int framesPerColumn = 0;
};
WaveOverviewRequest LastWaveOverviewRequest();

// The offline reader, the installed one and the last request, owned by ProgramObjects (a fresh
// set of the program's objects starts offline).
struct WaveOverviewState
{
    OfflineOverviewSampleReader offlineReader;
    std::atomic<OverviewSampleReader*> reader { &offlineReader }; // never null
    std::mutex requestLock;
    WaveOverviewRequest lastRequest; // under requestLock
};
WaveOverviewState& WaveOverviewObjects();

// Computes columns pairs from firstFrame into destination: the number of columns written, or -1
// when not one column could be finished. Frames per column below 1 gives empty pairs.
int ComputeWaveOverview (int pad, int channel, PeakPair* destination, int64_t firstFrame, int columns,
                         int framesPerColumn);

// The cache of computed columns: LRU blocks of 512 columns for one (pad, channel, frames per
// column, block index = frame / (frames per column x 512)), at most 512 blocks, filled 32 columns
// at a time. Safe to clear from one thread while another builds: a build that overlaps a clear
// answers its pair but stores nothing.
class CHMISmplCache
{
public:
    static constexpr int kBlockColumns = 512;
    static constexpr int kMaxBlocks = 512;
    static constexpr int kColumnsPerBuild = 32;

    CHMISmplCache() = default;
    virtual ~CHMISmplCache();
    CHMISmplCache (const CHMISmplCache&) = delete;
    CHMISmplCache& operator= (const CHMISmplCache&) = delete;

    // One column at frame: ComputeWaveOverview with frames per column below 512 unchanged, else
    // a quarter of it. count is not used.
    virtual int ReadOverview (PeakPair* destination, int count, int pad, int64_t frame, int framesPerColumn,
                              int channel);
    // ComputeWaveOverview of the run. count is not used.
    virtual int ReadOverviewAt (PeakPair* destination, int count, int pad, int64_t firstFrame, int framesPerColumn,
                                int channel, int columns);

    // The column that starts at frame: 1 from the cache; else the number of columns computed from
    // there (at least 1, the first written to destination); 0 when the sample holds no frame there;
    // -1 for frames per column below 1, a negative frame, or a read error. A miss computes up to
    // columns columns (1 to kColumnsPerBuild): the following ones are read ahead for the next
    // calls; a caller that will not ask for them soon computes one. In device mode a miss always
    // asks the device for kColumnsPerBuild columns (one round trip each).
    int Build (PeakPair& destination, int pad, int64_t frame, int framesPerColumn, int channel,
               int columns = kColumnsPerBuild);
    // Frees every block.
    void Clear();
    int BlockCount() const;

private:
    struct Key
    {
        int pad, channel, framesPerColumn;
        int64_t blockIndex;
        bool operator== (const Key& o) const
        {
            return pad == o.pad && channel == o.channel && framesPerColumn == o.framesPerColumn
                && blockIndex == o.blockIndex;
        }
    };
    struct KeyHash
    {
        size_t operator() (const Key& k) const
        {
            uint64_t h = (uint64_t) k.blockIndex * 0x9E3779B97F4A7C15ull;
            h ^= ((uint64_t) (uint32_t) k.pad << 40) ^ ((uint64_t) (uint32_t) k.channel << 32)
                ^ (uint64_t) (uint32_t) k.framesPerColumn;
            return (size_t) (h * 0xBF58476D1CE4E5B9ull);
        }
    };
    struct PeakBlock
    {
        Key key;
        int64_t firstFrame;
        PeakPair pairs[kBlockColumns];
    };
    using BlockList = std::list<PeakBlock>;

    // The block of the key, moved to the front; nullptr when none. Under the lock.
    PeakBlock* find (const Key& key);
    // A new block of empty pairs at the front, freeing the least recently used one when full.
    PeakBlock& insert (const Key& key, int64_t firstFrame);

    mutable std::mutex lock;
    BlockList blocks; // most recently used first
    std::unordered_map<Key, BlockList::iterator, KeyHash> index;
    uint64_t generation = 0; // advanced by every Clear
};

// The program's one peak cache.
CHMISmplCache& PeakCache();
} // namespace mirra
