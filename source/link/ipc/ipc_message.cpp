/*
 * Implements the storage and sharing of IPC messages: a short message keeps up to 7 payload bytes
 * at bytes 4..10 with their length in byte 11, while a long message keeps a pointer to a malloc'ed
 * IpcMsgBlock starting at byte 8. Block reference counts and the program's live-block count change
 * only under MessageLock. Copying a message shares its block, and ReleaseBlock frees the block
 * when the last share goes, after which the message points at the static empty block, which these
 * paths never count or free. The converter base writes a message as its wire header followed, for
 * a long message, by a little-endian length and the payload.
 */
#include "link/ipc/ipc_message.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace mirra
{

namespace
{
// The empty block with its one data byte right behind the two counts.
struct EmptyBlockStorage
{
    IpcMsgBlock head { 0xFFFFFFFFu, 1 };
    uint8_t bytes[8] {};
};
EmptyBlockStorage emptyBlock;

int64_t& liveBlocks()
{
    return LiveMessageBlocks();
}

IpcMsgBlock* newBlock (uint32_t length)
{
    // One allocation holds the 8-byte header and the payload, so a single std::free releases both;
    // the count starts at 1 for the creating message, and the caller raises the live-block count.
    auto* b = static_cast<IpcMsgBlock*> (std::malloc (sizeof (IpcMsgBlock) + (size_t) length));
    if (b == nullptr)
        throw std::bad_alloc();
    b->refCount = 1;
    b->length = length;
    return b;
}
} // namespace

IpcMsgBlock* IpcEmptyBlock()
{
    return &emptyBlock.head;
}

int64_t LiveBlockCount()
{
    const std::lock_guard<std::mutex> guard (MessageLock());
    return liveBlocks();
}

//==============================================================================
IpcMsg::IpcMsg()
{
    // Type byte 0 has bit 0 clear, so a new message counts as short and its destructor's
    // ReleaseBlock does nothing.
    std::memset (bytes, 0, sizeof (bytes));
}

// Delegating to the default constructor makes this message short first, so Share's ReleaseBlock
// finds no block to drop.
IpcMsg::IpcMsg (const IpcMsg& other) : IpcMsg()
{
    Share (other);
}

IpcMsg& IpcMsg::operator= (const IpcMsg& other)
{
    Share (other);
    return *this;
}

IpcMsg::~IpcMsg()
{
    ReleaseBlock();
}

void IpcMsg::InitShort()
{
    // The old share is released before the bytes are zeroed; zeroing first would erase the pointer
    // and leave its share counted.
    ReleaseBlock();
    std::memset (bytes, 0, sizeof (bytes));
    bytes[0] = typeShort;
}

void IpcMsg::InitLong()
{
    InitShort();
    SetType (typeLong);
}

void IpcMsg::SetType (uint8_t newType)
{
    // Turning long zeroes bytes 4..11 and then stores the empty-block pointer from byte 8; turning
    // short releases the block first and then clears bytes 4..15.
    if ((newType & 1) != 0 && ! IsLong())
    {
        std::memset (bytes + 4, 0, 8);
        setBlock (IpcEmptyBlock());
    }
    else if ((newType & 1) == 0 && IsLong())
    {
        ReleaseBlock();
        std::memset (bytes + 4, 0, 12);
    }
    bytes[0] = newType;
}

IpcMsgBlock* IpcMsg::block() const
{
    if (! IsLong())
        return nullptr;
    IpcMsgBlock* b;
    std::memcpy (&b, bytes + 8, sizeof (b));
    return b;
}

void IpcMsg::setBlock (IpcMsgBlock* b)
{
    std::memcpy (bytes + 8, &b, sizeof (b));
}

uint32_t IpcMsg::GetLength() const
{
    // Short: byte 11 holds the inline length, for example 3 after SetData with 3 bytes. Long: the
    // block's length, which is 1 for the empty block.
    return IsLong() ? block()->length : bytes[11];
}

const uint8_t* IpcMsg::GetData() const
{
    return IsLong() ? block()->data() : bytes + 4;
}

uint8_t* IpcMsg::GetData()
{
    return IsLong() ? block()->data() : bytes + 4;
}

void IpcMsg::SetData (const uint8_t* data, uint32_t length)
{
    // The new payload is copied before the old block is released, so `data` may point into it.
    if (length > maxInline)
    {
        // For example, 10 bytes exceed 7, so a new 10-byte block is filled and counted before the
        // old share is released, and bit 0 is then set to mark the message long.
        auto* fresh = newBlock (length);
        if (length > 0)
            std::memcpy (fresh->data(), data, length);
        {
            const std::lock_guard<std::mutex> guard (MessageLock());
            ++liveBlocks();
        }
        ReleaseBlock();
        bytes[0] |= 1;
        setBlock (fresh);
        return;
    }

    // Up to 7 bytes pass through a local copy for the same reason, because data may point at bytes
    // 4..10, which the memset below clears.
    uint8_t copy[maxInline] {};
    if (length > 0)
        std::memcpy (copy, data, length);
    ReleaseBlock();
    bytes[0] &= (uint8_t) ~1u;
    // Clearing bytes 4..15 also wipes the old block pointer, whose share ReleaseBlock has already
    // dropped.
    std::memset (bytes + 4, 0, 12);
    std::memcpy (bytes + 4, copy, length);
    bytes[11] = (uint8_t) length;
}

void IpcMsg::SetCodeAndData (uint8_t code, const uint8_t* data, uint32_t length)
{
    uint8_t small[maxInline + 1];
    // The code byte takes one extra place: up to 7 data bytes fit the 8-byte stack array, and more
    // go to a heap buffer. Code plus 6 bytes stays inline (length 7), while code plus 7 bytes
    // (length 8) makes the message long.
    uint8_t* temp = length + 1 <= sizeof (small) ? small : new uint8_t[(size_t) length + 1];
    temp[0] = code;
    if (length > 0)
        std::memcpy (temp + 1, data, length);
    SetData (temp, length + 1);
    if (temp != small)
        delete[] temp;
}

void IpcMsg::Share (const IpcMsg& other)
{
    // Sharing with itself is skipped, because releasing first would drop the very block about to
    // be copied.
    if (&other == this)
        return;

    // Take the new share before dropping the old one: both may be the same block.
    if (other.IsLong())
    {
        auto* b = other.block();
        // The empty block is shared without touching its count.
        if (b != IpcEmptyBlock())
        {
            const std::lock_guard<std::mutex> guard (MessageLock());
            ++b->refCount;
        }
        ReleaseBlock();
        std::memcpy (bytes, other.bytes, sizeof (bytes));
        return;
    }

    ReleaseBlock();
    std::memcpy (bytes, other.bytes, 12);
}

void IpcMsg::AddRef()
{
    auto* b = block();
    if (b == nullptr || b == IpcEmptyBlock())
        return;
    const std::lock_guard<std::mutex> guard (MessageLock());
    ++b->refCount;
}

void IpcMsg::ReleaseBlock()
{
    auto* b = block();
    if (b == nullptr || b == IpcEmptyBlock())
        return;

    bool freeIt = false;
    {
        const std::lock_guard<std::mutex> guard (MessageLock());
        // Only the holder that brings the count to 0 frees the block, and it does so outside the
        // lock; the refCount > 0 test leaves a count already at 0 unchanged.
        if (b->refCount > 0 && --b->refCount == 0)
        {
            freeIt = true;
            --liveBlocks();
        }
    }
    if (freeIt)
        std::free (b);
    // Even when other holders remain, this message now points at the empty block, so a second
    // ReleaseBlock does nothing.
    setBlock (IpcEmptyBlock());
}

IpcMsgBlock* IpcMsg::AllocBlock (uint32_t length)
{
    // Setting bit 0 turns 0x12 into 0x13, and SetType then installs the empty block, so the test
    // below allocates.
    if (! IsLong())
        SetType ((uint8_t) (bytes[0] | 1));
    // A message already holding a real block keeps it, whatever length is asked for; only the
    // empty block is replaced.
    if (block() == IpcEmptyBlock())
    {
        auto* fresh = newBlock (length);
        {
            const std::lock_guard<std::mutex> guard (MessageLock());
            ++liveBlocks();
        }
        setBlock (fresh);
    }
    return block();
}

IpcMsgBlock* IpcMsg::ResizeBlock (uint32_t length)
{
    ReleaseBlock();
    auto* b = AllocBlock (length);
    b->length = length;
    return b;
}

void IpcMsg::WireHeader (uint8_t out[12]) const
{
    std::memcpy (out, bytes, 12);
    // Bytes 4..11 are zeroed so that no block pointer goes out on the wire; the length follows
    // separately in WriteMsg.
    if (IsLong())
        std::memset (out + 4, 0, 8);
}

//==============================================================================
IpcPayloadBuf::IpcPayloadBuf (uint32_t capacityIn) : capacity (capacityIn), data (new uint8_t[capacityIn] {}) {}

IpcPayloadBuf::~IpcPayloadBuf()
{
    delete[] data;
}

//==============================================================================
CQMX_IPC_ConvMsg::CQMX_IPC_ConvMsg()
{
    msg.InitLong();
}

CQMX_IPC_ConvMsg::~CQMX_IPC_ConvMsg()
{
    msg.ReleaseBlock();
}

void CQMX_IPC_ConvMsg::WriteMsg (const IpcMsg& message)
{
    uint8_t head[12];
    message.WireHeader (head);
    Write (head, 12);
    if (! message.IsLong())
        return;

    const auto length = message.GetLength();
    // A length of 300 goes out as the bytes 2C 01 00 00.
    const uint8_t le[4] = { (uint8_t) length, (uint8_t) (length >> 8), (uint8_t) (length >> 16),
                            (uint8_t) (length >> 24) };
    Write (le, 4);
    // A long message holding the empty block has length 1, so one zero byte follows its length.
    if (length > 0)
        Write (message.GetData(), length);
}

} // namespace mirra
