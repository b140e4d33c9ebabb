// Fuzz target of the remote-file-system frames: the input is cut into frames (lengths taken from
// the input) that reach the endpoint as the device's frames, between requests whose waits take them
// into buffers of exactly the size asked for. The frame reader must keep every chunk inside its
// frame and every request's payload between its header and its end, and no wait may write past
// the buffer it was given.
#include "link/rfs/rfs_transport.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

using namespace mirra;

namespace
{
// An engine whose link goes nowhere; a wait that finds the ring empty runs out at once.
class Engine : public CRFS
{
public:
    Engine()
    {
        SetPollStep (
            [] (CRFS& e)
            {
                e.SetStatusWait (0);
                e.SetDataWait (0);
            });
    }
    int Send (const uint8_t*, size_t) override { return 0; }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    static Engine rfs;
    rfs.RfsRingReset();
    const uint8_t mode = data[0];
    size_t at = 1;
    int round = 0;
    while (at < size && round < 64)
    {
        ++round;
        // A request first: it empties the ring, as every application request does.
        rfs.RfsSendCommand (RFS_REQ_READ, 0, 16, nullptr, 0, false, false);
        // Up to four frames of the device: a length byte pair, then the bytes; with bit 0 of mode
        // the frame gets the right leading bytes, so the fuzzer reaches the kinds.
        for (int i = 0; i < 4 && at + 2 <= size; ++i)
        {
            size_t n = ((size_t) data[at] << 8 | data[at + 1]) % 24000;
            at += 2;
            n = std::min (n, size - at);
            std::vector<uint8_t> frame (data + at, data + at + n);
            at += n;
            if ((mode & 1) != 0 && frame.size() >= 3)
            {
                frame[0] = 0xF0;
                frame[1] = RFS_MAKER_ID;
                frame[2] = RFS_MODEL_ID;
            }
            const auto p = RfsParseFrame (frame.data(), frame.size());
            if (p.kind == RfsFrameKind::data && (p.count + kRfsMinDataFrameSize > frame.size()))
                std::abort();
            if (p.kind == RfsFrameKind::request && p.count + kRfsMinRequestFrameSize != frame.size())
                std::abort();
            rfs.OnSysEx (frame.data(), frame.size());
        }
        // The wait takes them into a heap buffer of exactly its capacity.
        const size_t capacity = 1 + (size_t) ((mode >> 1) & 0x3F) * 512;
        std::unique_ptr<uint8_t[]> buffer (new uint8_t[capacity]);
        if ((mode & 0x80) == 0)
            rfs.RfsWaitData (buffer.get(), capacity);
        else
            rfs.RfsWaitRecord (buffer.get(), capacity);
    }
    return 0;
}
