#pragma once

namespace mirra
{

// Connects the parts of the core that reach each other through seams: the project record's save and
// project names (project parameter file), its pad re-probe and region (pad sample data), the pattern
// names, the sample task's renames and resynchronisation, the remote file system behind the file
// facade, and the local folder sizes. Called once at start-up, before any
// thread runs; until then every seam keeps its offline default, which the unit tests rely on.
void WireCoreParts();

// The sample task's command handler reaches the device client, the connection manager, the project
// folder transfers and the job routines through its pending-job entries; this installs them all
// (part of WireCoreParts).
void InstallSampleTaskJobs();
// Its pattern export entry (a unit of its own: the export's step names and the device protocol's
// are the same constants).
void InstallPatternExportJob();

} // namespace mirra
