#pragma once

namespace mirra
{

// Connects the parts of the core that reach each other through seams: the project record's save and
// project names (project parameter file), its pad re-probe and region (pad sample data), the pattern
// names, the sample task's renames and resynchronisation, the remote file system behind the file
// facade, the local folder sizes, and the sample task's device job commands, link control and job
// routines (the parts ProgramObjects owns, each installed here once). Called once at start-up,
// before any thread runs; until then every seam keeps its offline default, which the unit tests
// rely on.
void WireCoreParts();

} // namespace mirra
