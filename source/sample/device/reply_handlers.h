#pragma once

// The reply parser: the program's one reply store together with the handlers of the device's
// events. The handlers store values and set reply flags for the waiting senders, change the project
// record and the parameter accessor, post work to the sample task and raise notifications. They
// run on "QmxIpcIn", one event at a time; each stores its values before it sets its flag, so a
// sender that sees the flag reads the new values.

#include "link/device/device_events.h"
#include "link/device/reply_store.h"
#include "link/ipc/ipc_route.h"

namespace mirra
{

class CSmplMsgParserSOM : public CSmplMsgParser, public ReplyStore
{
public:
    void OnParamValue (int kind, int index, int value) override;
    void OnPadName (int pad, const char* text) override;
    void OnProjectName (int project, const char* text) override;
    void OnProjectNameChanged() override;
    void OnAck3() override { answer ({ 3 }); }
    void OnAck4() override { answer ({ 4 }); }
    void OnState5 (int) override {}
    void OnState6 (int) override { answer ({ 6 }); }
    void OnAck7() override { answer ({ 7 }); }
    void OnAck8() override { answer ({ 8 }); }
    void OnAck9() override { answer ({ 9 }); }
    void OnAck10() override { answer ({ 10 }); }
    void OnAck11() override { answer ({ 11 }); }
    void OnAck12() override { answer ({ 12 }); }
    void OnAck13() override { answer ({ 13 }); }
    void OnLinkUp (int status) override;
    void OnLinkDown (int status) override;
    void OnState16 (int) override { answer ({ 16 }); }
    void OnResult17 (int result) override { storeResult (17, result); }
    void OnResult18 (int result) override { storeResult (18, result); }
    void OnResult41 (int result) override { storeResult (41, result); }
    void OnTransferResult19 (int failure) override { storeTransfer (failure); }
    void OnTransferResult20 (int failure) override { storeTransfer (failure); }
    void OnTransferResult21 (int failure) override { storeTransfer (failure); }
    void OnTransferResult22 (int failure) override { storeTransfer (failure); }
    void OnState23 (int flag) override { storeAbort (23, flag); }
    void OnResult24 (int result) override { storeResult (24, result); }
    void OnState25 (int flag) override { storeAbort (25, flag); }
    void OnProjectNumber (int project) override;
    void OnAck27() override { answer ({ 27 }); }
    void OnResultCode (int code) override;
    void OnStatusTooShort() override;
    void OnWaveOverview (int count, const uint8_t* pairs) override;
    void OnStatus (const Status& status) override;
    void OnPatternState (int slot, int value) override;
    void OnUsageMap (int value, int byteCount, const uint8_t* bytes) override;
    void OnExportDone (int, int, int, int result) override;
    void OnExportStarted (int, int, int result) override;
    void OnAck29() override { ReplySet (kFlagOverview); }
    void OnPadRecordEx (int pad, const uint8_t* record, const uint8_t* name, const uint8_t* table) override;
    void OnPadRecord (int pad, const uint8_t* recordAndName) override;
    void OnAck31() override { answer ({ 31 }); }
    void OnAck32() override { answer ({ 32 }); }
    void OnRefreshRequest() override;
    void OnProcessResult (int) override { setLocked (kFlagProcess); }
    void OnPatternsChanged (int value) override;
    void OnAck46() override { setLocked (kFlagTransfer); }
    void OnAck45() override { setLocked (kFlagTransfer); }
    void OnAck47() override { setLocked (kFlagTransfer); }
    void OnProjectRecord (int project, const uint8_t* block) override;

private:
    static void setLocked (int flag);
    // An event on the general flag (see ReplyAnswerGeneral).
    static void answer (const GeneralEvent& event) { ReplyAnswerGeneral (event); }
    void storeResult (int code, int result);
    void storeTransfer (int failure);
    void storeAbort (int code, int flag);
};

// The program's one reply parser (program/program_objects.cpp).
CSmplMsgParserSOM& ReplyParser();

// The receive path's entry for device events: hands each one to the reply parser.
class ReplyParserSink : public DeviceReplySink
{
public:
    void ParseDeviceReply (const IpcMsg& message) override;
};
// Installs the reply parser as the receive path's device-event sink and the link watchdog as its
// watchdog hook.
void InstallReplyParser();

// For a value below 0 the stored device selection; otherwise, when the value differs from it,
// notification 218 with the value; the value is stored and returned.
int DevSelectedDeviceRaw (int value);

} // namespace mirra
