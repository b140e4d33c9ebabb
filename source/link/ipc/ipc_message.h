#pragma once

// The 16-byte IPC message: a 4-byte address header and either up to 7 payload bytes inline
// (short, type 0x12) or a reference to a shared, reference-counted heap block (long, type 0x13).
// The first 12 bytes are also the message's header on the wire.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>

namespace mirra
{

class Task;

// The payload of a long message, allocated as one piece: count, length, then the bytes.
struct IpcMsgBlock
{
    uint32_t refCount;
    uint32_t length;

    uint8_t* data() { return reinterpret_cast<uint8_t*> (this) + sizeof (IpcMsgBlock); }
    const uint8_t* data() const { return reinterpret_cast<const uint8_t*> (this) + sizeof (IpcMsgBlock); }
};
static_assert (sizeof (IpcMsgBlock) == 8, "the payload bytes follow the two counts");

// The one shared constant block of a long message without payload: count -1, length 1, byte 0.
// It is never counted, changed or freed.
IpcMsgBlock* IpcEmptyBlock();

// Guards every block's reference count and the live-block count.
std::mutex& MessageLock();
// The number of allocated blocks (the empty block is not one of them).
int64_t LiveBlockCount();
// The count itself, owned by ProgramObjects beside the message lock; under MessageLock.
int64_t& LiveMessageBlocks();

class IpcMsg
{
public:
    static constexpr uint8_t typeShort = 0x12;
    static constexpr uint8_t typeLong = 0x13;
    static constexpr uint32_t maxInline = 7;

    // An empty short message: all bytes 0.
    IpcMsg();
    IpcMsg (const IpcMsg& other);
    IpcMsg& operator= (const IpcMsg& other);
    ~IpcMsg();

    // Empty short message: type 0x12, source, destination and channel 0, inline length 0.
    void InitShort();
    // Empty long message: type 0x13, source, destination and channel 0, holding the empty block.
    void InitLong();

    // Sets the type byte. Bit 0 decides short or long: a message that turns long holds the
    // empty block, one that turns short drops its block and has no inline bytes.
    void SetType (uint8_t type);
    uint8_t& source() { return bytes[1]; }
    uint8_t& destination() { return bytes[2]; }
    uint8_t& channel() { return bytes[3]; }
    uint8_t type() const { return bytes[0]; }
    uint8_t source() const { return bytes[1]; }
    uint8_t destination() const { return bytes[2]; }
    uint8_t channel() const { return bytes[3]; }
    bool IsLong() const { return (bytes[0] & 1) != 0; }

    uint32_t GetLength() const;
    const uint8_t* GetData() const;
    uint8_t* GetData();

    // Stores a copy of the bytes: inline up to 7 bytes, else in a new block (type bit 0 set).
    // The bytes may point into this message's own payload.
    void SetData (const uint8_t* data, uint32_t length);
    // Stores one code byte followed by a copy of the bytes. Header bytes 1..3 are kept.
    void SetCodeAndData (uint8_t code, const uint8_t* data, uint32_t length);
    // Copy-assignment: a long message shares the other's block.
    void Share (const IpcMsg& other);

    void AddRef();
    // Drops this message's share of its block (the last holder frees it) and points at the
    // empty block. Nothing for a short message or one holding the empty block.
    void ReleaseBlock();
    // Allocates a block of `length` bytes (count 1) when the message holds the empty block;
    // a short message becomes long first. Returns the held block.
    IpcMsgBlock* AllocBlock (uint32_t length);
    // ReleaseBlock, then AllocBlock; returns the new block.
    IpcMsgBlock* ResizeBlock (uint32_t length);

    IpcMsgBlock* block() const;
    // The 12 header bytes as they go on the wire: for a long message bytes 4..11 are zero.
    void WireHeader (uint8_t out[12]) const;

    // The raw 16 bytes (header, then the inline tail or the block reference in bytes 8..15).
    const uint8_t* raw() const { return bytes; }

private:
    void setBlock (IpcMsgBlock* b);

    alignas (8) uint8_t bytes[16];
};
static_assert (sizeof (IpcMsg) == 16, "an IpcMsg is 16 bytes");

// A temporary build buffer of the command senders: capacity, length and the bytes.
struct IpcPayloadBuf
{
    explicit IpcPayloadBuf (uint32_t capacityIn = 32);
    ~IpcPayloadBuf();
    IpcPayloadBuf (const IpcPayloadBuf&) = delete;
    IpcPayloadBuf& operator= (const IpcPayloadBuf&) = delete;

    uint32_t capacity;
    uint32_t length = 0;
    uint8_t* data;
};

// Holds exactly one message; releasing it releases the message's block.
class CMsgLong
{
public:
    void Release() { msg.ReleaseBlock(); }

    IpcMsg msg;
};

// The base of the converters between messages and a byte stream. Its held message starts as a
// long message holding the empty block.
class CQMX_IPC_ConvMsg : public CMsgLong
{
public:
    CQMX_IPC_ConvMsg();
    virtual ~CQMX_IPC_ConvMsg();

    // The transmit side feeds bytes through this.
    virtual void Write (const uint8_t* data, uint32_t length) = 0;
    // The receive side hands each completed message to this.
    virtual void OnMessage (const IpcMsg& message) = 0;
    virtual bool IsReady() { return true; }

    // Writes the 12 header bytes; for a long message then the u32 length (little-endian) and
    // the payload.
    void WriteMsg (const IpcMsg& message);

    bool inProgress = false;
    bool headerAccepted = false;
    uint32_t expectedLength = 0;
    uint32_t received = 0;
    uint8_t* writePos = nullptr;
    uint32_t headerCount = 0;
    uint8_t header[12] {};
    Task* owner = nullptr;
    uint32_t txPending = 0;
    std::function<void (const uint8_t*, uint32_t)> flush;
};

} // namespace mirra
