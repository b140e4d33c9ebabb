#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace mirra
{

class CSmplPrm;

// What the project model calls in parts of the system that are built elsewhere: the device command
// client, the project parameter file, the pad sample data, the sample task, the pattern names and
// the interface. Each entry starts as the offline behaviour; the owning part installs its own
// functions at start-up (before any thread runs) with SetModelSeams.
struct ModelSeams
{
    // ---- device command client ----
    // A pad parameter change: temporary-pad mapping, then offline the record's SetParam; in device
    // mode the protection check and the device command (the record follows the device's echo).
    void (*devSetParam) (int id, int pad, int value) = nullptr;
    // A project parameter change: id 1 with value 16 is ignored; offline SetParam (id, value, 0).
    void (*devSetParamRaw) (int id, int value) = nullptr;
    // Renames a pad's sample (text cut to 23 bytes); offline through the sample task.
    void (*devSetText) (int pad, const juce::String& text) = nullptr;
    // Selects the current project (accessor's id 132) on the device; the reply's content is unused.
    bool (*devSelectProject)() = nullptr;
    // Sets a pad flag on the device (mode 2: chop editing).
    void (*devSetPadFlag) (int pad, int mode) = nullptr;

    // ---- project parameter file ----
    // Writes the project parameter file of the current project; true when written.
    bool (*saveProject) (CSmplPrm& record) = nullptr;
    // The 32-byte name of project n (0..15, -1 = current) as text.
    juce::String (*getProjectName) (int project) = nullptr;
    // Empties the cache of other projects' names (a new record is built); raises nothing itself.
    void (*clearProjectNames)() = nullptr;

    // ---- pad sample data ----
    // Clears the pad's PadSampleInfo entry and probes its sample file again; true when usable.
    bool (*padInfoReprobe) (int pad) = nullptr;
    // Stores a pad's playback region in its PadSampleInfo entry (marks it changed when it differs).
    void (*padInfoSetRegion) (int pad, int start, int end, int loopTop) = nullptr;

    // ---- sample task ----
    // Posts a parameter change {131, 128, pad} carrying the new sample name.
    void (*postSampleRename) (int pad, const juce::String& name) = nullptr;
    // Asks the sample task to resynchronise with the current project ({130, 1}).
    void (*requestResync)() = nullptr;

    // ---- pattern names ----
    void (*readPatternXml)() = nullptr;
    bool (*isPatternIndexUsed) (int index) = nullptr;

    // ---- interface ----
    // Refreshes the sample editor's two derived-pitch knobs (ids 165, 166); null while no editor exists.
    void (*refreshDerivedPitchKnobs)() = nullptr;
};

// The installed functions.
const ModelSeams& Seams();
// Installs the non-null entries of a set of functions; null entries keep what is installed, so each
// part can install only its own (start from ModelSeams{}).
void SetModelSeams (const ModelSeams& seams);
// The editor installs its knob refresh when it opens and clears it (nullptr) when it closes.
void SetDerivedPitchKnobRefresh (void (*refresh)());
// The offline defaults, for a part that wants to fall back to them.
const ModelSeams& OfflineModelSeams();
// Back to the offline defaults.
void ResetModelSeams();

// What the default sample-task entries record until the sample task is wired in.
struct RecordedSampleTaskPost
{
    int kind;          // 130 command, 131 parameter change
    int code;          // command code or parameter id
    int pad;           // pad index of a parameter change, else 0
    juce::String text; // the carried name of a rename
};
std::vector<RecordedSampleTaskPost> TakeRecordedSampleTaskPosts();

} // namespace mirra
