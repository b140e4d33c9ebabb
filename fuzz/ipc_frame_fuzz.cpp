// Fuzz target of the IPC frame parser: the input is cut into chunks (sizes taken from the
// input itself) and fed to a receive converter; every message it delivers must stay within the
// frame limits, and no block may outlive the run.
#include "link/ipc/ipc_tasks.h"

#include <cstdint>
#include <cstdlib>

using namespace mirra;

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const auto baseline = LiveBlockCount();
    {
        CQmxIpcIn in; // never started: the test pops its mailbox
        in.Init();
        in.ipcInputReady = 1;

        // The first byte seeds the chunk sizes (1..512), so the fuzzer explores the splits.
        uint32_t seed = data[0];
        size_t at = 1;
        while (at < size)
        {
            seed = seed * 1103515245u + 12345u;
            const size_t n = std::min (size - at, (size_t) (1 + (seed >> 16) % 512));
            in.ParseStream (data + at, (uint32_t) n);
            at += n;

            IpcMsg m;
            while (in.mailbox.Pop (m))
            {
                const bool within = m.IsLong() ? m.GetLength() <= kIpcMaxPayload : m.GetLength() <= 7;
                if (! within)
                    std::abort();
                m.ReleaseBlock();
            }
        }
    }
    if (LiveBlockCount() != baseline)
        std::abort();
    return 0;
}
