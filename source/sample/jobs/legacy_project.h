#pragma once

// Import of a project of the device's previous generation: 12 pads per bank, samples at 44100 Hz,
// the pad settings in SMPL/PAD_INFO.BIN and the project tempo and protections in SMPL/STPINFO.BIN,
// patterns in PTN/PTN<nnnnn>.BIN for old slots 1..120. Runs on the sample task inside the project
// import job.

#include "link/files/file_tree.h"
#include "model/files/job_session.h"

#include <cstdint>
#include <string>

namespace mirra
{
constexpr int kLegacyPadInfoBytes = 3840; // 120 records of 32 bytes
constexpr int kLegacyRecordBytes = 32;
constexpr int kLegacyStepInfoBytes = 124;
constexpr int kLegacyPadsPerBank = 12;
constexpr int kLegacyPatternSlots = 120;
constexpr int kLegacyPadFileMissing = -118;
constexpr int kLegacyPadFileShort = -119;

// An old position (a byte offset behind the old file's 512-byte header) in frames at 48000 Hz,
// to the nearest frame. Channels below 1 have no frames: the caller leaves such positions unset.
int32_t LegacyPosition (uint32_t offset, int channels);
// The time-stretch value of a pad whose tempo (tenths of a BPM) is taken against reference:
// reference / tempo x 10000, held to 32 bits. 10000 for tempo 0.
int32_t LegacyTimeStretch (uint32_t reference, uint32_t tempo);
// The new pattern index of old slot 1..120 (pattern k of old bank b keeps bank b, position k).
int LegacyPatternIndex (int slot);
// The base name of an old sample file: bank letter and pad number 1..12 in seven digits ("B0000002").
std::string LegacySampleBaseName (int bank, int pad);

// The progress hooks of the sample imports and pattern copies; empty ones use the progress record.
struct LegacyImportHooks
{
    CopyCancelQuery aborted;
    CopyCountCallback advance;
};

// Imports the older-layout project in folder source into the session's project: 0; -118 when
// SMPL/PAD_INFO.BIN does not open, -119 when it is shorter than 3840 bytes (nothing changed then);
// or the negative result of a failed pattern copy. A sample that fails to import leaves its pad
// without settings. The pattern names (the current project's list) are set only while the session
// is the one of the moment.
int ReadLegacyProjectSamples (const JobSession& session, const std::string& source,
                              const LegacyImportHooks& hooks = {});
// The same into the session of this moment (a caller outside the sample task's jobs).
int ReadLegacyProjectSamples (const std::string& source, const LegacyImportHooks& hooks = {});
} // namespace mirra
