#pragma once

// Pad and pattern operations from the project and bank panel and the export list: move, copy,
// exchange and delete pads and patterns, export samples and bounce patterns. A request records the
// operation in the one PadOpState under PadOpLock and asks for confirmation where it would overwrite
// or delete something; once confirmed PadOpPost hands it to the sample task (pad operations) or runs
// it at once (pattern operations); PadOpExecute does the work on the device or in the local project.

#include "model/files/job_session.h"
#include "sample/jobs/sample_task_codes.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <mutex>

namespace mirra
{

enum PadOpMode : int32_t
{
    PadOpPadMove = 1,
    PadOpPadCopy = 2,
    PadOpPadDelete = 3,
    PadOpSampleExport = 4,
    PadOpPatternMove = 5,
    PadOpPatternCopy = 6,
    PadOpPatternDelete = 7,
    PadOpPadExchange = 8,
    PadOpPatternExchange = 9,
    PadOpPatternExport = 10,
};

// The pending operation. Each request overwrites only the fields it names.
struct PadOpState
{
    int32_t source = 0;
    int32_t folderProject = 0; // project whose pattern folder local pattern operations use
    int32_t destination = 0;
    int32_t listProject = 0; // project whose pattern.xml a local pattern operation writes
    int32_t mode = 0;        // PadOpMode
    int32_t padLast = 0;     // last pad of a delete range or sample export; -1 the source alone
    int32_t patternLast = 0; // last pattern of a delete range or export; -1 the source alone
};
PadOpState& GetPadOpState();
// Re-entrant: a request holds it while PadOpPost runs a pattern operation, which takes it again.
std::recursive_mutex& PadOpLock();

// The confirmation dialog the operations show. The offline class shows none; the interface
// installs its own (InstallPadOpConfirmation), which must outlive its installation. The
// operations' device commands (149, 150, 145) go through the installed DeviceJobCommands
// (job_seams.h; offline every command answers false, as an unanswered one does).
class PadOpConfirmation
{
public:
    virtual ~PadOpConfirmation() = default;
    // Shows the confirmation dialog of a kind (1 overwrite, 2 delete, 3 sample export, 10 pattern
    // export) for the target and, for kinds 2, 3 and 10, the last one (-1 and -1 for none).
    virtual void confirm (int kind, const juce::String& text, int bank, int pad, int lastBank, int lastPad) = 0;
};

// Offline (no interface): no dialog.
class NoPadOpConfirmation : public PadOpConfirmation
{
public:
    void confirm (int, const juce::String&, int, int, int, int) override {}
};

// Installs the confirmation; nullptr puts the offline class back. Thread: message thread.
void InstallPadOpConfirmation (PadOpConfirmation* confirmation);

// The request lock and state, the offline and the installed confirmation, owned by ProgramObjects
// (a fresh set of the program's objects starts without a dialog).
struct PadOpObjects
{
    std::recursive_mutex lock;
    PadOpState state;
    NoPadOpConfirmation noConfirmation;
    std::atomic<PadOpConfirmation*> confirmation { &noConfirmation }; // never null
};
PadOpObjects& PadOpObjectsRef();

// Request answers.
constexpr int kPadOpRequested = 0; // recorded (and asked, posted or run)
constexpr int kPadOpProtected = 1; // a protected bank: "Protected!" was shown, nothing recorded
constexpr int kPadOpBusy = 2;      // another operation holds the lock: nothing recorded
constexpr int kPadOpInvalid = 3;   // an index outside 0..159 or an unknown mode: nothing recorded

// A drag: pad move or copy (modes 1, 2), pattern move or copy (5, 6).
int PadOpRequest (int folderProject, int source, int listProject, int destination, int mode);
int PadOpRequestDelete (int source, int last);
int PatternOpRequestDelete (int source, int last);
int PadOpRequestSampleExport (int source, int last);
int PadOpRequestBounce (int source, int last);

// Posts the pending pad operation to the sample task, or runs a pattern operation at once.
void PadOpPost();

// PadOpExecute results: 1 done (or handed on), 2 the device accepted and reports through its
// refresh event, 0 the device refused or did not answer (or a local delete was handed on), 3 a
// range of pads was deleted on the device. Failures of a local pad copy: -128 no room for the
// sample on the volume, -126 the copy failed; the pad is left as it was. kPadOpExecuteBusy when
// called on the message thread while another operation holds the lock.
// The operation runs in the session it was asked in: a device's commands go out only while that is
// the session of the moment, a local pad operation works in its own project's files while the
// record holds its content (pad_sample_data.h); otherwise kJobSessionEnded and nothing is done. A
// local move, copy or exchange that changed the pads' files always changes their records in the
// same project too (in the record, or in the project's file once a connect or a switch replaced
// the record's content), and then answers done. A local delete hands on one clear command per pad
// in the same session. The result CSmplPrm::kJobRecordReplaced: the files changed, but the project
// has no readable file to take the records (pad_sample_data.h).
constexpr int kPadOpExecuteBusy = -2;
constexpr int kPadOpMediaFull = -128;
constexpr int kPadOpMediaError = -126;
int PadOpExecute (const JobSession& session);
// In the session of this moment (the pattern operations that PadOpPost runs at once).
int PadOpExecute();

// The temporary pad's mode is 2 and its real pad is `pad`.
bool TemporaryPadIsRealPad (int pad);
// False when the temporary pad's mode is 0; otherwise its real pad.
bool TemporaryPadGetRealPad (int& pad);

} // namespace mirra
