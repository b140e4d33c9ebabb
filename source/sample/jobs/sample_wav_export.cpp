/*
 * Exports pad samples as WAV files for the session's project. ExportSamplesAsWav picks the pad
 * range and takes every pad name first. It then runs ExportOnePad for each pad. ExportOnePad reads
 * the device sample header, writes a WAV header and copies the data through CopySwapped, which
 * byte-swaps it and reports progress. Failure codes pass back up, and whether a failure ends the
 * export is signalled through the `ended` flag.
 */
#include "sample/jobs/sample_wav_export.h"

#include "link/files/file_tree.h"
#include "model/app/progress_state.h"
#include "model/files/file_lists.h"
#include "model/files/folders.h"
#include "model/record/pad_sample_info.h"
#include "model/record/param_accessor.h"
#include "model/record/project_record.h"
#include "sample/format/device_sample_file.h"

#include <algorithm>
#include <vector>

namespace mirra
{

namespace
{
constexpr int kPads = 160;
constexpr int kSourceDataOffset = 512;

// Writes the low `bytes` bytes of v, least significant first; bytes must be 1 to 4 to fit the
// local buffer.
void PutLe (FileHandle h, uint32_t v, int bytes)
{
    uint8_t b[4];
    for (int i = 0; i < bytes; ++i)
        b[i] = (uint8_t) (v >> (8 * i));
    FileWrite (h, b, bytes);
}

// The text before the last slash, with trailing slashes removed: "A/B//x" gives "A/B", and a path
// with no slash gives an empty folder.
std::string FolderOfPath (const std::string& path)
{
    std::string folder = path.substr (0, path.find_last_of ('/') == std::string::npos ? 0 : path.find_last_of ('/'));
    while (! folder.empty() && folder.back() == '/')
        folder.pop_back();
    return folder;
}

// The bytes from offset 512 of src to dst, swapped in pieces: 0, or -1 when the seek, a read or a
// write fell short.
int CopySwapped (FileHandle src, FileHandle dst, int64_t bytes)
{
    if (FileSeek (src, kSourceDataOffset, 0) != kSourceDataOffset)
        return -1;
    std::vector<uint8_t> buffer ((size_t) kWavExportBufferBytes);
    bool failed = false;
    int64_t remaining = bytes;
    while (remaining > 0 && ! failed)
    {
        const int k = (int) std::min<int64_t> (remaining, kWavExportBufferBytes);
        if (FileRead (src, buffer.data(), k) == k)
        {
            SwapBytePairs (buffer.data(), k);
            failed = FileWrite (dst, buffer.data(), k) != k;
        }
        else
        {
            failed = true;
        }
        // Progress advances even on a failed piece, so the bar still moves before the loop stops.
        progressAdd (k);
        remaining -= k;
    }
    return failed ? -1 : 0;
}

// The device's session ended: nothing more of it is read.
bool DeviceSessionEnded (const JobSession& session)
{
    return session.remote && ! session.isCurrent();
}

// One pad: 0, or the failure codes of ExportSamplesAsWav. *ended is set when the failure ends the
// whole export (every failure except a failed copy).
int ExportOnePad (const JobSession& session, int p, const std::string& padName, bool single, bool& ended)
{
    // Stays true for every early return, so only a pad that reached the copy, or a missing file in
    // a range, lets a range go on.
    ended = true;
    if (DeviceSessionEnded (session))
        return kJobSessionEnded;
    const std::string path = ExportSamplesFolder() + ExportSampleFileNameFor (session.project, p, padName);
    const std::string folder = FolderOfPath (path);
    progressSetCaption ({});

    const FileHandle src = FileOpen (session.padFile (p), kFileOpenRead);
    if (src < 0)
    {
        if (DeviceSessionEnded (session))
            return kJobSessionEnded;
        // In a range a missing file is passed over as success; only a single-pad export reports
        // it.
        ended = single;
        return single ? -116 : 0;
    }
    PadSampleInfo info;
    FileStatRecord stat;
    if (! ReadDeviceSampleHeader (src, info))
    {
        FileClose (src);
        return -114;
    }
    FileStatHandle (src, stat);
    // The header's length is not checked against the file: the data is what the file really holds.
    const int64_t claimed = (int64_t) info.dataEnd - info.dataStart;
    const int64_t held = (int64_t) stat.size - kSourceDataOffset;
    if (claimed < 0 || held < 0)
    {
        FileClose (src);
        return -114;
    }
    // The smaller length wins: a header claiming 10 000 bytes over a file holding 8 000 after its
    // header copies 8 000.
    const int64_t dataBytes = std::min (claimed, held);

    // Compares whole kilobytes of free space with the whole source file, header included.
    if (FileFreeSpaceKB (folder.c_str()) < (int64_t) (stat.size / 1024))
    {
        FileClose (src);
        return -128;
    }
    // Removes an older export first, so a failed open never leaves a stale file under this name.
    FileRemove (path);
    const FileHandle out = FileOpen (path, kFileOpenWriteCreateTruncate);
    if (out < 0)
    {
        FileClose (src);
        return -113;
    }

    progressSetCaption (juce::String (path.substr (path.find_last_of ('/') + 1)));
    progressSetTotal (dataBytes);
    progressSetCurrent (0);
    WriteWavHeader (out, info.channels, (int) dataBytes);
    const int copied = CopySwapped (src, out, dataBytes);
    FileClose (src);
    FileClose (out);

    // From here only a copy failure can end the export, and only when the device session ended
    // during it.
    ended = false;
    if (copied < 0)
    {
        FileRemove (path);
        if (DeviceSessionEnded (session))
        {
            ended = true;
            return kJobSessionEnded;
        }
        return FileCheckFreeSpace (folder.c_str(), 1) == -128 ? -128 : -126;
    }
    ExportListAddName (juce::String (path));
    return 0;
}
} // namespace

void SwapBytePairs (uint8_t* data, int count)
{
    for (int i = 0; i + 1 < count; i += 2)
        std::swap (data[i], data[i + 1]);
}

int WriteWavHeader (FileHandle handle, int channels, int dataBytes)
{
    // The RIFF size is the data plus the 36 header bytes after that field, for 44 bytes in all.
    const uint32_t n = (uint32_t) dataBytes;
    FileWrite (handle, "RIFF", 4);
    PutLe (handle, n + 36, 4);
    FileWrite (handle, "WAVEfmt ", 8);
    PutLe (handle, 16, 4);
    PutLe (handle, 1, 2);
    PutLe (handle, (uint32_t) channels, 2);
    PutLe (handle, 48000, 4);
    // Byte rate is 48000 frames times 2 bytes per channel: stereo gives 192000, with a block align
    // of 4.
    PutLe (handle, (uint32_t) channels * 96000u, 4);
    PutLe (handle, (uint32_t) channels * 2u, 2);
    PutLe (handle, 16, 2);
    FileWrite (handle, "data", 4);
    PutLe (handle, n, 4);
    return 0;
}

int ExportSamplesAsWav (const JobSession& session, bool all, int first, int second)
{
    const bool single = ! all && second == -1;
    // The bounds are ordered, so first 5 and second 2 export pads 2 to 5.
    const int lo = all ? 0 : (single ? first : std::min (first, second));
    const int hi = all ? kPads - 1 : (single ? first : std::max (first, second));

    // The names come from the record's content of the session, as the export starts.
    std::vector<std::string> names ((size_t) kPads);
    for (int p = 0; p < kPads; ++p)
        names[(size_t) p] = PrmSampleNameOrEmpty (p).toStdString();
    // The names are taken before this check, so they match the content the check confirms.
    if (! session.recordHolds (session.epoch))
        return kJobSessionEnded;

    int result = 0;
    for (int p = lo; p <= hi; ++p)
    {
        // The folder is made again and its space checked before each pad, so a range stops once
        // the disk fills.
        const std::string folder = FolderOfPath (ExportSamplesFolder() + "x");
        FileMakeDirTree (folder);
        const int space = FileCheckFreeSpace (folder.c_str(), 0);
        if (space < 0)
            return space;
        if (p >= kPads)
            return -1;
        // A negative index exports every pad, each as a single pad, skipping missing files and
        // stopping at any other failure.
        if (p < 0)
        {
            for (int q = 0; q < kPads; ++q)
            {
                bool ended = false;
                const int r = ExportOnePad (session, q, names[(size_t) q], true, ended);
                if (r < 0 && r != -116)
                    return r;
            }
            return 0;
        }
        bool ended = false;
        const int r = ExportOnePad (session, p, names[(size_t) p], single, ended);
        // A single pad returns its own result, and an ending failure stops the range at once.
        if (single || ended)
            return r;
        // Later failures do not replace the first one recorded.
        if (r < 0 && result == 0)
            result = r;
    }
    return result;
}

bool OpenSampleExportFile (int pad, std::string& path)
{
    // The path is set even when no file exists, so the caller can write there.
    path = ExportSampleFilePath (pad);
    const FileHandle h = FileOpen (path, kFileOpenRead);
    if (h < 0)
        return false;
    FileClose (h);
    return true;
}

} // namespace mirra
