#include "program/program_objects.h"

#include "link/kernel/task_kernel.h"
#include "link/kernel/thread_rules.h"
#include "program/program_end.h"
#include "sample/pads/device_sample_reader.h"

#include <atomic>
#include <mutex>
#include <new>

namespace mirra
{

ProgramObjects::ProgramObjects() = default;
ProgramObjects::~ProgramObjects() = default;

namespace
{
std::atomic<ProgramBuildTrace> buildTrace { nullptr };
}

void SetProgramBuildTrace (ProgramBuildTrace trace)
{
    buildTrace = trace;
}

RowMark::RowMark (int r) noexcept : row (r)
{
    if (auto trace = buildTrace.load())
        trace (row, true);
}

RowMark::~RowMark()
{
    if (auto trace = buildTrace.load())
        trace (row, false);
}

namespace
{
// The storage of the one instance. Its address is a constant, so the named references below are
// bound before any code runs; the instance itself is built by the first call of Program(), which
// comes from the program's own code after the static initialisers have run.
union ProgramStorage
{
    constexpr ProgramStorage() : none() {}
    ~ProgramStorage() {}

    char none;
    ProgramObjects objects;
};
ProgramStorage storage;

std::atomic<bool> ready { false };
std::recursive_mutex buildLock;
bool building = false;   // under buildLock
bool destroying = false; // under buildLock

void destroy()
{
    const std::lock_guard<std::recursive_mutex> guard (buildLock);
    if (! ready.load() || destroying)
        return;
    // The instance stays reachable while its members go: a member's destructor may reach a
    // member built before it (a client leaving the IPC client list), which is still there.
    destroying = true;
    storage.objects.~ProgramObjects();
    ready = false;
    destroying = false;
}

void build()
{
    const std::lock_guard<std::recursive_mutex> guard (buildLock);
    if (ready.load() || building)
        return; // built, or being built by this thread: a member's constructor reaches an earlier member
    building = true;
    if (ProgramEnding())
        ClearProgramEnd(); // a fresh program after an end (a module kept mapped after its unload)
    new (&storage.objects) ProgramObjects();
    building = false;
    ready = true;
    // Destroyed at exit like a function-local static built now: before the statics built earlier.
    // It is one: its destructor is registered with this module's handle, so a plug-in's module
    // destroys the instance when the host unloads it, and a process ends with no call left into an
    // unloaded module. (A plain atexit loses the module's handle where a checker intercepts it.)
    // Every thread of the program ends first (program/program_end.h); when one could not, the
    // objects stay for it.
    struct DestroyAtExit
    {
        ~DestroyAtExit()
        {
            if (EndProgramThreads())
                destroy();
        }
    };
    static DestroyAtExit destroyAtExit;
}
} // namespace

ProgramObjects& Program()
{
    if (! ready.load (std::memory_order_acquire))
        build();
    return storage.objects;
}

namespace
{
void rebuildForTest()
{
    TaskKillAll();
    SmplTaskResetRings(); // frees the records of commands still queued
    destroy();
    build();
}
} // namespace

namespace
{
int openScopes = 0; // message thread only
} // namespace

ScopedProgram::ScopedProgram()
{
    MIRRA_ASSERT_MESSAGE_THREAD();
    rebuildForTest();
    ++openScopes;
}
ScopedProgram::~ScopedProgram()
{
    MIRRA_ASSERT_MESSAGE_THREAD();
    --openScopes;
    rebuildForTest();
}
bool ScopedProgram::anyOpen()
{
    return openScopes > 0;
}

// ---- the named accessors, one line each ----
LayerSlot& InterfaceLayerSlot()
{
    return Program().interfaceObjects;
}
LayerSlot& ProcessorLayerSlot()
{
    return Program().processorObjects;
}
std::mutex& MessageLock()
{
    return Program().messageLock;
}
CQmxIpcOut& GetIpcOut()
{
    return Program().ipcOut;
}
std::recursive_mutex& ReplyLock()
{
    return Program().replyLock;
}
IpcClientList& IpcClients()
{
    return Program().ipcClients;
}
juce::Array<TaskSlot*>& TaskList()
{
    return Program().taskList.list;
}
std::mutex& TaskListLock()
{
    return Program().taskList.lock;
}
FileLockType& FileLock()
{
    return Program().fileLock;
}
IpcRxRing& GetIpcRxRing()
{
    return Program().ipcRxRing;
}
CQmxIpcIn_Main& GetIpcInMain()
{
    return Program().ipcInMain;
}
CQmxIpcIn& GetIpcIn()
{
    return Program().ipcIn;
}
CRFSServ& GetRfsServ()
{
    return Program().rfs.endpoint;
}
RfsRemoteFiles& GetRfsRemoteFiles()
{
    return Program().rfs.remote;
}
std::mutex& RfsWriteLock()
{
    return Program().rfs.writeLock;
}
std::mutex& OpenFileTableLock()
{
    return Program().openFiles.lock;
}
RemoteFilesSeat& RemoteFilesObjects()
{
    return Program().remoteFiles;
}
CSmplPrm& SmplPrm()
{
    return Program().record;
}
CHMIPrmPadSmpl& PrmPadSmpl()
{
    return Program().accessor;
}
ServerApp& ServerAppObject()
{
    return Program().serverApp;
}
LinkFlags& GetLinkFlags()
{
    return Program().linkFlags;
}
TemporaryPadState& TemporaryPad()
{
    return Program().temporaryPad;
}
std::array<PadSampleInfo, kPadCount>& PadSampleInfoTable()
{
    return Program().padSampleInfo;
}
std::recursive_mutex& PadSampleInfoLock()
{
    return Program().record.Lock();
}
PadStreamTable& PadStreamSlots()
{
    return Program().padStreams;
}
PadFileCache& PadFileCacheObject()
{
    return Program().padFileCache;
}
DeviceProjectRead& DeviceProjectReadObject()
{
    return Program().deviceProjectRead;
}
ExportListings& GetExportListings()
{
    return Program().exportListings;
}
ImportThread& GetImportThread()
{
    return Program().importThread;
}

CutDeviceImports& GetCutDeviceImports()
{
    return Program().cutDeviceImports;
}
CSmplBuffBpm& ChopReader()
{
    return Program().chopReader;
}
CSmplBuffBpm& NormalizeReader()
{
    return Program().normalizeReader;
}
PadSampleWriter& NormalizeWriter()
{
    return Program().normalizeWriter;
}
CImportAIF2ORG& CImportAIF2ORG::getInstance()
{
    return Program().aif2org;
}
CImportAIF2WAV& CImportAIF2WAV::getInstance()
{
    return Program().aif2wav;
}
CImportWAV2ORG& CImportWAV2ORG::getInstance()
{
    return Program().wav2org;
}
WaveConvertMgr& WaveConvertMgr::getInstance()
{
    return Program().waveConvert;
}

AppSettings& AppSettingsObject()
{
    return Program().settings;
}
Backgrounds& BackgroundsObject()
{
    return Program().backgrounds;
}
ProgressState& GetProgressState()
{
    return Program().progress.state;
}
juce::CriticalSection& ProgressLock()
{
    return Program().progress.lock;
}
PadOpState& GetPadOpState()
{
    return Program().padOperations.state;
}
std::recursive_mutex& PadOpLock()
{
    return Program().padOperations.lock;
}
CHMISmplCache& PeakCache()
{
    return Program().peakCache;
}
WaveOverviewState& WaveOverviewObjects()
{
    return Program().waveOverview;
}
PadReaderCache& PadReaders()
{
    return Program().padReaders;
}
PadOpObjects& PadOpObjectsRef()
{
    return Program().padOperations;
}
PatternNamesState& PatternNamesObjects()
{
    return Program().patternNames;
}
ProjectFilesState& ProjectFilesObjects()
{
    return Program().projectFiles;
}
FileTreeSeams& FileTreeSeamsObject()
{
    return Program().fileTreeSeams;
}
std::atomic<LookSeam*>& InstalledLookSlot()
{
    return Program().installedLook;
}
UserFolderRoot& UserFolderRootObject()
{
    return Program().userFolder;
}
int64_t& LiveMessageBlocks()
{
    return Program().liveMessageBlocks;
}
std::array<uint8_t, 160>& PatternUsageMap()
{
    return Program().patternUsage;
}
OouraWorkArea& GetOouraWorkArea()
{
    return Program().fftWorkArea;
}
ConverterBuffer& CurrentConverterBuffer()
{
    return Program().converterBuffer;
}
SerialOutputSeat& SerialOutputSeatObject()
{
    return Program().serialOutput;
}
IpcRouteSeams& IpcRouteSeamsObject()
{
    return Program().ipcRouteSeams;
}
ProgressObjects& ProgressObjectsRef()
{
    return Program().progress;
}

// ---- the units' own state ----
NotificationBusState& NotificationBusObjects()
{
    return Program().notificationBus;
}
ModelSeamsState& ModelSeamsObjects()
{
    return Program().modelSeams;
}
AccessorValues& AccessorValuesObject()
{
    return Program().accessorValues;
}
JobSeamsState& JobSeamsObjects()
{
    return Program().jobSeams;
}
SmplTaskState& SmplTaskObjects()
{
    return Program().sampleTask;
}
CSmplMsgParserSOM& ReplyParser()
{
    return Program().replyParser;
}
ReplyStore& Replies()
{
    return Program().replyParser;
}
DeviceLink& GetDeviceLink()
{
    return Program().deviceLink;
}

// ---- named globals: references into the storage (constant-initialised) ----
std::atomic<uint8_t>& NotifySuppressFlag = storage.objects.notificationBus.NotifySuppressFlag;
std::atomic<int>& CurrentProjectNumber = storage.objects.accessorValues.CurrentProjectNumber;
std::atomic<uint8_t>& ImportJobIdle = storage.objects.sampleTask.importJobIdle;
std::atomic<int>& ZoomHorizontal = storage.objects.accessorValues.ZoomHorizontal;
std::atomic<int>& ZoomVertical = storage.objects.accessorValues.ZoomVertical;
FileList& ImportFileList = storage.objects.importFileList;
OpenFileEntry (&OpenFileTable)[kOpenFileTableSize] = storage.objects.openFiles.table;
std::atomic<int32_t> (&PatternSlotStates)[kPatternCount] = storage.objects.patternNames.slotStates;
std::atomic<uint8_t>& CopyCancelFlag = storage.objects.progress.copyCancel;
float& TempoDetector::mMinBPM = storage.objects.tempoBounds.minBpm;
float& TempoDetector::mMaxBPM = storage.objects.tempoBounds.maxBpm;

} // namespace mirra
