#include "sample/jobs/pad_clear.h"

#include "link/files/file_facade.h"
#include "model/files/file_lists.h"
#include "model/files/folders.h"
#include "model/files/pad_sample_data.h"
#include "model/files/pattern_names.h"
#include "model/record/pad_sample_info.h"
#include "model/record/param_accessor.h"
#include "model/record/project_record.h"

namespace mirra
{

namespace
{
constexpr int kPadsPerBank = 16;
constexpr int kBankCount = 10;
constexpr int kBankProtectId = 23;
constexpr int kBankTempoId = 33;
constexpr int kBankVolumeId = 53;
constexpr int kProjectTempoId = 10;
constexpr int kTempoUseId = 11;

bool BankProtected (int bank)
{
    return PrmPadSmpl().GetValue (kBankProtectId + bank, 0) != 0;
}

void ResetPadTables (int pad)
{
    PadInfoReset (pad);
    SmplPrm().ResetPad (pad);
}
} // namespace

void PadSampleFilesDelete (int pad, int project)
{
    FileRemove (PadSampleFilePath (pad, project, 0));
    FileRemove (PadSampleFilePath (pad, project, 1));
}

int PadClear (int pad)
{
    if (pad < 0 || pad >= kPadCount)
        return 0;
    PadStreamFree (pad);
    PadSampleFilesDelete (pad, CurrentProjectNumber.load());
    ResetPadTables (pad);
    return 0;
}

void BankPadsClear (int bank, int project)
{
    if (bank < 0 || bank >= kBankCount)
        return;
    for (int pad = bank * kPadsPerBank; pad < (bank + 1) * kPadsPerBank; ++pad)
    {
        PadSampleFilesDelete (pad, project);
        ResetPadTables (pad);
    }
    PrmPadSmpl().SetValue (kBankTempoId + bank, kClearedTempo, -1);
    PrmPadSmpl().SetValue (kBankVolumeId + bank, 0, -1);
}

int BankPatternsClear (int bank, const std::string& patternFolder)
{
    if (bank < 0 || bank >= kBankCount)
        return -1;
    if (BankProtected (bank))
        return -121;
    if (FolderExists (patternFolder))
    {
        std::string folder = patternFolder;
        if (! folder.empty() && folder.back() != '/' && folder.back() != '\\')
            folder += '/';
        for (int i = bank * kPadsPerBank; i < (bank + 1) * kPadsPerBank; ++i)
        {
            const juce::String name = GetLocalPatternName (i);
            if (! IsPlainPatternFileName (name))
                continue; // empty (the folder itself) or not a name inside the folder
            const std::string path = folder + name.toStdString();
            FileStatRecord stat;
            if (FileStat (path, stat) != 1 || stat.mode == kFileModeFolder)
                continue;
            FileRemove (path);
            if (IsPatternIndexUsed (i))
                ClearPatternName (i);
        }
    }
    PrmPadSmpl().SetValue (kBankTempoId + bank, kClearedTempo, -1);
    return 0;
}

int PadInitByScope (int project)
{
    CHMIPrmPadSmpl& prm = PrmPadSmpl();
    const int scope = prm.initOption;
    const int bank = prm.initBank;
    int result = 0;

    if (scope == PadInitAll)
    {
        prm.SetValue (kProjectTempoId, kClearedTempo, -1);
        prm.SetValue (kTempoUseId, 0, -1);
    }
    if (scope == PadInitAll || scope == PadInitAllSamples)
    {
        for (int b = 0; b < kBankCount; ++b)
        {
            if (BankProtected (b))
                result = kInitSomeBankProtected;
            else
                BankPadsClear (b, project);
        }
    }
    if (scope == PadInitSamplesBank)
    {
        if (bank < 0 || bank >= kBankCount || BankProtected (bank))
            return kInitBankProtected;
        BankPadsClear (bank, project);
    }

    const std::string patterns = PatternsFolderPath (project);
    if (scope == PadInitAll || scope == PadInitAllPatterns)
    {
        for (int b = 0; b < kBankCount; ++b)
        {
            if (BankProtected (b))
                result = kInitSomeBankProtected;
            else
                BankPatternsClear (b, patterns);
        }
    }
    if (scope == PadInitPatternsBank)
    {
        if (bank < 0 || bank >= kBankCount || BankProtected (bank))
            result = kInitBankProtected;
        else
            BankPatternsClear (bank, patterns);
    }
    return result;
}

int PadSampleErrorToUiCode (int code)
{
    switch (code)
    {
        case 0: return 0;
        case -127: return -128;
        case -125: return -125;
        case -123: return -123;
        case -122: return -122;
        case -121: return -127;
        case -120: return -118;
        case -119:
        case -118: return -119;
        case -113: return -95;
        case -108: return -108; // the file changed but the pad's record was replaced meanwhile
        case -110: return -94;
        default: return -126;
    }
}

} // namespace mirra
