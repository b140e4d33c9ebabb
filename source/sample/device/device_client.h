#pragma once

// The device command client: one operation per device command. Each builds its payload, takes
// its reply flag's command lock, clears the flag, puts the message on the link when the link is
// up, waits for the answer and returns what the answering handler stored, or its failure value.
// Operations marked "waits" wait out their budget even when the link is down.
//
// Results: bool (answered in time), int (a stored value, -1 when the link is down or the wait ran
// out; other failure values where noted). Threads: any but "QmxIpcIn".

#include <juce_core/juce_core.h>

#include <cstdint>

namespace mirra
{

class CSmplPrm;

// ---- parameters, names and records ----
// Temporary-pad mapping, then offline the record's SetParam; in device mode the protection check
// ("Protected!") and command 1. The local value follows the device's echo, not the command.
void DevCmdSetParam (int id, int pad, int value);
// Id 1 with value 16 is ignored. Device mode: command 1 with pad 0xFFFF; offline SetParam (pad 0).
void DevCmdSetParamRaw (int id, int value);
// Position 0..15 of the current bank; 16 is the temporary pad.
void DevCmdSetParamInBank (int id, int position, int value);
// Device mode: command 2 with the text cut to 23 bytes (waits). Offline: a rename through the
// sample task.
void DevCmdSetText (int pad, const juce::String& text);
// Command 30 with the pad's record and name from `record`; a time-out raises 216.
bool DevCmdSendPadRecord (int pad, const CSmplPrm& record);
bool DevCmdSendImportedPadRecord (int pad);
// Device mode only: command 53 with the text cut to 31 bytes (waits). True when answered.
bool DevCmdSetProjectName (int project, const juce::String& text);
// Command 58, not awaited: 0, or -1 when the link is down.
int DevCmdSend58();
// Command 125: the current project's words, name and tail from `record`; a time-out raises 216.
bool DevCmdSendProjectParams (const CSmplPrm& record);
// Command 132 (source byte 0xE0).
bool DevCmdQuery132();

// ---- pads ----
void DevCmdPadTrigger (int pad, int start);
// The interface's preview on the device: command 142 with the chop segment, -1 sent as 255.
void DevCmdSelectPad (int pad, int chop);
void DevCmdSetPadFlag (int pad, int mode);
bool DevCmdPadDelete (int pad, int flag);
// A one-bank scope (2 or 4) on a protected bank: notification 1 with -92, 0, nothing sent.
// Answered: the device's result; time-out: 216 and -115; link down: -115.
int DevCmdInitProject (int selector, int scope, int bank);
bool DevCmdPadMove (int source, int destination, int variant);
bool DevCmdPadCopy (int source, int destination);
bool DevCmdTruncate (int pad);

// ---- project and queries ----
bool DevCmdSelectProject();
// Asks for `columns` (min, max) pairs; copies at most `columns` pairs to destination after an
// answer. The number copied; -1 when not answered or when the answer carried no pairs to copy.
int DevCmdWaveOverview (int project, int pad, int channel, int64_t firstFrame, int columns, int framesPerColumn,
                        int16_t* destination);
bool DevCmdQuery157();
// 253: the device refreshes project n (general reply, budget 1000).
bool DevCmdProjectRefresh (int project);
bool DevCmdPadRefresh (int pad);
bool DevCmdQuery159 (int pad);

// ---- jobs ----
bool DevCmdNormalize (int pad);                     // waits
int DevCmdAbortJob();                               // waits; 1 aborted, 0 otherwise
bool DevCmdSend169 (int pad);                       // waits
bool DevCmdChop (int pad, int method, int setting); // waits

// ---- patterns ----
// The slot's state when answered for that slot, else -1.
int DevCmdPatternState (int slot);
// 0 when answered (the watchdog then allows 36 s), else -1.
int DevCmdPatternImport();
bool DevCmdPatternMove (int source, int destination, int variant);
bool DevCmdPatternCopy (int source, int destination);
bool DevCmdPatternDelete (int pattern);
bool DevCmdPatternDeleteRange (int first, int last);

// ---- misc ----
bool DevCmdSendProjectNumber (int project);
// False at once when the link is down; otherwise sends 179 without waiting.
bool DevCmdResync();
int DevCmdSend183 (int item);
// The export dialogue: -1 when the link is down or not answered; steps 1000 and 1001 return the
// immediate result; other steps wait for the step's end (ending with -1 when device mode ends).
int DevCmdSend184 (int item, int step, int fileIndex);
bool DevCmdJobBegin (int argument);
bool DevCmdJobBeginDefault();
bool DevCmdJobEnd();
bool DevCmdReloadPads();
bool DevCmdPadReload (int pad); // command 159 for the import (same as DevCmdQuery159)
// The keep-alive: 1 answered; 255 on time-out (then notification 218 with 0 and a running
// export-step wait ends about 100 ms later) or when the link is down (no notification).
int DevCmdCheckLink();

// ---- small helpers ----
int PadNameInBankIndex (int position);
juce::String PadNameInBank (int position);
int32_t PrmGetProjectParam (int id);

} // namespace mirra
