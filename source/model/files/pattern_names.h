#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>

namespace mirra
{

// Pattern names: locally each pattern index (0..159) maps to a file name inside the current
// project's pattern folder, kept in memory in the pattern name list and on disk in the project's
// "pattern.xml". In device mode the list and the file are left alone and occupancy comes from the
// pattern slot states polled from the device.

constexpr int kPatternCount = 160;

// The pattern name list and the polled slot states, owned by ProgramObjects. The list is used from
// the message thread, the sample task and the device reply handler, under its lock.
struct PatternNamesState
{
    juce::CriticalSection lock;
    juce::StringArray list; // empty until the first reset, read or set
    std::atomic<int32_t> slotStates[kPatternCount] {};
};
PatternNamesState& PatternNamesObjects();

// The pattern slot states last polled from the device (-1 when it did not answer); above 0 means
// the device holds a pattern at that index.
extern std::atomic<int32_t> (&PatternSlotStates)[kPatternCount];

// A copy of the pattern name list (empty until the first reset, read or set).
juce::StringArray PatternNameListSnapshot();
int PatternNameListLength();

// The list becomes 160 empty entries.
void ResetPatternList();
// Device mode: the polled state of the index is above 0. Otherwise: the index is inside the list
// and its entry is not empty.
bool IsPatternIndexUsed (int index);
// Device mode: 0 without change. Otherwise an empty list first becomes 160 empty entries; an index
// outside the list gives -1; else the entry is set and the result is 0.
int SetPatternName (const juce::String& fileName, int index);
// Empties a used entry; always 0.
int ClearPatternName (int index);
// -1 when the source is not used or the destination is outside 0..159; else the destination takes
// the source's name and the source becomes empty.
int MovePatternName (int source, int destination);
// -1 when a is not used or b is outside 0..159; when b is not used it moves a to b; else swaps.
int ExchangePatternNames (int a, int b);
// Outside device mode deletes the pattern file named by the entry inside the current project's
// pattern folder (when it is a file there). The entry is kept. Always 0.
int DeletePatternFile (int index);
// Writes "pattern.xml" of the current project (entries whose files are gone in the given project's
// pattern folder are emptied first). Nothing in device mode. True when the file was written.
bool WritePatternXml (int project);
// Reloads the list from the current project's "pattern.xml": 160 empty entries, then one entry per
// child element in order. Names that are not plain file names are skipped (the entry stays empty);
// the result is how many were skipped. Nothing changes in device mode.
int ReadPatternXml();

// A plain file name: not empty, no '/' or '\', not "." or "..", no ".." part, no control characters.
bool IsPlainPatternFileName (const juce::String& name);

// Installs ReadPatternXml and IsPatternIndexUsed into the project model's seams (the parameter
// accessor reloads the list on a project change and answers parameter 154 through them).
void InstallPatternNameSeams();

} // namespace mirra
