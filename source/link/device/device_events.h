#pragma once

// The parser of the device's channel-5 events. Each event is read field by field by its code
// (layouts in device_protocol.h) and handed to one virtual handler of a CSmplMsgParser; the
// reply store's parser (CSmplMsgParserSOM) overrides them. Every length and index is checked
// here, before any handler runs: a short event, an unknown code, an event with bit 7 set on its
// code, or a pad index outside 0..159 is dropped.

#include "link/ipc/ipc_message.h"

#include <cstdint>

namespace mirra
{

// A shared copy of a message with a cursor over its data bytes (the bytes after the code).
// L is the payload length with the code byte; data byte k is payload byte k + 1.
struct IpcMsgReader
{
    explicit IpcMsgReader (const IpcMsg& m) : msg (m) {}

    IpcMsg msg;
    uint32_t cursor = 0;
};

// Each returns false and leaves the cursor unchanged when the payload is too short.
bool MsgReadBytes (IpcMsgReader& reader, void* destination, uint32_t n);
bool MsgReadU8 (IpcMsgReader& reader, uint32_t& out);
bool MsgReadU16 (IpcMsgReader& reader, uint32_t& out);
bool MsgReadU32 (IpcMsgReader& reader, uint32_t& out);
// Data bytes after the cursor.
uint32_t MsgRemaining (const IpcMsgReader& reader);

// The handlers, one per event; each does nothing here. 16- and 8-bit fields arrive
// zero-extended. Texts arrive terminated; record bytes are the wire's (little-endian).
class CSmplMsgParser
{
public:
    virtual ~CSmplMsgParser() = default;
    virtual void OnParamValue (int /*kind*/, int /*index*/, int /*value*/) {}
    virtual void OnPadName (int /*pad*/, const char* /*text*/) {}
    virtual void OnProjectName (int /*project*/, const char* /*text*/) {}
    virtual void OnProjectNameChanged() {}
    virtual void OnAck3() {}
    virtual void OnAck4() {}
    virtual void OnState5 (int /*value*/) {}
    virtual void OnState6 (int /*value*/) {}
    virtual void OnAck7() {}
    virtual void OnAck8() {}
    virtual void OnAck9() {}
    virtual void OnAck10() {}
    virtual void OnAck11() {}
    virtual void OnAck12() {}
    virtual void OnAck13() {}
    virtual void OnLinkUp (int /*status*/) {}
    virtual void OnLinkDown (int /*status*/) {}
    virtual void OnState16 (int /*flag*/) {}
    virtual void OnResult17 (int /*result*/) {}
    virtual void OnResult18 (int /*result*/) {}
    virtual void OnResult41 (int /*result*/) {}
    virtual void OnTransferResult19 (int /*failure*/) {}
    virtual void OnTransferResult20 (int /*failure*/) {}
    virtual void OnTransferResult21 (int /*failure*/) {}
    virtual void OnTransferResult22 (int /*failure*/) {}
    virtual void OnState23 (int /*flag*/) {}
    virtual void OnResult24 (int /*result*/) {}
    virtual void OnState25 (int /*flag*/) {}
    virtual void OnProjectNumber (int /*project*/) {}
    virtual void OnAck27() {}
    virtual void OnResultCode (int /*code*/) {}
    virtual void OnStatusTooShort() {}
    // pairs: count pairs of two u16 (minimum, maximum) in wire order; nullptr when count is 0.
    virtual void OnWaveOverview (int /*count*/, const uint8_t* /*pairs*/) {}
    struct Status
    {
        int project, bank, pad, mode;
        uint32_t playPosition;
        int selection;
        int p150, p168, p172, p173, p174;
        int kind;
    };
    virtual void OnStatus (const Status& /*status*/) {}
    virtual void OnPatternState (int /*slot*/, int /*value*/) {}
    // bytes: the first min(byteCount, 20) map bytes, the rest of the 20 zero.
    virtual void OnUsageMap (int /*value*/, int /*byteCount*/, const uint8_t* /*bytes*/) {}
    virtual void OnExportDone (int, int, int, int /*result*/) {}
    virtual void OnExportStarted (int, int, int /*result*/) {}
    virtual void OnAck29() {}
    virtual void OnPadRecordEx (int /*pad*/, const uint8_t* /*record*/, const uint8_t* /*name*/,
                                const uint8_t* /*table*/)
    {
    }
    // recordAndName: the 172-byte pad record followed by the 24-byte sample name.
    virtual void OnPadRecord (int /*pad*/, const uint8_t* /*recordAndName*/) {}
    virtual void OnAck31() {}
    virtual void OnAck32() {}
    virtual void OnRefreshRequest() {}
    virtual void OnProcessResult (int /*result*/) {}
    virtual void OnPatternsChanged (int /*value*/) {}
    virtual void OnAck46() {}
    virtual void OnAck45() {}
    virtual void OnAck47() {}
    virtual void OnProjectRecord (int /*project*/, const uint8_t* /*block*/) {}
};

// -1 for an empty payload, else 0. An event with bit 7 set on its code is never acted on.
int ParseDeviceReply (const IpcMsg& message, CSmplMsgParser& parser);
// The per-code parser; sets the cursor to 0 first.
void ParseDeviceMessage (int type, IpcMsgReader& reader, CSmplMsgParser& parser);

} // namespace mirra
