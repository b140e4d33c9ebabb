#pragma once

// The one owner of the program-wide objects. Its members are declared in the order the program
// builds them; C++ destroys them in the reverse order, so an object is always destroyed before
// the objects it was built after (the import thread stops before the record it writes goes away).
//
// The named accessors (SmplPrm(), PrmPadSmpl(), ServerAppObject(), GetLinkFlags(), ...) are
// one-line forwards to the members, defined in program_objects.cpp; the named globals that code
// reads directly (CurrentProjectNumber, NotifySuppressFlag, ImportFileList, ...) are references to
// members. No object starts a thread or touches a file or device while it is built: the services
// start when the first processor takes its lease (program/services_lease.h).
//
// Thread: built before main runs, destroyed after it returns; a test rebuilds it with
// ScopedProgram on the message thread while no task of the program runs.

#include "link/device/link_flags.h"
#include "link/files/file_facade.h"
#include "link/files/file_tree.h"
#include "link/ipc/ipc_route.h"
#include "link/ipc/ipc_tasks.h"
#include "link/port/serial_port.h"
#include "link/kernel/task_kernel.h"
#include "link/rfs/remote_files.h"
#include "link/rfs/rfs_operations.h"
#include "program/layer_objects.h"
#include "model/app/backgrounds.h"
#include "model/app/look_seam.h"
#include "model/app/notification_bus.h"
#include "model/app/progress_state.h"
#include "model/app/server_app.h"
#include "model/app/settings.h"
#include "model/files/file_lists.h"
#include "model/files/folders.h"
#include "model/files/pattern_names.h"
#include "model/files/readable_settings.h"
#include "model/files/pad_sample_data.h"
#include "model/files/project_file.h"
#include "model/record/model_seams.h"
#include "model/record/pad_sample_info.h"
#include "model/record/pad_tables.h"
#include "model/record/param_accessor.h"
#include "model/record/project_record.h"
#include "sample/analysis/peak_cache.h"
#include "sample/analysis/real_fft.h"
#include "sample/analysis/tempo_detector.h"
#include "sample/convert/import_converters.h"
#include "sample/convert/wave_conv_mgr.h"
#include "sample/device/connection_manager.h"
#include "sample/device/device_seams.h"
#include "sample/device/reply_handlers.h"
#include "sample/pads/device_sample_reader.h"
#include "sample/pads/pad_sample_buffer.h"
#include "sample/jobs/chop.h"
#include "sample/jobs/import_pipeline.h"
#include "sample/jobs/normalize_truncate.h"
#include "sample/jobs/pad_operations.h"
#include "sample/jobs/pattern_export.h"
#include "sample/jobs/project_transfer.h"
#include "sample/jobs/job_routines.h"
#include "sample/jobs/job_seams.h"
#include "sample/jobs/sample_task.h"

namespace mirra
{

// Notes, for a test, each row of the table below as it is built (true) and destroyed (false).
using ProgramBuildTrace = void (*) (int row, bool built);
void SetProgramBuildTrace (ProgramBuildTrace trace);

// Closes one row of the table: declared after the row's members, so it is built right after them
// and destroyed right before them.
struct RowMark
{
    explicit RowMark (int row) noexcept;
    ~RowMark();
    const int row;
};

struct ProgramObjects
{
    ProgramObjects();
    ~ProgramObjects();

    // The seats of the interface's and the processor's own objects (made on those layers' first
    // use). Declared first, so they go last: a seam of the objects below may still reach them
    // while those are destroyed, and they reach nothing of the program's as they go.
    LayerSlot interfaceObjects;
    LayerSlot processorObjects;

    //  1 the message lock, and the count of live message blocks it guards
    std::mutex messageLock;
    int64_t liveMessageBlocks = 0;
    RowMark row1 { 1 };

    //  2 the two message-slot pools of the IPC send task (1024 and 256 slots, the task's own)
    //  3 the IPC send task CQmxIpcOut (its thread starts at start-up), after the seat of the
    //    serial output stream it writes to
    SerialOutputSeat serialOutput;
    CQmxIpcOut ipcOut;
    RowMark row3 { 3 };

    //  4 the reply lock
    std::recursive_mutex replyLock;
    RowMark row4 { 4 };

    //  5 the send task's list member: the client list that received messages are offered to
    IpcClientList ipcClients;
    // the seats of the device-reply sink and the link watchdog hook that received messages reach
    IpcRouteSeams ipcRouteSeams;
    RowMark row5 { 5 };

    //  6 the task-list lock and the task list
    TaskListState taskList;
    RowMark row6 { 6 };

    //  7 the file lock
    FileLockType fileLock;
    RowMark row7 { 7 };

    //  8 UserFolder
    UserFolderRoot userFolder;
    RowMark row8 { 8 };
    //  9 MessageTextTable, 10 ResultTextTable: constant tables (model/app/texts.cpp)

    // 11 ServerAppObject and the fields of it that live with their own units.
    ServerApp serverApp;
    LinkFlags linkFlags;                  // connected, remoteMode, linkUp, the port selection
    NotificationBusState notificationBus; // ListenerList, NotifySuppressFlag
    ExportListings exportListings;        // the export listings and their order
    // The offline defaults of every seam until start-up wiring installs the real parts. Built
    // ahead of the record, whose constructor already calls through them.
    ModelSeamsState modelSeams;
    // The project file's save lock, the device's project names and the file's seams (the
    // record's save goes through them).
    ProjectFilesState projectFiles;
    // The offline defaults of the sample task's seams (device job commands, link control, job
    // routines, screen saver) until start-up wiring installs the real parts.
    JobSeamsState jobSeams;
    // The real parts behind both sets of seams, which WireCoreParts installs; built after the
    // offline ones and before every object whose destruction may still call through a seam.
    LinkedDeviceCommandClient deviceCommandClient;
    LinkedDeviceJobCommands deviceJobCommands;
    ConnectionLinkControl linkControl;
    SampleJobRoutines jobRoutines;
    CachedPadReaders padReadersClient; // the cached pad readers as the model closes them
    ProjectFolderTree folderTree;      // the link watchdog and local folder sizes of the tree copies
    // The settings and the background pictures (settings.xml is read at start-up, not here).
    AppSettings settings;
    Backgrounds backgrounds;
    std::atomic<LookSeam*> installedLook { nullptr }; // the interface's look (offline without one)
    RowMark row11 { 11 };

    // 12 UserFolderName, 13 MuteGroupTexts: constants

    // 14 the parameter accessor, and the values held beside it.
    CHMIPrmPadSmpl accessor;
    AccessorValues accessorValues;
    RowMark row14 { 14 };

    // 15 the message-slot pools of the IPC receive tasks: the receive task's own two (1024 and
    //    256 slots) and the receive ring of the serial line's chunks
    IpcRxRing ipcRxRing;
    RowMark row15 { 15 };

    // 16 the receive tasks (their threads start at start-up)
    CQmxIpcIn_Main ipcInMain;
    CQmxIpcIn ipcIn;
    RowMark row16 { 16 };

    // 17 the project record, and the temporary pad of its pad tables.
    CSmplPrm record;
    TemporaryPadState temporaryPad;
    RowMark row17 { 17 };

    // 18 the sample task's event-flag words (with its rings, 26 the ring lock, and its slots).
    SmplTaskState sampleTask;
    RowMark row18 { 18 };

    // 19 the reply parser with the reply store (flags, countdowns, stored values, and the
    //    per-flag command locks that stand for the device-command lock)
    CSmplMsgParserSOM replyParser;
    RowMark row19 { 19 };

    // 20 the device-command lock: the reply store's per-flag command locks (row 19)
    // 21 the remote-file-system endpoint CRFSServ, the file facade's device half over it and the
    //    lock around its write blocks
    RfsObjects rfs;
    RowMark row21 { 21 };

    // The connection manager's port, port lists and threads; destroyed before the reply parser
    // and the endpoint its threads use.
    DeviceLink deviceLink;

    // 22 ImportFileList, and the pattern name list with the pattern slot states polled from the device
    FileList importFileList;
    PatternNamesState patternNames;
    RowMark row22 { 22 };

    // 23 the stream-slot table and its read buffers
    PadStreamTable padStreams;
    RowMark row23 { 23 };

    // 24 the open-file table and its lock, and the file facade's seat of its device half
    OpenFileTableState openFiles;
    RemoteFilesSeat remoteFiles;
    // the folder operations' client
    FileTreeSeams fileTreeSeams;
    RowMark row24 { 24 };

    // 25 the progress lock and ProgressState
    ProgressObjects progress;
    RowMark row25 { 25 };

    // 27 the per-pad sample information and the per-pad open-file cache (its files are closed
    //    before the open-file table of row 24 goes)
    std::array<PadSampleInfo, kPadCount> padSampleInfo {};
    PadFileCache padFileCache;
    // the device reload's read of the device's project, while it is not complete
    DeviceProjectRead deviceProjectRead;
    RowMark row27 { 27 };

    // 28 the pad-operation request lock, and the request state it guards
    PadOpObjects padOperations;
    RowMark row28 { 28 };
    // 29 the buffered pad readers of the edit jobs (chop; normalise and truncate) and the writer
    //    of normalise and truncate
    CSmplBuffBpm chopReader;
    CSmplBuffBpm normalizeReader;
    PadSampleWriter normalizeWriter;
    // the pattern export's map of the patterns in use, and the transform's work area of the tempo
    // detection and the transient chop (both used on the sample task only)
    std::array<uint8_t, 160> patternUsage {};
    OouraWorkArea fftWorkArea;
    TempoBounds tempoBounds;
    RowMark row29 { 29 };

    // 30 the import thread and its own file list, and the device imports a device cut off
    ImportThread importThread;
    CutDeviceImports cutDeviceImports;
    RowMark row30 { 30 };

    // 31 the converters CImportAIF2ORG, CImportAIF2WAV, CImportWAV2ORG, and the sample sink
    //    that uses them (declared after them, so it is destroyed first)
    CImportAIF2ORG aif2org;
    CImportAIF2WAV aif2wav;
    CImportWAV2ORG wav2org;
    ConverterBuffer converterBuffer; // the block the converters fill for the sample sink
    WaveConvertMgr waveConvert;
    RowMark row31 { 31 };

    // 32 the waveform cache CHMISmplCache, the local reader it reads through (offline until
    //    start-up wiring installs the cached pad readers), and the cached pad readers (their files
    //    are closed before the open-file table of row 24 goes) with the overview's reader over them
    CHMISmplCache peakCache;
    WaveOverviewState waveOverview;
    PadReaderCache padReaders;
    CachedPadOverviewReader overviewReader;
    RowMark row32 { 32 };

    JUCE_DECLARE_NON_COPYABLE (ProgramObjects)
};

// The program's one instance.
ProgramObjects& Program();

// Tests: the program's objects are destroyed and built again, in order, when the scope opens and
// again when it closes, so each test starts from the state a starting program has and leaves
// that state behind. Every registered task is stopped first. Thread: message thread.
class ScopedProgram
{
public:
    ScopedProgram();
    ~ScopedProgram();

    ProgramObjects& objects() { return Program(); }
    // Whether a scope is open: a harness that may run inside a fixture's scope opens its own
    // only when none is.
    static bool anyOpen();

    JUCE_DECLARE_NON_COPYABLE (ScopedProgram)
};

} // namespace mirra
