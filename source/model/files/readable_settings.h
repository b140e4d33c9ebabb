#pragma once

// The readable forms of a project's settings, side by side in the user folder (its "REMOTE"
// folder in device mode): PROJECT_<n>_PADCONF.xml, every setting named by its label with its
// display text, and PROJECT_<n>_PADCONF.txt, a tab-separated table of the raw values. The text
// form can be read back into the current project. Message thread.

#include "model/record/project_record.h"

#include <string>

namespace mirra
{
// "PROJECT_" + (project + 1) + "_PADCONF" + extension, in the user folder, or in its "REMOTE"
// folder in device mode.
std::string ReadableSettingsPath (int project, const char* extension);

// The two documents of the current project.
std::string ProjectSettingsText();
std::string ProjectSettingsXml();

// Saves the project's parameter file, then writes both readable forms. Offline, nothing is written
// when the project had no parameter file yet (the save makes one, so a second export writes); in
// device mode, nothing while the device's project is still being read (the save refuses too).
// True when both files were written.
bool ExportProjectSettingsXml();

// Reads a text form into the current project: offline into the project record (the project name
// stays, the record is marked unsaved), in device mode onto the device (through the model's device
// command client). False, with nothing changed, when the file is missing or its first row does not
// hold the project columns' keys.
bool LoadProjectSettingsTxt (const std::string& path);

// One row of the text form (line number from 0; the line without its line end) into a record:
// row 1 the project columns, rows 3.. the pads (row 3 + pad); rows 0 and 2 and pads past 159 are
// ignored.
void ParseSettingsLine (const std::string& line, int lineNumber, CSmplPrm& record);
void ParseProjectSettingsLine (const std::string& line, CSmplPrm& record);
void ParsePadSettingsLine (const std::string& line, CSmplPrm& record, int pad);

} // namespace mirra
