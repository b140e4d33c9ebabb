#pragma once

// The program's background services are shared by every processor in the process (a host may
// hold several instances, one per track). Each processor holds one ServicesLease while it is
// started: the first lease taken starts the services, the last one released stops them, so
// releasing or deleting one instance never stops what another still uses.
//
// Starting: the core's parts are wired together, the local folders are made, the sample task's
// two threads start and the project record's 100 ms save timer starts. Stopping: the record's
// timer stops, the sample task gets its stop bit and every registered task is deleted. The link's
// IPC tasks and connection thread join these steps when they are built.
//
// Thread: message thread (the start-up step and the processor's release and destructor).

namespace mirra
{

class ServicesLease
{
public:
    ServicesLease();
    ~ServicesLease();

    // The number of leases held now.
    static int held();

    ServicesLease (const ServicesLease&) = delete;
    ServicesLease& operator= (const ServicesLease&) = delete;
};

} // namespace mirra
