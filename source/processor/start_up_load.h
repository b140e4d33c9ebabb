#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace mirra
{

// Whether the pads that a prepare's start-up step loads are loaded, for a host that renders
// offline: an export must not begin before them. Each prepare begins a load (its number). The
// start-up step runs (stepRan), holds the local source's loads, queues the project's reload on the
// sample task and a call behind it, which the message thread receives behind the reload's
// notifications (the pads' reload they ask of the local source among them): the load has then
// reached its end (reached), and the processor lets the source's one load of what the reload left
// go on. It is done once, from there on, the local source has swapped in every load asked of it (the
// processor marks it done on the message thread: at once, or as the source's loader finishes). A release, the
// processor's destruction and the program's end cut it: nobody waits for it any more, and a waiter
// returns at once. A wait that runs out says so (Wait::timedOut) and gives the load up (the export
// then begins without what was not loaded; the next block does not wait again). Shared
// (std::shared_ptr) with the calls that report it, which may run after the processor went.
// Thread: any; stepRan, reached and done on the message thread.
class StartUpLoad
{
public:
    enum class Wait
    {
        loaded,  // the last load begun is done
        cut,     // released, destroyed or ended: nobody waits for it
        timedOut // the time ran out first (the load is given up)
    };

    // A new load is pending (a prepare); its number.
    uint64_t begin();
    // The number of the last load begun.
    uint64_t current();
    // The start-up step of load `number` has run.
    void stepRan (uint64_t number);
    // Load `number` has reached its end: what it asked of the sample task ran and what that posted
    // reached the message thread. An older number changes nothing.
    void reached (uint64_t number);
    // The load that reached its end last and is not done yet (0: none).
    uint64_t awaitingLoads();
    // Load `number` is done; an older one changes nothing.
    void done (uint64_t number);
    void cut();
    // The last load begun is done, or nobody waits for it any more.
    bool settled();
    // The step of the last load begun has run.
    bool stepHasRun();
    // Waits until settled, at most `timeoutMs`.
    Wait wait (int timeoutMs);

private:
    std::mutex lock;
    std::condition_variable changed;
    uint64_t begun = 0, stepped = 0, reachedEnd = 0, finished = 0;
    bool givenUp = false;
};

} // namespace mirra
