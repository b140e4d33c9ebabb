#pragma once

// Local clearing of pads, banks and patterns and the initialisation of the current project by
// scope, run by the sample task outside device mode (the device clears and initialises itself),
// and the map from the internal result codes of the sample routines to the codes the user sees.

#include "model/files/job_session.h"

#include <string>

namespace mirra
{

// Bank tempo and project tempo after a clear (BPM x 100).
constexpr int kClearedTempo = 9000;

// Removes the pad's ".SMP" and ".WAV" files from its session's project, and, while the record holds
// that project's content, frees its stream slot and cached files, empties its sample information
// and record and saves the project file (locally). Run after the session ended (a connect, another
// project chosen), the files go all the same in the project the clear was asked in, and the record
// and the device are left alone. 0; kJobSessionEnded for a device's pad when that device is no
// longer the one in use (nothing removed).
int PadClear (const JobSession& session, int pad);
// Removes the pad's ".SMP" and ".WAV" files from the session's sample folder (results unchecked).
void PadSampleFilesDelete (const JobSession& session, int pad);
// Clears the bank's 16 pads (files, information, records); its tempo becomes 9000, its volume 0.
// The record changes only while it holds the session's content of the session's epoch.
void BankPadsClear (const JobSession& session, int bank);
// Removes the pattern files of the bank's 16 indexes from the session's pattern folder and empties
// their names; the bank's tempo becomes 9000 while the record holds the session's content. -121
// when the bank is protected (nothing changes), else 0. Only plain file names are removed: a name
// from pattern.xml never reaches outside the folder.
int BankPatternsClear (const JobSession& session, int bank);

// Initialisation scopes (parameter 161); the bank of the single-bank scopes is parameter 160.
enum PadInitScope : int
{
    PadInitAll = 0,
    PadInitAllSamples = 1,
    PadInitSamplesBank = 2,
    PadInitAllPatterns = 3,
    PadInitPatternsBank = 4,
};
constexpr int kInitSomeBankProtected = -91;
constexpr int kInitBankProtected = -92;
// Clears the session's project by the scope of parameter 161: 0, -91 when a protected bank was
// passed over, -92 when the chosen single bank is protected (then nothing is cleared). Each bank is
// cleared only while the session is the one of the moment with its content in the record: when it
// ends meanwhile, the banks done stay done and the rest is left, kJobSessionEnded.
int PadInitByScope (const JobSession& session);

// Internal result code of a sample routine -> the code shown (0, -128, -125, -123, -122, -127,
// -118, -119, -95, -94, else -126).
int PadSampleErrorToUiCode (int code);

} // namespace mirra
