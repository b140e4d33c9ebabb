#pragma once

// Project import and export: a whole project is copied between the current project (the local
// copy, or the device's project in device mode) and a folder the user chose, converting the pattern
// layout. On the device and in exported folders each pattern file carries its slot name
// ("PTN%05d.BIN", or "DCOPTN%03d.MID" for a MIDI file waiting in a slot); the local project keeps
// the user's file names and records them in "pattern.xml". A project folder of the older layout is
// handed to the older-layout import. Both run as jobs of the sample task, with the progress window
// open; the chosen folder is the first entry of ImportFileList.

#include "link/files/file_tree.h"
#include "model/files/job_session.h"

#include <cstdint>
#include <string>

namespace mirra
{

constexpr int kProjectExportNoDestination = -116;
constexpr int kProjectImportNoSource = -118;
constexpr int kProjectImportBadSettingsFile = -124;
constexpr int kProjectImportNoRoom = -128;

// 0 or a negative result code: -118 (no source, the parameter file does not open, neither layout,
// or the chosen folder is the project's own folder or nested with it), -124 (the parameter file has
// none of the known sizes), -128 (it does not fit), or the copy's or the older-layout import's
// result. Offline the copy goes into a staging folder beside the project, which replaces the
// project only once it is complete: a failed import leaves the project as it was.
// The project imported into is the session's, on its side; the pattern names are rebuilt only
// while the session is the one of the moment (they are the current project's list).
int ImportProjectFolder (const JobSession& session);
// The same in the session of this moment (a caller outside the sample task's jobs).
int ImportProjectFolder();

// 0 or a negative result code: -116 (no folder chosen, or the export folder and the project folder
// are the same or nested), or the copy's result. The export folder is the chosen folder +
// "/QUORIN/MIRRA-VEX9/PROJECT_" + the project's name (with " * , / : ; < > ? \ | made "_",
// trimmed). The export is made in "<export folder>_EXPORTING" beside it and replaces an existing
// export folder whole only once complete: a failed or aborted export leaves the old one as it was.
// The project exported is the session's, on its side, under that project's own name: the record's
// while it holds the session's content, else the one its project file holds (a device's project:
// the name the device reported, while the device is the session's).
int ExportProjectFolder (const JobSession& session);
// The same in the session of this moment (a caller outside the sample task's jobs).
int ExportProjectFolder();

// The total size in KB of all files below a local folder (64-bit sum; links are not followed).
int64_t LocalFolderSizeKB (const char* path);

// What the folder operations need of the program: the link watchdog's countdown and the local
// folder sizes above.
class ProjectFolderTree : public FileTreeClient
{
public:
    void setWatchdogCountdown (int countdown) override;
    int64_t localFolderSizeKB (const char* path) override { return LocalFolderSizeKB (path); }
};

// The export folder's name for a project name: "PROJECT_" + the cleaned name.
std::string ExportProjectFolderName (const std::string& projectName);

// The progress hooks of both copies, on the shared progress record. Each advance also sets the link
// watchdog to 360 steps, so a long copy does not count as a lost link.
void ProjectCopySetTotal (uint32_t n);
void ProjectCopyAdvance (uint32_t n);
void ProjectCopyCaption (const std::string& text);
bool ProjectCopyAborted();

// The import of an older-layout project initialises the whole project on the device (code 100,
// scope 0, bank 0) while the link is up, through Jobs().device->initProjectAnswered (job_seams.h;
// offline nothing is sent and the answer is false).

} // namespace mirra
