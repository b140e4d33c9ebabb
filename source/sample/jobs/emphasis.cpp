#include "sample/jobs/emphasis.h"

#include "link/files/file_facade.h"
#include "model/app/progress_state.h"
#include "model/files/folders.h"
#include "model/files/pad_sample_data.h"
#include "model/files/project_file.h"
#include "model/record/model_seams.h"
#include "model/record/pad_sample_info.h"
#include "model/record/param_accessor.h"
#include "model/record/project_record.h"
#include "sample/format/device_sample_file.h"
#include "sample/pads/pad_sample_buffer.h"
#include "sample/jobs/pad_rewrite.h"
#include "link/kernel/never_destroyed.h"

#include <cstdlib>

namespace mirra
{

const int16_t kPreEmphasisCoefficients[31] = {
    -1,     1,    -2,    5,    -9,   17,  -33,  63, -124, 246, -493, 1008, -2130, 4751, -11659, 32767,
    -11659, 4751, -2130, 1008, -493, 246, -124, 63, -33,  17,  -9,   5,    -2,    1,    -1,
};

const int16_t kDeEmphasisCoefficients[19] = {
    1, -2, 5, -11, 25, -65, 176, -460, 9981, 32767, 9981, -460, 176, -65, 25, -11, 5, -2, 1,
};

CWRAMFir::CWRAMFir (int t, const int16_t* c, int16_t* w1, int16_t* w2, int16_t* r)
    : taps ((int16_t) t), delay ((int16_t) ((t - 1) / 2)), coefficients (c), ring (r), ringLength ((int16_t) t),
      work1 (w1), work2 (w2)
{
    for (int i = 0; i < taps; ++i)
        coefficientSum += coefficients[i];
    rounding = std::abs (coefficientSum) / 2;
    ClearHistory();
}

void CWRAMFir::ClearHistory()
{
    for (int i = 0; i < ringLength; ++i)
        ring[i] = 0;
    writeIndex = 0;
    lastInput = 0;
}

int16_t CWRAMFir::Filter (int16_t x)
{
    lastInput = x;
    ring[writeIndex] = x;
    writeIndex = (int16_t) ((writeIndex + 1) % ringLength);

    int32_t sum = 0;
    int index = writeIndex; // the oldest input
    for (int i = 0; i < taps; ++i)
    {
        int32_t p = (int32_t) coefficients[i] * ring[index];
        if (++index == ringLength)
            index = 0;
        p = p < 0 ? p - rounding : p + rounding;
        sum += p / coefficientSum;
    }
    if (sum > 32767)
        return 32767;
    if (sum < -32767)
        return -32768;
    return (int16_t) sum;
}

CPreEmphasis::CPreEmphasis() : CWRAMFir (31, kPreEmphasisCoefficients, workDouble, workSingle, history) {}

CDeEmphasis::CDeEmphasis() : CWRAMFir (19, kDeEmphasisCoefficients, workDouble, workSingle, history) {}

//==============================================================================

namespace
{
struct EmphasisParts
{
    CSmplBuffBpm reader;
    PadSampleWriter writer;
    CPreEmphasis pre[2];
    CDeEmphasis de[2];
};

EmphasisParts& Parts()
{
    static NeverDestroyed<EmphasisParts> parts; // a job may still run at exit
    return *parts;
}

struct Source
{
    int pad = -1;
    int channels = 0;
    int64_t frames = 0;
};

// The request's session, with the record's content of now when it was not given one.
JobSession SessionOf (const EmphasisRequest& request)
{
    return request.session.taken ? request.session : JobSession::Now().renewed();
}

// The source check of every routine: the record holds the session's content (kJobSessionEnded
// otherwise), the pad's file opens for reading, the index is a real pad and its region is usable in
// a device sample file (-1 otherwise). 0 when the source can be read.
int CheckSource (const JobSession& session, const EmphasisRequest& request, Source& source)
{
    if (! session.recordHolds (session.epoch))
        return kJobSessionEnded;
    const int pad = request.bank * 16 + request.pad;
    if (request.bank < 0 || request.pad < 0 || request.pad > 15 || pad > 159)
        return -1;
    if (! PadRewritable (pad))
        return -1;
    const PadSampleInfo info = PadSampleInfoCopy (pad);
    const FileHandle h = FileOpen (session.padFile (pad), kFileOpenRead);
    if (h < 0)
        return -1;
    FileClose (h);
    source.pad = pad;
    source.channels = info.channels;
    source.frames = ((int64_t) info.dataEnd - info.dataStart) / info.channels / 2;
    Parts().reader.ReadFrom (session.samplesFolder());
    return 0;
}

// The stream slots follow the record's content and the project of the moment.
bool TablesAreTheSessions (const JobSession& session)
{
    return session.isCurrent() && session.recordHolds (session.epoch);
}

// Filters the source into the writer (armed by the caller): priming with the first `delay`
// frames, the filtered frames, then the last `delay` input frames unfiltered, so the output has
// as many frames as the input. False on a failed read or write or an abort.
bool FilterInto (const Source& source, CWRAMFir* left, CWRAMFir* right)
{
    auto& parts = Parts();
    CWRAMFir* filters[2] = { left, right };
    for (int c = 0; c < 2; ++c)
        filters[c]->ClearHistory();
    const int delay = left->Delay();

    int16_t v = 0;
    for (int64_t f = 0; f < delay; ++f)
        for (int c = 0; c < source.channels; ++c)
        {
            if (! parts.reader.GetSample (source.pad, c, f, v))
                return false;
            filters[c]->Filter (v);
        }

    for (int64_t f = delay; f < source.frames; ++f)
    {
        progressSetCurrent (f * 95 / source.frames);
        if (progressIsAborted())
            return false;
        for (int c = 0; c < source.channels; ++c)
        {
            if (! parts.reader.GetSample (source.pad, c, f, v))
                return false;
            if (! PutSampleBigEndian (parts.writer, filters[c]->Filter (v)))
                return false;
        }
    }

    for (int i = delay + 1; i < left->Taps(); ++i)
        for (int c = 0; c < source.channels; ++c)
            if (! PutSampleBigEndian (parts.writer, filters[c]->HistoryAt (i)))
                return false;
    return true;
}

void ArmWriter (FileHandle handle)
{
    auto& writer = Parts().writer;
    writer.Clear();
    writer.handle = handle;
    writer.fill = DeviceSampleHeader::kSize;
}

int InPlace (const EmphasisRequest& request, CWRAMFir* left, CWRAMFir* right)
{
    const JobSession session = SessionOf (request);
    Source source;
    if (const int checked = CheckSource (session, request, source); checked != 0)
        return checked;
    auto& parts = Parts();
    const std::string temporary = session.root() + "/_emphasis.bin";
    FileRemove (temporary);
    const FileHandle target = FileOpen (temporary, kFileOpenWriteCreateTruncate);
    if (target < 0)
        return -1;
    ArmWriter (target);

    const bool filtered = FilterInto (source, left, right);
    parts.reader.CloseFiles();
    if (! filtered)
    {
        parts.writer.Clear();
        FileClose (target);
        FileRemove (temporary);
        return -1;
    }
    if (! FinishTemporarySample (target, parts.writer, source.channels,
                                 (uint32_t) (source.frames * source.channels * 2)))
    {
        FileRemove (temporary);
        return -1;
    }
    progressAdd (10);

    const bool tables = TablesAreTheSessions (session);
    if (tables)
        PadStreamFree (source.pad);
    const bool replaced = ReplacePadFile (temporary, session.padFile (source.pad));
    if (tables)
        if (PadStreamSlot* slot = PadStreamFindOrAlloc (source.pad))
            PadStreamPrime (slot);
    return replaced ? 1 : -128;
}

int IntoNewPad (const EmphasisRequest& request, CWRAMFir* left, CWRAMFir* right)
{
    const JobSession session = SessionOf (request);
    Source source;
    if (const int checked = CheckSource (session, request, source); checked != 0)
        return checked;
    const int target = EmphasisFreePad (session, source.pad);
    if (target < 0)
        return -114;
    auto& parts = Parts();
    const std::string path = session.padFile (target);
    FileRemove (path);
    const FileHandle handle = FileOpen (path, kFileOpenWriteCreateTruncate);
    if (handle < 0)
        return -114;
    ArmWriter (handle);

    const uint32_t dataBytes = (uint32_t) (source.frames * source.channels * 2);
    bool ok = FilterInto (source, left, right);
    parts.reader.CloseFiles();
    int result = 1;
    if (! ok || ! parts.writer.Flush() || FileFlush (handle) != 0)
        result = -114;
    else if (! WritePadSampleHeader (handle, source.channels, dataBytes) || FileFlush (handle) != 0)
        result = -123;
    parts.writer.Clear();
    FileClose (handle);
    if (result != 1)
    {
        FileRemove (path);
        return result;
    }

    // The new pad's facts are read from its file; its record is made from the source's in one hold
    // of the record lock, only while the record holds the content the job started on (a connect or
    // a reload meanwhile: the new file goes again, so no pad is left that no record names).
    auto& record = SmplPrm();
    PadSampleInfo facts;
    if (! PadInfoReadFile (path, facts))
        return 1; // kept as the file was written (the probe found no usable region)
    const bool made =
        session.changeRecordIfHeld (session.epoch,
                                    [&]
                                    {
                                        const juce::String name =
                                            (PrmSampleNameOrEmpty (source.pad).trimEnd() + "-EM").substring (0, 23);
                                        PadInfoStore (target, facts);
                                        record.InitPad (target, DeviceSampleHeader::kDataStart,
                                                        (int32_t) dataBytes + DeviceSampleHeader::kDataStart);
                                        record.SetSampleName (target, name);
                                        // The source's settings, set in the record itself (a local job sends the device nothing).
                                        for (int id : { 103, 107, 102, 111, 108, 122, 105, 110 })
                                            record.SetParam (id, PrmPadSmpl().GetValue (id, source.pad), target);
                                    });
    if (! made)
    {
        FileRemove (path);
        return kJobSessionEnded;
    }
    if (TablesAreTheSessions (session))
        if (PadStreamSlot* slot = PadStreamFindOrAlloc (target))
            PadStreamPrime (slot);
    aPrmSaveV2 (record);
    return 1;
}
} // namespace

void EmphasisFiltersInit()
{
    auto& parts = Parts();
    parts.writer.Clear();
    for (int c = 0; c < 2; ++c)
    {
        parts.pre[c].ClearHistory();
        parts.de[c].ClearHistory();
    }
}

int EmphasisFreePad (const JobSession& session, int sourcePad)
{
    for (int pad = 0; pad < kPadCount; ++pad)
    {
        if (pad == sourcePad || SmplPrm().IsBankProtected (pad / 16))
            continue;
        FileStatRecord stat;
        if (FileStat (session.padFile (pad), stat) == 0)
            return pad;
    }
    return -1;
}

int PadPreEmphasisInPlace (const EmphasisRequest& r)
{
    return InPlace (r, &Parts().pre[0], &Parts().pre[1]);
}
int PadDeEmphasisInPlace (const EmphasisRequest& r)
{
    return InPlace (r, &Parts().de[0], &Parts().de[1]);
}
int PadPreEmphasisNew (const EmphasisRequest& r)
{
    return IntoNewPad (r, &Parts().pre[0], &Parts().pre[1]);
}
int PadDeEmphasisNew (const EmphasisRequest& r)
{
    return IntoNewPad (r, &Parts().de[0], &Parts().de[1]);
}

} // namespace mirra
