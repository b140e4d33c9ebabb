/*
 * Checks that a pad can be rewritten, finishes a temporary sample file, and swaps it in for the
 * pad's file: locally with one replacing rename, on the device through a backup name.
 */
#include "sample/jobs/pad_rewrite.h"

#include "model/files/folders.h"
#include "model/files/pad_sample_data.h"
#include "model/record/pad_sample_info.h"
#include "model/record/param_accessor.h"
#include "platform/local_file.h"
#include "sample/format/device_sample_file.h"

namespace mirra
{

bool PadRewritable (int pad)
{
    return pad >= 0 && pad < kPadCount && PadInfoGetType (pad) == 0;
}

bool FinishTemporarySample (FileHandle handle, PadSampleWriter& writer, int channels, uint32_t dataBytes)
{
    // Each step runs only after the previous ones succeeded; the close always runs.
    bool ok = writer.Flush();
    ok = ok && FileFlush (handle) == 0;
    ok = ok && WritePadSampleHeader (handle, channels, dataBytes);
    ok = ok && FileFlush (handle) == 0;
    FileClose (handle);
    return ok;
}

bool ReplacePadFile (const std::string& temporary, const std::string& padFile)
{
    if (! IsRemotePath (padFile))
    {
        if (! IsRemotePath (temporary) && LocalRenameReplace (temporary.c_str(), padFile.c_str()) == 0)
            return true;
        FileRemove (temporary);
        return false;
    }

    // The device renames only onto a free name.
    const std::string backup = padFile + "~old";
    // A leftover backup would block the rename, since the device renames only onto a free name.
    FileRemove (backup);
    if (FileRename (padFile, backup) != 0)
    {
        FileRemove (temporary);
        return false;
    }
    if (FileRename (temporary, padFile) != 0)
    {
        // The old file is put back before the temporary file is removed.
        FileRename (backup, padFile);
        FileRemove (temporary);
        return false;
    }
    FileRemove (backup);
    return true;
}

} // namespace mirra
