/*
 * Detects a pad sample's tempo and stores it as the pad's tempo parameter. PadSampleBpmDetect
 * checks the pad index and the session, and measures the sample from the pad's map entry. It then
 * streams the sample frame by frame from the samples folder into a TempoDetector, mixing stereo to
 * mono and reporting progress. The tempo found is written into the record or sent to the device,
 * depending on the session. PadSampleBpmRun builds the request from a flat pad index and the range
 * setting, and turns negative results into UI codes.
 */
#include "sample/jobs/pad_tempo.h"

#include "link/files/file_facade.h"
#include "model/app/progress_state.h"
#include "model/files/folders.h"
#include "model/record/pad_sample_info.h"
#include "model/record/pad_tables.h"
#include "model/record/param_accessor.h"
#include "model/record/project_record.h"
#include "sample/analysis/tempo_detector.h"
#include "sample/pads/pad_sample_buffer.h"
#include "sample/jobs/pad_clear.h"

#include <cmath>
#include <memory>

namespace mirra
{

namespace
{
constexpr int kPadTempoId = 111;
// Scales a signed 16-bit sample to about -1..1 (32767 becomes 1.0; -32768 comes out just under
// -1.0).
constexpr float kSampleScale = 1.0f / 32767.0f;
} // namespace

// The default branch also covers negative settings.
void BpmRangeForSetting (int setting, float& minBpm, float& maxBpm)
{
    switch (setting)
    {
        case 0: minBpm = 99.0f, maxBpm = 199.0f; break;
        case 1: minBpm = 79.0f, maxBpm = 159.0f; break;
        case 2: minBpm = 69.0f, maxBpm = 139.0f; break;
        case 3: minBpm = 49.0f, maxBpm = 99.0f; break;
        default: minBpm = 75.0f, maxBpm = 150.0f; break;
    }
}

int StoredTempoForBpm (float bpm)
{
    // Rounds to tenths of a BPM, then multiplies by 10, so the stored value is BPM x 100 in steps
    // of 10. For example, 120.37 gives 1203.7 + 0.5 = 1204.2, floored to 1204, which stores 12040.
    return (int) std::floor (bpm * 10.0f + 0.5f) * 10;
}

int BpmResultForBpm (float bpm)
{
    // The same 120.37 gives 1203, with no rounding.
    return (int) std::floor (bpm * 10.0f);
}

int PadSampleBpmDetect (const PadBpmRequest& request)
{
    // A request whose session was not taken runs in a renewed copy of the session of this moment.
    const JobSession session = request.session.taken ? request.session : JobSession::Now().renewed();
    // Bank and pad are flattened as bank x 16 + pad; for example, bank 2 pad 5 is index 37.
    const int padIndex = request.bank * 16 + request.pad;
    if (padIndex < 0 || padIndex >= kPadCount)
        return -114;
    if (! session.recordHolds (session.epoch))
        return kJobSessionEnded;
    const PadSampleInfo entry = PadSampleInfoCopy (TemporaryPadMap (padIndex));
    const PadSampleInfo* info = &entry;
    const bool hasData = info->hasData();
    const int channels = hasData ? info->channels : 0;

    // The file is opened only to prove it is there and closed at once; the samples are read later
    // through the reader.
    const FileHandle check = FileOpen (session.padFile (padIndex), kFileOpenRead);
    if (check < 0)
        return session.recordHolds (session.epoch) ? -114 : kJobSessionEnded; // a device gone meanwhile
    FileClose (check);

    // The byte span of the sample data is divided by the channel count and by 2 bytes per sample.
    // For example, 400000 bytes of stereo data give 100000 frames. A pad without data gets 0
    // frames, so the loop is skipped and the detector returns its result for no input.
    const int64_t frames = hasData ? ((int64_t) info->dataEnd - info->dataStart) / channels / 2 : 0;

    // The range is class-wide on TempoDetector and is set before the detector is created and fed.
    TempoDetector::mMinBPM = request.minBpm;
    TempoDetector::mMaxBPM = request.maxBpm;
    auto detector = std::make_unique<TempoDetector>();
    progressSetTotal (100);
    progressSetCurrent (0);
    CSmplBuffBpm reader;
    reader.ReadFrom (session.samplesFolder());

    int percent = 0;
    for (int64_t j = 0; j < frames; ++j)
    {
        // An abort closes the reader and returns 0 before anything is stored.
        if (progressIsAborted())
        {
            reader.CloseFiles();
            return 0;
        }
        // The detector ignores what comes after its last onset value: stop reading there.
        if (detector->OnsetCount() >= TempoDetector::kOnsetCapacity)
            break;
        int16_t s1 = 0, s2 = 0;
        if (! reader.GetSample (padIndex, 0, j, s1))
            break;
        float x = (float) s1 * kSampleScale;
        if (channels == 2)
        {
            if (! reader.GetSample (padIndex, 1, j, s2))
                break;
            x = ((float) s2 * kSampleScale + (float) s1 * kSampleScale) * 0.5f;
        }
        // The percentage is taken from frames done so far. With 200 frames, j = 1 gives 1, and
        // progress is posted only when the whole percent changes.
        const int now = (int) ((float) (j + 1) / (float) frames * 100.0f);
        if (now != percent)
        {
            percent = now;
            progressSetCurrent (now);
        }
        detector->InputWave (x);
    }

    int phase = 0;
    const float bpm = detector->GetBPM (phase);
    reader.CloseFiles();
    detector.reset();

    // A BPM of exactly 0 means no tempo was found.
    if (bpm == 0.0f)
        return -110;
    const int tempo = StoredTempoForBpm (bpm);
    // The device takes the tempo as a command (only its own device, while it is the session of the
    // moment); a local tempo goes into the record, only while it still holds the job's content.
    if (session.remote ? ! session.recordHolds (session.epoch)
                       : ! session.changeRecordIfHeld (
                           session.epoch, [tempo, padIndex] { SmplPrm().SetParam (kPadTempoId, tempo, padIndex); }))
        return kJobSessionEnded;
    // This runs only when the record still held the content. For a local session the value was
    // already set inside changeRecordIfHeld.
    if (session.remote)
        PrmPadSmpl().SetValue (kPadTempoId, tempo, padIndex);
    return BpmResultForBpm (bpm);
}

int PadSampleBpmRun (int p)
{
    return PadSampleBpmRun (JobSession::Now().renewed(), p);
}

int PadSampleBpmRun (const JobSession& session, int p)
{
    PadBpmRequest request;
    request.session = session;
    request.bank = p / 16;
    request.pad = p % 16;
    BpmRangeForSetting (PrmPadSmpl().bpmDetectRange, request.minBpm, request.maxBpm);
    const int r = PadSampleBpmDetect (request);
    // A tempo (x 10) and the abort result 0 pass through as they are; only negative results are
    // turned into UI codes.
    return r < 0 ? PadSampleErrorToUiCode (r) : r;
}

} // namespace mirra
