#pragma once

// Two local rewrites of a pad's device sample file, run by the sample task outside device mode.
// Each writes the new sample into a temporary file under the local root and replaces the pad's
// file with it only when the temporary file is complete with its header.
//  - Normalise scales the whole sample by a whole-percent gain so that its peak nears full scale.
//  - Truncate keeps the bytes of the pad's region and makes them the whole sample, moving the
//    pad's points, loop top and chop markers with the new start.

#include "link/files/file_facade.h"
#include "model/files/job_session.h"
#include "model/record/pad_sample_info.h"

#include <cstdint>
#include <string>

namespace mirra
{

class CSmplBuffBpm;
class PadSampleWriter;
// The buffered reader and the writer that normalise and truncate share (program objects).
CSmplBuffBpm& NormalizeReader();
PadSampleWriter& NormalizeWriter();

// Normalises the pad's file in its session's project (a local job: the device is never reached).
// The pad's facts come from the record, which must hold the session's content as the job starts
// (kJobSessionEnded otherwise, nothing done); a switch or a connect after that lets the job finish
// in its own project's file, and the pad's stream slot is primed again only while the record and
// the program are still in the session. 0 done (also when nothing needed changing); -118 pad not
// usable or its file not readable; -127 temporary file not creatable or a write failed; -126 a read
// failed; -128 the pad's file could not be replaced. On every failure the pad keeps its file.
int PadSampleNormalize (const JobSession& session, int pad);
// The same in the session of this moment (a caller outside the sample task's jobs).
int PadSampleNormalize (int pad);

// The gain in percent that brings a peak magnitude m (1..32768) to full scale: 3276700 / m in
// 32-bit floating point, truncated; 100 for m = 0.
int NormalizeGainPercent (int peak);

// 0 done (also when the region is already the whole sample); -118 pad not usable, region empty or
// file not readable; -127 temporary file not creatable or the header not written; the negative code
// of TruncateCopy when the copy failed; -128 the pad's file could not be replaced. On every failure
// the pad keeps its file, record and information. Once the file was cut the pad's record takes the
// cut in the job's project whatever came meanwhile: in the record while it holds the content the job
// started on (the pad's facts too, unless reset meanwhile), else, after a connect or a switch, in
// the project's file itself (ChangeLocalProjectFile, model/files/project_file.h); 0.
// CSmplPrm::kJobRecordReplaced only where the project has no readable file (the next read of the
// project plays the whole cut file).
int PadSampleTruncate (int pad);

// What a truncate works from, taken as it starts (TruncateBegin): its session, whether the record
// holds that session's content and the pad could be cut, its facts, the record's content epoch,
// and the paths of its file and of the temporary file in the session's project. A truncate whose
// session's content is no longer in the record as it starts does nothing (kJobSessionEnded).
// PadSampleTruncate (pad) is PadSampleTruncate (TruncateBegin (the session of this moment, pad)).
struct TruncateStart
{
    JobSession session;
    int pad = -1;
    bool held = false;
    bool rewritable = false;
    PadSampleInfo facts;
    uint64_t contentEpoch = JobSession::kNoContent;
    std::string padPath, temporary;
};
TruncateStart TruncateBegin (const JobSession& session, int pad);
int PadSampleTruncate (const TruncateStart& start);

// Copies the 512-byte header of src and then its bytes [start, end) to dst. 0 on success; -116 no
// buffer; -115 a negative handle, start or end, start below 512 or not below end; -118 the header
// not read whole or the seek to start failed; -127 a short write.
int TruncateCopy (FileHandle src, int64_t start, int64_t end, FileHandle dst);

} // namespace mirra
