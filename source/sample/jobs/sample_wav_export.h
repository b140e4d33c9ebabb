#pragma once

// Export of pad samples as standard WAV files (16-bit little-endian PCM at 48000 Hz) into the
// "EXPORT SAMPLE" folder: one pad, a range of pads or every pad of the project the export was asked
// in (its session, model/files/job_session.h). The pad's device sample file (big-endian after a
// 512-byte header) is read on the session's side, the device's or the local project, and its
// samples written after a 44-byte WAV header with their bytes exchanged.
//
// The files are named from the record's pad names, taken as the export starts while the record holds
// the session's content. A local export then finishes from its own project's files whatever is chosen
// meanwhile; a device export reads each pad only while its session is current and otherwise ends
// with kJobSessionEnded (the files written before stay).

#include "link/files/file_facade.h"
#include "model/files/job_session.h"

#include <string>

namespace mirra
{

constexpr int kWavExportBufferBytes = 0x20000;

// all: pads 0..159. Else second = -1: pad first alone; otherwise every pad between the two, in
// ascending order. 0, or: the export folder's free-space result (-126/-128); -1 a pad index of 160
// or more; -116 (single pad) no sample file; -114 a header refused, its size not readable or its
// data size negative; -128 not enough room; -113 the WAV file not creatable; -128 or -126 a failed
// copy (the partial file is removed). A range goes on past a failed copy and reports the first
// failure. Every written file is added to the last WAV export list once it is complete.
// kJobSessionEnded: the record no longer held the session's content as it started, or a device's
// session ended during the export.
int ExportSamplesAsWav (const JobSession& session, bool all, int first, int second);

// The path a single pad's export writes; true when a file is there already.
bool OpenSampleExportFile (int pad, std::string& path);

// The 44 header bytes at the handle's position in twelve writes (results not checked). Always 0.
int WriteWavHeader (FileHandle handle, int channels, int dataBytes);

// Exchanges the two bytes of each pair; an odd last byte stays.
void SwapBytePairs (uint8_t* data, int count);

} // namespace mirra
