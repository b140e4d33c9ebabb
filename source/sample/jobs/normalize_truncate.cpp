#include "sample/jobs/normalize_truncate.h"

#include "model/app/progress_state.h"
#include "model/files/folders.h"
#include "model/files/pad_sample_data.h"
#include "model/files/project_file.h"
#include "model/record/pad_sample_info.h"
#include "model/record/project_record.h"
#include "sample/format/device_sample_file.h"
#include "sample/pads/pad_reload.h"
#include "sample/pads/pad_sample_buffer.h"
#include "sample/jobs/pad_rewrite.h"

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

namespace mirra
{

namespace
{
constexpr int kTruncateBufferBytes = 131072;

// Whole frames of the pad's data, as its information describes them.
int64_t FrameCount (const PadSampleInfo& info)
{
    if (info.dataEnd < 1 || info.channels < 1)
        return 0;
    return ((int64_t) info.dataEnd - info.dataStart) / info.channels / 2;
}

// Advances the progress by one each time f / step grows.
struct ProgressSteps
{
    explicit ProgressSteps (int64_t frames, int64_t parts) : step (std::max<int64_t> (1, frames / parts)) {}
    void at (int64_t f)
    {
        if (f / step != last)
        {
            last = f / step;
            progressAdd (1);
        }
    }
    int64_t step;
    int64_t last = 0;
};

void GiveBackStreamSlot (int pad)
{
    if (PadStreamSlot* slot = PadStreamFindOrAlloc (pad))
        PadStreamPrime (slot);
}

// The stream slots and the cached files follow the record's content and the project of the moment
// (they read the files by the current paths): a job touches them only while both are its session's.
bool TablesAreTheSessions (const JobSession& session, uint64_t contentEpoch)
{
    return session.isCurrent() && session.recordHolds (contentEpoch);
}

// Moves a byte offset of the old file into the truncated one: shifted by the cut, kept inside
// [data start, new end].
int32_t ShiftedOffset (int32_t offset, int64_t cut, int32_t dataStart, int32_t newEnd)
{
    return (int32_t) std::clamp<int64_t> ((int64_t) offset - cut, dataStart, newEnd);
}

// The chop markers (frames from the data start) after `cutFrames` frames were cut from the front:
// markers that fall outside the new sample are dropped; a list that keeps markers still starts at
// frame 0 (a marker that lands closer than 1000 frames to it becomes the 0 marker).
void ShiftChopMarkers (PadTable& table, int64_t cutFrames, int64_t newFrames)
{
    std::vector<int32_t> kept;
    for (int n = 0; n < 16; ++n)
    {
        if (table[n] < 0)
            continue;
        const int64_t f = (int64_t) table[n] - cutFrames;
        if (f >= 0 && f < newFrames)
            kept.push_back ((int32_t) f);
    }
    if (! kept.empty() && kept.front() != 0)
    {
        if (kept.front() < 1000)
            kept.front() = 0;
        else
            kept.insert (kept.begin(), 0);
    }
    for (int n = 0; n < 16; ++n)
        table[n] = n < (int) kept.size() ? kept[(size_t) n] : -1;
}
} // namespace

//==============================================================================

int NormalizeGainPercent (int peak)
{
    if (peak == 0)
        return 100;
    return (int) (3276700.0f / (float) peak);
}

int PadSampleNormalize (int pad)
{
    return PadSampleNormalize (JobSession::Now().renewed(), pad);
}

int PadSampleNormalize (const JobSession& session, int pad)
{
    progressAdd (1);
    // The facts are the record's, of the session's content: taken before the first file is touched.
    const uint64_t contentEpoch = session.epoch;
    if (! session.recordHolds (contentEpoch))
        return kJobSessionEnded;
    const bool rewritable = PadRewritable (pad);
    // One frame count for the scan, the rewrite and the header: that of the file the reads use.
    const PadSampleInfo info = PadSampleInfoCopy (pad);
    const int channels = info.channels;
    const int64_t frames = FrameCount (info);
    const std::string padPath = session.padFile (pad);
    const std::string temporary = session.root() + "/_norm.bin";

    FileRemove (temporary);
    if (! rewritable)
        return -118;

    const FileHandle source = FileOpen (padPath, kFileOpenRead);
    if (source < 0)
        return -118;
    const FileHandle target = FileOpen (temporary, kFileOpenWriteCreateTruncate);
    if (target < 0)
    {
        FileClose (source);
        return -127;
    }

    auto& reader = NormalizeReader();
    reader.ReadFrom (session.samplesFolder());
    auto& writer = NormalizeWriter();
    auto fail = [&] (int code)
    {
        reader.CloseFiles();
        writer.Clear();
        FileClose (source);
        FileClose (target);
        FileRemove (temporary);
        return code;
    };

    int32_t maximum = -32768, minimum = 32767;
    ProgressSteps scanSteps (frames, 25);
    for (int64_t f = 0; f < frames; ++f)
    {
        for (int c = 0; c < channels; ++c)
        {
            int16_t v = 0;
            if (! reader.GetSample (pad, c, f, v))
                return fail (-126);
            maximum = std::max<int32_t> (maximum, v);
            minimum = std::min<int32_t> (minimum, v);
        }
        scanSteps.at (f);
    }

    const int32_t peak = (minimum + maximum < 0) ? -minimum : maximum;
    const int gain = NormalizeGainPercent (peak);
    if (gain == 100)
        return fail (0);

    writer.Clear();
    writer.handle = target;
    writer.fill = DeviceSampleHeader::kSize;
    ProgressSteps writeSteps (frames, 65);
    for (int64_t f = 0; f < frames; ++f)
    {
        for (int c = 0; c < channels; ++c)
        {
            int16_t v = 0;
            if (! reader.GetSample (pad, c, f, v))
                return fail (-126);
            const int64_t scaled = std::clamp<int64_t> ((int64_t) v * gain / 100, -32768, 32767);
            if (! PutSampleBigEndian (writer, (int16_t) scaled))
                return fail (-127);
        }
        writeSteps.at (f);
    }
    reader.CloseFiles();
    FileClose (source);

    if (! FinishTemporarySample (target, writer, channels, (uint32_t) (frames * channels * 2)))
    {
        FileRemove (temporary);
        return -127;
    }
    progressAdd (10);

    const bool tables = TablesAreTheSessions (session, contentEpoch);
    if (tables)
        PadStreamFree (pad);
    const bool replaced = ReplacePadFile (temporary, padPath);
    if (tables)
        GiveBackStreamSlot (pad);
    return replaced ? 0 : -128;
}

//==============================================================================

int TruncateCopy (FileHandle src, int64_t start, int64_t end, FileHandle dst)
{
    std::unique_ptr<uint8_t[]> buffer (new (std::nothrow) uint8_t[kTruncateBufferBytes]);
    if (buffer == nullptr)
        return -116;
    if (src < 0 || dst < 0 || start < 0 || end < 0 || start < DeviceSampleHeader::kSize || start >= end)
        return -115;

    if (FileSeek (src, 0, 0) != 0)
        return -118;
    const int header = FileRead (src, buffer.get(), DeviceSampleHeader::kSize);
    if (header != DeviceSampleHeader::kSize)
        return -118;
    if (FileWrite (dst, buffer.get(), header) != header)
        return -127;

    if (start > DeviceSampleHeader::kSize && FileSeek (src, start, 0) != start)
        return -118;
    while (start < end)
    {
        const int want = (int) std::min<int64_t> (end - start, kTruncateBufferBytes);
        const int got = FileRead (src, buffer.get(), want);
        if (got <= 0)
            break;
        if (FileWrite (dst, buffer.get(), got) != got)
            return -127;
        start += got;
        if (got < want)
            break;
    }
    return 0;
}

TruncateStart TruncateBegin (const JobSession& session, int pad)
{
    TruncateStart start;
    start.session = session;
    start.pad = pad;
    start.contentEpoch = session.epoch;
    start.held = session.recordHolds (start.contentEpoch);
    start.rewritable = start.held && PadRewritable (pad);
    start.facts = PadSampleInfoCopy (pad);
    start.padPath = session.padFile (pad);
    start.temporary = session.root() + "/_trunc.bin";
    return start;
}

int PadSampleTruncate (int pad)
{
    return PadSampleTruncate (TruncateBegin (JobSession::Now().renewed(), pad));
}

int PadSampleTruncate (const TruncateStart& start)
{
    // The job works from what it took as it started: a connect or a reload may reset the pad's
    // facts, or change the side the paths would name, while the file is copied.
    const int pad = start.pad;
    const std::string& temporary = start.temporary;
    const std::string& padPath = start.padPath;
    const PadSampleInfo& info = start.facts;
    if (! start.held)
        return kJobSessionEnded;
    FileRemove (temporary);
    if (! start.rewritable)
        return -118;

    const int32_t regionStart = info.start;
    const int32_t regionEnd = info.end;
    if (regionStart == info.dataStart && regionEnd == info.dataEnd)
        return 0;
    if (regionStart < 0 || regionEnd <= regionStart || (info.channels != 1 && info.channels != 2))
        return -118;

    const FileHandle source = FileOpen (padPath, kFileOpenRead);
    if (source < 0)
        return -118;
    const FileHandle target = FileOpen (temporary, kFileOpenWriteCreateTruncate);
    if (target < 0)
    {
        FileClose (source);
        return -127;
    }

    const uint32_t dataBytes = (uint32_t) (regionEnd - regionStart);
    int r = TruncateCopy (source, regionStart, regionEnd, target);
    FileClose (source);
    if (r >= 0)
    {
        PadSampleWriter nothingHeld; // the copy wrote directly; only the header remains
        if (! FinishTemporarySample (target, nothingHeld, info.channels, dataBytes))
            r = -127;
    }
    else
        FileClose (target);
    if (r < 0)
    {
        FileRemove (temporary);
        return r;
    }

    const bool tables = TablesAreTheSessions (start.session, start.contentEpoch);
    if (tables)
        PadStreamFree (pad);
    if (! ReplacePadFile (temporary, padPath))
    {
        if (tables)
            GiveBackStreamSlot (pad);
        return -128;
    }

    // The new file starts with the region: every byte offset of the pad's record moves back by the
    // cut (from the record's own Start), and its markers with them.
    const int32_t dataStart = info.dataStart;
    const int32_t newEnd = (int32_t) (dataStart + dataBytes);
    const auto cut = [&] (PadRecord& record, PadTable& table)
    {
        const int64_t recordCut = (int64_t) record[PW_Start] - dataStart;
        record[PW_End] = ShiftedOffset (record[PW_End], recordCut, dataStart, newEnd);
        record[PW_Start] = dataStart;
        record[PW_DataEnd] = record[PW_End];
        record[PW_LoopTop] = ShiftedOffset (record[PW_LoopTop], recordCut, dataStart, newEnd);
        ShiftChopMarkers (table, recordCut / info.channels / 2, (int64_t) dataBytes / info.channels / 2);
    };
    // The record takes the cut in the job's own project whatever came meanwhile, so the pad's file
    // and its record never disagree. While the record holds the content the job started on, there,
    // under its lock, marked unsaved (a connect or a switch that replaces the content before the
    // save below writes it to its project's file), with the pad's entry when it still holds the
    // facts the job started from (a link's reset of them stands: the job never divides by reset
    // facts). Otherwise in the project's file itself.
    bool inRecord = false;
    {
        const ScopedRecordLock locked (SmplPrm());
        inRecord = start.session.recordHolds (start.contentEpoch);
        if (inRecord)
        {
            PadSampleInfo& entry = *PadSampleInfoEntry (pad);
            if (entry.dataStart == info.dataStart && entry.dataEnd == info.dataEnd && entry.channels == info.channels)
            {
                entry.dataEnd = newEnd;
                entry.fileSize = newEnd;
                entry.loopTop = ShiftedOffset (entry.loopTop, (int64_t) regionStart - dataStart, dataStart, newEnd);
                entry.setRegion (dataStart, newEnd, entry.loopTop);
            }
            cut (SmplPrm().padRecords[pad], SmplPrm().padTables[pad]);
            SmplPrm().MarkChanged();
            SmplPrm().PublishPlayback (pad); // the cut region and markers, for local playback
        }
    }
    if (! inRecord)
    {
        const bool inFile = ! start.session.remote
            && ChangeLocalProjectFile (start.session.project,
                                       [&] (PadConfImage& file)
                                       {
                                           PadRecord record = file.record (pad);
                                           PadTable table = file.table (pad);
                                           cut (record, table);
                                           file.setRecord (pad, record);
                                           file.setTable (pad, table);
                                       });
        return inFile ? 0 : CSmplPrm::kJobRecordReplaced;
    }

    // The local pad plays the new file from its moved Start before the save says the project
    // changed (pad_reload.h).
    if (! start.session.remote)
        ReloadChangedPads (start.session.project, OnePad (pad));
    if (TablesAreTheSessions (start.session, start.contentEpoch))
        GiveBackStreamSlot (pad);
    aPrmSaveV2 (SmplPrm(), start.contentEpoch);
    return 0;
}

} // namespace mirra
