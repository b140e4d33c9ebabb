#pragma once

#include "model/record/model_seams.h"
#include "sample/jobs/job_seams.h"

// The device command client and the connection manager behind the seams of the parts below them:
// the project model's device command client, the jobs' device commands and the link control. The
// composition root (WireCoreParts) installs the instances that ProgramObjects owns.

namespace mirra
{

// The project model's parameter changes, renames, project selection, pad flags, refreshes, project
// names and settings loads through the device command client (DevCmdSetParam, ...).
class LinkedDeviceCommandClient : public DeviceCommandClient
{
public:
    void setParam (int id, int pad, int value) override;
    void setParamRaw (int id, int value) override;
    void setText (int pad, const juce::String& text) override;
    bool selectProject() override;
    void setPadFlag (int pad, int mode) override;
    bool refreshProject (int project) override;
    bool refreshPad (int pad) override;
    bool adoptAfterAnswers (int project, uint64_t epoch) override;
    bool setProjectName (int project, const juce::String& text) override;
    bool sendProjectParams (const CSmplPrm& record) override;
    bool sendPadRecord (const CSmplPrm& record, int pad) override;
};

// The jobs' device commands through the device command client.
class LinkedDeviceJobCommands : public DeviceJobCommands
{
public:
    void jobBegin (int value) override;
    void jobEnd() override;
    void jobBeginDefault() override;
    bool resync() override;
    bool truncate (int pad) override;
    bool chop (int pad, int method, int setting) override;
    bool normalize (int pad) override;
    bool send169 (int pad) override;
    bool padMove (int source, int destination, int variant) override;
    bool padCopy (int source, int destination) override;
    bool padDelete (int pad, int flag) override;
    bool patternMove (int source, int destination, int variant) override;
    bool patternCopy (int source, int destination) override;
    bool patternDelete (int index) override;
    bool patternDeleteRange (int first, int last) override;
    bool patternImport() override;
    bool abortJob() override;
    bool initProject (int project, int scope, int bank) override;
    bool initProjectAnswered (int code, int scope, int bank) override;
    bool sendProjectNumber (int project) override;
    bool send58() override;
    bool query157() override;
    bool sendImportedPadRecord (int pad) override;
    bool padReload (int pad) override;
    bool padRefresh (int pad) override;
    // Command 183 with the reply store's usage map cleared first, so that a command that is not
    // answered leaves no pad of an earlier pattern behind.
    int send183 (int pattern, std::array<uint8_t, 160>& usage) override;
    int send184 (int pattern, int step, int fileIndex) override;
    int waveOverview (int project, int pad, int channel, int64_t firstFrame, int columns, int framesPerColumn,
                      PeakPair* destination) override;
};

// The link control through the connection manager, the link flags and the remote file system's
// endpoint and write lock.
class ConnectionLinkControl : public LinkControl
{
public:
    int deviceSelection() override;
    void pollPatternStates() override;
    int reconnect (int portSelection) override;
    void checkConnection() override;
    void setOffline() override;
    void setReconnectFlag() override;
    void setWatchdogCountdown (int countdown) override;
    bool runLinkCommand (const SmplTaskMsg& msg) override;
    void lockRfsWrites() override;
    void unlockRfsWrites() override;
    void linkRfsEndpoint() override;
};

} // namespace mirra
