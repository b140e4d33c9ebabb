#pragma once

// Builds device events (channel 5 from node 0xE0) field by field and hands them to the reply parser
// as the receive task does; reads and clears the six reply flags.

#include "link/device/reply_store.h"
#include "link/ipc/ipc_message.h"
#include "sample/device/reply_handlers.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace mirra
{
namespace testsupport
{

// A little-endian payload: code byte first.
struct EventBytes
{
    explicit EventBytes (uint8_t code) { bytes.push_back (code); }
    EventBytes& u8 (int v)
    {
        bytes.push_back ((uint8_t) v);
        return *this;
    }
    EventBytes& u16 (int v) { return u8 (v & 0xFF).u8 ((v >> 8) & 0xFF); }
    EventBytes& u32 (int64_t v) { return u16 ((int) (v & 0xFFFF)).u16 ((int) ((v >> 16) & 0xFFFF)); }
    EventBytes& text (const std::string& s)
    {
        bytes.insert (bytes.end(), s.begin(), s.end());
        return *this;
    }
    EventBytes& zeros (size_t n)
    {
        bytes.insert (bytes.end(), n, 0);
        return *this;
    }
    std::vector<uint8_t> bytes;
};

inline IpcMsg DeviceEventMessage (const std::vector<uint8_t>& payload)
{
    IpcMsg m;
    m.InitShort();
    m.source() = 0xE0;
    m.destination() = 0x60;
    m.channel() = 5;
    m.SetData (payload.data(), (uint32_t) payload.size());
    return m;
}

inline void FeedEvent (const std::vector<uint8_t>& payload)
{
    ParseDeviceReply (DeviceEventMessage (payload), ReplyParser());
}
inline void FeedEvent (const EventBytes& e)
{
    FeedEvent (e.bytes);
}

inline void ClearReplyFlags()
{
    for (auto& f : Replies().replyFlag)
        f = 0;
}

// The flags that are set, as a bit set (bit n = flag n).
inline int SetReplyFlags()
{
    int bits = 0;
    for (int f = 0; f < kReplyFlagCount; ++f)
        if (Replies().replyFlag[f].load() != 0)
            bits |= 1 << f;
    return bits;
}

} // namespace testsupport
} // namespace mirra
