// Every job runs in the session it was asked in. Each case asks for one job as the window asks for
// it (in the local folders, or on the first of two simulated devices with their storage), then
// changes the session before the job could finish: a connect, a disconnect, another device chosen
// in the device list, another project chosen in the window or on the device (event 26). The order
// is forced, never timed: the running sample task is stopped at a file operation by a held file
// lock, either in work queued ahead of the job (the job is still queued when the session changes)
// or in the job itself (the job has started). Then the files of both sides, both devices' command
// logs and the results shown are checked: a local job finishes in its own project's files or ends
// with "Cancelled.", a device job whose session ended ends with "Cancelled." and sends nothing, and
// nothing of the new session changes. The pattern jobs and the exports are checked the same way,
// with the pattern names each project's pattern.xml gives and the files the exports write.
#include "link/device/link_flags.h"
#include "link/files/file_facade.h"
#include "link/files/file_lock.h"
#include "link/rfs/rfs_transport.h"
#include "model/app/notification_bus.h"
#include "model/app/server_app.h"
#include "model/files/file_lists.h"
#include "model/files/folders.h"
#include "model/files/pattern_names.h"
#include "model/files/pad_sample_data.h"
#include "model/files/project_file.h"
#include "model/record/name_fields.h"
#include "model/record/param_accessor.h"
#include "model/record/project_record.h"
#include "program/core_wiring.h"
#include "program/program_objects.h"
#include "sample/device/connection_manager.h"
#include "sample/jobs/app_event_posts.h"
#include "sample/jobs/import_pipeline.h"
#include "sample/jobs/job_seams.h"
#include "sample/jobs/pad_operations.h"
#include "sample/jobs/pattern_sample_import.h"
#include "sample/jobs/pattern_smf.h"
#include "sample/jobs/sample_task.h"
#include "support/device_bench.h"
#include "support/device_sample_reader.h"
#include "support/held_lock.h"
#include "support/kick_track.h"
#include "support/pad_edit_fixture.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>

using namespace mirra;
using namespace mirra::testsupport;
using fixtures::Bytes;
using fixtures::SampleFileOf;

namespace
{
enum class Job
{
    clear,
    initialise,
    truncate,
    normalise,
    emphasisInPlace,
    emphasisNewPad,
    chop,
    import,
    padCopy,
    padMove,
    padExchange,
    tempo,
    projectExport,
    projectImport,
    bankExchange,
    patternImport,     // one pattern file dropped on A5
    patternImports,    // two pattern files dropped on A5: into the next free slots
    patternExport,     // A1's pattern as a Standard MIDI File
    multipadExport,    // A1's pattern rendered by the device, one WAV file per pad it plays
    wavExport,         // A1..A4 as WAV files
    smfConversion,     // a previous model's MIDI file in a chosen folder
    devicePatternMove, // the device's A1 pattern to A6
};

enum class Change
{
    connect,          // the first device answers the link check: device mode
    disconnect,       // "None" in the device list
    otherDevice,      // the second device chosen in the device list while connected
    switchFromWindow, // project 2 chosen in the window
    switchOnDevice,   // the device reports project 2 (event 26)
};

enum class Order
{
    queued, // the job waits in the ring behind work the held file lock stops
    held,   // the job has started and waits for the held file lock
};

// The last result shown, or no failure shown at all.
constexpr int kNoFailureShown = 1;

struct Case
{
    const char* name;
    bool onDevice; // asked in device mode (the first device, its project 1), else in the local folders
    Job job;
    Change change;
    Order order;
    // The local project files the job changes (relative to the local product folder); the devices'
    // files never change.
    std::vector<std::string> localChanges;
    int shown;
    // The files the exports write below the local user folder, by the beginnings of their paths.
    std::vector<std::string> exports = {};
};

constexpr const char* kA1 = "PROJECT_01/SMPL/BANK1-01.SMP";
constexpr const char* kA2 = "PROJECT_01/SMPL/BANK1-02.SMP";
constexpr const char* kA4 = "PROJECT_01/SMPL/BANK1-04.SMP";
constexpr const char* kA5 = "PROJECT_01/SMPL/BANK1-05.SMP";
constexpr const char* kA6 = "PROJECT_01/SMPL/BANK1-06.SMP";
constexpr const char* kPadConf = "PROJECT_01/PADCONF.BIN";
constexpr const char* kPatternXml = "PROJECT_01/pattern.xml";
constexpr const char* kGroove = "PROJECT_01/PTN/GROOVE.BIN";
constexpr const char* kBeat = "PROJECT_01/PTN/BEAT.BIN";

// The device commands that carry out a job (as opposed to the link's own: checks, reloads,
// selections, job announcements).
const std::set<int> kJobCommands = {
    30, 145, 146, 149, 150, 152, 159, 163, 169, 170, 172, 173, 174, 175, 176, 183, 184
};
// With the job announcements 251 and 252: what a device that is not the job's never hears of it.
const std::set<int> kAnyJobCommand = { 30,  145, 146, 149, 150, 152, 159, 163, 169, 170,
                                       172, 173, 174, 175, 176, 183, 184, 251, 252 };

// Every file below a folder, by its path relative to the folder.
using Tree = std::map<std::string, std::string>;
Tree treeOf (const std::string& root)
{
    Tree tree;
    namespace fs = std::filesystem;
    std::error_code ec;
    for (fs::recursive_directory_iterator it (root, ec), end; ! ec && it != end; it.increment (ec))
        if (it->is_regular_file())
            tree[fs::relative (it->path(), root).string()] = readFile (it->path().string());
    return tree;
}

// The paths whose files differ between two trees (added, removed or changed).
std::set<std::string> changedBetween (const Tree& before, const Tree& after)
{
    std::set<std::string> changed;
    for (const auto& [path, bytes] : before)
        if (auto it = after.find (path); it == after.end() || it->second != bytes)
            changed.insert (path);
    for (const auto& [path, bytes] : after)
        if (before.count (path) == 0)
            changed.insert (path);
    return changed;
}

// A 32-bit word of a project file (big-endian), or 0 past its end.
int32_t wordOf (const std::string& file, size_t offset)
{
    if (offset + 4 > file.size())
        return 0;
    const auto b = [&] (size_t i) { return (uint32_t) (uint8_t) file[offset + i]; };
    return (int32_t) ((b (0) << 24) | (b (1) << 16) | (b (2) << 8) | b (3));
}
// Word w of pad p's record, and marker n of its table.
int32_t recordWord (const std::string& file, int pad, int w)
{
    return wordOf (file, 160 + (size_t) pad * 172 + (size_t) w * 4);
}
int32_t markerOf (const std::string& file, int pad, int n)
{
    return wordOf (file, 31520 + (size_t) pad * 128 + (size_t) n * 4);
}

// A pattern file: one pad event of pad code `code` (group 0), then the end marker and the record
// after it that lets the pattern be written.
std::string patternFile (int code)
{
    const uint8_t records[] = {
        0, (uint8_t) code, 0, 0, 100, 64, 0x40, 0x01, 0, 0x8C, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1
    };
    return std::string (reinterpret_cast<const char*> (records), sizeof (records));
}

// The pattern names a pattern.xml gives, by number (as an outside reader reads the document).
std::map<int, std::string> patternNamesIn (const std::string& xml)
{
    std::map<int, std::string> names;
    const auto root = juce::XmlDocument::parse (juce::String::fromUTF8 (xml.data(), (int) xml.size()));
    if (root == nullptr)
        return names;
    for (auto* child : root->getChildWithTagNameIterator ("pattern"))
        if (child->getAllSubText().isNotEmpty())
            names[child->getIntAttribute ("number")] = child->getAllSubText().toStdString();
    return names;
}
std::string patternXmlText (const std::map<int, std::string>& names)
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<scheme>\n";
    for (int i = 0; i < 160; ++i)
    {
        auto it = names.find (i);
        xml += "  <pattern number=\"" + std::to_string (i) + "\">" + (it == names.end() ? "" : it->second)
            + "</pattern>\n";
    }
    return xml + "</scheme>\n";
}

// The first note a Standard MIDI File plays (-1: none, or not readable).
int firstNoteOf (const std::string& path)
{
    juce::FileInputStream in ((juce::File (path)));
    juce::MidiFile midi;
    if (! in.openedOk() || ! midi.readFrom (in))
        return -1;
    for (int t = 0; t < midi.getNumTracks(); ++t)
        for (const auto* held : *midi.getTrack (t))
            if (held->message.isNoteOn())
                return held->message.getNoteNumber();
    return -1;
}

// Distinct interleaved stereo samples for each side, project and pad, peaking well below full
// scale (a normalise changes them).
std::vector<int16_t> padSamples (int seed, int frames)
{
    std::vector<int16_t> samples;
    for (int f = 0; f < frames; ++f)
        for (int c = 0; c < 2; ++c)
            samples.push_back ((int16_t) ((f * (7 + seed) + c * 300 + seed * 977) % 16000 - 8000));
    return samples;
}

// A link control that hands every command to the program's own, but takes code 9 (a code without
// a job) as a mark the test posts to learn that the sample task has run what was posted before it.
class MarkedLink : public LinkControl
{
public:
    explicit MarkedLink (LinkControl& program) : real (program) {}

    static constexpr uint16_t kMark = 9;

    int deviceSelection() override { return real.deviceSelection(); }
    void pollPatternStates() override { real.pollPatternStates(); }
    int reconnect (int portSelection) override { return real.reconnect (portSelection); }
    void checkConnection() override { real.checkConnection(); }
    void setOffline() override { real.setOffline(); }
    void setReconnectFlag() override { real.setReconnectFlag(); }
    void setWatchdogCountdown (int countdown) override { real.setWatchdogCountdown (countdown); }
    bool runLinkCommand (const SmplTaskMsg& msg) override
    {
        if (msg.kind != smplKindCommand || msg.code != kMark)
            return real.runLinkCommand (msg);
        const std::lock_guard<std::mutex> guard (lock);
        ++marks;
        changed.notify_all();
        return true;
    }
    void lockRfsWrites() override { real.lockRfsWrites(); }
    void unlockRfsWrites() override { real.unlockRfsWrites(); }
    void linkRfsEndpoint() override { real.linkRfsEndpoint(); }

    // How many marks the task has run.
    int marksRun()
    {
        const std::lock_guard<std::mutex> guard (lock);
        return marks;
    }

    // Posts a mark and waits until the task ran it; false only when it never came (a hang).
    bool runThrough()
    {
        int expected;
        {
            const std::lock_guard<std::mutex> guard (lock);
            expected = marks + 1;
        }
        if (! SmplTaskPostCommand (kMark))
            return false;
        std::unique_lock<std::mutex> guard (lock);
        return changed.wait_for (guard, std::chrono::seconds (60), [&] { return marks >= expected; });
    }

private:
    LinkControl& real;
    std::mutex lock;
    std::condition_variable changed;
    int marks = 0;
};

// A reload of the project (the switch's) waits in the sample task's ring.
bool reloadQueued()
{
    const std::lock_guard<std::mutex> guard (SmplTaskRingLock());
    const SmplTaskRing& ring = SmplTaskCommandRing();
    for (int i = ring.read; i != ring.write; i = SmplTaskRing::next (i))
        if (ring.slots[i].kind == smplKindCommand && ring.slots[i].code == SMPLTASK_CMD_RESYNC)
            return true;
    return false;
}

// Waits for a condition another thread brings about; false only when it never came (a hang).
bool eventually (const std::function<bool()>& condition)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds (60);
    while (! condition())
    {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        std::this_thread::yield();
    }
    return true;
}

// The two devices' storage folders and the home folder, made before the simulators that serve them.
struct TwoStorages
{
    TempFolder first, second;
    ScopedHome home;
};

class SessionJobs : protected TwoStorages, public DeviceBench, public ::testing::WithParamInterface<Case>
{
protected:
    SessionJobs() : DeviceBench ({ "--rfs-root", first.path() }), other ({ "--rfs-root", second.path() }) {}

    void SetUp() override
    {
        DeviceBench::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE (other.started());
        ::setenv (kSerialPortOverrideVariable, (sim.path() + ":" + other.path()).c_str(), 1);
        ASSERT_TRUE (SetupLocalFolders());
        WireCoreParts();
        InstallJobSeam (&marked);

        makeLocalProject (1, "BRAVO", 20);
        makeLocalProject (0, "ALPHA", 10);
        makeDeviceProjects();
        ReadPatternXml(); // project 1's pattern names, as choosing it reads them
        // The first device's port is open (not checked yet: local mode); the local project 1 is
        // read after the port's opening, as at a start-up: the record holds its content.
        ASSERT_TRUE (openLink());
        ASSERT_FALSE (IsDeviceMode());
        ASSERT_EQ (SmplTaskStart(), 0);
        PadDataReloadFromDevice();
        ASSERT_EQ (SmplPrm().Owner().project, 0);
        ASSERT_TRUE (PadInfoIsUsable (0));
        if (GetParam().onDevice)
            connectToTheFirstDevice();
        ASSERT_TRUE (marked.runThrough());
        takeNotifications();
        sentPayloads();
        logOf (other);
    }

    void TearDown() override
    {
        ServerAppObject().PatternExportMode = 0;
        SmplTaskSetFlag (smplFlagStop);
        TaskKillAll();
        InstallJobSeam (&Program().linkControl);
        CloseDevicePort(); // before the second device's terminal goes
        DeviceBench::TearDown();
        GetRfsServ().deviceWriteFile = -1;
        GetRfsServ().StopWorker();
    }

    std::string localProducts() const { return fixtures::LocalPath (LocalRoot() + "/QUORIN/MIRRA-VEX9_LOCAL"); }
    // The export folders' files below the local user folder.
    static Tree exportsNow()
    {
        Tree exports;
        for (auto& [path, bytes] : treeOf (fixtures::LocalPath (LocalRoot())))
            if (path.rfind ("EXPORT ", 0) == 0)
                exports[path] = std::move (bytes);
        return exports;
    }
    std::string firstDevice() const { return first / "QUORIN/MIRRA-VEX9"; }
    std::string secondDevice() const { return second / "QUORIN/MIRRA-VEX9"; }

    // A local project with pads A1..A3 (project 1's A3 a beat at 120 BPM), A1's markers, A1's region short of
    // its end and a name of its own, saved to its file.
    void makeLocalProject (int project, const char* name, int seed)
    {
        CurrentProjectNumber = project;
        SmplPrm().ResetProject();
        const std::string samples = fixtures::LocalPath (SamplesFolderPath (project));
        ASSERT_TRUE (juce::File (samples).createDirectory());
        for (int pad = 0; pad < 3; ++pad)
        {
            const Bytes bytes = pad == 2 && project == 0 ? SampleFileOf (2, fixtures::KickTrack16 (120.0, 16.0, 2))
                                                         : SampleFileOf (2, padSamples (seed + pad, 6000));
            fixtures::WriteBytes (samples + PadSampleFileName (pad, 0), bytes);
            PadInfoReset (pad);
            ASSERT_TRUE (PadInfoProbe (pad)) << pad;
            const PadSampleInfo info = PadSampleInfoCopy (pad);
            SmplPrm().InitPad (pad, info.dataStart, info.dataEnd);
        }
        {
            const ScopedRecordLock locked (SmplPrm());
            SmplPrm().padRecords[0][PW_End] = 512 + 4 * 4500;
            const int32_t markers[] = { 0, 1500, 3000, 4500 };
            for (int n = 0; n < 4; ++n)
                SmplPrm().padTables[0][n] = markers[n];
            CopyNameField (SmplPrm().projectName, kProjectNameBytes, name, kProjectNameBytes - 1, 0);
        }
        ASSERT_TRUE (aPrmSaveV2 (SmplPrm()));
        for (int pad = 0; pad < 3; ++pad)
            PadInfoReset (pad);
        // Patterns of its own, named in its pattern.xml: project 1 in A1 and B2, project 2 in A1 and A5.
        const std::string folder = fixtures::LocalPath (ProjectFolderPathOnSide (project, false));
        const std::map<int, std::string> names = project == 0
            ? std::map<int, std::string> { { 0, "ALPHA_A1.BIN" }, { 17, "ALPHA_B2.BIN" } }
            : std::map<int, std::string> { { 0, "BRAVO_A1.BIN" }, { 4, "BRAVO_A5.BIN" } };
        for (const auto& [index, name] : names)
            writeFile (folder + "/PTN/" + name, patternFile (47 + project + index));
        writeFile (folder + "/pattern.xml", patternXmlText (names));
    }

    // The first device holds projects 1 and 2, the second device project 1, each with pads of its own.
    void makeDeviceProjects()
    {
        const std::string padConf = readFile (fixtures::LocalPath (ProjectSettingsFilePath (0)));
        const auto put = [] (const std::string& folder, int pads, int seed, const std::string& conf)
        {
            for (int pad = 0; pad < pads; ++pad)
            {
                const Bytes bytes = SampleFileOf (2, padSamples (seed + pad, 6000));
                writeFile (folder + "/SMPL/" + PadSampleFileName (pad, 0), std::string (bytes.begin(), bytes.end()));
            }
            writeFile (folder + "/PADCONF.BIN", conf);
        };
        put (firstDevice() + "/PROJECT_01", 3, 30, padConf);
        put (firstDevice() + "/PROJECT_02", 2, 40, padConf);
        writeFile (firstDevice() + "/PROJECT_01/PTN/PTN00001.BIN", patternFile (50));
        writeFile (firstDevice() + "/PROJECT_02/PTN/PTN00001.BIN", patternFile (51));
        put (secondDevice() + "/PROJECT_01", 2, 50, padConf);
    }

    // Connected to the first device, its project 1 in the record as the device's pad records put
    // it there (each pad's file probed on the device).
    void connectToTheFirstDevice()
    {
        LinkCheckConnection();
        ASSERT_TRUE (IsDeviceMode());
        ASSERT_EQ (CurrentProjectNumber.load(), 0);
        SmplTaskCall (
            []
            {
                for (int pad = 0; pad < 3; ++pad)
                {
                    PadInfoReset (pad);
                    EXPECT_TRUE (PadInfoProbe (pad)) << pad;
                    const PadSampleInfo info = PadSampleInfoCopy (pad);
                    SmplPrm().InitPad (pad, info.dataStart, info.dataEnd);
                }
            });
    }

    // The path of the device port open now (empty: none).
    static std::string openPortPath()
    {
        auto& link = GetDeviceLink();
        const std::lock_guard<std::recursive_mutex> guard (link.portLock);
        return link.port != nullptr && link.port->isOpen() ? link.port->getPath().toStdString() : std::string();
    }

    // The channel-5 command codes a simulator received since the last look. The end step of an
    // export dialogue (184 with step 1001), which closes a dialogue the device began, is
    // kExportDialogueEnd.
    static constexpr int kExportDialogueEnd = 1001;
    static std::vector<int> logOf (SimDeviceProcess& device)
    {
        std::vector<std::string> lines;
        EXPECT_TRUE (device.query ("cmdlog", lines));
        std::vector<int> codes;
        for (const auto& l : lines)
            if (l.rfind ("CMD ", 0) == 0 && l.size() >= 6)
            {
                const int code = std::stoi (l.substr (4, 2), nullptr, 16);
                // {u16 item, u16 step, u16 handle} after the code, low byte first
                const bool end = code == 184 && l.size() >= 14 && l.substr (10, 4) == "e903";
                codes.push_back (end ? kExportDialogueEnd : code);
            }
        return codes;
    }

    // A pattern file dropped from outside the projects.
    std::string droppedPattern (const char* name, int code) const
    {
        const std::string path = home / (std::string ("drop/") + name);
        writeFile (path, patternFile (code));
        return path;
    }

    // The file that an import brings: a device sample file of its own.
    std::string importedFile() const
    {
        const std::string path = home / "drop/KICKS.SMP";
        const Bytes bytes = SampleFileOf (2, padSamples (77, 8000));
        writeFile (path, std::string (bytes.begin(), bytes.end()));
        return path;
    }

    // Asks for the job as the window does (its dialogs confirmed), in the session of the moment.
    void ask (Job job)
    {
        const bool device = IsDeviceMode();
        auto& prm = PrmPadSmpl();
        switch (job)
        {
            case Job::clear:
                ASSERT_EQ (PadOpRequestDelete (0, -1), kPadOpRequested);
                PadOpPost(); // "OK" in the confirmation
                break;
            case Job::initialise:
                prm.initOption = 1; // "All Samples"
                PostInitProject (CurrentProjectNumber.load());
                break;
            case Job::truncate: SmplTaskRequestTruncate (0); break;
            case Job::normalise: SmplTaskRequestNormalize (0); break;
            case Job::emphasisInPlace:
            case Job::emphasisNewPad:
                prm.SetValue (PrmEmphasisType, 0, -1);
                prm.SetValue (PrmEmphasisOverwrite, job == Job::emphasisInPlace ? 1 : 0, -1);
                PostNop();
                PostEmphasis (0);
                break;
            case Job::chop:
            {
                auto& chop = ServerAppObject().ChopAssignSettings;
                // "Level" reads the pad's file; "Time Division" (2 + 1 slices) needs only its length.
                chop.method = GetParam().order == Order::held ? 1 : 0;
                chop.divisions = 1;
                chop.level = 9;
                PostChop (0, 0);
                break;
            }
            case Job::import:
                ASSERT_EQ (GetImportThread().Start (4, juce::StringArray { juce::String (importedFile()) }), 0);
                GetImportThread().waitForThreadToExit (-1);
                break;
            case Job::padCopy:
                ASSERT_EQ (PadOpRequest (0, 0, 0, 1, PadOpPadCopy), kPadOpRequested); // A2 holds a sample
                PadOpPost();
                break;
            case Job::padMove: ASSERT_EQ (PadOpRequest (0, 0, 0, 5, PadOpPadMove), kPadOpRequested); break;
            case Job::padExchange:
                ASSERT_EQ (PadOpRequest (0, 0, 0, 1, PadOpPadMove), kPadOpRequested);
                {
                    const std::lock_guard<std::recursive_mutex> guard (PadOpLock());
                    GetPadOpState().mode = PadOpPadExchange; // "Exchange" in the confirmation
                }
                PadOpPost();
                break;
            case Job::tempo:
                prm.bpmDetectRange = 1; // 79..159 BPM
                SmplTaskRequestBpm (2);
                break;
            case Job::bankExchange:
                prm.SetValue (PrmInitBank, 0, -1);                                        // bank A
                prm.SetValue (PrmValue164, 1, -1);                                        // with bank B
                ASSERT_TRUE (SmplTaskPost (AppEvent (SMPLTASK_CMD_BANK_EXCHANGE, 0, 0))); // pads and patterns
                break;
            case Job::projectExport:
                ImportFileList.Clear();
                ImportFileList.Add (juce::String (chosen.path()), 1);
                PostProjectExport (device);
                break;
            case Job::patternImport:
            case Job::patternImports:
            {
                ImportFileList.Clear();
                ImportFileList.Add (juce::String (droppedPattern ("GROOVE.BIN", 60)), 0);
                if (job == Job::patternImport)
                {
                    PostImportPatternRequest (4);
                    break;
                }
                ImportFileList.Add (juce::String (droppedPattern ("BEAT.BIN", 61)), 0);
                PostImportPatternsRequest (4);
                break;
            }
            case Job::patternExport:
                ServerAppObject().PatternExportMode = 0; // "SMF mode"
                ASSERT_EQ (PadOpRequestBounce (0, -1), kPadOpRequested);
                PadOpPost();
                break;
            case Job::multipadExport:
                ASSERT_TRUE (sim.command ("set usagebits 03")); // pads A1 and A2
                ASSERT_TRUE (sim.command ("set usagevalue 2"));
                ServerAppObject().PatternExportMode = 1; // "MULTIPAD mode"
                ASSERT_EQ (PadOpRequestBounce (0, -1), kPadOpRequested);
                PadOpPost();
                break;
            case Job::wavExport:
                ASSERT_EQ (PadOpRequestSampleExport (0, 3), kPadOpRequested);
                PadOpPost();
                break;
            case Job::smfConversion:
            {
                juce::MidiMessageSequence track;
                track.addEvent (juce::MidiMessage::noteOn (2, 50, (uint8_t) 100), 0.0);
                track.addEvent (juce::MidiMessage::noteOff (2, 50), 240.0);
                juce::MidiFile old;
                old.setTicksPerQuarterNote (480);
                old.addTrack (track);
                juce::FileOutputStream out (juce::File (chosen / "OLD.MID"));
                ASSERT_TRUE (out.openedOk());
                old.writeTo (out, 0);
                out.flush();
                ImportFileList.Clear();
                ImportFileList.Add (juce::String (chosen.path()), 1);
                ASSERT_TRUE (SmplTaskPost (AppEvent (SMPLTASK_CMD_SMF_CONVERT, 0, 0)));
                break;
            }
            case Job::devicePatternMove:
                ASSERT_EQ (PadOpRequest (0, 0, 0, 5, PadOpPatternMove), kPadOpRequested);
                break;
            case Job::projectImport:
            {
                const std::string source = chosen / "QUORIN/MIRRA-VEX9/PROJECT_IMPORTED";
                std::filesystem::create_directories (source);
                std::filesystem::copy (firstDevice() + "/PROJECT_02", source, std::filesystem::copy_options::recursive);
                ImportFileList.Clear();
                ImportFileList.Add (juce::String (source), 1);
                PostProjectImport (device);
                break;
            }
        }
    }

    // Changes the session on a thread of its own (a change may need the file lock the test holds)
    // and returns once the change took effect.
    std::unique_ptr<WatchedRun> change (Change what)
    {
        std::function<void()> body;
        std::function<bool()> tookEffect;
        switch (what)
        {
            case Change::connect:
                body = [] { LinkCheckConnection(); };
                tookEffect = [] { return IsDeviceMode(); };
                break;
            case Change::disconnect:
                body = [] { LinkReconnect (0); };
                tookEffect = [] { return ! IsDeviceMode(); };
                break;
            case Change::otherDevice:
                body = [] { LinkReconnect (2); };
                tookEffect = [this] { return openPortPath() == other.path(); };
                break;
            case Change::switchFromWindow:
                body = [] { PrmPadSmpl().SetValue (PrmProject, 1, -1); };
                tookEffect = [device = IsDeviceMode()]
                { return CurrentProjectNumber.load() == 1 && (device || reloadQueued()); };
                break;
            case Change::switchOnDevice:
                body = [this] { EXPECT_TRUE (sim.command ("event projectnumber 1")); };
                tookEffect = [] { return CurrentProjectNumber.load() == 1 && reloadQueued(); };
                break;
        }
        auto run = std::make_unique<WatchedRun> (body);
        EXPECT_TRUE (eventually (tookEffect)) << "the change never took effect";
        return run;
    }

    SimDeviceProcess other;
    TempFolder chosen; // the folder chosen in the project export and import dialogs
    MarkedLink marked { Program().linkControl };
};

TEST_P (SessionJobs, AJobRunsInTheSessionItWasAskedIn)
{
    const Case& c = GetParam();
    const Tree local = treeOf (localProducts()), device1 = treeOf (firstDevice()), device2 = treeOf (secondDevice());
    const Tree exportsBefore = exportsNow();

    std::vector<int> firstBefore;
    std::unique_ptr<WatchedRun> changing;
    {
        // The task stops at the next file operation, in the queued work or in the job.
        HeldLock files ([] { FileLock().enter(); }, [] { FileLock().leave(); });
        if (c.order == Order::queued)
        {
            SmplTaskPostWork (
                []
                {
                    FileStatRecord stat;
                    FileStat (LocalRoot(), stat);
                });
            ASSERT_TRUE (eventually ([] { return FileLock().waiters() >= 1; }));
        }
        ask (c.job);
        if (c.order == Order::held)
        {
            ASSERT_TRUE (eventually ([] { return FileLock().waiters() >= 1; })) << "the job never reached a file";
        }
        firstBefore = logOf (sim);
        logOf (other);
        changing = change (c.change);
    }
    ASSERT_TRUE (changing->ended());
    for (int round = 0; round < 3; ++round) // what the job handed on, and what that handed on
        ASSERT_TRUE (marked.runThrough());

    // What the job was allowed to change, and nothing else.
    std::set<std::string> expected (c.localChanges.begin(), c.localChanges.end());
    EXPECT_EQ (changedBetween (local, treeOf (localProducts())), expected) << "local files";
    EXPECT_EQ (changedBetween (device1, treeOf (firstDevice())), std::set<std::string> {})
        << "the first device's files";
    EXPECT_EQ (changedBetween (device2, treeOf (secondDevice())), std::set<std::string> {})
        << "the second device's files";

    // No device carried out the job after the session changed; a local job's never reached the
    // device at all, and the second device never heard of the first one's job.
    std::vector<int> sent = logOf (sim);
    if (! c.onDevice)
        sent.insert (sent.end(), firstBefore.begin(), firstBefore.end());
    const std::set<int>& refused = c.onDevice ? kJobCommands : kAnyJobCommand;
    for (int code : sent)
    {
        EXPECT_EQ (refused.count (code), 0u) << "the first device was sent command " << code;
    }
    for (int code : logOf (other))
    {
        EXPECT_EQ (kAnyJobCommand.count (code), 0u) << "the second device was sent command " << code;
    }

    // What a local job that finished in its own project left there.
    const std::string project = localProducts() + "/PROJECT_01/";
    const Tree now = treeOf (localProducts());
    const auto file = [&now] (const std::string& relative)
    {
        auto it = now.find (relative);
        return it == now.end() ? std::string() : it->second;
    };
    const std::string padConf = file (kPadConf);
    const bool finishedLocally = ! c.onDevice && ! c.localChanges.empty();
    const std::array<int32_t, 4> chopped { 0, 2000, 4000, -1 }; // three slices of 6000 frames
    for (int n = 0; n < 4 && finishedLocally && c.job == Job::chop; ++n)
    {
        EXPECT_EQ (markerOf (padConf, 0, n), chopped[(size_t) n]) << n;
    }
    if (finishedLocally && c.job == Job::tempo)
    {
        EXPECT_NEAR (recordWord (padConf, 2, PW_Tempo), 12000, 100);
    }
    if (finishedLocally && c.job == Job::padCopy)
    {
        EXPECT_TRUE (file (kA2) == local.at (kA1));
    }
    if (finishedLocally && c.job == Job::padMove)
    {
        EXPECT_TRUE (file (kA6) == local.at (kA1));
    }
    if (finishedLocally && c.job == Job::padExchange)
    {
        EXPECT_TRUE (file (kA1) == local.at (kA2) && file (kA2) == local.at (kA1));
    }
    if (finishedLocally && c.job == Job::import)
    {
        EXPECT_TRUE (file (kA5).substr (512) == readFile (home / "drop/KICKS.SMP").substr (512));
    }
    if (c.job == Job::projectExport)
    {
        // The project asked for, under its own name; a device's export of an ended session writes nothing.
        const std::string exported = chosen / "QUORIN/MIRRA-VEX9/PROJECT_ALPHA";
        if (c.onDevice)
        {
            // Nothing of the second device reaches the export (the first device's project was
            // being copied when the other device was chosen).
            std::set<std::string> theOthers;
            for (const auto& [path, bytes] : device2)
                theOthers.insert (bytes);
            for (const auto& [path, bytes] : treeOf (chosen.path()))
            {
                EXPECT_EQ (theOthers.count (bytes), 0u) << path;
            }
        }
        else
        {
            EXPECT_TRUE (readFile (exported + "/PADCONF.BIN") == file (kPadConf));
            EXPECT_TRUE (readFile (exported + "/SMPL/BANK1-01.SMP") == local.at (kA1));
            EXPECT_FALSE (exists (chosen / "QUORIN/MIRRA-VEX9/PROJECT_BRAVO"));
        }
    }

    // The pattern names of the job's own project, and the list of the project chosen now.
    const std::map<int, std::string> names = patternNamesIn (file (kPatternXml));
    if (finishedLocally && (c.job == Job::patternImport || c.job == Job::patternImports))
    {
        std::map<int, std::string> expected { { 0, "ALPHA_A1.BIN" }, { 4, "GROOVE.BIN" }, { 17, "ALPHA_B2.BIN" } };
        if (c.job == Job::patternImports)
            expected[5] = "BEAT.BIN";
        EXPECT_EQ (names, expected);
        EXPECT_TRUE (file (kGroove) == patternFile (60));
    }
    if (finishedLocally && c.job == Job::bankExchange)
    {
        EXPECT_EQ (names, (std::map<int, std::string> { { 1, "ALPHA_B2.BIN" }, { 16, "ALPHA_A1.BIN" } }));
    }
    if (! IsDeviceMode() && CurrentProjectNumber.load() == 1)
    {
        EXPECT_EQ (GetLocalPatternName (0), "BRAVO_A1.BIN");
        EXPECT_EQ (GetLocalPatternName (4), "BRAVO_A5.BIN");
        EXPECT_EQ (GetLocalPatternName (5), "");
    }

    // The exports: the files asked for, of the job's own project, and no other.
    const std::set<std::string> exported = changedBetween (exportsBefore, exportsNow());
    const Tree exports = exportsNow();
    for (const std::string& prefix : c.exports)
    {
        const auto written =
            std::count_if (exported.begin(), exported.end(),
                           [&prefix] (const std::string& path) { return path.rfind (prefix, 0) == 0; });
        EXPECT_EQ (written, 1) << prefix;
    }
    for (const std::string& path : exported)
    {
        const auto asked = std::find_if (c.exports.begin(), c.exports.end(),
                                         [&path] (const std::string& prefix) { return path.rfind (prefix, 0) == 0; });
        EXPECT_NE (asked, c.exports.end()) << "exported " << path;
        if (path.rfind ("EXPORT SAMPLE/Proj1_1-0", 0) == 0 && path.size() > 24)
        {
            // Pad n's WAV holds the job's project's sample n, its bytes swapped.
            const std::string source = local.at ("PROJECT_01/SMPL/BANK1-0" + path.substr (23, 1) + ".SMP").substr (512);
            std::string swapped = source;
            for (size_t i = 0; i + 1 < swapped.size(); i += 2)
                std::swap (swapped[i], swapped[i + 1]);
            EXPECT_TRUE (exports.at (path).substr (44) == swapped) << path;
        }
        if (path == "EXPORT PATTERN/Proj1_PTN_BANK_A-01.MID")
        {
            EXPECT_EQ (firstNoteOf (fixtures::LocalPath (LocalRoot()) + "/" + path), 48); // project 1's A1
        }
    }
    if (c.job == Job::smfConversion)
    {
        EXPECT_EQ (firstNoteOf (chosen / "VEX9 CONVERTED/OLD.MID"), 51);
    }

    std::vector<int> shown;
    for (const auto& [id, value] : takeNotifications())
        if (id == NOTIFY_RESULT)
            shown.push_back (value);
    // The job's own result is shown (the reload after a switch shows its own success after it),
    // and no other failure.
    if (c.shown != kNoFailureShown)
    {
        EXPECT_NE (std::find (shown.begin(), shown.end(), c.shown), shown.end()) << "the job's result was not shown";
    }
    for (int value : shown)
    {
        EXPECT_TRUE (value >= 0 || value == c.shown) << "a failure was shown: " << value;
    }
}

const Case kCases[] = {
    // ---- local jobs: a connect while they wait ----
    { "ClearQueuedBeforeAConnect", false, Job::clear, Change::connect, Order::queued, { kA1 }, 0 },
    { "InitialiseQueuedBeforeAConnect", false, Job::initialise, Change::connect, Order::queued, {}, -117 },
    { "TruncateQueuedBeforeAConnect", false, Job::truncate, Change::connect, Order::queued, {}, -117 },
    { "NormaliseQueuedBeforeAConnect", false, Job::normalise, Change::connect, Order::queued, {}, -117 },
    { "EmphasisQueuedBeforeAConnect", false, Job::emphasisInPlace, Change::connect, Order::queued, {}, -117 },
    { "EmphasisNewPadQueuedBeforeAConnect", false, Job::emphasisNewPad, Change::connect, Order::queued, {}, -117 },
    { "ChopQueuedBeforeAConnect", false, Job::chop, Change::connect, Order::queued, {}, -117 },
    { "ImportQueuedBeforeAConnect", false, Job::import, Change::connect, Order::queued, {}, -117 },
    { "PadCopyQueuedBeforeAConnect", false, Job::padCopy, Change::connect, Order::queued, {}, -117 },
    { "PadMoveQueuedBeforeAConnect", false, Job::padMove, Change::connect, Order::queued, {}, -117 },
    { "PadExchangeQueuedBeforeAConnect", false, Job::padExchange, Change::connect, Order::queued, {}, -117 },
    { "TempoQueuedBeforeAConnect", false, Job::tempo, Change::connect, Order::queued, {}, -117 },
    { "ProjectExportQueuedBeforeAConnect", false, Job::projectExport, Change::connect, Order::queued, {}, 0 },
    { "ProjectImportQueuedBeforeAConnect", false, Job::projectImport, Change::connect, Order::queued, {}, -117 },
    // ---- local jobs: a connect while they run ----
    { "NormaliseSpanningAConnect", false, Job::normalise, Change::connect, Order::held, { kA1 }, 0 },
    { "ImportSpanningAConnect", false, Job::import, Change::connect, Order::held, {}, -117 },
    { "EmphasisNewPadSpanningAConnect", false, Job::emphasisNewPad, Change::connect, Order::held, {}, -117 },
    { "PadCopySpanningAConnect", false, Job::padCopy, Change::connect, Order::held, {}, -117 },
    { "ChopSpanningAConnect", false, Job::chop, Change::connect, Order::held, {}, -117 },
    // ---- local jobs: another project chosen in the window while they wait (its reload comes
    // after them: they run in their own project, which the record still holds) ----
    // (The clear is handed on behind the reload of project 2: the file goes in project 1, whose
    // project file the next read of it finds naming a missing file, and so an empty pad.)
    { "ClearQueuedBeforeASwitch", false, Job::clear, Change::switchFromWindow, Order::queued, { kA1 }, 0 },
    { "InitialiseQueuedBeforeASwitch", false, Job::initialise, Change::switchFromWindow, Order::queued, {}, -117 },
    { "TruncateQueuedBeforeASwitch",
      false,
      Job::truncate,
      Change::switchFromWindow,
      Order::queued,
      { kA1, kPadConf },
      kNoFailureShown },
    { "NormaliseQueuedBeforeASwitch", false, Job::normalise, Change::switchFromWindow, Order::queued, { kA1 }, 0 },
    { "EmphasisQueuedBeforeASwitch", false, Job::emphasisInPlace, Change::switchFromWindow, Order::queued, { kA1 }, 0 },
    { "EmphasisNewPadQueuedBeforeASwitch",
      false,
      Job::emphasisNewPad,
      Change::switchFromWindow,
      Order::queued,
      { kA4, kPadConf },
      0 },
    { "ChopQueuedBeforeASwitch",
      false,
      Job::chop,
      Change::switchFromWindow,
      Order::queued,
      { kPadConf },
      kNoFailureShown },
    { "ImportQueuedBeforeASwitch", false, Job::import, Change::switchFromWindow, Order::queued, { kA5, kPadConf }, 0 },
    { "PadCopyQueuedBeforeASwitch",
      false,
      Job::padCopy,
      Change::switchFromWindow,
      Order::queued,
      { kA2, kPadConf },
      0 },
    { "PadMoveQueuedBeforeASwitch",
      false,
      Job::padMove,
      Change::switchFromWindow,
      Order::queued,
      { kA1, kA6, kPadConf },
      0 },
    { "PadExchangeQueuedBeforeASwitch",
      false,
      Job::padExchange,
      Change::switchFromWindow,
      Order::queued,
      { kA1, kA2, kPadConf },
      0 },
    { "TempoQueuedBeforeASwitch",
      false,
      Job::tempo,
      Change::switchFromWindow,
      Order::queued,
      { kPadConf },
      kNoFailureShown },
    // (The export saves its project's record first, which the record still holds.)
    { "ProjectExportQueuedBeforeASwitch",
      false,
      Job::projectExport,
      Change::switchFromWindow,
      Order::queued,
      { kPadConf },
      0 },
    { "ProjectImportQueuedBeforeASwitch",
      false,
      Job::projectImport,
      Change::switchFromWindow,
      Order::queued,
      {},
      -117 },
    // ---- local jobs: another project chosen while they run ----
    { "NormaliseSpanningASwitch", false, Job::normalise, Change::switchFromWindow, Order::held, { kA1 }, 0 },
    { "EmphasisSpanningASwitch", false, Job::emphasisInPlace, Change::switchFromWindow, Order::held, { kA1 }, 0 },
    // The pads, the banks' settings and the pattern names are exchanged in its own project (B2's
    // pattern goes to A2 though A2 had none).
    { "BankExchangeSpanningASwitch",
      false,
      Job::bankExchange,
      Change::switchFromWindow,
      Order::held,
      { kPadConf, kA1, kA2, "PROJECT_01/SMPL/BANK1-03.SMP", "PROJECT_01/SMPL/BANK2-01.SMP",
        "PROJECT_01/SMPL/BANK2-02.SMP", "PROJECT_01/SMPL/BANK2-03.SMP", kPatternXml },
      0 },
    { "BankExchangeQueuedBeforeASwitch",
      false,
      Job::bankExchange,
      Change::switchFromWindow,
      Order::queued,
      { kPadConf, kA1, kA2, "PROJECT_01/SMPL/BANK1-03.SMP", "PROJECT_01/SMPL/BANK2-01.SMP",
        "PROJECT_01/SMPL/BANK2-02.SMP", "PROJECT_01/SMPL/BANK2-03.SMP", kPatternXml },
      0 },
    // ---- local pattern jobs and exports: they finish in their own project (its pattern folder,
    // its pattern.xml, its pads' files) whatever is chosen meanwhile; the list and the pattern.xml
    // of the project chosen since keep theirs ----
    { "PatternImportSpanningASwitch",
      false,
      Job::patternImport,
      Change::switchFromWindow,
      Order::held,
      { kGroove, kPatternXml },
      0 },
    { "PatternImportsSpanningASwitch",
      false,
      Job::patternImports,
      Change::switchFromWindow,
      Order::held,
      { kGroove, kBeat, kPatternXml },
      0 },
    { "PatternImportQueuedBeforeASwitch",
      false,
      Job::patternImport,
      Change::switchFromWindow,
      Order::queued,
      { kGroove, kPatternXml },
      0 },
    { "PatternImportSpanningAConnect",
      false,
      Job::patternImport,
      Change::connect,
      Order::held,
      { kGroove, kPatternXml },
      0 },
    { "PatternImportsQueuedBeforeAConnect",
      false,
      Job::patternImports,
      Change::connect,
      Order::queued,
      { kGroove, kBeat, kPatternXml },
      0 },
    { "PatternExportSpanningASwitch",
      false,
      Job::patternExport,
      Change::switchFromWindow,
      Order::held,
      {},
      0,
      { "EXPORT PATTERN/Proj1_PTN_BANK_A-01.MID" } },
    { "PatternExportQueuedBeforeASwitch",
      false,
      Job::patternExport,
      Change::switchFromWindow,
      Order::queued,
      {},
      0,
      { "EXPORT PATTERN/Proj1_PTN_BANK_A-01.MID" } },
    { "PatternExportSpanningAConnect",
      false,
      Job::patternExport,
      Change::connect,
      Order::held,
      {},
      0,
      { "EXPORT PATTERN/Proj1_PTN_BANK_A-01.MID" } },
    { "WavExportSpanningASwitch",
      false,
      Job::wavExport,
      Change::switchFromWindow,
      Order::held,
      {},
      0,
      { "EXPORT SAMPLE/Proj1_1-01 ", "EXPORT SAMPLE/Proj1_1-02 ", "EXPORT SAMPLE/Proj1_1-03 " } },
    { "WavExportQueuedBeforeASwitch",
      false,
      Job::wavExport,
      Change::switchFromWindow,
      Order::queued,
      {},
      0,
      { "EXPORT SAMPLE/Proj1_1-01 ", "EXPORT SAMPLE/Proj1_1-02 ", "EXPORT SAMPLE/Proj1_1-03 " } },
    { "WavExportSpanningAConnect",
      false,
      Job::wavExport,
      Change::connect,
      Order::held,
      {},
      0,
      { "EXPORT SAMPLE/Proj1_1-01 ", "EXPORT SAMPLE/Proj1_1-02 ", "EXPORT SAMPLE/Proj1_1-03 " } },
    // The conversion works on the chosen folder alone: it runs in any session.
    { "SmfConversionQueuedBeforeASwitch", false, Job::smfConversion, Change::switchFromWindow, Order::queued, {}, 0 },
    { "SmfConversionQueuedBeforeAConnect", false, Job::smfConversion, Change::connect, Order::queued, {}, 0 },
    // ---- device jobs: the device's session ends while they wait ----
    { "DeviceClearQueuedBeforeADisconnect", true, Job::clear, Change::disconnect, Order::queued, {}, -117 },
    { "DeviceInitialiseQueuedBeforeADisconnect", true, Job::initialise, Change::disconnect, Order::queued, {}, -117 },
    { "DeviceNormaliseQueuedBeforeADisconnect", true, Job::normalise, Change::disconnect, Order::queued, {}, -117 },
    { "DeviceImportQueuedBeforeADisconnect", true, Job::import, Change::disconnect, Order::queued, {}, -117 },
    { "DeviceTempoQueuedBeforeADisconnect", true, Job::tempo, Change::disconnect, Order::queued, {}, -117 },
    { "DeviceInitialiseQueuedBeforeAnotherDevice",
      true,
      Job::initialise,
      Change::otherDevice,
      Order::queued,
      {},
      -117 },
    { "DeviceTruncateQueuedBeforeAnotherDevice", true, Job::truncate, Change::otherDevice, Order::queued, {}, -117 },
    { "DeviceEmphasisQueuedBeforeAnotherDevice",
      true,
      Job::emphasisInPlace,
      Change::otherDevice,
      Order::queued,
      {},
      -117 },
    { "DeviceChopQueuedBeforeAnotherDevice", true, Job::chop, Change::otherDevice, Order::queued, {}, -117 },
    { "DeviceImportQueuedBeforeAnotherDevice", true, Job::import, Change::otherDevice, Order::queued, {}, -117 },
    { "DevicePadCopyQueuedBeforeAnotherDevice", true, Job::padCopy, Change::otherDevice, Order::queued, {}, -117 },
    { "DeviceProjectExportQueuedBeforeAnotherDevice",
      true,
      Job::projectExport,
      Change::otherDevice,
      Order::queued,
      {},
      -117 },
    { "DeviceProjectImportQueuedBeforeAnotherDevice",
      true,
      Job::projectImport,
      Change::otherDevice,
      Order::queued,
      {},
      -117 },
    { "DeviceInitialiseQueuedBeforeTheDevicesSwitch",
      true,
      Job::initialise,
      Change::switchOnDevice,
      Order::queued,
      {},
      -117 },
    { "DeviceNormaliseQueuedBeforeTheDevicesSwitch",
      true,
      Job::normalise,
      Change::switchOnDevice,
      Order::queued,
      {},
      -117 },
    { "DeviceImportQueuedBeforeTheDevicesSwitch", true, Job::import, Change::switchOnDevice, Order::queued, {}, -117 },
    { "DevicePadMoveQueuedBeforeTheDevicesSwitch",
      true,
      Job::padMove,
      Change::switchOnDevice,
      Order::queued,
      {},
      -117 },
    { "DeviceProjectImportQueuedBeforeTheDevicesSwitch",
      true,
      Job::projectImport,
      Change::switchOnDevice,
      Order::queued,
      {},
      -117 },
    { "DeviceTruncateQueuedBeforeASwitch", true, Job::truncate, Change::switchFromWindow, Order::queued, {}, -117 },
    { "DeviceImportQueuedBeforeASwitch", true, Job::import, Change::switchFromWindow, Order::queued, {}, -117 },
    // ---- device jobs: the device's session ends while they run ----
    { "DeviceImportSpanningTheDevicesSwitch", true, Job::import, Change::switchOnDevice, Order::held, {}, -117 },
    { "DeviceImportSpanningAnotherDevice", true, Job::import, Change::otherDevice, Order::held, {}, -117 },
    { "DeviceImportSpanningADisconnect", true, Job::import, Change::disconnect, Order::held, {}, -117 },
    { "DeviceTempoSpanningAnotherDevice", true, Job::tempo, Change::otherDevice, Order::held, {}, -117 },
    { "DeviceProjectExportSpanningAnotherDevice",
      true,
      Job::projectExport,
      Change::otherDevice,
      Order::held,
      {},
      -117 },
    // ---- device pattern jobs and exports: a file goes in, or is read, only while the session is
    // current; the device is told of an import (172) only then ----
    { "DevicePatternImportsSpanningTheDevicesSwitch",
      true,
      Job::patternImports,
      Change::switchOnDevice,
      Order::held,
      {},
      -117 },
    // (Leaving device mode is the first step of a plug-in's release.)
    { "DevicePatternImportsSpanningADisconnect", true, Job::patternImports, Change::disconnect, Order::held, {}, -117 },
    { "DevicePatternImportSpanningAnotherDevice",
      true,
      Job::patternImport,
      Change::otherDevice,
      Order::held,
      {},
      -117 },
    { "DevicePatternExportSpanningTheDevicesSwitch",
      true,
      Job::patternExport,
      Change::switchOnDevice,
      Order::held,
      {},
      -117 },
    { "DeviceMultipadExportSpanningTheDevicesSwitch",
      true,
      Job::multipadExport,
      Change::switchOnDevice,
      Order::held,
      {},
      -117 },
    { "DeviceWavExportSpanningTheDevicesSwitch", true, Job::wavExport, Change::switchOnDevice, Order::held, {}, -117 },
    { "DeviceWavExportSpanningAnotherDevice", true, Job::wavExport, Change::otherDevice, Order::held, {}, -117 },
    { "DevicePatternMoveQueuedBeforeTheDevicesSwitch",
      true,
      Job::devicePatternMove,
      Change::switchOnDevice,
      Order::queued,
      {},
      -117 },
};

INSTANTIATE_TEST_SUITE_P (Cases, SessionJobs, ::testing::ValuesIn (kCases),
                          [] (const ::testing::TestParamInfo<Case>& info) { return std::string (info.param.name); });

// ---- a local pad job onto an occupied pad, a connect placed at each of its file operations ----

// Stops the sample task's working thread each time it asks for the file lock, from its n-th time
// since armed on, before it takes it (other threads' file work goes on), until the test lets it go
// to its next file operation or on to its end.
class TaskFileSteps
{
public:
    explicit TaskFileSteps (std::thread::id task) : taskThread (task)
    {
        current = this;
        FileLock().observeEntries (&observe);
    }
    ~TaskFileSteps()
    {
        FileLock().observeEntries (nullptr);
        finish();
        current = nullptr;
    }
    TaskFileSteps (const TaskFileSteps&) = delete;
    TaskFileSteps& operator= (const TaskFileSteps&) = delete;

    void arm (int from)
    {
        const std::lock_guard<std::mutex> guard (lock);
        target = from;
        seen = 0;
    }
    // How often the task stopped, and where it stands now (-1: not stopped).
    int stops()
    {
        const std::lock_guard<std::mutex> guard (lock);
        return stopCount;
    }
    int stoppedAt()
    {
        const std::lock_guard<std::mutex> guard (lock);
        return stoppedIndex;
    }
    // To its next file operation, where it stops again.
    void next() { release (false); }
    // On to its end without stopping.
    void finish() { release (true); }

private:
    static void observe()
    {
        if (TaskFileSteps* steps = current.load())
            steps->entered();
    }
    void entered()
    {
        std::unique_lock<std::mutex> guard (lock);
        if (std::this_thread::get_id() != taskThread || target < 0)
            return;
        const int index = seen++;
        if (index < target)
            return;
        stoppedIndex = index;
        ++stopCount;
        const int stop = stopCount;
        changed.wait (guard, [&] { return releasedStop >= stop; });
        stoppedIndex = -1;
    }
    void release (bool forGood)
    {
        {
            const std::lock_guard<std::mutex> guard (lock);
            if (forGood)
                target = -1;
            releasedStop = stopCount;
        }
        changed.notify_all();
    }

    static inline std::atomic<TaskFileSteps*> current { nullptr };
    const std::thread::id taskThread;
    std::mutex lock;
    std::condition_variable changed;
    int target = -1, seen = 0, stoppedIndex = -1, stopCount = 0, releasedStop = 0;
};

// The project file as an independent reader reads it (tests/support/padconf_reference.py).
juce::var padConfAsRead (const std::string& path)
{
    const std::string json = path + ".json";
    const std::string command = std::string ("python3 '") + MIRRA_TEST_SOURCE_DIR
        + "/tests/support/padconf_reference.py' read '" + path + "' '" + json + "'";
    if (std::system (command.c_str()) != 0)
        return {};
    const juce::var read = juce::JSON::parse (juce::File (json));
    std::filesystem::remove (json);
    return read;
}

// What the reader gives a pad: its record's 26 words, its name and its markers but the first (which
// every read of the project takes as 0: a marker list starts there).
struct PadAsRead
{
    std::string words, name, markers;
    bool operator== (const PadAsRead& o) const { return words == o.words && name == o.name && markers == o.markers; }
};
std::string jsonOf (const juce::Array<juce::var>& values)
{
    return juce::JSON::toString (juce::var (values), true).toStdString();
}
PadAsRead padOf (const juce::var& file, int pad)
{
    juce::Array<juce::var> table;
    if (const auto* words = file["tables"][pad].getArray())
        table.addArray (*words, 1);
    return { juce::JSON::toString (file["pads"][pad], true).toStdString(),
             juce::JSON::toString (file["names"][pad], true).toStdString(), jsonOf (table) };
}

class PadJobAcrossAConnect : public SessionJobs
{
protected:
    // Back to the local project as the fixture made it, read into the record, the first device's
    // port open (not connected).
    void backToTheLocalProject (const Tree& made)
    {
        if (IsDeviceMode())
            LinkReconnect (0);
        ASSERT_TRUE (marked.runThrough());
        namespace fs = std::filesystem;
        const std::string root = localProducts() + "/";
        for (const auto& [path, bytes] : treeOf (localProducts()))
            if (made.count (path) == 0)
                fs::remove (root + path);
        for (const auto& [path, bytes] : made)
            writeFile (root + path, bytes);
        ASSERT_TRUE (openLink());
        ASSERT_FALSE (IsDeviceMode());
        PadDataReloadFromDevice();
        ASSERT_TRUE (marked.runThrough());
        ASSERT_EQ (SmplPrm().Owner().project, 0);
        takeNotifications();
    }

    // A1 copied onto A2, moved onto A2, or exchanged with it, as the window asks for it (the
    // overwrite confirmed), or A1 cut to its region.
    void askPadJob (Job job)
    {
        if (job == Job::truncate)
        {
            SmplTaskRequestTruncate (0);
            return;
        }
        ASSERT_EQ (PadOpRequest (0, 0, 0, 1, job == Job::padCopy ? PadOpPadCopy : PadOpPadMove), kPadOpRequested);
        if (job == Job::padExchange)
        {
            const std::lock_guard<std::recursive_mutex> guard (PadOpLock());
            GetPadOpState().mode = PadOpPadExchange; // "Exchange" in the confirmation
        }
        PadOpPost();
    }

    // Whether a connect can be placed where the task stopped: the job holds no lock that the
    // connect needs there, but the save's own (a connect placed there lands after the save) or the
    // open-file table's (an open under way: the connect lands after it). The record's lock is never
    // held across a file operation.
    static bool connectFits (int step)
    {
        const bool recordFree = SmplPrm().Lock().try_lock();
        if (recordFree)
            SmplPrm().Lock().unlock();
        EXPECT_TRUE (recordFree) << "the record lock is held across a file operation, step " << step;
        const std::unique_lock<std::mutex> save (ProjectFilesObjects().saveLock, std::try_to_lock);
        const std::unique_lock<std::mutex> table (OpenFileTableLock(), std::try_to_lock);
        return recordFree && save.owns_lock() && table.owns_lock();
    }
};

// A1 onto the occupied A2 (copy, move, exchange), or A1 cut to its region (truncate), in the local
// project, the connect placed before
// each of the job's file operations in turn where it fits (the task stopped there, the connect
// run to its end, then the job let go), and once after the job: the pads' files and their records
// in the local PADCONF.BIN, as an independent reader reads it, are either both as before or both
// as the job makes them, and the job shows a failure exactly when nothing changed.
TEST_P (PadJobAcrossAConnect, ChangesFilesAndRecordsTogetherOrNeither)
{
    const Job job = GetParam().job;
    const std::string root = localProducts() + "/";
    const Tree made = treeOf (localProducts());
    const juce::var before = padConfAsRead (root + kPadConf);
    ASSERT_TRUE (before.isObject());
    const PadAsRead a1 = padOf (before, 0), a2 = padOf (before, 1);
    PadAsRead emptied;
    {
        // A pad left empty by a move: the record a pad starts with, a blank name, no markers.
        PadRecord record;
        record[PW_Reserved25] = (int) before["pads"][0][PW_Reserved25];
        CSmplPrm::InitRecord (record, 0, 0);
        juce::Array<juce::var> words, name, markers;
        for (int w = 0; w < 26; ++w)
            words.add (record[w]);
        for (int i = 0; i < kSampleNameBytes; ++i)
            name.add (i + 1 < kSampleNameBytes ? ' ' : 0);
        for (int w = 1; w < 32; ++w)
            markers.add (w < 16 ? -1 : 0);
        emptied = { jsonOf (words), jsonOf (name), jsonOf (markers) };
    }
    // Pads A1 and A2 as the job leaves them (files, then the records as read), and untouched.
    struct Pads
    {
        std::string file1, file2;
        PadAsRead record1, record2;
        std::function<bool (const std::string&)> file1Is = {}; // in place of file1, where set
    };
    const std::string fileA1 = made.at (kA1), fileA2 = made.at (kA2);
    const Pads kept { fileA1, fileA2, a1, a2 };
    Pads done = job == Job::padCopy ? Pads { fileA1, fileA1, a1, a1 }
        : job == Job::padMove       ? Pads { "", fileA1, emptied, a1 }
                                    : Pads { fileA2, fileA1, a2, a1 };
    if (job == Job::truncate)
    {
        // A1 cut to its region, the first 4500 of its 6000 frames, as a reader of the device's
        // sample layout reads it; its record's End and data end at the cut's end, the marker at
        // 4500 frames (past the end) dropped.
        const auto samplesOf = [this] (const std::string& bytes)
        {
            writeFile (home / "read.smp", bytes);
            return readReferenceDeviceSample (juce::File (home / "read.smp"));
        };
        const std::vector<int> whole = samplesOf (fileA1).samples;
        ASSERT_EQ (whole.size(), 12000u);
        const std::vector<int> region (whole.begin(), whole.begin() + 9000);
        juce::Array<juce::var> words = *before["pads"][0].getArray(), markers = *before["tables"][0].getArray();
        ASSERT_EQ ((int) words[PW_End], 512 + 4 * 4500);
        words.set (PW_DataEnd, 512 + 4 * 4500);
        markers.set (3, -1);
        markers.remove (0);
        done = { "", fileA2, { jsonOf (words), a1.name, jsonOf (markers) }, a2 };
        done.file1Is = [samplesOf, region] (const std::string& bytes)
        {
            const ReferenceDeviceSample cut = samplesOf (bytes);
            return cut.valid && cut.channels == 2 && cut.samples == region;
        };
    }

    std::thread::id taskThread;
    SmplTaskCall ([&taskThread] { taskThread = std::this_thread::get_id(); });
    TaskFileSteps steps (taskThread);
    int placed = 0, keptCount = 0, doneCount = 0;
    for (int from = 0;;)
    {
        backToTheLocalProject (made);
        if (HasFatalFailure())
            return;
        const int marks = marked.marksRun();
        int stops = steps.stops();
        steps.arm (from);
        askPadJob (job);
        ASSERT_TRUE (SmplTaskPostCommand (MarkedLink::kMark));
        // To the next file operation where a connect fits, or the job's end.
        int step = -1;
        for (;;)
        {
            ASSERT_TRUE (eventually ([&] { return steps.stops() > stops || marked.marksRun() > marks; }));
            if (steps.stops() == stops)
                break;
            ++stops;
            if (connectFits (steps.stoppedAt()))
            {
                step = steps.stoppedAt();
                break;
            }
            steps.next();
        }
        // At the job's end when no step was left.
        ++placed;
        WatchedRun connecting ([] { LinkCheckConnection(); });
        ASSERT_TRUE (connecting.ended()) << "the connect waited for the job, step " << step;
        ASSERT_TRUE (IsDeviceMode());
        steps.finish();
        for (int round = 0; round < 3; ++round)
            ASSERT_TRUE (marked.runThrough());

        const Tree now = treeOf (localProducts());
        const auto file = [&now] (const char* relative)
        {
            auto it = now.find (relative);
            return it == now.end() ? std::string() : it->second;
        };
        const juce::var after = padConfAsRead (root + kPadConf);
        ASSERT_TRUE (after.isObject()) << step;
        const Pads found { file (kA1), file (kA2), padOf (after, 0), padOf (after, 1) };
        const auto same = [&found] (const Pads& p)
        {
            return (p.file1Is ? p.file1Is (found.file1) : found.file1 == p.file1) && found.file2 == p.file2
                && found.record1 == p.record1 && found.record2 == p.record2;
        };
        std::vector<int> failures;
        for (const auto& [id, value] : takeNotifications())
            if (id == NOTIFY_RESULT && value < 0)
                failures.push_back (value);
        if (same (done))
        {
            ++doneCount;
            EXPECT_EQ (failures, std::vector<int> {}) << "a failure shown after the job was done, step " << step;
        }
        else
        {
            ++keptCount;
            EXPECT_TRUE (same (kept)) << "files and records disagree after step " << step
                                      << (found.file2 == fileA1 ? " (A2 holds A1's sample)" : "") << "\nA1 "
                                      << found.record1.words << "\nA2 " << found.record2.words;
            EXPECT_EQ (failures, std::vector<int> { kJobSessionEnded }) << "step " << step;
        }
        // Nothing but the pads' files and the project file changed, and no temporary file is left.
        for (const std::string& path : changedBetween (made, now))
        {
            EXPECT_TRUE (path == kA1 || path == kA2 || path == kPadConf) << path << ", step " << step;
        }
        if (step < 0)
            break;
        from = step + 1;
    }
    std::printf ("%d connects placed: the job done %d times, cancelled %d times\n", placed, doneCount, keptCount);
    EXPECT_GT (doneCount, 1);
}

const Case kPadJobs[] = {
    { "Copy", false, Job::padCopy, Change::connect, Order::held, {}, 0 },
    { "Move", false, Job::padMove, Change::connect, Order::held, {}, 0 },
    { "Exchange", false, Job::padExchange, Change::connect, Order::held, {}, 0 },
    { "Truncate", false, Job::truncate, Change::connect, Order::held, {}, 0 },
};
INSTANTIATE_TEST_SUITE_P (Jobs, PadJobAcrossAConnect, ::testing::ValuesIn (kPadJobs),
                          [] (const ::testing::TestParamInfo<Case>& info) { return std::string (info.param.name); });
} // namespace
