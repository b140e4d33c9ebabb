#pragma once

// The calling thread's scheduling, for a helper of the audio thread (the read-ahead thread): real
// time just below the host's own audio threads where the host runs any in real time and the system
// grants it, else the ordinary time-sharing scheduling.

namespace mirra
{

// The highest real-time priority (SCHED_FIFO or SCHED_RR) another thread of this process runs at
// now, 0 when none does: a host that renders in real time runs its audio threads so. Reads
// /proc/self/task; 0 where that cannot be read.
int HighestRealtimePriorityOfOtherThreads();

// Puts the calling thread at the lowest real-time priority (SCHED_RR) when another thread of the
// process runs above that level; otherwise, or where the system refuses it (no right to real-time
// scheduling), at the ordinary scheduling. Returns whether the thread now runs in real time.
bool RunJustBelowHostRealtime();

} // namespace mirra
