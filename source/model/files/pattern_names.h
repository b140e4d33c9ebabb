#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <functional>

namespace mirra
{

// Pattern names: locally each pattern index (0..159) maps to a file name inside the current
// project's pattern folder, kept in memory in the pattern name list and on disk in the project's
// "pattern.xml". In device mode the list and the file are left alone and occupancy comes from the
// pattern slot states polled from the device.
//
// The list holds one local project's names at a time: the project whose pattern.xml was read last
// (a project chosen outside device mode reads it). A job works in the project it was asked in
// (model/files/job_session.h), whichever is chosen when it runs: it reads and changes that project's
// names through PatternNamesOfProject and ChangePatternNamesOfProject, which use the list only while
// it holds that project's names and otherwise that project's pattern.xml, so a job never writes one
// project's names into another's file, and never changes the list of a project chosen after it was
// asked. pattern.xml is written beside the old file and moved over it: a write cut off leaves the
// old mapping (and a stray "pattern.xml.new", which the next write replaces).

constexpr int kPatternCount = 160;

// The pattern name list and the polled slot states, owned by ProgramObjects. The list is used from
// the message thread, the sample task and the device reply handler, under its lock.
struct PatternNamesState
{
    juce::CriticalSection lock;
    juce::StringArray list; // empty until the first reset, read or set
    // The local project whose names the list holds: kListFollowsCurrent until the first read (the
    // project of the moment outside device mode). Under the lock.
    static constexpr int kListFollowsCurrent = -1000;
    int project = kListFollowsCurrent;
    uint64_t reads = 0; // counts the reads of a file into the list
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
// Writes the list into the given local project's "pattern.xml" (entries whose files are gone from
// its pattern folder are emptied first), only while the list holds that project's names. Nothing in
// device mode. True when the file was written.
bool WritePatternXml (int project);
// Reloads the list from the current project's "pattern.xml": 160 empty entries, then one entry per
// child element in order. Names that are not plain file names are skipped (the entry stays empty);
// the result is how many were skipped. The list then holds that project's names. Nothing changes in
// device mode.
int ReadPatternXml();

// ---- a job's own local project, whatever is chosen now ----
// The names of a local project: the list while it holds that project's names, else the project's
// "pattern.xml" as read from its folder. At least 160 entries. Thread: any.
juce::StringArray PatternNamesOfProject (int project);
// Changes a local project's names and writes its "pattern.xml" (entries whose files are gone from its
// pattern folder emptied): the list itself changes only while it holds that project's names; else
// the names read from the project's file change, and the list is left alone (when that project's
// file was read into the list meanwhile, the list takes the names written). True when
// "pattern.xml" was written. Thread: any; the list's lock is not held across the file I/O.
bool ChangePatternNamesOfProject (int project, const std::function<void (juce::StringArray&)>& change);
// Removes the file of that name from a local project's pattern folder (a plain name of a file there).
void DeletePatternFileOfProject (int project, const juce::String& name);

// A plain file name: not empty, no '/' or '\', not "." or "..", no ".." part, no control characters.
bool IsPlainPatternFileName (const juce::String& name);

// Installs ReadPatternXml and IsPatternIndexUsed into the project model's seams (the parameter
// accessor reloads the list on a project change and answers parameter 154 through them).
void InstallPatternNameSeams();

} // namespace mirra
