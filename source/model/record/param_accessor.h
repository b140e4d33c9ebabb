#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <mutex>

#include "model/record/accessor_values.h"
#include "model/record/derived_pitch.h"
#include "model/record/param_ids.h"
#include <cstdint>

namespace mirra
{

// The one accessor through which widgets, jobs and reply handlers read and set every setting by a
// parameter id and a pad index. Ids: 0, 1 current bank and pad; 10..62 project and bank settings
// (2..9 and 43..52 without storage); 100..128 pad and sample settings; 129..176 selection, status,
// view, tool and MIDI-map settings; 177..193 the pad-table words of one pad (record id = id - 40).
// Pad index: >= 0 an absolute pad (160 = the temporary pad); < 0 the current pad (current pad 16
// giving 160). The label, range, default, value text and key of every id come from one table.

// Thread: any, for every member function (the message thread's widgets and the sample task's jobs
// both read and set through it); each call takes the record lock around its reads and writes, so
// it sees and leaves the record whole. Its own fields are words of their own, each read and written
// whole (atomically) by any thread: the device's status sets some of them on the receive task.

// One of the accessor's own setting words.
class AccessorWord
{
public:
    constexpr AccessorWord (int32_t v = 0) noexcept : value (v) {}
    AccessorWord (const AccessorWord& other) noexcept : value (other.value.load()) {}
    AccessorWord& operator= (const AccessorWord& other) noexcept
    {
        value.store (other.value.load());
        return *this;
    }
    AccessorWord& operator= (int32_t v) noexcept
    {
        value.store (v);
        return *this;
    }
    operator int32_t() const noexcept { return value.load(); }

private:
    std::atomic<int32_t> value;
};

class CHMIPrmPadSmpl
{
public:
    virtual ~CHMIPrmPadSmpl() = default;
    virtual void Nop() {}
    virtual int32_t GetValue (int id, int index);
    virtual bool SetValue (int id, int32_t value, int index);
    virtual void GetRange (int id, int32_t& min, int32_t& max) const;
    virtual juce::String GetLabel (int id) const;
    virtual juce::String GetValueText (int id, int32_t value, int pad);
    virtual int32_t GetDefault (int id, int index);

    // The fields back to their start values, except value153, value158, chopEdit and the two
    // derived-pitch caches; CurrentProjectNumber back to -1.
    void ResetState();

    // ---- own fields (ids in brackets) ----
    AccessorWord infoSide = 0;       // 135
    AccessorWord flag140 = 1;        // 140
    AccessorWord previewFlag = 0;    // 141, 142
    AccessorWord tsRatio = 1000;     // 149, per mille
    AccessorWord bpmDetectRange = 0; // 150
    AccessorWord autoDetectBpm = 0;  // 168
    AccessorWord midiMapMode = 0;    // 172
    AccessorWord midiMapBase = 0;    // 173
    AccessorWord midiMapNote = 0;    // 174
    AccessorWord centsCache = 0;     // 166
    AccessorWord semitonesCache = 0; // 165
    AccessorWord value153 = 0;       // 153 (selected chop point)
    AccessorWord value143 = 0;       // 143
    AccessorWord patternBank = 0;    // 155
    AccessorWord patternNumber = 0;  // 156
    AccessorWord bpmMin = 50;        // 151
    AccessorWord bpmMax = 100;       // 152
    AccessorWord value157 = 1;       // 157 "From [S]"
    AccessorWord value158 = 0;       // 158 "Link [S][E]"
    AccessorWord initBank = 0;       // 160
    AccessorWord initOption = 0;     // 161
    AccessorWord value164 = 0;       // 164
    AccessorWord emphasisType = 0;   // 162
    AccessorWord overwrite = 0;      // 163
    AccessorWord chopEdit = 0;       // 176

private:
    int32_t resolvePad (int index) const;
    void setSpecial (int id, int32_t value, int index);
};

// The one global accessor (a member of ProgramObjects).
CHMIPrmPadSmpl& PrmPadSmpl();

// The text that a dialog fills before it sets id 129 (rename) or renames a project. Thread: any.
void SetPendingNameText (const juce::String& text);
juce::String PendingNameText();

// The functions below: Thread: any.

// Key name of an id for the readable export ("Project.ProjectTempo", ...); empty where none.
juce::String ParamKeyName (int id);
// Column order of the readable settings import: list 0 project, list 1 pad; -1 past the end.
int ParamIdByListIndex (int position, int list);
// value limited to the id's range; for ids 102..104 a 32-bit value of 0xC0000000 or more counts as
// negative (-> min) and any other compares unsigned against max. Values beyond 32 bits clamp by sign.
int32_t PrmClampToRange (int id, int64_t value);
bool PrmStepValue (int id, int32_t delta);
int32_t PrmStepInFrames (int id, int32_t delta, int pad);
int32_t PrmBankVolume (int bank);
int PrmPadIndexInBank (int pad);
// The pad level curve of local playback: entry i = i * i / 127 (0.0 .. 127.0).
const std::array<float, 128>& LevelCurve();
// LevelCurve entry, 0.0 for an index outside 0..127 (a raw device level may be anything).
float PrmTableLookup (int index);
bool PrmEnabledOffline (int id);

// Locale-independent number texts ('.' as decimal point whatever the C locale).
juce::String FormatFixed (double value, int decimals);

} // namespace mirra
