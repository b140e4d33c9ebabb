// WriteMsg: the byte order of a message on the wire, and the converter base's held message.
#include "link/ipc/ipc_message.h"

#include <gtest/gtest.h>

#include <vector>

using namespace mirra;

namespace
{
// Records every byte that WriteMsg hands to Write and counts the calls, so a test can check both
// the exact wire bytes and how many pieces a message goes out in; incoming messages are ignored.
class CapturingConverter : public CQMX_IPC_ConvMsg
{
public:
    void Write (const uint8_t* data, uint32_t length) override
    {
        bytes.insert (bytes.end(), data, data + length);
        ++writes;
    }
    void OnMessage (const IpcMsg&) override {}

    std::vector<uint8_t> bytes;
    int writes = 0;
};

// Builds a short message with source 0x60, destination 0xE0 and the given channel; each test then
// adds its own code or data.
IpcMsg deviceMessage (uint8_t channel)
{
    IpcMsg m;
    m.InitShort();
    m.channel() = channel;
    m.source() = 0x60;
    m.destination() = 0xE0;
    return m;
}
} // namespace

TEST (IpcWire, ShortMessageIsItsTwelveHeaderBytes)
{
    auto m = deviceMessage (5);
    const uint8_t data[] = { 0x10, 0x20, 0x30 };
    m.SetCodeAndData (0x41, data, 3);

    CapturingConverter conv;
    conv.WriteMsg (m);
    // Trace: type 0x12, source 0x60, destination 0xE0, channel 5, code 0x41, the three data bytes,
    // three zero bytes, and a final 4, which is the code byte plus the three data bytes.
    const std::vector<uint8_t> expected = { 0x12, 0x60, 0xE0, 0x05, 0x41, 0x10, 0x20, 0x30, 0, 0, 0, 4 };
    EXPECT_EQ (conv.bytes, expected);
}

TEST (IpcWire, LongMessageIsHeaderWithZerosThenLengthLittleEndianThenPayload)
{
    auto m = deviceMessage (6);
    // 0x0102 + 3 = 0x0105 = 261 bytes, so the length field has two nonzero bytes, and the i * 3 +
    // 1 pattern makes any swapped or shifted byte visible.
    std::vector<uint8_t> payload (0x0102 + 3);
    for (size_t i = 0; i < payload.size(); ++i)
        payload[i] = (uint8_t) (i * 3 + 1);
    m.SetData (payload.data(), (uint32_t) payload.size());

    CapturingConverter conv;
    conv.WriteMsg (m);

    // After the four header bytes come eight zeros, then the length 0x0105 little endian as 05 01
    // 00 00.
    std::vector<uint8_t> expected = { 0x13, 0x60, 0xE0, 0x06, 0, 0, 0, 0, 0, 0, 0, 0, 0x05, 0x01, 0, 0 };
    expected.insert (expected.end(), payload.begin(), payload.end());
    EXPECT_EQ (conv.bytes, expected); // no byte of the block's address reaches the wire
    // The header, the length and the payload reach Write in three separate calls.
    EXPECT_EQ (conv.writes, 3);
}

TEST (IpcWire, LongMessageWithTheEmptyBlockSendsOneZeroByte)
{
    auto m = deviceMessage (6);
    // SetType makes the message long without giving it data, so it stays on the empty block, which
    // goes out as length 1 and one zero byte.
    m.SetType (0x13);
    CapturingConverter conv;
    conv.WriteMsg (m);
    const std::vector<uint8_t> expected = { 0x13, 0x60, 0xE0, 0x06, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0 };
    EXPECT_EQ (conv.bytes, expected);
}

TEST (IpcWire, ConverterStartsLongOnTheEmptyBlockAndReleasesItsMessage)
{
    // Taken before the converter exists; starting on the shared empty block allocates nothing, so
    // every later count is measured against this.
    const auto baseline = LiveBlockCount();
    {
        CapturingConverter conv;
        EXPECT_TRUE (conv.msg.IsLong());
        EXPECT_EQ (conv.msg.block(), IpcEmptyBlock());
        EXPECT_TRUE (conv.IsReady());

        // Growing the held message's block adds exactly one live block, and Release must bring the
        // count back to the baseline.
        conv.msg.ResizeBlock (64); // a payload gathered from the stream
        EXPECT_EQ (LiveBlockCount(), baseline + 1);
        conv.Release();
        EXPECT_EQ (LiveBlockCount(), baseline);
        // A block held when the scope ends checks that the destructor frees it too.
        conv.msg.ResizeBlock (8);
    } // the destructor releases the held message
    EXPECT_EQ (LiveBlockCount(), baseline);
}
