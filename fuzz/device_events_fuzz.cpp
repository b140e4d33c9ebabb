// Device events from the wire to the reply parser: the input is a run of events, each a length
// byte and that many payload bytes (the first byte of the input sets device mode, the link flag and
// whether an overview answer is awaited). Oracles besides the sanitizers: the overview buffer never
// holds more pairs than it has room for, every stored usage-map byte is 0 or 1, and every record
// posted to the sample task is freed when its ring is emptied.
#include "fuzz/fuzz_support.h"
#include "link/device/link_flags.h"
#include "link/device/reply_store.h"
#include "model/record/model_seams.h"
#include "sample/device/reply_handlers.h"
#include "sample/jobs/sample_task.h"

using namespace mirra;
using namespace mirra::fuzz;

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    FuzzHome();
    if (size < 1)
        return 0;
    auto& flags = GetLinkFlags();
    flags.connected = (data[0] & 1) != 0 ? 1 : 0;
    flags.remoteMode = 1;
    flags.linkUp = (data[0] & 2) != 0 ? 1 : 0;
    auto& store = Replies();
    {
        const std::lock_guard<std::mutex> guard (store.overviewLock);
        store.overviewArmed = (data[0] & 4) != 0;
    }

    size_t at = 1;
    while (at < size)
    {
        const size_t length = std::min<size_t> (data[at], size - at - 1);
        IpcMsg m;
        m.InitShort();
        m.source() = 0xE0;
        m.destination() = 0x60;
        m.channel() = 5;
        m.SetData (data + at + 1, (uint32_t) length);
        ParseDeviceReply (m, ReplyParser());
        at += 1 + length;
    }

    {
        const std::lock_guard<std::mutex> guard (store.overviewLock);
        FuzzCheck (store.overviewCopied >= 0 && store.overviewCopied <= kOverviewMaxPairs,
                   "overview within its buffer");
    }
    for (auto& bit : store.usageMap)
        FuzzCheck (bit.load() <= 1, "usage map holds bits");
    SmplTaskResetRings();
    FuzzCheck (SmplTaskLiveRecords() == 0, "posted records freed");
    TakeRecordedSampleTaskPosts(); // the offline seams' record of resync requests stays small
    flags.connected = 0;
    flags.linkUp = 0;
    return 0;
}
