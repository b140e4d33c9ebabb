#pragma once

// The local pads' reload after a job changed pad files. The sample task tells every live local
// source which pads of which local project the job changed (ReloadChangedPads) and waits until
// each source has read them and queued their swap on the message thread; it posts the job's
// result after that, and the framework's loop delivers in posting order, so the swap comes before
// the result reaches any listener: a note played once the result shows plays the new file.
//
// Threads: the targets are added and removed on the message thread (a local source's construction
// and destruction) under the registry's lock, which ReloadChangedPads holds only while it asks
// (no file's work, no wait); it waits for the tickets without it. A target that goes while the
// sample task waits finishes its tickets as it goes (the wait ends; nothing is left to repair).

#include <bitset>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace mirra
{

using PadSet = std::bitset<160>;

// The set of one pad (none for a pad outside 0..159).
inline PadSet OnePad (int pad)
{
    PadSet pads;
    if (pad >= 0 && pad < (int) pads.size())
        pads.set ((size_t) pad);
    return pads;
}

// One reload asked of a target: finished once the load that covers it was read and its swap
// queued on the message thread, or the target went. Thread: any.
class PadReloadTicket
{
public:
    void finish();
    // False when `until` came first.
    bool waitUntil (std::chrono::steady_clock::time_point until);

private:
    std::mutex lock;
    std::condition_variable changed;
    bool finished = false;
};

class PadReloadTarget
{
public:
    virtual ~PadReloadTarget() = default;
    // Asks for the reload of `pads` (read again whatever their files hold) and of every other pad
    // of local project `project` whose file is not the one its reader read. Thread: any; waits for
    // nothing. nullptr when the target's pads are not that project's (another one, the device's).
    virtual std::shared_ptr<PadReloadTicket> reloadChangedPads (int project, const PadSet& pads) = 0;
};

void AddPadReloadTarget (PadReloadTarget* target);
void RemovePadReloadTarget (PadReloadTarget* target);

// The sample task, after a local job changed pad files of local project `project`: every target reloads
// them (see above); returns once each has queued its swap, or after kPadReloadWaitMs (a load on a
// very slow disk: the result then shows before the swap).
constexpr int kPadReloadWaitMs = 60000;
void ReloadChangedPads (int project, const PadSet& pads);

} // namespace mirra
