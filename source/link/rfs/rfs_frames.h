#pragma once

// The remote file system's frames: MIDI System Exclusive frames that travel as the payload of IPC
// messages on channel 6. Every frame starts F0, the maker identifier and the model byte, then a
// kind byte, and ends F7. Numbers travel as five 7-bit groups, most significant first; bits 5 and
// 6 of the first group may carry flags.
//
// The layouts (offsets in bytes):
//   request  F0 maker model 03 code arg[5] length[5] payload... F7   (16 + n, or 17 with one 00)
//   status   F0 maker model 7A result[5] second[5] F7                 (15)
//   data     F0 maker model 02 xx[5] length[5] bytes... F7            (15 + n)
//   busy     F0 maker model 7C 00 F7                                  (6)
// Every reader here checks a frame's length before it reads a field.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace mirra
{

// The maker's one-byte MIDI manufacturer identifier and the device's model byte. The simulated
// device (tests/support/sim_rfs.py) uses the same two values.
constexpr uint8_t RFS_MAKER_ID = 0x7D;
constexpr uint8_t RFS_MODEL_ID = 0x49;

constexpr uint8_t RFS_FRAME_REQUEST = 0x03;
constexpr uint8_t RFS_FRAME_STATUS = 0x7A;
constexpr uint8_t RFS_FRAME_DATA = 0x02;
constexpr uint8_t RFS_FRAME_BUSY = 0x7C;

enum RfsRequestCode : uint8_t
{
    RFS_REQ_OPEN = 0,
    RFS_REQ_CLOSE = 3,
    RFS_REQ_READ = 4,
    RFS_REQ_WRITE = 6,
    RFS_REQ_SEEK = 7,
    RFS_REQ_MKDIR = 9,
    RFS_REQ_REMOVE = 10,
    RFS_REQ_RMDIR = 11,
    RFS_REQ_FIND_FIRST = 12,
    RFS_REQ_FIND_CLOSE = 13,
    RFS_REQ_FIND_NEXT = 14,
    RFS_REQ_STAT_PATH = 18,
    RFS_REQ_STAT_HANDLE = 19,
    RFS_REQ_RENAME = 23,
    RFS_REQ_FREE_SPACE = 24,
    RFS_REQ_FOLDER_SIZE = 25,
};

// Sizes of the protocol.
constexpr size_t kRfsRequestBufferSize = 20480;                    // staged paths and payloads
constexpr size_t kRfsMaxWriteFrame = 20480;                        // bytes of one write frame
constexpr size_t kRfsFrameBufferSize = kRfsRequestBufferSize + 16; // the largest request frame
constexpr size_t kRfsStatusFrameSize = 15;
constexpr size_t kRfsBusyFrameSize = 6;
constexpr size_t kRfsDataHeaderSize = 14; // the chunk's bytes start here
constexpr size_t kRfsMinDataFrameSize = 15;
constexpr size_t kRfsMinRequestFrameSize = 16;
constexpr size_t kRfsRequestHeaderSize = 15; // the payload starts here

// Flags in the first group of a length field.
constexpr uint8_t kRfsLastChunkFlag = 0x40;
constexpr uint8_t kRfsLargeReadFlag = 0x20;

// Writes value as five 7-bit groups at out[0..4], most significant first.
void RfsEncode7 (uint32_t value, uint8_t* out);
// Rebuilds a value from five groups in 32-bit arithmetic: flag bits of the first group fall away.
uint32_t RfsDecode7 (const uint8_t* in);

// True when the frame starts F0, maker identifier, model byte (and has a kind byte).
bool RfsIsOurFrame (const uint8_t* frame, size_t length);

// Builds a request frame into out (which must hold 16 + size bytes, 17 at least) and returns its
// length, or 0 when the payload is larger than the request buffer.
size_t RfsBuildRequest (uint8_t* out, uint8_t code, uint32_t argument, uint32_t length, const void* payload,
                        size_t size, bool last, bool largeRead);
std::vector<uint8_t> RfsStatusFrame (int32_t result, int32_t secondValue);
std::vector<uint8_t> RfsBusyFrame();
// A data chunk (only the device sends these; the tests and the simulator use it).
std::vector<uint8_t> RfsDataFrame (const void* bytes, size_t count, bool last);

// What a received frame is, after its length has been checked against its kind.
enum class RfsFrameKind
{
    invalid, // not ours, too short for its kind, or a field that does not fit the frame
    status,
    busy,
    data,
    request,
    other, // ours, of a kind nobody waits for
};

struct RfsParsedFrame
{
    RfsFrameKind kind = RfsFrameKind::invalid;
    // status: result and second value
    int32_t result = 0;
    int32_t secondValue = 0;
    // data: the chunk (pointing into the frame) and its last-chunk flag
    // request: code, argument, length field (flags removed), flags, payload (pointing into the frame)
    uint8_t code = 0;
    uint32_t argument = 0;
    uint32_t lengthField = 0;
    bool last = false;
    bool largeRead = false;
    const uint8_t* bytes = nullptr;
    size_t count = 0;
};

// Classifies and reads one frame. A status frame must be 15 bytes, a busy frame 6, a data frame at
// least 15 with its chunk inside the frame, a request at least 16; anything else is invalid. A
// request's payload is every byte between offset 15 and the final F7 (the one 00 byte of a request
// without payload included; the length field tells how much of it counts).
RfsParsedFrame RfsParseFrame (const uint8_t* frame, size_t length);

} // namespace mirra
