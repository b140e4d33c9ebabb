#pragma once

// The program's background services are shared by every processor in the process (a host may
// hold several instances, one per track). Each processor holds one ServicesLease while it is
// started: the first lease taken starts the services, the last one released stops them, so
// releasing or deleting one instance never stops what another still uses.
//
// Starting: the core's parts are wired together, the local folders are made, the sample task's
// two threads, the IPC tasks ("QmxIpcOut", "QmxIpcIn", "QmxIpcIn_Main"), the link watchdog and
// "Thread Connection" start, then the project record's 100 ms save timer. Stopping: the device's
// answers waited for no more (a silent device holds no stop: a waiting job, link check or command
// ends within a short bound, none at all once one ran out; program/program_end.h, until the next
// start), the sample task's stop bit, the link left and the port closed, both
// connection threads, the IPC input and output tasks, settings.xml saved, the record's timer
// stopped and every registered task deleted.
//
// Thread: message thread (the start-up step and the processor's release and destructor).

#include <functional>

namespace mirra
{

class ServicesLease
{
public:
    ServicesLease();
    ~ServicesLease();

    // The number of leases held now.
    static int held();

    // The program's end (program/program_end.h): stops the services now when a lease is still
    // held, whoever holds it, and forgets those leases: their destructors then change nothing.
    // Leases taken afterwards start the services afresh. Thread: any (the exit handler's).
    static void endAll();

    ServicesLease (const ServicesLease&) = delete;
    ServicesLease& operator= (const ServicesLease&) = delete;

private:
    int generation = 0; // under the lease lock; a lease of an earlier generation was ended by endAll
};

// Makes sure the link watchdog runs while the services do (prepareToPlay calls it: a watchdog that
// stopped is started again). Nothing while no lease is held.
void EnsureLinkWatchdog();

// A recorder of the start and stop steps of the services and of the processor's own steps, by
// name, in the order they run (tests check the orders). Empty by default.
using LifecycleTrace = std::function<void (const char* step)>;
void SetLifecycleTrace (LifecycleTrace trace);
void TraceLifecycleStep (const char* step);

} // namespace mirra
