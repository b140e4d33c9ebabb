#pragma once

namespace mirra
{

// Connects the parts of the core that reach each other through seams: the project record's save and
// project names (project parameter file), its pad re-probe and region (pad sample data), the pattern
// names, the sample task's renames and resynchronisation, the remote file system behind the file
// facade, the local folder sizes, and the sample task's device job commands, link control and job
// routines (the parts ProgramObjects owns). The services lease calls it at each start of the
// services (the first lease taken), before any of their threads runs; each run installs the same
// parts, so a run after the first changes nothing. Until the first run every seam keeps its
// offline default, which the unit tests rely on. The seams live on ProgramObjects: rebuilt objects
// (a test's ScopedProgram) start offline again and are wired by the next start of the services, or
// by a test that calls this itself.
void WireCoreParts();

} // namespace mirra
