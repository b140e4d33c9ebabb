#pragma once

// The sample-task jobs that bring the queued files of the import file list into the current
// project: audio files into pads (commands 27 and 28, through the import pipeline) and pattern
// files into pattern slots (commands 1015 and 1016, copied as they are), on the device in device
// mode or in the local project otherwise.

#include "model/files/job_session.h"
#include "sample/jobs/sample_task_codes.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <string>

namespace mirra
{

// The result the handler shows when a multiple pattern import refused a file.
constexpr int kSomeImportErrors = -90;
constexpr int kNoEmptyPad = -111;

// Post {130, NOP}, reset the progress state, then post {130, 1015 or 1016, index}.
void PostImportPatternRequest (int index);
void PostImportPatternsRequest (int firstIndex);

// Copies a ".MID" or ".BIN" file (any case) into pattern slot index of the session's project: 0;
// -116 another extension or the name not recorded; -125 on the device a MIDI file that is not
// format 0; -1 the copy failed; kJobSessionEnded a device session that ended before the file was in
// place (the copy is removed again where the device still answers). The copy goes to a temporary
// name first and replaces the slot's old file only once complete, so a failed import keeps the old
// pattern. Locally the file keeps its own name, made unique with a numeric suffix when another slot
// of that project already names it, and the project's pattern.xml names it at once; a local import
// finishes in its own project whatever is chosen meanwhile (pattern_names.h).
int ImportPatternFileToSlot (const JobSession& session, const juce::String& path, int index);

// The first queued file into pattern index of the session's project: 0, -116, -125, -126, -128 or
// kJobSessionEnded. Locally pattern.xml is written.
int RemoteImportPattern (const JobSession& session, int index);
// Every queued file into the next free indexes of the session's project from firstIndex (searching
// again from 0 after a search that found none): 0 when at least one was imported, else -1; refused is
// set when a file found no index or failed. On the device the files go only while the session is
// current: kJobSessionEnded once it ended (the files in place before stay).
int RemoteImportPatterns (const JobSession& session, int firstIndex, bool& refused);
// The first queued audio file into the pad (replacing its sample) in the session the import was
// asked in (ImportFileToPad): 0 or a negative result code.
int RemoteImportSample (const JobSession& session, int pad);
// Every queued audio file into the next free pad from firstPad on, in that session; stops at the
// first failure or when no pad is free (-111).
int RemoteImportSamples (const JobSession& session, int firstPad);
// Both detect each imported pad's tempo while the application's auto-detect-tempo flag is set
// (ServerApp::autoDetectTempo: set at start, changed only by a set of parameter 168).

// After a failed copy: -128 when the destination's volume is full (the volume of root: the remote
// prefix or the local root), else -126.
int ImportFreeSpaceDiagnosis (const std::string& root);
// A pad holds no sample (its record's data end is 0), or it is the real pad behind the temporary
// pad in mode 2.
bool ImportPadIsFree (int pad);

// The import jobs set the link watchdog's countdown (Jobs().link) and refresh a pad on the device
// with command 158 (Jobs().device), job_seams.h; offline both do nothing.

} // namespace mirra
