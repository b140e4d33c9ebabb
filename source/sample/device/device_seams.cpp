/*
 * Adapts the device command client's free functions and the connection manager to three seam
 * interfaces: LinkedDeviceCommandClient serves the project model, LinkedDeviceJobCommands serves
 * the jobs, and ConnectionLinkControl serves link control. Most methods forward one call
 * unchanged. The rest translate results: int results become bools according to the failure value
 * each command reports, and the usage map and overview pairs are copied into the caller's types.
 * The forwarders that reach the command client inherit its thread rule and its waits, so a call
 * can block for the command's whole budget.
 */
#include "sample/device/device_seams.h"

#include "link/device/link_flags.h"
#include "link/device/reply_store.h"
#include "link/ipc/ipc_route.h"
#include "link/rfs/rfs_operations.h"
#include "link/rfs/rfs_transport.h"
#include "sample/analysis/peak_cache.h"
#include "sample/device/connection_manager.h"
#include "sample/device/device_client.h"

#include <algorithm>

namespace mirra
{

// ---- the project model's device command client ----

void LinkedDeviceCommandClient::setParam (int id, int pad, int value)
{
    DevCmdSetParam (id, pad, value);
}

void LinkedDeviceCommandClient::setParamRaw (int id, int value)
{
    DevCmdSetParamRaw (id, value);
}

void LinkedDeviceCommandClient::setText (int pad, const juce::String& text)
{
    DevCmdSetText (pad, text);
}

bool LinkedDeviceCommandClient::selectProject()
{
    return DevCmdSelectProject();
}

void LinkedDeviceCommandClient::setPadFlag (int pad, int mode)
{
    DevCmdSetPadFlag (pad, mode);
}

bool LinkedDeviceCommandClient::refreshProject (int project)
{
    return DevCmdProjectRefresh (project);
}

bool LinkedDeviceCommandClient::refreshPad (int pad)
{
    return DevCmdPadRefresh (pad);
}

bool LinkedDeviceCommandClient::adoptAfterAnswers (int project, uint64_t epoch)
{
    // The pad records were posted to the command ring before each refresh counted as answered:
    // this lands behind every one of them.
    return SmplTaskPostCommand (SMPLTASK_CMD_DEVICE_CONTENT_READ, (int64_t) epoch, project);
}

bool LinkedDeviceCommandClient::setProjectName (int project, const juce::String& text)
{
    return DevCmdSetProjectName (project, text);
}

bool LinkedDeviceCommandClient::sendProjectParams (const CSmplPrm& record)
{
    return DevCmdSendProjectParams (record);
}

bool LinkedDeviceCommandClient::sendPadRecord (const CSmplPrm& record, int pad)
{
    return DevCmdSendPadRecord (pad, record);
}

// ---- the jobs' device commands ----

void LinkedDeviceJobCommands::jobBegin (int value)
{
    DevCmdJobBegin (value);
}

void LinkedDeviceJobCommands::jobEnd()
{
    DevCmdJobEnd();
}

void LinkedDeviceJobCommands::jobBeginDefault()
{
    DevCmdJobBeginDefault();
}

bool LinkedDeviceJobCommands::resync()
{
    return DevCmdResync();
}

bool LinkedDeviceJobCommands::truncate (int pad)
{
    return DevCmdTruncate (pad);
}

bool LinkedDeviceJobCommands::chop (int pad, int method, int setting)
{
    return DevCmdChop (pad, method, setting);
}

bool LinkedDeviceJobCommands::normalize (int pad)
{
    return DevCmdNormalize (pad);
}

bool LinkedDeviceJobCommands::send169 (int pad)
{
    return DevCmdSend169 (pad);
}

bool LinkedDeviceJobCommands::padMove (int source, int destination, int variant)
{
    return DevCmdPadMove (source, destination, variant);
}

bool LinkedDeviceJobCommands::padCopy (int source, int destination)
{
    return DevCmdPadCopy (source, destination);
}

bool LinkedDeviceJobCommands::padDelete (int pad, int flag)
{
    return DevCmdPadDelete (pad, flag);
}

bool LinkedDeviceJobCommands::patternMove (int source, int destination, int variant)
{
    return DevCmdPatternMove (source, destination, variant);
}

bool LinkedDeviceJobCommands::patternCopy (int source, int destination)
{
    return DevCmdPatternCopy (source, destination);
}

bool LinkedDeviceJobCommands::patternDelete (int index)
{
    return DevCmdPatternDelete (index);
}

bool LinkedDeviceJobCommands::patternDeleteRange (int first, int last)
{
    return DevCmdPatternDeleteRange (first, last);
}

// DevCmdPatternImport gives 0 when answered and -1 otherwise, so true means only that the device
// answered.
bool LinkedDeviceJobCommands::patternImport()
{
    return DevCmdPatternImport() == 0;
}

// Only an answer reporting an abort gives 1; a wait that ran out and an answer without an abort
// both give false.
bool LinkedDeviceJobCommands::abortJob()
{
    return DevCmdAbortJob() == 1;
}

bool LinkedDeviceJobCommands::initProject (int project, int scope, int bank)
{
    // Only a non-negative device result counts as success: the protected-bank refusal (-92), a
    // negative device result and -115 for no answer or link down all give false.
    return DevCmdInitProject (project, scope, bank) >= 0;
}

bool LinkedDeviceJobCommands::initProjectAnswered (int code, int scope, int bank)
{
    constexpr int kNoAnswer = -115;
    // Unlike initProject, only -115 counts as failure, so a protected-bank refusal (-92) or a
    // negative device result still gives true, because something was decided.
    return DevCmdInitProject (code, scope, bank) != kNoAnswer;
}

bool LinkedDeviceJobCommands::sendProjectNumber (int project)
{
    return DevCmdSendProjectNumber (project);
}

bool LinkedDeviceJobCommands::send58()
{
    // Command 58 is not awaited: 0 means sent and -1 means the link was down, so true says nothing
    // about an answer.
    return DevCmdSend58() >= 0;
}

bool LinkedDeviceJobCommands::query157()
{
    return DevCmdQuery157();
}

bool LinkedDeviceJobCommands::sendImportedPadRecord (int pad)
{
    return DevCmdSendImportedPadRecord (pad);
}

bool LinkedDeviceJobCommands::padReload (int pad)
{
    return DevCmdPadReload (pad);
}

bool LinkedDeviceJobCommands::padRefresh (int pad)
{
    return DevCmdPadRefresh (pad);
}

int LinkedDeviceJobCommands::send183 (int pattern, std::array<uint8_t, 160>& usage)
{
    for (auto& flag : Replies().usageMap)
        flag = 0;
    // The count is passed back as the command returns it; the map below is read either way, so an
    // unanswered command yields all zeros.
    const int count = DevCmdSend183 (pattern);
    // DevUsageMapGet is read once per pad, and any non-zero flag becomes 1, so the caller gets
    // strictly 0 or 1.
    for (int pad = 0; pad < 160; ++pad)
        usage[(size_t) pad] = (uint8_t) (DevUsageMapGet (pad) != 0 ? 1 : 0);
    return count;
}

int LinkedDeviceJobCommands::send184 (int pattern, int step, int fileIndex)
{
    return DevCmdSend184 (pattern, step, fileIndex);
}

int LinkedDeviceJobCommands::waveOverview (int project, int pad, int channel, int64_t firstFrame, int columns,
                                           int framesPerColumn, PeakPair* destination)
{
    // The pairs are interleaved min, max, so this buffer holds kOverviewMaxPairs pairs; it is
    // never handed out.
    int16_t pairs[kOverviewMaxPairs * 2];
    // Clamping keeps the command from asking for more pairs than the buffer holds; a negative
    // column count becomes 0.
    const int wanted = std::clamp (columns, 0, kOverviewMaxPairs);
    const int n = DevCmdWaveOverview (project, pad, channel, firstFrame, wanted, framesPerColumn, pairs);
    // On failure n is -1, so the loop does not run, destination is left untouched, and -1 is
    // returned; otherwise destination must have room for n entries.
    for (int i = 0; i < n; ++i)
    {
        destination[i].min = pairs[2 * i];
        destination[i].max = pairs[2 * i + 1];
    }
    return n;
}

// ---- the link control ----

int ConnectionLinkControl::deviceSelection()
{
    return LinkSelectedDevice (-1);
}

void ConnectionLinkControl::pollPatternStates()
{
    PollPatternStates();
}

int ConnectionLinkControl::reconnect (int portSelection)
{
    return LinkReconnect (portSelection);
}

void ConnectionLinkControl::checkConnection()
{
    LinkCheckConnection();
}

void ConnectionLinkControl::setOffline()
{
    LinkSetOffline();
}

void ConnectionLinkControl::setReconnectFlag()
{
    // This only raises the flag: nothing is reopened here.
    GetLinkFlags().reopenNeeded = 1;
}

void ConnectionLinkControl::setWatchdogCountdown (int countdown)
{
    LinkWatchdogSet (countdown);
}

bool ConnectionLinkControl::runLinkCommand (const SmplTaskMsg& msg)
{
    return RunLinkCommand (msg);
}

void ConnectionLinkControl::lockRfsWrites()
{
    // Lock and unlock are separate calls so a caller can hold the write lock over several steps;
    // every path after this must reach unlockRfsWrites.
    RfsWriteLock().lock();
}

void ConnectionLinkControl::unlockRfsWrites()
{
    RfsWriteLock().unlock();
}

void ConnectionLinkControl::linkRfsEndpoint()
{
    // Registers the remote file system's server with the IPC listeners.
    IpcListenerAdd (GetRfsServ());
}

} // namespace mirra
