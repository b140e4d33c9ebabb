#pragma once

// The session a job was asked in: which project, on which side (the device's storage or the local
// folders), with which device (the port of that moment) and against which content of the record.
// It is taken when the job is asked for (every message of the sample task carries one from its
// post, sample/jobs/sample_task.h) and every path the job works out, every command it sends and
// every change it makes to the record come from it: nothing in a job reads the project, the mode
// or the port of the moment it runs.
//
// What a job does when its session ended (another project chosen, a connect, a disconnect, another
// device chosen, the device's own project change) is the job's to decide with the questions below;
// docs/ARCHITECTURE.md ("Every job runs in the session it was asked in") lists each job's answer.

#include <cstdint>
#include <functional>
#include <string>

namespace mirra
{

// The result a job shows when its session ended before it could do its work (or the rest of it)
// and it left the new session alone: "Cancelled.".
constexpr int kJobSessionEnded = -117;

struct JobSession
{
    int project = -1;    // the project's number as the accessor holds it (-1 names PROJECT_01)
    bool remote = false; // the device's storage (true) or the local folders
    uint32_t port = 0;   // remote: the generation of the device's port (LinkFlags::portGeneration)
    // The record's content epoch the job works against (CSmplPrm::Owner): taken as the job starts
    // (renewed), kNoContent while the record holds none of this session's content.
    static constexpr uint64_t kNoContent = ~uint64_t { 0 };
    uint64_t epoch = kNoContent;
    bool taken = false; // false: no session taken yet (a message not posted yet)

    // The session of this moment (atomics only: any poster may take it, under any lock). Thread: any.
    static JobSession Now();

    // ---- where the job works (paths on the session's side, for its project) ----
    // The remote prefix or the local root: where the jobs' temporary files go.
    std::string root() const;
    std::string projectFolder() const; // ".../PROJECT_nn" without the final separator
    std::string samplesFolder() const; // ".../PROJECT_nn/SMPL\"
    std::string patternsFolder() const;
    std::string padFile (int pad, int type = 0) const; // the pad's ".SMP" (type 0), ".WAV" or ".AIF"
    std::string settingsFile() const;                  // the project's PADCONF.BIN

    // ---- whether the session still is ----
    // The program works in this session now: the same project, the same side and, on the device,
    // the same port (a reconnect, a disconnect or another device ends it). Thread: any.
    bool isCurrent() const;
    // The record holds this session's content. A local session's: its project read from the local
    // folders (a record never read: this is the project of the moment, outside device mode), not
    // disowned. A device session's: the device's content while the session is current (its
    // project read from the device, or still being filled after the connect). With an epoch: and
    // still the very content of that epoch. Thread: any (the record lock).
    bool recordHolds() const;
    bool recordHolds (uint64_t contentEpoch) const;
    // The session with the record's epoch of now when the record holds this session's content (a
    // reload of the same project since the job was asked does not end the session), else with
    // kNoContent. The sample task renews a job's session as the job starts.
    JobSession renewed() const;

    // Runs `change` under the record lock when the record still holds this session's content of
    // `contentEpoch`: a job's change of the record goes only to the content it worked from. False
    // (nothing changed) otherwise. Thread: any.
    bool changeRecordIfHeld (uint64_t contentEpoch, const std::function<void()>& change) const;
};

} // namespace mirra
