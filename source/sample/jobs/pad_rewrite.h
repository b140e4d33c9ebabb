#pragma once

// What the local rewrites of a pad's sample file (normalise, truncate, emphasis) share: the check
// that a pad can be rewritten, finishing the temporary file, and replacing the pad's file with it.

#include "link/files/file_facade.h"
#include "sample/pads/pad_sample_buffer.h"

#include <cstdint>
#include <string>

namespace mirra
{

// A pad that the jobs can rewrite: index 0..159, a device sample file whose region spans at least
// 1000 frames.
bool PadRewritable (int pad);

// Ends a temporary sample file written through `writer` (armed on `handle`): flushes the writer,
// pushes the bytes to the medium, writes the header for `dataBytes` at offset 0, pushes again and
// closes the file. False when any of these failed; the file is closed either way.
bool FinishTemporarySample (FileHandle handle, PadSampleWriter& writer, int channels, uint32_t dataBytes);

// Replaces the pad's file by the complete temporary file. A local file is replaced in one step, so
// the pad always has either its old or its new file; a device file is first moved to a backup that
// comes back when the second rename fails. False (temporary file removed, pad file as it was) on
// failure.
bool ReplacePadFile (const std::string& temporary, const std::string& padFile);

} // namespace mirra
