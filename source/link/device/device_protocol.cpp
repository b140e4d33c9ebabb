/*
 * Holds the fixed tables of the device link and a writer for command payloads.
 * DeviceEventMinLength gives each event code its minimum payload length, code byte included, and
 * DeviceEventFlag gives the flag an event sets, looking also at the kind for codes 1 and 126.
 * DeviceCommandReply pairs each command with the flag its answer sets and a wait. DevicePayload
 * appends little-endian fields and skips any field that would not fit; message() wraps the result
 * for the device channel.
 */
#include "link/device/device_protocol.h"

namespace mirra
{

// 0 marks an unknown code, and the event parser drops any event whose code gives 0.
int DeviceEventMinLength (uint8_t code)
{
    switch (code)
    {
        case 1: return 9;
        case 2: return 4;
        case 3:
        case 4:
        case 5:
        case 6:
        case 8:
        case 9:
        case 10:
        case 16:
        case 18:
        case 19:
        case 20:
        case 21:
        case 22:
        case 23:
        case 25:
        case 27:
        case 29:
        case 35:
        case 36:
        case 37:
        case 39:
        case 41:
        case 45:
        case 46:
        case 47:
        case 51: return 2;
        case 7:
        case 11:
        case 17:
        case 24:
        case 26:
        case 43:
        case 44:
        case 50: return 5;
        case 12:
        case 13:
        case 14:
        case 15:
        case 31:
        case 32: return 4;
        case 28: return 16;
        case 30: return 199;
        case 53: return 3;
        case 54: return 1;
        case 55: return 4;
        case 56: return 7;
        case 57: return 9;
        case 125: return 147;
        case 126: return 19;
        default: return 0;
    }
}

// -1 means the event sets no flag. For code 1, one kind sets the transfer flag, four kinds set
// none, and every other kind sets the general flag.
int DeviceEventFlag (uint8_t code, int kind)
{
    switch (code)
    {
        case 1:
            if (kind == kEvtKindFlag2)
                return kFlagTransfer;
            if (kind == kEvtKindValue130 || kind == kEvtKindValue133 || kind == kEvtKindProgress
                || kind == kEvtKindValue136)
                return -1;
            return kFlagGeneral;
        case 2:
        case 3:
        case 4:
        case 6:
        case 7:
        case 8:
        case 9:
        case 10:
        case 11:
        case 12:
        case 13:
        case 14:
        case 15:
        case 16:
        case 17:
        case 18:
        case 23:
        case 24:
        case 25:
        case 26:
        case 27:
        case 30:
        case 31:
        case 32:
        case 41:
        case 43:
        case 44:
        case 53:
        case 54:
        case 55:
        case 56: return kFlagGeneral;
        case 28:
        case 29: return kFlagOverview;
        case 19:
        case 20:
        case 21:
        case 22:
        case 45:
        case 46:
        case 47: return kFlagTransfer;
        case 35:
        case 36:
        case 37:
        case 39: return kFlagProcess;
        case 57: return kFlagExport;
        // Code 126 sets the status flag only when its kind is the poll answer.
        case 126: return kind == kStatusKindPollAnswer ? kFlagStatus : -1;
        default: return -1;
    }
}

// Returns the flag the answer sets, paired with a wait; { -1, 0 } means the command awaits
// nothing.
CommandReply DeviceCommandReply (uint8_t code)
{
    switch (code)
    {
        case IPC_CMD_SET_PARAM:
        case IPC_CMD_SET_PAD_NAME:
        case IPC_CMD_WRITE_PAD_RECORD:
        case IPC_CMD_SET_PROJECT_NAME:
        case IPC_CMD_WRITE_PROJECT_RECORD:
        case IPC_CMD_SAVE_PROJECT:
        case IPC_CMD_PAD_TRIGGER:
        case IPC_CMD_PAD_RELEASE:
        case IPC_CMD_TRUNCATE_PAD:
        case IPC_CMD_PAD_REFRESH:
        case IPC_CMD_ABORT:
        case IPC_CMD_EMPHASIS_PAD:
        case IPC_CMD_GET_PATTERN_STATE:
        case IPC_CMD_172:
        case IPC_CMD_PROJECT_RELOAD:
        case IPC_CMD_GET_USAGE_MAP:
        case IPC_CMD_PROJECT_REFRESH:
        // The three deletes clear and await the general flag: their answer sets it, and awaiting
        // a flag that nobody cleared would report success without any answer.
        case IPC_CMD_CLEAR_PAD:
        case IPC_CMD_DELETE_PATTERN:
        case IPC_CMD_DELETE_PATTERNS: return { kFlagGeneral, 1000 };
        case IPC_CMD_INIT_BANKS: return { kFlagGeneral, 5000 };
        case IPC_CMD_SELECT_PROJECT:
        case IPC_CMD_PAD_RELOAD: return { kFlagGeneral, 1250 };
        case IPC_CMD_EXPORT: return { kFlagGeneral, 10000 };
        case IPC_CMD_MOVE_PAD:
        case IPC_CMD_COPY_PAD:
        case IPC_CMD_MOVE_PATTERN:
        case IPC_CMD_COPY_PATTERN: return { kFlagTransfer, 4000 };
        case IPC_CMD_GET_WAVE_OVERVIEW:
        case IPC_CMD_157: return { kFlagOverview, 1000 };
        case IPC_CMD_NORMALIZE_PAD:
        case IPC_CMD_CHOP_PAD: return { kFlagProcess, 1000 };
        case IPC_CMD_STATUS_POLL: return { kFlagStatus, 1000 };
        case IPC_CMD_EXIT:
        case IPC_CMD_JOB_BEGIN:
        // These clear the general flag but have a wait of 0.
        case IPC_CMD_JOB_END: return { kFlagGeneral, 0 };
        case IPC_CMD_179: return { kFlagTransfer, 0 };
        default: return { -1, 0 };
    }
}

//==============================================================================
DevicePayload& DevicePayload::u8 (int v)
{
    // A field that does not fit is skipped whole, never cut short, and a smaller field after it
    // may still fit. Example: with capacity 3 and length 2, u16 writes nothing, but a following u8
    // is written.
    if (length + 1 <= capacity)
        bytes[length++] = (uint8_t) (v & 0xFF);
    return *this;
}

DevicePayload& DevicePayload::u16 (int v)
{
    // Little-endian: 0x1234 is written as 0x34 then 0x12.
    if (length + 2 <= capacity)
    {
        bytes[length++] = (uint8_t) (v & 0xFF);
        bytes[length++] = (uint8_t) ((v >> 8) & 0xFF);
    }
    return *this;
}

DevicePayload& DevicePayload::u32 (uint32_t v)
{
    if (length + 4 <= capacity)
        for (int i = 0; i < 4; ++i)
            bytes[length++] = (uint8_t) ((v >> (8 * i)) & 0xFF);
    return *this;
}

DevicePayload& DevicePayload::raw (const void* data, int count)
{
    // A count of 0 or less writes nothing.
    if (count > 0 && length + count <= capacity)
    {
        std::memcpy (bytes + length, data, (size_t) count);
        length += count;
    }
    return *this;
}

IpcMsg DevicePayload::message() const
{
    IpcMsg m;
    m.InitShort();
    m.channel() = kDeviceChannel;
    // Only the save-project command is sent with the device node as its source; every other
    // command uses the app node.
    m.source() = code() == IPC_CMD_SAVE_PROJECT ? kDeviceNode : kAppNode;
    m.SetCodeAndData (code(), data(), (uint32_t) dataLength());
    return m;
}

std::string Utf8Prefix (const std::string& text, size_t maxBytes)
{
    if (text.size() <= maxBytes)
        return text;
    size_t end = maxBytes;
    // Step back over continuation bytes to the start of the sequence that the cut would split.
    size_t lead = end;
    // Example: "aé" is 61 C3 A9. With maxBytes 2, text[2] is the continuation byte A9, so lead
    // falls to 1 at the lead byte C3 and the result is "a". If text[maxBytes] is not a
    // continuation byte, the cut stays at maxBytes.
    while (lead > 0 && (static_cast<uint8_t> (text[lead]) & 0xC0) == 0x80)
        --lead;
    end = lead;
    return text.substr (0, end);
}

} // namespace mirra
