/*
 * Reads the device's events out of an IPC message and hands each to one CSmplMsgParser handler.
 * ParseDeviceReply takes the code from the first payload byte, drops events carrying the
 * no-dispatch flag, and passes the low seven bits to ParseDeviceMessage. That function drops
 * events shorter than DeviceEventMinLength gives for their code, then reads the fields in wire
 * order through the MsgRead helpers. Those helpers move an IpcMsgReader cursor over the data bytes
 * after the code and refuse any read past the payload; a refused read leaves its output untouched,
 * so a missing field reaches the handler as the 0 it was set to.
 */
#include "link/device/device_events.h"

#include "link/device/device_protocol.h"

#include <algorithm>
#include <cstring>

namespace mirra
{

namespace
{
// The length includes the code byte, so a payload of L bytes holds L - 1 data bytes.
uint32_t payloadLength (const IpcMsgReader& r)
{
    return r.msg.GetLength();
}

// A field of w bytes at the cursor needs L >= cursor + w + 1.
bool has (const IpcMsgReader& r, uint32_t w)
{
    // Example: cursor 4 and w 4 need L >= 9, the code byte plus data bytes 0..7. The sum is taken
    // in 64 bits so a large cursor or width cannot wrap around and pass.
    return (uint64_t) payloadLength (r) >= (uint64_t) r.cursor + w + 1;
}

const uint8_t* at (const IpcMsgReader& r)
{
    // The + 1 steps over the code byte.
    return r.msg.GetData() + 1 + r.cursor;
}

bool validPad (uint32_t pad)
{
    return pad < (uint32_t) kLinkPadCount;
}

// Event 1 kinds that carry no parameter id (their index is not used).
bool isParameterKind (uint32_t kind)
{
    // True for every kind except the ack kind, 130 to 134 and the value-136 kind. The caller
    // checks the index only when this is true.
    return kind != kEvtKindAck && ! (kind >= 130 && kind <= 134) && kind != kEvtKindValue136;
}

// Names: up to maxBytes bytes while present, terminated. False when no name byte is present.
bool readName (IpcMsgReader& r, char* out, uint32_t maxBytes)
{
    // n never exceeds maxBytes, so out must hold maxBytes + 1 bytes for the terminator; both
    // callers size their arrays that way. Since n is never more than what remains, the read below
    // always succeeds. A zero byte inside the name ends the text early for anyone reading it as a
    // C string.
    const uint32_t n = std::min (MsgRemaining (r), maxBytes);
    if (n == 0)
        return false;
    MsgReadBytes (r, out, n);
    out[n] = 0;
    return true;
}
} // namespace

bool MsgReadBytes (IpcMsgReader& reader, void* destination, uint32_t n)
{
    if (! has (reader, n))
        return false;
    if (n > 0)
        std::memcpy (destination, at (reader), n);
    reader.cursor += n;
    return true;
}

bool MsgReadU8 (IpcMsgReader& reader, uint32_t& out)
{
    if (! has (reader, 1))
        return false;
    out = at (reader)[0];
    reader.cursor += 1;
    return true;
}

bool MsgReadU16 (IpcMsgReader& reader, uint32_t& out)
{
    if (! has (reader, 2))
        return false;
    const uint8_t* p = at (reader);
    // Little-endian: the bytes 0x34 0x12 give 0x1234.
    out = (uint32_t) p[0] | ((uint32_t) p[1] << 8);
    reader.cursor += 2;
    return true;
}

bool MsgReadU32 (IpcMsgReader& reader, uint32_t& out)
{
    if (! has (reader, 4))
        return false;
    const uint8_t* p = at (reader);
    out = (uint32_t) p[0] | ((uint32_t) p[1] << 8) | ((uint32_t) p[2] << 16) | ((uint32_t) p[3] << 24);
    reader.cursor += 4;
    return true;
}

uint32_t MsgRemaining (const IpcMsgReader& reader)
{
    const uint64_t l = payloadLength (reader);
    // Example: L 9 with cursor 4 leaves 4 data bytes. A cursor at or past the end gives 0 instead
    // of a wrapped value.
    return l >= (uint64_t) reader.cursor + 1 ? (uint32_t) (l - reader.cursor - 1) : 0;
}

//==============================================================================
int ParseDeviceReply (const IpcMsg& message, CSmplMsgParser& parser)
{
    // An empty message has no code byte, so there is nothing to read.
    if (message.GetLength() == 0)
        return -1;
    IpcMsgReader reader (message); // shares the payload block; released when it goes
    const uint8_t first = message.GetData()[0];
    // A flagged event returns 0 like a handled one, so the caller cannot tell the two apart.
    if ((first & IPC_EVT_FLAG_NO_DISPATCH) != 0)
        return 0;
    ParseDeviceMessage (first & 0x7F, reader, parser);
    return 0;
}

void ParseDeviceMessage (int type, IpcMsgReader& r, CSmplMsgParser& p)
{
    // The cursor is reset so that a reader already used elsewhere still starts at data byte 0.
    r.cursor = 0;
    const uint8_t code = (uint8_t) type;
    const int minLength = DeviceEventMinLength (code);
    // A minimum of 0 marks an unknown code. The minimum counts the code byte: code 1 needs 9
    // bytes, that is the code, two u16 and one u32.
    if (minLength == 0 || payloadLength (r) < (uint32_t) minLength)
    {
        // The status event's short form (15 to 18 bytes) is the one event below its minimum that
        // is acted on.
        if (code == IPC_EVT_STATUS && payloadLength (r) >= (uint32_t) kStatusShortMin)
            p.OnStatusTooShort();
        return;
    }

    // Zeroed so that any field a read cannot fill reaches the handler as 0.
    uint32_t a = 0, b = 0, c = 0, d = 0;
    switch (code)
    {
        case IPC_EVT_PARAM_VALUE:
            MsgReadU16 (r, a);
            MsgReadU16 (r, b);
            MsgReadU32 (r, c);
            // Because the minimum of 9 covers all three fields, they are always read. The index is
            // checked only for parameter kinds, and kProjectLevelIndex is let through even though
            // it lies outside the pad range.
            if (isParameterKind (a) && ! validPad (b) && b != kProjectLevelIndex)
                return;
            p.OnParamValue ((int) a, (int) b, (int32_t) c);
            return;
        case IPC_EVT_PAD_NAME:
        {
            MsgReadU16 (r, a);
            if (! validPad (a))
                return;
            char name[kPadNameMaxBytes + 1];
            if (readName (r, name, kPadNameMaxBytes))
                p.OnPadName ((int) a, name);
            return;
        }
        case IPC_EVT_PROJECT_NAME:
        {
            MsgReadU8 (r, a);
            char name[kProjectNameMaxBytes + 1];
            if (readName (r, name, kProjectNameMaxBytes))
                p.OnProjectName ((int) a, name);
            return;
        }
        case IPC_EVT_PROJECT_NAME_CHANGED: p.OnProjectNameChanged(); return;
        case 3: p.OnAck3(); return;
        case 4: p.OnAck4(); return;
        case 5:
            MsgReadU8 (r, a);
            p.OnState5 ((int) a);
            return;
        case 6:
            MsgReadU8 (r, a);
            p.OnState6 ((int) a);
            return;
        case 7: p.OnAck7(); return;
        case 8: p.OnAck8(); return;
        case 9: p.OnAck9(); return;
        case 10: p.OnAck10(); return;
        case 11: p.OnAck11(); return;
        case 12: p.OnAck12(); return;
        case 13: p.OnAck13(); return;
        case 14:
        case 15:
            // The u16 is read only to step over it; only the u8 that follows reaches either
            // handler.
            MsgReadU16 (r, a);
            MsgReadU8 (r, b);
            if (code == 14)
                p.OnLinkUp ((int) b);
            else
                p.OnLinkDown ((int) b);
            return;
        case 16:
            MsgReadU8 (r, a);
            p.OnState16 ((int) a);
            return;
        case 17:
        case 24:
            MsgReadU32 (r, a);
            if (code == 17)
                p.OnResult17 ((int32_t) a);
            else
                p.OnResult24 ((int32_t) a);
            return;
        case 18:
        case 41:
            MsgReadU8 (r, a);
            if (code == 18)
                p.OnResult18 ((int) a);
            else
                p.OnResult41 ((int) a);
            return;
        case 19:
        case 20:
        case 21:
        case 22:
            MsgReadU8 (r, a);
            if (code == 19)
                p.OnTransferResult19 ((int) a);
            else if (code == 20)
                p.OnTransferResult20 ((int) a);
            else if (code == 21)
                p.OnTransferResult21 ((int) a);
            else
                p.OnTransferResult22 ((int) a);
            return;
        case 23:
        case 25:
            MsgReadU8 (r, a);
            if (code == 23)
                p.OnState23 ((int) a);
            else
                p.OnState25 ((int) a);
            return;
        case IPC_EVT_PROJECT_NUMBER:
            MsgReadU32 (r, a);
            p.OnProjectNumber ((int32_t) a);
            return;
        case 27: p.OnAck27(); return;
        case IPC_EVT_WAVE_OVERVIEW:
        {
            uint32_t n = 0;
            MsgReadU16 (r, a);
            MsgReadU8 (r, b);
            MsgReadU32 (r, c);
            MsgReadU32 (r, n);
            MsgReadU32 (r, d);
            // Count is the smaller of the announced n and the whole 4-byte pairs left. Example: n
            // 100 with 10 data bytes left gives 2. The fields in a, b, c and d are read but not
            // passed on.
            const uint32_t count = std::min (n, MsgRemaining (r) / 4);
            // The pointer is into the reader's payload, which is released when r goes, so the
            // handler must not keep it after returning.
            p.OnWaveOverview ((int) count, count > 0 ? at (r) : nullptr);
            return;
        }
        case IPC_EVT_ACK_29: p.OnAck29(); return;
        case IPC_EVT_PAD_RECORD:
        {
            MsgReadU16 (r, a);
            if (! validPad (a))
                return;
            // The extended form is taken when the bytes allow it; between the two sizes only the
            // plain part is read; anything shorter is dropped without a call.
            const uint32_t rest = MsgRemaining (r);
            if (rest >= (uint32_t) kLinkPadRecordExEventBytes)
            {
                uint8_t buf[kLinkPadRecordExEventBytes];
                MsgReadBytes (r, buf, sizeof (buf));
                // One buffer in three parts: the record starts at 0, the name at
                // kLinkPadRecordBytes and the table at kLinkPadRecordEventBytes. The pointers are
                // to the stack and live only for the call.
                p.OnPadRecordEx ((int) a, buf, buf + kLinkPadRecordBytes, buf + kLinkPadRecordEventBytes);
            }
            else if (rest >= (uint32_t) kLinkPadRecordEventBytes)
            {
                uint8_t buf[kLinkPadRecordEventBytes];
                MsgReadBytes (r, buf, sizeof (buf));
                p.OnPadRecord ((int) a, buf);
            }
            return;
        }
        case 31: p.OnAck31(); return;
        case 32: p.OnAck32(); return;
        case 35:
        case 36:
        case 37:
        case 39:
            MsgReadU8 (r, a);
            p.OnProcessResult ((int) a);
            return;
        case IPC_EVT_PATTERN_STATE:
            MsgReadU16 (r, a);
            MsgReadU16 (r, b);
            p.OnPatternState ((int) a, (int) b);
            return;
        case IPC_EVT_PATTERNS_CHANGED:
            MsgReadU32 (r, a);
            p.OnPatternsChanged ((int32_t) a);
            return;
        case 45: p.OnAck45(); return;
        case 46: p.OnAck46(); return;
        case 47: p.OnAck47(); return;
        case IPC_EVT_RESULT_CODE:
            MsgReadU32 (r, a);
            p.OnResultCode ((int32_t) a);
            return;
        case IPC_EVT_REFRESH_REQUEST: p.OnRefreshRequest(); return;
        case IPC_EVT_USAGE_MAP:
        {
            MsgReadU8 (r, a);
            MsgReadU8 (r, b);
            MsgReadU8 (r, c);
            // Only the first 20 map bytes (160 pads) matter; missing bytes count as 0.
            uint8_t map[kLinkPadCount / 8] {};
            // Bounded three ways: by the announced count c, by the 20-byte map and by the bytes
            // present. The handler still gets c itself, not n.
            const uint32_t n = std::min ({ c, (uint32_t) sizeof (map), MsgRemaining (r) });
            MsgReadBytes (r, map, n);
            p.OnUsageMap ((int) b, (int) c, map);
            return;
        }
        case IPC_EVT_EXPORT_STARTED:
            MsgReadU16 (r, a);
            MsgReadU16 (r, b);
            MsgReadU16 (r, c);
            p.OnExportStarted ((int) a, (int) b, (int) c);
            return;
        case IPC_EVT_EXPORT_DONE:
            MsgReadU16 (r, a);
            MsgReadU16 (r, b);
            MsgReadU16 (r, c);
            MsgReadU16 (r, d);
            p.OnExportDone ((int) a, (int) b, (int) c, (int) d);
            return;
        case IPC_EVT_PROJECT_RECORD:
        {
            MsgReadU16 (r, a);
            // Only an exact block size is accepted; a longer or shorter block is dropped without a
            // call.
            if (MsgRemaining (r) != (uint32_t) kLinkProjectBlockBytes)
                return;
            uint8_t block[kLinkProjectBlockBytes];
            MsgReadBytes (r, block, sizeof (block));
            p.OnProjectRecord ((int) a, block);
            return;
        }
        case IPC_EVT_STATUS:
        {
            CSmplMsgParser::Status s {};
            // v holds the narrow fields before they go into the int members; playPosition is read
            // straight into the struct. The wire order is three u16, one u8, the u32 position, six
            // u8 and then the kind byte.
            uint32_t v[11] {};
            MsgReadU16 (r, v[0]);
            MsgReadU16 (r, v[1]);
            MsgReadU16 (r, v[2]);
            MsgReadU8 (r, v[3]);
            MsgReadU32 (r, s.playPosition);
            for (int i = 4; i < 10; ++i)
                MsgReadU8 (r, v[i]);
            s.project = (int) v[0];
            s.bank = (int) v[1];
            s.pad = (int) v[2];
            s.mode = (int) v[3];
            s.selection = (int) v[4];
            s.p150 = (int) v[5];
            s.p168 = (int) v[6];
            s.p172 = (int) v[7];
            s.p173 = (int) v[8];
            s.p174 = (int) v[9];
            MsgReadU8 (r, v[10]);
            s.kind = (int) v[10];
            p.OnStatus (s);
            return;
        }
        default: return;
    }
}

} // namespace mirra
