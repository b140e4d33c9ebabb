#pragma once

#include "link/files/file_types.h"
#include "model/record/publishing_lock.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace mirra
{

// Per-pad facts about each pad's sample file, one entry per pad index 0..159: what the file holds
// (channel count and where its sample data lies) and the byte region that the pad plays. The entries
// are plain data; probing a file and keeping the entries in step with the pad files is done by the
// pad sample data operations. An entry that was never probed (or was reset) has type 1 and zeros.
//
// Thread: any, under one lock: the project record's (PadSampleInfoLock; the record's members hold
// it already). The sample task probes and writes entries, the parameter setters store regions on
// their own thread and the interface reads them through the accessor: every read and every write
// of an entry holds the lock, and nobody holds it across a file operation (probes read the file
// first and store what they found under the lock).

constexpr int kPadCount = 160;

struct PadSampleInfo
{
    int32_t fileSize = 0;  // size of the pad's sample file in bytes (at most 2147483647)
    int32_t type = 1;      // 0 when probed as a device sample file; 1 in a reset entry
    int32_t channels = 0;  // 1 or 2; 0 in a reset entry
    int32_t dataStart = 0; // byte offset of the first sample in the file (512)
    int32_t dataEnd = 0;   // byte offset just past the last sample; 0 while not probed
    uint8_t changed = 0;   // set when start, end or loop top changed through setRegion
    int32_t start = 0;     // playback region start, byte offset in the file
    int32_t end = 0;       // playback region end, byte offset in the file
    int32_t loopTop = 0;   // loop top, byte offset in the file
    // How often the entry was reset. A probe reads the file into a copy without the lock and
    // stores it only while this is unchanged, so it never undoes a reset made meanwhile (a
    // connect's: the pad's file is then another).
    uint32_t resets = 0;

    // The reset state: type 1, everything else 0 (the count of resets goes on).
    void reset() noexcept
    {
        const uint32_t count = resets + 1;
        *this = PadSampleInfo {};
        resets = count;
    }

    // Stores the playback region; marks the entry changed when any of the three values differs.
    void setRegion (int32_t newStart, int32_t newEnd, int32_t newLoopTop) noexcept
    {
        if (start != newStart || end != newEnd || loopTop != newLoopTop)
            changed = 1;
        start = newStart;
        end = newEnd;
        loopTop = newLoopTop;
    }

    // A region is usable when it spans at least 1000 frames of 16-bit samples: 2000 bytes for one
    // channel, 4000 bytes otherwise. Computed in 64 bits so that no stored pair can wrap.
    bool hasUsableRegion() const noexcept
    {
        const int64_t length = (int64_t) end - (int64_t) start;
        return length >= (channels == 1 ? 2000 : 4000);
    }

    // True when the entry describes sample data (data end and channel count both above 0).
    bool hasData() const noexcept { return dataEnd > 0 && channels > 0; }
};

// The whole table (index = pad index). Under PadSampleInfoLock.
std::array<PadSampleInfo, kPadCount>& PadSampleInfoTable();
// The table's lock: the project record's.
std::recursive_mutex& PadSampleInfoLock();

// Holds the table's lock (the record's) for a scope.
class ScopedPadInfoLock : public ScopedPublishingLock
{
public:
    ScopedPadInfoLock() : ScopedPublishingLock (PadSampleInfoLock()) {}
};

// The entry of one pad, or nullptr for an index outside 0..159: no caller can reach past the table.
// The caller holds the lock while it uses the entry.
PadSampleInfo* PadSampleInfoEntry (int pad);
// A copy of the pad's entry, taken under the lock; a reset entry for an index outside 0..159.
PadSampleInfo PadSampleInfoCopy (int pad);

// Validates the header of an open file and, on success, fills type (0), channels, dataStart =
// start = 512 and dataEnd = end = length + 8 of `info`. The type is set to 0 as soon as the
// magic matches, even when a later check fails. Reserved and filler bytes are not checked, nor
// whether the length agrees with the file's real size. A length whose data end does not fit a
// signed 32-bit offset is refused.
bool ReadDeviceSampleHeader (FileHandle handle, PadSampleInfo& info);

} // namespace mirra
