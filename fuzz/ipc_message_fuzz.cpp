// IPC messages built from outside bytes: type, code and payload as the link hands them over.
// Oracles: the payload reads back as stored, the wire header follows the message, copies share
// the payload, and every block is freed when the messages go.
#include "link/ipc/ipc_message.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace mirra;

namespace
{
void Check (bool ok, const char* what)
{
    if (! ok)
    {
        std::fprintf (stderr, "oracle failed: %s\n", what);
        std::abort();
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size < 4)
        return 0;
    const int64_t blocksBefore = LiveBlockCount();
    {
        IpcMsg msg;
        msg.SetType (data[0]);
        msg.source() = data[1];
        msg.destination() = data[2];
        const uint8_t* payload = data + 4;
        const auto length = (uint32_t) (size - 4);
        if (data[3] & 1)
        {
            msg.SetCodeAndData (data[3], payload, length);
            Check (msg.GetLength() == length + 1 && msg.GetData()[0] == data[3], "code stored");
            Check (std::memcmp (msg.GetData() + 1, payload, length) == 0, "payload behind the code");
        }
        else
        {
            msg.SetData (payload, length);
            Check (msg.GetLength() == length && (length == 0 || std::memcmp (msg.GetData(), payload, length) == 0),
                   "payload stored");
        }
        Check (msg.IsLong() == (msg.GetLength() > 7), "long exactly when the payload leaves the message");
        uint8_t header[12];
        msg.WireHeader (header);
        Check (std::memcmp (header, msg.raw(), 4) == 0, "wire header starts with the address");

        IpcMsg copy (msg);
        Check (copy.GetLength() == msg.GetLength() && std::memcmp (copy.GetData(), msg.GetData(), msg.GetLength()) == 0,
               "copy");
        // A payload stored from the message's own bytes.
        if (msg.GetLength() > 1)
            msg.SetData (msg.GetData() + 1, msg.GetLength() - 1);
        Check (copy.GetLength() == (data[3] & 1 ? length + 1 : length), "the copy keeps its payload");
    }
    Check (LiveBlockCount() == blocksBefore, "every block freed");
    return 0;
}
