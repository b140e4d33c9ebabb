#pragma once

// The tempo (BPM) job of one pad: the pad's sample is mixed to mono and fed to the tempo detector
// within the range of the detection-range setting (parameter 150); the tempo found is stored in
// the pad's tempo parameter (111, BPM x 100).

#include "model/files/job_session.h"

namespace mirra
{

// A tempo request: the pad, the BPM range and the session the job was asked in (one not taken:
// the session of the moment the detection runs).
struct PadBpmRequest
{
    int bank = 0;
    int pad = 0;
    float minBpm = 84.0f;
    float maxBpm = 168.0f;
    JobSession session;
};

// The (minimum, maximum) BPM of a detection-range setting: 0 (99, 199), 1 (79, 159), 2 (69, 139),
// 3 (49, 99), any other value (75, 150).
void BpmRangeForSetting (int setting, float& minBpm, float& maxBpm);
// The stored tempo of a detected BPM: BPM x 10 rounded, times 10.
int StoredTempoForBpm (float bpm);
// The job's answer for a detected BPM: BPM x 10, truncated.
int BpmResultForBpm (float bpm);

// Tempo x 10, 0 when aborted (nothing changes), -114 when the pad's file does not open, -110 when
// no tempo was found. It reads the pad's file in the request's session, whose content the record
// must hold as it starts (kJobSessionEnded otherwise); the tempo found is stored only while the
// record still holds that content (kJobSessionEnded otherwise): in the record for a local session,
// through the device for the device's (only while that is the session of the moment).
int PadSampleBpmDetect (const PadBpmRequest& request);
// The job for pad index p with the range of parameter 150: tempo x 10, or a shown result code.
int PadSampleBpmRun (const JobSession& session, int p);
// The same in the session of this moment (a caller outside the sample task's jobs).
int PadSampleBpmRun (int p);

} // namespace mirra
