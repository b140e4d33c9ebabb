#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace mirra
{

// Whether the pads that a prepare's start-up step loads are loaded, for a host that renders
// offline: an export must not begin before them. Each prepare begins a load (its number); the
// message thread marks it done once the start-up step and everything the step set going have run
// (the local source's load, and the project's reload with the pads' reload after it, which the
// sample task's queued call reports behind the reload). A release, the processor's destruction and
// the program's end cut it: nobody waits for it any more, and a waiter returns at once. A wait that
// runs out gives the load up the same way (the export then begins without what was not loaded).
// Shared (std::shared_ptr) with the calls that report it, which may run after the processor went.
// Thread: any; done on the message thread.
class StartUpLoad
{
public:
    // A new load is pending (a prepare); its number.
    uint64_t begin();
    // The number of the last load begun.
    uint64_t current();
    // The start-up step of load `number` has run (message thread).
    void stepRan (uint64_t number);
    // Load `number` has settled (message thread); an older one changes nothing.
    void done (uint64_t number);
    void cut();
    // The last load begun is done, or nobody waits for it any more.
    bool settled();
    // The step of the last load begun has run.
    bool stepHasRun();
    // Waits until settled, at most `timeoutMs`; true when the load is done (false: cut, or the
    // time ran out, which gives it up).
    bool wait (int timeoutMs);

private:
    std::mutex lock;
    std::condition_variable changed;
    uint64_t begun = 0, stepped = 0, finished = 0;
    bool givenUp = false;
};

} // namespace mirra
