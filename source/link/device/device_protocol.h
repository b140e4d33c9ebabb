#pragma once

// The control dialogue with the device on IPC channel 5: the code of every command (application
// node 0x60 to device node 0xE0) and every event (device to application), the smallest length at
// which an event is acted on, which reply flag answers which command, and the little-endian
// payload builder the command senders use.

#include "link/ipc/ipc_message.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace mirra
{

constexpr uint8_t kDeviceChannel = 5;
constexpr uint8_t kAppNode = 0x60;
constexpr uint8_t kDeviceNode = 0xE0;

// ---- commands ----
constexpr uint8_t IPC_CMD_SET_PARAM = 1;
constexpr uint8_t IPC_CMD_SET_PAD_NAME = 2;
constexpr uint8_t IPC_CMD_WRITE_PAD_RECORD = 30;
constexpr uint8_t IPC_CMD_SET_PROJECT_NAME = 53;
constexpr uint8_t IPC_CMD_EXIT = 58;
constexpr uint8_t IPC_CMD_WRITE_PROJECT_RECORD = 125;
constexpr uint8_t IPC_CMD_SAVE_PROJECT = 132;
constexpr uint8_t IPC_CMD_PAD_TRIGGER = 142;
constexpr uint8_t IPC_CMD_PAD_RELEASE = 143;
constexpr uint8_t IPC_CMD_CLEAR_PAD = 145;
constexpr uint8_t IPC_CMD_INIT_BANKS = 146;
constexpr uint8_t IPC_CMD_MOVE_PAD = 149;
constexpr uint8_t IPC_CMD_COPY_PAD = 150;
constexpr uint8_t IPC_CMD_TRUNCATE_PAD = 152;
constexpr uint8_t IPC_CMD_SELECT_PROJECT = 154;
constexpr uint8_t IPC_CMD_GET_WAVE_OVERVIEW = 156;
constexpr uint8_t IPC_CMD_157 = 157;
constexpr uint8_t IPC_CMD_PAD_REFRESH = 158;
constexpr uint8_t IPC_CMD_PAD_RELOAD = 159;
constexpr uint8_t IPC_CMD_NORMALIZE_PAD = 163;
constexpr uint8_t IPC_CMD_ABORT = 164;
constexpr uint8_t IPC_CMD_EMPHASIS_PAD = 169;
constexpr uint8_t IPC_CMD_CHOP_PAD = 170;
constexpr uint8_t IPC_CMD_GET_PATTERN_STATE = 171;
constexpr uint8_t IPC_CMD_172 = 172;
constexpr uint8_t IPC_CMD_MOVE_PATTERN = 173;
constexpr uint8_t IPC_CMD_COPY_PATTERN = 174;
constexpr uint8_t IPC_CMD_DELETE_PATTERN = 175;
constexpr uint8_t IPC_CMD_DELETE_PATTERNS = 176;
constexpr uint8_t IPC_CMD_PROJECT_RELOAD = 177;
constexpr uint8_t IPC_CMD_179 = 179;
constexpr uint8_t IPC_CMD_GET_USAGE_MAP = 183;
constexpr uint8_t IPC_CMD_EXPORT = 184;
constexpr uint8_t IPC_CMD_JOB_BEGIN = 251;
constexpr uint8_t IPC_CMD_JOB_END = 252;
constexpr uint8_t IPC_CMD_PROJECT_REFRESH = 253;
constexpr uint8_t IPC_CMD_STATUS_POLL = 254;

// The first data byte of the status poll.
constexpr uint8_t kStatusPollMarker = 0x66;

// Steps of the export dialogue (command 184).
constexpr int kExportStepBegin = 1000;
constexpr int kExportStepEnd = 1001;
constexpr int kExportStepFailed = 1002;
constexpr int kExportStepBounce = 1003;

// ---- events ----
constexpr uint8_t IPC_EVT_PARAM_VALUE = 1;
constexpr uint8_t IPC_EVT_PAD_NAME = 2;
constexpr uint8_t IPC_EVT_STATE_5 = 5;
constexpr uint8_t IPC_EVT_STATE_6 = 6;
constexpr uint8_t IPC_EVT_LINK_UP = 14;
constexpr uint8_t IPC_EVT_LINK_DOWN = 15;
constexpr uint8_t IPC_EVT_STATE_16 = 16;
constexpr uint8_t IPC_EVT_RESULT_17 = 17;
constexpr uint8_t IPC_EVT_RESULT_18 = 18;
constexpr uint8_t IPC_EVT_COPY_MOVE_RESULT = 19; // 19 to 22
constexpr uint8_t IPC_EVT_STATE_23 = 23;
constexpr uint8_t IPC_EVT_RESULT_24 = 24;
constexpr uint8_t IPC_EVT_STATE_25 = 25;
constexpr uint8_t IPC_EVT_PROJECT_NUMBER = 26;
constexpr uint8_t IPC_EVT_WAVE_OVERVIEW = 28;
constexpr uint8_t IPC_EVT_ACK_29 = 29;
constexpr uint8_t IPC_EVT_PAD_RECORD = 30;
constexpr uint8_t IPC_EVT_PROCESS_RESULT = 35; // 35, 36, 37, 39
constexpr uint8_t IPC_EVT_RESULT_41 = 41;
constexpr uint8_t IPC_EVT_PATTERN_STATE = 43;
constexpr uint8_t IPC_EVT_PATTERNS_CHANGED = 44;
constexpr uint8_t IPC_EVT_ACK_FLAG2 = 45; // 45, 46, 47
constexpr uint8_t IPC_EVT_RESULT_CODE = 50;
constexpr uint8_t IPC_EVT_REFRESH_REQUEST = 51;
constexpr uint8_t IPC_EVT_PROJECT_NAME = 53;
constexpr uint8_t IPC_EVT_PROJECT_NAME_CHANGED = 54;
constexpr uint8_t IPC_EVT_USAGE_MAP = 55;
constexpr uint8_t IPC_EVT_EXPORT_STARTED = 56;
constexpr uint8_t IPC_EVT_EXPORT_DONE = 57;
constexpr uint8_t IPC_EVT_PROJECT_RECORD = 125;
constexpr uint8_t IPC_EVT_STATUS = 126;
// Bit 7 of the first payload byte marks an event that is never acted on.
constexpr uint8_t IPC_EVT_FLAG_NO_DISPATCH = 0x80;

// Event 1 kinds that are not parameter ids.
constexpr int kEvtKindAck = 100;
constexpr int kEvtKindValue130 = 130;
constexpr int kEvtKindAck131 = 131;
constexpr int kEvtKindFlag2 = 132;
constexpr int kEvtKindValue133 = 133;
constexpr int kEvtKindProgress = 134;
constexpr int kEvtKindValue136 = 136;
// Event 126: the kind that answers the status poll.
constexpr int kStatusKindPollAnswer = 51;

// The smallest payload length (code byte included) at which an event is acted on; 0 for a code
// that is not an event.
int DeviceEventMinLength (uint8_t code);
// The short form of the status event: 15 to 18 bytes.
constexpr int kStatusShortMin = 15;

// ---- records carried whole (little-endian, in the project record's memory order) ----
constexpr int kLinkPadRecordBytes = 172;
constexpr int kLinkSampleNameBytes = 24;
constexpr int kLinkProjectBlockBytes = 144;
constexpr int kLinkProjectTailBytes = 24;
constexpr int kLinkPadTableBytes = 128;
constexpr int kLinkPadRecordEventBytes = kLinkPadRecordBytes + kLinkSampleNameBytes;      // 196
constexpr int kLinkPadRecordExEventBytes = kLinkPadRecordEventBytes + kLinkPadTableBytes; // 324
constexpr int kPadNameMaxBytes = 23;
constexpr int kProjectNameMaxBytes = 31;
// The largest pair count of a wave overview answer that is taken.
constexpr int kOverviewMaxPairs = 32;
// The pad index of a project-level parameter.
constexpr uint16_t kProjectLevelIndex = 0xFFFF;
constexpr int kLinkPadCount = 160;

// ---- reply flags ----
enum ReplyFlag : int
{
    kFlagGeneral = 0,
    kFlagOverview = 1, // overview and command-157 answers
    kFlagTransfer = 2, // transfer results
    kFlagProcess = 3,  // process results
    kFlagStatus = 4,   // status record
    kFlagExport = 5,   // export step done
    kReplyFlagCount = 6
};

// The reply flag that an event sets (kind: event 1's kind, event 126's kind), or -1 for none.
int DeviceEventFlag (uint8_t code, int kind = 0);

// The flag a command clears and awaits, and its budget in counts; -1 for a command whose flag
// is only cleared (flag given) or that is not awaited.
struct CommandReply
{
    int flag;   // -1: not cleared
    int budget; // 0: not awaited
};
CommandReply DeviceCommandReply (uint8_t code);

// A little-endian payload under construction: the code byte, then the data bytes. Fields that
// would pass the capacity are dropped (the builders never exceed it).
class DevicePayload
{
public:
    static constexpr int capacity = 256;

    explicit DevicePayload (uint8_t code) { bytes[0] = code; }

    DevicePayload& u8 (int v);
    DevicePayload& u16 (int v);
    DevicePayload& u32 (uint32_t v);
    DevicePayload& raw (const void* data, int count);

    uint8_t code() const { return bytes[0]; }
    // The data bytes (without the code).
    const uint8_t* data() const { return bytes + 1; }
    int dataLength() const { return length - 1; }
    // The payload with the code byte.
    const uint8_t* payload() const { return bytes; }
    int payloadLength() const { return length; }

    // The channel-5 message: source 0x60 (0xE0 for command 132), destination 0 until sent.
    IpcMsg message() const;

private:
    uint8_t bytes[capacity] {};
    int length = 1;
};

// The longest prefix of text of at most maxBytes bytes that does not end inside a UTF-8
// sequence.
std::string Utf8Prefix (const std::string& text, size_t maxBytes);

} // namespace mirra
