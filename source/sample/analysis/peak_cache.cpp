#include "sample/analysis/peak_cache.h"

#include "link/device/link_flags.h"
#include "model/record/param_accessor.h"
#include "sample/jobs/job_seams.h"

#include <algorithm>
#include <atomic>

namespace mirra
{
int OverviewSampleReader::readRun (int pad, int channel, int64_t frame, int count, int16_t* out)
{
    int n = 0;
    while (n < count && readSample (pad, channel, frame + n, out[n]))
        ++n;
    return n;
}

void InstallOverviewReader (OverviewSampleReader* reader)
{
    auto& state = WaveOverviewObjects();
    state.reader = reader != nullptr ? reader : &state.offlineReader;
}

namespace
{
// The local computation: columns in order, the first 128 frames of each read as one run (one call
// per column when the reader reads runs).
int computeLocally (int pad, int channel, PeakPair* destination, int64_t frame, int columns, int framesPerColumn)
{
    auto* reader = WaveOverviewObjects().reader.load();
    const int framesRead = std::min (framesPerColumn, kOverviewFramesReadPerColumn);
    int16_t run[kOverviewFramesReadPerColumn];
    for (int column = 0; column < columns; ++column)
    {
        PeakPair pair;
        if (framesRead > 0)
        {
            const int got = reader->readRun (pad, channel, frame, framesRead, run);
            for (int i = 0; i < std::max (0, got); ++i)
            {
                pair.min = std::min (pair.min, run[i]);
                pair.max = std::max (pair.max, run[i]);
            }
            if (got < framesRead)
                return column > 0 ? column : -1;
        }
        if (framesPerColumn > 0)
            frame += framesPerColumn;
        destination[column] = pair;
    }
    return columns;
}
} // namespace

WaveOverviewRequest LastWaveOverviewRequest()
{
    std::lock_guard<std::mutex> guard (WaveOverviewObjects().requestLock);
    return WaveOverviewObjects().lastRequest;
}

int ComputeWaveOverview (int pad, int channel, PeakPair* destination, int64_t firstFrame, int columns,
                         int framesPerColumn)
{
    {
        std::lock_guard<std::mutex> guard (WaveOverviewObjects().requestLock);
        WaveOverviewObjects().lastRequest = { pad, channel, firstFrame, columns, framesPerColumn };
    }
    if (destination == nullptr || columns < 0)
        return -1;
    if (IsDeviceMode())
        return Jobs().device->waveOverview (CurrentProjectNumber.load(), pad, channel, firstFrame, columns,
                                            framesPerColumn, destination);
    return computeLocally (pad, channel, destination, firstFrame, columns, framesPerColumn);
}

// ---------------------------------------------------------------------------------------------
// The cache

// The one cache is owned by ProgramObjects (PeakCache).

CHMISmplCache::~CHMISmplCache()
{
    Clear();
}

int CHMISmplCache::ReadOverview (PeakPair* destination, int, int pad, int64_t frame, int framesPerColumn, int channel)
{
    const int f = framesPerColumn < 512 ? framesPerColumn : framesPerColumn / 4;
    return ComputeWaveOverview (pad, channel, destination, frame, 1, f);
}

int CHMISmplCache::ReadOverviewAt (PeakPair* destination, int, int pad, int64_t firstFrame, int framesPerColumn,
                                   int channel, int columns)
{
    return ComputeWaveOverview (pad, channel, destination, firstFrame, columns, framesPerColumn);
}

CHMISmplCache::PeakBlock* CHMISmplCache::find (const Key& key)
{
    const auto found = index.find (key);
    if (found == index.end())
        return nullptr;
    blocks.splice (blocks.begin(), blocks, found->second);
    return &blocks.front();
}

CHMISmplCache::PeakBlock& CHMISmplCache::insert (const Key& key, int64_t firstFrame)
{
    if ((int) blocks.size() >= kMaxBlocks)
    {
        index.erase (blocks.back().key);
        blocks.pop_back();
    }
    blocks.emplace_front();
    auto& block = blocks.front();
    block.key = key;
    block.firstFrame = firstFrame;
    index[key] = blocks.begin();
    return block;
}

int CHMISmplCache::Build (PeakPair& destination, int pad, int64_t frame, int framesPerColumn, int channel, int columns)
{
    // A zoom of no frames per column has no blocks (and would divide by zero).
    if (framesPerColumn < 1 || frame < 0)
        return -1;
    const int64_t blockFrames = (int64_t) framesPerColumn * kBlockColumns;
    const Key key { pad, channel, framesPerColumn, frame / blockFrames };
    const int64_t blockFirst = key.blockIndex * blockFrames;
    const int column = (int) ((frame - blockFirst) / framesPerColumn);

    uint64_t startedIn;
    {
        std::lock_guard<std::mutex> guard (lock);
        if (auto* block = find (key); block != nullptr && block->pairs[column].filled())
        {
            destination = block->pairs[column];
            return 1;
        }
        startedIn = generation;
    }

    // Computed without the lock: the file reads may wait on the file lock for a long time.
    PeakPair scratch[kColumnsPerBuild];
    // The device is always asked for a whole build: each of its answers is a round trip on the
    // link, and the columns that follow are the ones the next sweeps ask for.
    const int wanted = IsDeviceMode() ? (int) kColumnsPerBuild : std::clamp (columns, 1, (int) kColumnsPerBuild);
    const int n = ComputeWaveOverview (pad, channel, scratch, frame, wanted, framesPerColumn);
    if (n < 0)
    {
        // A pad whose sample reads, but not from here on: the run lies past the sample's end.
        int16_t probe;
        if (! IsDeviceMode() && WaveOverviewObjects().reader.load()->readSample (pad, channel, 0, probe))
            return 0;
        return -1;
    }
    if (n == 0)
        return 0;
    const int columnsGot = std::min (n, wanted); // a device answer never holds more
    destination = scratch[0];

    std::lock_guard<std::mutex> guard (lock);
    if (generation != startedIn)
        return n; // cleared meanwhile: these columns may belong to a sample that has changed
    PeakBlock* block = find (key);
    if (block == nullptr)
        block = &insert (key, blockFirst);
    for (int k = 0; k < wanted && column + k < kBlockColumns; ++k)
    {
        auto& pair = block->pairs[column + k];
        if (k < columnsGot)
        {
            pair.min = std::min (pair.min, scratch[k].min);
            pair.max = std::max (pair.max, scratch[k].max);
        }
        else
            pair = PeakPair {};
    }
    return n;
}

void CHMISmplCache::Clear()
{
    std::lock_guard<std::mutex> guard (lock);
    index.clear();
    blocks.clear();
    ++generation;
}

int CHMISmplCache::BlockCount() const
{
    std::lock_guard<std::mutex> guard (lock);
    return (int) blocks.size();
}
} // namespace mirra
