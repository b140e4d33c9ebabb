#pragma once

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <bitset>
#include <cstdint>
#include <mutex>

#include "model/record/name_fields.h"
#include "model/record/pad_playback.h"
#include "model/record/param_ids.h"
#include "model/record/publishing_lock.h"

namespace mirra
{

// Thread rule of the project record. The record is written from the message thread (the
// accessor, the interface) and from the sample task (its jobs and queued parameter changes), and
// later from the device's event parser. Every member function below takes the record lock
// (recursive: they call each other) for its whole run, so each is atomic with respect to the
// others. Code that reads or writes the public fields directly (the pad records, sample names,
// pad tables, project words) holds a ScopedRecordLock for the whole walk, on any thread: a
// reader of names or whole pad records sees either all of a job's change or none of it.
// Lock order: a caller may hold the save lock (project parameter file) when it takes the record
// lock, never the reverse; notifications are posted under the record lock (the bus takes only
// its own short lock). Nobody holds the record lock across a file's I/O or a wait on the device
// (the device's event thread, which delivers the device's file replies, takes it for the events
// that change the record): a project file or a pad's sample file is read first and what was read
// is stored under the lock (LoadPadConf, ApplyPadRecord), and a save copies under the lock and
// writes without it. Still, the audio thread never takes it: what local playback needs is
// published for it in the record's PadPlaybackTable (pad_playback.h) by every operation below
// that changes it, as that operation ends (under the lock); code that writes the public fields or
// a pad's sample information directly publishes with PublishPlayback afterwards.

// The one in-memory copy of the current project: the project parameter file's header, the current
// bank and pad, 160 pad records with their sample names, the project words, the project name, the 160
// pad tables, and the bookkeeping that decides when the project parameter file is written again.
// Everything is read and written by parameter id; values are clamped, changes in protected banks are
// refused with "Protected!", every change is broadcast and the record saves itself about 600 ms after
// the last persistent change.
//
// Byte offsets into sample data (Start, End, Loop Start) refer to the pad's sample file as described by
// its PadSampleInfo entry; a frame is one 16-bit sample per channel, so byte offset o is frame
// (o - data start) / channels / 2.

// Word indexes of a PadRecord, in file order (the parameter id of each word in brackets).
enum PadWord : int
{
    PW_DataEnd = 0,      // (100) data end of the pad's sample as last saved; non-zero = holds a sample
    PW_Start = 1,        // (103) play start, byte offset
    PW_End = 2,          // (104) play end, byte offset
    PW_Level = 3,        // (105)
    PW_Gate = 4,         // (106)
    PW_Loop = 5,         // (107) 0 off, 0x7FFFFFFF on
    PW_Efct = 6,         // (108)
    PW_MuteGrp = 7,      // (109)
    PW_TempoSync = 8,    // (110)
    PW_Tempo = 9,        // (111) BPM x 100
    PW_Polyphonic = 10,  // (112) bit 0 fixed velocity, bits 1..2 vari, bits 3..4 chromatic, bit 5 one shot
    PW_LoopTop = 11,     // (113) loop start, byte offset
    PW_LoopTopUse = 12,  // (114)
    PW_PitchCoarse = 13, // (115)
    PW_PitchFine = 14,   // (116)
    PW_ReverseMode = 15, // (117)
    PW_TimeStretch = 16, // (118) per cent x 100
    PW_UseVinyl = 17,    // (119)
    PW_Balance = 18,     // (120)
    PW_PadLink = 19,     // (121)
    PW_BusAsgn = 20,     // (122)
    PW_Roll = 21,        // (123)
    PW_Attack = 22,      // (125)
    PW_Hold = 23,        // (126)
    PW_Release = 24,     // (127)
    PW_Reserved25 = 25,  // kept as the file held it; no operation sets it
    PW_Count = 43        // words 26..42 are reserved and zero
};

constexpr int32_t kLoopOnValue = 0x7FFFFFFF;
constexpr int kOneShotBit = 0x20;

// One pad's 43 32-bit words (172 bytes), in file order.
struct PadRecord
{
    int32_t words[PW_Count] {};

    int32_t& operator[] (int i) noexcept { return words[i]; }
    int32_t operator[] (int i) const noexcept { return words[i]; }
};
// The size of a pad record in the project parameter file, on the wire and in the sample task's
// records.
constexpr int kPadRecordBytes = 172;
static_assert (sizeof (PadRecord) == kPadRecordBytes, "a pad record is 43 words");

// The project's 28 32-bit words, in file order:
// 0: bits 0..15 project tempo (id 10), bit 16 tempo use (id 11);
// 1..11: ids 12..22; 12..21: bank words A..J, bit 0 protect (23..32), bits 1..16 bank tempo (33..42);
// 22: reserved, kept; 23..27: bank volumes as inverted 16-bit halves (A low/B high, C/D, E/F, G/H, I/J).
struct ProjectWords
{
    uint32_t words[28] {};

    uint32_t& operator[] (int i) noexcept { return words[i]; }
    uint32_t operator[] (int i) const noexcept { return words[i]; }
};
static_assert (sizeof (ProjectWords) == 112, "the project words are 112 bytes");

// Per pad: 16 marker positions in frames (-1 empty; a non-empty list starts with 0), then key, groove,
// rate and humanize (words 16..19), then reserved zero words.
struct PadTable
{
    int32_t words[32] {};

    int32_t& operator[] (int i) noexcept { return words[i]; }
    int32_t operator[] (int i) const noexcept { return words[i]; }

    // The empty state: markers -1, words 16..31 zero.
    void clear() noexcept;
    // No chop point: markers (words 0..15) -1; the rest stays.
    void clearMarkers() noexcept;
};
static_assert (sizeof (PadTable) == 128, "a pad table is 128 bytes");

constexpr int kSampleNameBytes = 24;
constexpr int kProjectNameBytes = 32;
constexpr int kProjectTailBytes = 24;

class CSmplPrm : public juce::Timer
{
public:
    CSmplPrm();
    // A scratch record (a file read before its values replace the project's): built without the
    // effects of building the project record, so the other projects' name cache stays and nothing
    // is broadcast.
    struct ScratchRecord
    {
    };
    explicit CSmplPrm (ScratchRecord);
    ~CSmplPrm() override;

    // Thread: any, for every member function below but timerCallback (each takes the record lock).

    // ---- by parameter id ----
    // Raw value of a record-level id (ids of the accessor's table with record storage).
    int32_t GetParam (int id, int pad) const;
    // Checked and clamped set with its side rules, change notification and unsaved marking.
    void SetParam (int id, int32_t value, int pad);
    // Store without protection check, clamp or notification (device records, loading).
    void SetParamRaw (int id, int32_t value, int pad);
    // Whether a change of id on pad is refused (bank protection).
    bool IsProtected (int id, int pad) const;

    // The id-128 setter with the name carried by the caller (a queued rename). Same checks and
    // notifications as SetParam (128, ...), which takes the name from textBuffer.
    void SetSampleName (int pad, const juce::String& name);

    // ---- unsaved flag and save countdown ----
    void SetUnsaved (int flag);
    // A persistent change: raises 212 with the previous flag when it was not 1, sets the flag and
    // restarts the save countdown.
    void MarkChanged();

    // ---- pads ----
    void InitPad (int pad, int32_t start, int32_t end);
    static void InitRecord (PadRecord& record, int32_t start, int32_t end);
    void ResetPad (int pad);
    void ResetProject();

    // Reads the current project's parameter file (model/project_file.cpp) without the record lock,
    // then stores what it read, and makes that project on that side the content's owner, under
    // one hold of it. False when the file is missing, has another size, a bad header or a short
    // read: the record then holds the project defaults, not marked unsaved, so the file stays as
    // it is until the user changes something.
    bool LoadPadConf();

    // Device pad record: 172 bytes of little-endian record words, the 24-byte sample name at offset
    // 172 and, in the long form, the 128-byte pad table at offset 196 (324 bytes in all).
    static constexpr int kDevicePadRecordShortBytes = 196;
    static constexpr int kDevicePadRecordLongBytes = 324;
    // The pad's sample file is probed again first, without the record lock (on the device that is
    // a read over the link, answered through the event thread); the record is then stored under it,
    // with a content epoch only while the record still holds the content of that epoch (a device's
    // record goes only to the content of the session it came in).
    static constexpr uint64_t kAnyContent = ~uint64_t { 0 };
    void ApplyPadRecord (const uint8_t* record, int pad, uint64_t contentEpoch = kAnyContent);
    void ApplyPadRecordShort (const uint8_t* record, int pad, uint64_t contentEpoch = kAnyContent);
    // Device project block: the 28 little-endian project words (112 bytes at least).
    void ApplyProjectRecord (const uint8_t* block, int project, uint64_t contentEpoch = kAnyContent);

    void ExchangePads (int a, int b);
    void MovePad (int from, int to);
    void CopyPad (int from, int to);
    void CopySettingsFrom (const CSmplPrm& other);
    void RebaseRegion (int pad);

    // ---- whose content the record holds ----
    // The project and the side (the device's or the local folders) that the record's content was
    // read from, and so the one file a save may write it to. It changes together with the content,
    // under the record lock: a read of a project (AdoptContent, as the read's result is stored), a
    // connect's reset and the start of a reload (DisownContent). While the content belongs to no
    // file (owned false: after a reset until the next read is stored) no save writes it anywhere.
    // Every change of owner moves the epoch on, so a job that took the epoch at its start can ask,
    // under the record lock, whether the content is still the one it started on (HoldsContentOf).
    // A record that was never read nor reset (a program before its start-up read, a record set up
    // by hand) follows the project chosen and the mode at each save: project kFollowsCurrent.
    static constexpr int kFollowsCurrent = -2;
    struct ContentOwner
    {
        int project = kFollowsCurrent;
        bool remote = false;
        bool owned = true;
        uint64_t epoch = 0;
    };
    // A job's result when its file work was done but the record's content it started on was
    // replaced meanwhile and its project's file could not take its change of the record either (a
    // project without a readable file), so that change was not made ("Update Wave Info Error.").
    static constexpr int kJobRecordReplaced = -108;
    ContentOwner Owner() const;
    // The content now is project's on the given side (a read of its file was stored).
    void AdoptContent (int project, bool remote);
    // The content is about to be replaced, or was reset: it belongs to no file. A pending save of
    // it is given up (a caller that must keep a pending change saves it first: ReplaceRecordContent
    // in model/files/project_file.h). The unsaved flag stays as it is.
    void DisownContent();
    // The device's content, disowned under `epoch` as a reload began and filled since by the
    // device's answers (its pad records, all applied), is complete: it becomes the device's
    // project's, keeping its epoch (a job that started on it while it was being filled goes on).
    // False, and nothing changed, when the content was replaced or adopted since.
    bool AdoptFilledContent (uint64_t epoch, int project);
    bool HoldsContentOf (uint64_t epoch) const;

    // ---- helpers ----
    // The current bank and pad, read together under the record lock.
    struct Selection
    {
        int32_t bank, pad;
    };
    Selection CurrentSelection() const;
    int CurrentPadIndex() const; // bank x 16 + pad, under the record lock
    bool IsBankProtected (int bank) const noexcept;
    juce::String SampleName (int pad) const; // the stored 24-byte name as text, "" for a bad index
    juce::String ProjectName() const;

    // The save clock: while armed it ticks every intervalMs on the message thread, but only while a
    // save countdown runs; a change that starts a countdown wakes it, and it stops itself when the
    // countdown has run out, so an idle program has no timer for the record. Disarm stops it.
    // Thread: any (the framework's timer start and stop are locked).
    void ArmSaveClock (int intervalMs);
    void DisarmSaveClock();
    bool SaveClockArmed() const;

    // Thread: message thread (the record's save timer). When the countdown runs out with the record
    // unsaved outside device mode, the save is due: the project file's timed save takes it up
    // (ClaimDueSave) under the same hold of the record lock as its copy of the record.
    void timerCallback() override;

    // Under the record lock: true (and the due save taken) when the clock's save is still due and
    // still to be made: the record unsaved, outside device mode. A change of mode that replaces
    // the pads cancels it first (CancelPendingSave).
    bool ClaimDueSave();
    // Under the record lock: no pending countdown and no due save (the pads are about to be replaced
    // by others: a connect's reset). The unsaved flag stays as it is.
    void CancelPendingSave();
    // A count of the changes that decide the unsaved flag (MarkChanged, SetUnsaved). A save takes it
    // with its copy of the record; FinishSave sets the flag from the save's outcome only when no
    // such change came in between (a change made during the write stays unsaved and is saved again).
    uint64_t ChangeGeneration() const;
    void FinishSave (uint64_t generationOfCopy, bool saved);

    // What local playback reads (Thread: any, no lock).
    const PadPlaybackTable& Playback() const noexcept { return playback; }
    // Publishes a pad's playback values again (all pads: PublishPlaybackAll), after code that is
    // not one of the record's operations changed its fields or the pad's sample information; the
    // current bank and pad and the bank volumes go with every publication (a pad outside 0..159:
    // those alone). Thread: any (takes the record lock).
    void PublishPlayback (int pad);
    void PublishPlaybackAll();
    // Holds the publication for a change made in several steps, each of which would publish a
    // state on the way (a reload reads each pad's file, which gives the pad its whole file as its
    // region, then the project file, which gives it the region the user set, or resets the pads):
    // until the outermost hold is let go, no operation publishes what it changes (on any thread);
    // letting go publishes every pad once, so local playback reads the values from before the
    // change until it reads those after it, never a state between. Every hold is let go
    // (PlaybackHold). Thread: any (takes the record lock, not held between).
    void HoldPlayback();
    void ReleasePlayback();

    // The record lock (see the thread rule at the top).
    std::recursive_mutex& Lock() const noexcept { return lock; }

    // ---- fields, in file and memory order ----
    // Thread: any, holding a ScopedRecordLock for the whole read or write.
    uint8_t header[16];
    int32_t currentBank = 0;
    int32_t currentPad = 0;
    uint8_t unsaved = 0;
    PadRecord padRecords[160];
    char sampleNames[160][kSampleNameBytes];
    ProjectWords projectWords;
    char projectName[kProjectNameBytes];
    char projectTail[kProjectTailBytes];
    PadTable padTables[160];
    char textBuffer[1024];
    int32_t saveCountdown = -1;
    uint8_t protectionEnabled = 0;
    // The link reset the pads' sample information (a port opened, the link went) and the project
    // was not read again since: a save then keeps the data end each unprobed pad's record has,
    // rather than writing the reset information's 0 (which would make the next read forget every
    // pad's region). Set by the link's reset, cleared by LoadPadConf.
    bool sampleInfoResetByLink = false;

    // The 16-byte file header: "KXPD", 160, 03 00 00 00, 31360.
    static const uint8_t kHeader[16];

private:
    mutable std::recursive_mutex lock;
    // The save clock's interval while armed, 0 while not (under the record lock).
    int saveClockMs = 0;
    // The countdown ran out and the save is still to be taken up (under the record lock).
    bool saveDue = false;
    uint64_t changeGeneration = 0;
    ContentOwner owner; // under the record lock
    void wakeSaveClock();

    // Playback publication (under the record lock): the operations mark what they change, and the
    // outermost of them publishes it as it ends. A scratch record publishes nothing.
    PadPlaybackTable playback;
    bool publishesPlayback = true;
    int publishDepth = 0;
    std::bitset<PadPlaybackTable::kPads> touchedPads;
    struct PublishScope
    {
        explicit PublishScope (CSmplPrm& r) : record (r) { ++record.publishDepth; }
        ~PublishScope();
        CSmplPrm& record;
    };
    void touchPad (int pad) noexcept;
    void touchAllPads() noexcept { touchedPads.set(); }
    // The touched pads and the project published (the outermost scope's or hold's end).
    void publishTouched() noexcept;

    void applyPadRecord (const uint8_t* record, int pad, bool withTable, uint64_t contentEpoch);
    void storeSampleName (int pad, const char* bytes, int maxBytes, char fill);
    void updateRegion (int pad);
    bool storeReverseMode (int pad, int32_t v);
    bool setProjectField (int id, int32_t v, bool& changed);
    bool padUsable (int pad) const;

    JUCE_DECLARE_NON_COPYABLE (CSmplPrm)
};

// Holds a record's playback publication for a scope (CSmplPrm::HoldPlayback). Thread: any.
class PlaybackHold
{
public:
    explicit PlaybackHold (CSmplPrm& r) : record (r) { record.HoldPlayback(); }
    ~PlaybackHold() { record.ReleasePlayback(); }
    PlaybackHold (const PlaybackHold&) = delete;
    PlaybackHold& operator= (const PlaybackHold&) = delete;

private:
    CSmplPrm& record;
};

// Holds a record's lock for a scope (Thread: any).
class ScopedRecordLock : public ScopedPublishingLock
{
public:
    explicit ScopedRecordLock (const CSmplPrm& record) : ScopedPublishingLock (record.Lock()) {}
};

// The one global project record (a member of ProgramObjects).
CSmplPrm& SmplPrm();

// The legal stored value for a requested value (computed in 64 bits before clamping).
int32_t ClampParamValue (int id, int64_t value, int pad);

// "EMPTY" when pad is outside 0..159 or its sample's data end is below 1, else the 24-byte sample name.
juce::String PrmSampleNameOrEmpty (int pad);

// False for ids 0..9, 100 and 129..136; these are the ids whose change does not mark the record unsaved.
bool IsPersistentParam (int id);

} // namespace mirra
