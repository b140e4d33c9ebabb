#include "sample/jobs/legacy_project.h"

#include "link/device/link_flags.h"
#include "link/files/file_facade.h"
#include "model/app/progress_state.h"
#include "model/files/folders.h"
#include "model/files/pattern_names.h"
#include "model/record/param_accessor.h"
#include "sample/jobs/import_pipeline.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace mirra
{
namespace
{
uint32_t bigEndian32 (const uint8_t* p)
{
    return (uint32_t) p[0] << 24 | (uint32_t) p[1] << 16 | (uint32_t) p[2] << 8 | p[3];
}

// A float held to the 32-bit range before it becomes an integer (beyond it the conversion is undefined).
int32_t toInt32 (float value)
{
    if (! (value > -2147483648.0f))
        return INT32_MIN;
    if (value >= 2147483648.0f)
        return INT32_MAX;
    return (int32_t) value;
}

int32_t clampToInt32 (int64_t value)
{
    return (int32_t) std::clamp<int64_t> (value, INT32_MIN, INT32_MAX);
}

bool isFile (const std::string& path)
{
    FileStatRecord st;
    return FileStat (path, st) == 1 && st.mode != kFileModeFolder;
}

std::string fileNameOf (const std::string& path)
{
    const auto separator = path.find_last_of ("/\\");
    return separator == std::string::npos ? path : path.substr (separator + 1);
}

// The sample file of a record: ".RIF" when there is one, else ".WAV" for a non-zero kind byte;
// ".AIF" for kind 0. Names found without regard to case (old cards come in either).
std::string sampleFilePath (const std::string& samples, int bank, int pad, uint8_t kind)
{
    const std::string base = LegacySampleBaseName (bank, pad);
    if (kind == 0)
        return FindNameIgnoringCase (samples, base + ".AIF");
    const std::string rif = FindNameIgnoringCase (samples, base + ".RIF");
    return isFile (rif) ? rif : FindNameIgnoringCase (samples, base + ".WAV");
}

void applyPadSettings (const uint8_t* r, int pad)
{
    auto& accessor = PrmPadSmpl();
    const auto set = [&] (int id, int32_t value) { accessor.SetValue (id, value, pad); };
    const int channels = r[22];
    // A channel count of 0 gives no positions: the pad keeps the whole imported sample.
    const bool positions = channels > 0;
    if (positions)
    {
        const int32_t start = LegacyPosition (bigEndian32 (r + 0), channels);
        set (103, start);
        set (113, start);
    }
    set (114, 0);
    set (107, r[18]);
    if (positions)
    {
        const int32_t end = LegacyPosition (bigEndian32 (r + 4), channels);
        set (104, end);
        set (102, end);
    }
    set (106, r[19]);
    set (117, r[20] != 0 ? 2 : 0);
    set (110, r[23] != 0 ? 1 : 0);
    const uint32_t tempo = bigEndian32 (r + 24);
    set (111, clampToInt32 ((int64_t) tempo * 10));
    // A tempo of 0 has no ratio: time stretch stays as the import left it.
    if (tempo != 0)
        set (118, LegacyTimeStretch (bigEndian32 (r + 28), tempo));
}

// The step settings file's bytes; false when it is missing or short.
bool readStepInfo (const std::string& path, uint8_t (&info)[kLegacyStepInfoBytes])
{
    const FileHandle h = FileOpen (path, kFileOpenRead);
    if (h < 0)
        return false;
    const bool whole = FileRead (h, info, kLegacyStepInfoBytes) == kLegacyStepInfoBytes;
    FileClose (h);
    return whole;
}

void applyStepInfo (const uint8_t (&info)[kLegacyStepInfoBytes])
{
    auto& accessor = PrmPadSmpl();
    const int32_t tempo = clampToInt32 ((int64_t) bigEndian32 (info + 108) * 100);
    accessor.SetValue (PrmProjectTempo, tempo, 0);
    for (int bank = 0; bank < 10; ++bank)
        accessor.SetValue (PrmBankTempoA + bank, tempo, 0);
    for (int bank = 0; bank < 10; ++bank)
        if (bigEndian32 (info + 20 + 4 * bank) != 0 || bigEndian32 (info + 64 + 4 * bank) != 0)
            accessor.SetValue (PrmBankProtectA + bank, 1, 0);
}
} // namespace

int32_t LegacyPosition (uint32_t offset, int channels)
{
    if (channels < 1)
        return 0;
    const int64_t frames = ((int64_t) offset - 512) / (2 * channels);
    return toInt32 ((float) frames * (48000.0f / 44100.0f) + 0.5f);
}

int32_t LegacyTimeStretch (uint32_t reference, uint32_t tempo)
{
    if (tempo == 0)
        return 10000;
    return toInt32 ((float) reference / (float) tempo * 10000.0f);
}

int LegacyPatternIndex (int slot)
{
    return (slot - 1) % kLegacyPadsPerBank + ((slot - 1) / kLegacyPadsPerBank) * 16;
}

std::string LegacySampleBaseName (int bank, int pad)
{
    char name[16];
    std::snprintf (name, sizeof (name), "%s%07d", BankLetter (bank), pad + 1);
    return name;
}

int ReadLegacyProjectSamples (const std::string& source, const LegacyImportHooks& hooks)
{
    return ReadLegacyProjectSamples (JobSession::Now().renewed(), source, hooks);
}

int ReadLegacyProjectSamples (const JobSession& session, const std::string& source, const LegacyImportHooks& hooks)
{
    const CopyCancelQuery aborted =
        hooks.aborted ? hooks.aborted : CopyCancelQuery ([] { return progressIsAborted(); });
    const CopyCountCallback advance =
        hooks.advance ? hooks.advance : CopyCountCallback ([] (uint32_t n) { progressAddCallback (n); });

    const std::string folder = source.empty() || source.back() == '/' ? source : source + "/";
    const std::string samples = FindNameIgnoringCase (folder, "SMPL") + "/";
    const FileHandle padFile = FileOpen (FindNameIgnoringCase (samples, "PAD_INFO.BIN"), kFileOpenRead);
    if (padFile < 0)
        return kLegacyPadFileMissing;
    std::vector<uint8_t> records (kLegacyPadInfoBytes);
    if (FileRead (padFile, records.data(), kLegacyPadInfoBytes) != kLegacyPadInfoBytes)
    {
        FileClose (padFile);
        return kLegacyPadFileShort;
    }

    if (! session.remote)
        FileRemoveTree (session.projectFolder().c_str());

    // Samples first, then the settings of each pad whose sample came in. Once the session has
    // ended no more samples are taken, and the settings go only into the content the samples went
    // into: the copy of the patterns still finishes in the session's folder, and the result says
    // the import was cut short.
    bool ended = false;
    bool imported[10][kLegacyPadsPerBank] {};
    for (int bank = 0; bank < 10 && ! ended; ++bank)
        for (int pad = 0; pad < kLegacyPadsPerBank && ! ended; ++pad)
        {
            const uint8_t* r = &records[(size_t) (bank * kLegacyPadsPerBank + pad) * kLegacyRecordBytes];
            const std::string path = sampleFilePath (samples, bank, pad, r[21]);
            if (! isFile (path))
                continue;
            const int result =
                ImportFileToPad (session, juce::String::fromUTF8 (path.c_str()), bank * 16 + pad, aborted);
            imported[bank][pad] = result >= 0;
            ended = result == kJobSessionEnded;
        }
    uint8_t stepInfo[kLegacyStepInfoBytes];
    const bool withStepInfo = readStepInfo (FindNameIgnoringCase (samples, "STPINFO.BIN"), stepInfo);
    const auto applySettings = [&]
    {
        for (int bank = 0; bank < 10; ++bank)
            for (int pad = 0; pad < kLegacyPadsPerBank; ++pad)
                if (imported[bank][pad])
                    applyPadSettings (&records[(size_t) (bank * kLegacyPadsPerBank + pad) * kLegacyRecordBytes],
                                      bank * 16 + pad);
        if (withStepInfo)
            applyStepInfo (stepInfo);
    };
    // On the device each setting waits for the device's answer, which no record lock may span.
    if (session.remote)
    {
        if (session.isCurrent())
            applySettings();
        else
            ended = true;
    }
    else if (! session.changeRecordIfHeld (session.epoch, applySettings))
        ended = true;

    FileMakeDirTree (session.patternsFolder());

    // The pattern files the current list names: only the session's own, while it is current.
    for (int index = 0; index < kPatternCount && session.isCurrent(); ++index)
        DeletePatternFile (index);

    const std::string patterns = FindNameIgnoringCase (folder, "PTN") + "/";
    for (int slot = 1; slot <= kLegacyPatternSlots; ++slot)
    {
        char oldName[16];
        std::snprintf (oldName, sizeof (oldName), "PTN%05d.BIN", slot);
        const std::string from = FindNameIgnoringCase (patterns, oldName);
        FileStatRecord st;
        if (FileStat (from, st) != 1 || st.mode == kFileModeFolder)
            continue;
        const int index = LegacyPatternIndex (slot);
        progressSetTotal ((int64_t) st.size);
        progressSetCurrent (0);
        progressSetCaption (juce::String::fromUTF8 (fileNameOf (from).c_str()));
        const std::string to = session.patternsFolder() + PatternFileName (index);
        const int result = FileCopyWithProgress (from.c_str(), to.c_str(), advance, aborted);
        if (result < 0)
        {
            FileClose (padFile);
            return result;
        }
        if (! session.remote && session.isCurrent())
            SetPatternName (juce::String::fromUTF8 (PatternFileName (index).c_str()), index);
    }

    if (session.isCurrent())
        WritePatternXml (session.project);
    FileClose (padFile);
    return ended ? kJobSessionEnded : 0;
}
} // namespace mirra
