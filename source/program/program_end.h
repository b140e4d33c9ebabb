#pragma once

// The program's end while its process ends with it still running: a host's exit() (from any of
// its threads) while a processor is alive, or an unload of the module without the processor's
// release. The module's static objects, the program's objects among them, are destroyed by the
// exit handlers, and the threads the program started would run on in them. So the handler that
// destroys the program's objects (the first of the module's exit handlers whose objects the
// threads use: it is registered when the program is first built, after the module's own statics,
// and every function-local static built later is never destroyed, link/kernel/never_destroyed.h)
// first ends every thread:
//   0. the device's answers are waited for no more (EndDeviceWaits): so no step below waits for a
//      device that fell silent; what a request cut so leaves on the device is put right at the
//      next connect (model/files/project_file.h, sample/jobs/import_pipeline.h);
//   1. the layer above's step (the processor's): the framework's message thread that a plug-in
//      runs is stopped and joined after the message it runs (this thread then acts as the message
//      thread), or a message loop the host runs on another thread is held at a safe point for the
//      rest of the process; every live processor ends as a release ends it (its retry timer and
//      posted calls, its lease, its local source with the read-ahead thread, its device and MIDI
//      output), and stays ended: its blocks are silent and nothing of it starts again; then a
//      plug-in's windows leave the desktop, the look goes, and the framework's own shut-down
//      objects with its timer thread;
//   2. the services, when a lease is still held (the sample task, the IPC tasks, the connection
//      threads, the save clock), then every registered task;
//   3. the program's objects are destroyed.
// The end runs once; a second call (the same handler registered again, a test) does nothing.
//
// Cut off (a thread that cannot be stopped: a host loop that never comes to a safe point within
// its wait; a thread that never returns is waited for, as a release waits): the program's objects
// are then left in place, not destroyed, so whatever still runs finds them whole; the services are
// stopped as far as they could be. Nothing repairs this within the process: it is ending. A module
// that is unloaded and kept mapped by the system builds a fresh program on its next processor
// (ClearProgramEnd), as a fresh load would.
//
// Thread: any (the thread that runs the exit handlers).

namespace mirra
{

// Every wait for the device's file answers ends at once and nothing more is sent to its storage
// (CRFS::EndWaits, link/rfs/rfs_transport.h); every wait for the answer to one of its commands
// lasts at most a short bound, and once one ran out none waits at all (ReplyEndWaits,
// link/device/reply_store.h). Until AllowDeviceWaits (the services' next start). A device that
// answers nothing thus holds any end (the program's, the services' stop, the last processor's
// leave of the link) for at most one command's short wait. Thread: any.
void EndDeviceWaits();
void AllowDeviceWaits();

// The layer above's part of the end (see 1. above); true when every thread it started ended.
using ProgramEndStep = bool (*)();
void SetProgramEndStep (ProgramEndStep step);

// The services' part (step 2: program/services_lease.h's endAll), installed by the first lease.
using ServicesEndStep = void (*)();
void SetServicesEndStep (ServicesEndStep step);

// Ends every thread of the program, once (steps 1 and 2); true when all of them ended. The
// caller destroys the program's objects only then.
bool EndProgramThreads();

// True from the start of the end until a fresh program is built.
bool ProgramEnding();

// A fresh program (built after an end): its services may start again.
void ClearProgramEnd();

} // namespace mirra
