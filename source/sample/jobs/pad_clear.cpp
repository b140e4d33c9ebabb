#include "sample/jobs/pad_clear.h"

#include "link/files/file_facade.h"
#include "model/files/file_lists.h"
#include "model/files/folders.h"
#include "model/files/pad_sample_data.h"
#include "model/files/pattern_names.h"
#include "model/files/project_file.h"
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

// A project setting of the record (the job's own write: never a device command).
void SetProjectParam (int id, int value)
{
    SmplPrm().SetParam (id, value, 0);
}
} // namespace

void PadSampleFilesDelete (const JobSession& session, int pad)
{
    FileRemove (session.padFile (pad, 0));
    FileRemove (session.padFile (pad, 1));
}

int PadClear (const JobSession& session, int pad)
{
    if (pad < 0 || pad >= kPadCount)
        return 0;
    // A device's pad is removed only on the device of the session, while it is in use.
    if (session.remote && ! session.isCurrent())
        return kJobSessionEnded;
    const bool held = session.recordHolds (session.epoch);
    if (held)
        PadStreamFree (pad);
    PadSampleFilesDelete (session, pad);
    // The cleared record reaches the project's parameter file at once, as after a move or a copy:
    // otherwise the file keeps the deleted sample's region and name until some other change.
    if (session.changeRecordIfHeld (session.epoch, [pad] { ResetPadTables (pad); }) && ! session.remote)
        aPrmSaveV2 (SmplPrm());
    return 0;
}

void BankPadsClear (const JobSession& session, int bank)
{
    if (bank < 0 || bank >= kBankCount)
        return;
    for (int pad = bank * kPadsPerBank; pad < (bank + 1) * kPadsPerBank; ++pad)
        PadSampleFilesDelete (session, pad);
    session.changeRecordIfHeld (session.epoch,
                                [bank]
                                {
                                    for (int pad = bank * kPadsPerBank; pad < (bank + 1) * kPadsPerBank; ++pad)
                                        ResetPadTables (pad);
                                    SetProjectParam (kBankTempoId + bank, kClearedTempo);
                                    SetProjectParam (kBankVolumeId + bank, 0);
                                });
}

int BankPatternsClear (const JobSession& session, int bank)
{
    const std::string patternFolder = session.patternsFolder();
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
    session.changeRecordIfHeld (session.epoch, [bank] { SetProjectParam (kBankTempoId + bank, kClearedTempo); });
    return 0;
}

int PadInitByScope (const JobSession& session)
{
    CHMIPrmPadSmpl& prm = PrmPadSmpl();
    const int scope = prm.initOption;
    const int bank = prm.initBank;
    int result = 0;
    // The banks' protection, the pattern names and the record are the session's only while it is
    // the one of the moment with its content in the record.
    const auto still = [&session] { return session.isCurrent() && session.recordHolds (session.epoch); };
    if (! still())
        return kJobSessionEnded;

    if (scope == PadInitAll
        && ! session.changeRecordIfHeld (session.epoch,
                                         []
                                         {
                                             SetProjectParam (kProjectTempoId, kClearedTempo);
                                             SetProjectParam (kTempoUseId, 0);
                                         }))
        return kJobSessionEnded;
    if (scope == PadInitAll || scope == PadInitAllSamples)
    {
        for (int b = 0; b < kBankCount; ++b)
        {
            if (! still())
                return kJobSessionEnded;
            if (BankProtected (b))
                result = kInitSomeBankProtected;
            else
                BankPadsClear (session, b);
        }
    }
    if (scope == PadInitSamplesBank)
    {
        if (bank < 0 || bank >= kBankCount || BankProtected (bank))
            return kInitBankProtected;
        BankPadsClear (session, bank);
    }

    if (scope == PadInitAll || scope == PadInitAllPatterns)
    {
        for (int b = 0; b < kBankCount; ++b)
        {
            if (! still())
                return kJobSessionEnded;
            if (BankProtected (b))
                result = kInitSomeBankProtected;
            else
                BankPatternsClear (session, b);
        }
    }
    if (scope == PadInitPatternsBank)
    {
        if (! still())
            return kJobSessionEnded;
        if (bank < 0 || bank >= kBankCount || BankProtected (bank))
            result = kInitBankProtected;
        else
            BankPatternsClear (session, bank);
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
        case -108: return -108;                         // the file changed but the pad's record was replaced meanwhile
        case kJobSessionEnded: return kJobSessionEnded; // the job's session ended: it did nothing more
        case -110: return -94;
        default: return -126;
    }
}

} // namespace mirra
