// What a cut leaves on the device's storage is put right at the next connect, on that device only,
// and a device whose storage falls silent holds neither a reload nor the program's end. End to end
// through the real sample task against simulated devices with storage (tests/support/sim_device.py
// --rfs-root, answering each pad refresh from the project's PADCONF.BIN): the states a crash or a
// kill leaves are made by hand on the device's storage, as the program's end leaves them; a cut by
// an unplug is made by the simulator ("rfs unplugafter"). The devices are reached through one port
// path (a link that is pointed at one simulator or another), as Linux names the next device
// plugged in by the name of the last one.
//  - An import cut by the program's end: at the next connect the pad's old sample is back byte for
//    byte and no backup is left; an unfinished file of an empty pad goes.
//  - An import that finished, cut before its backup went or with the device's answer to its record
//    lost: at the next connect the backup goes and nothing else changes; where the old and the new
//    sample have one size, nothing changes.
//  - An import of one device cut by an unplug, then another device on the same path: the other
//    device's files are untouched and it is sent nothing of the first one's; the first device,
//    plugged in again, gets its old sample back.
//  - A save of the project file cut between its two renames: the complete new file is kept; where
//    the old file must win, the loss is shown.
//  - The storage silent (the device answers its commands, not its file requests): a reload costs
//    no more than one wait's budget, and the program's end does not wait for it, nor for a device
//    that answers nothing at all.
#include "link/device/link_flags.h"
#include "link/device/reply_store.h"
#include "link/rfs/rfs_transport.h"
#include "model/app/notification_bus.h"
#include "model/files/file_lists.h"
#include "model/files/folders.h"
#include "model/files/pad_sample_data.h"
#include "model/files/project_file.h"
#include "model/record/param_accessor.h"
#include "model/record/project_record.h"
#include "program/core_wiring.h"
#include "program/program_end.h"
#include "program/program_objects.h"
#include "program/services_lease.h"
#include "sample/device/connection_manager.h"
#include "sample/jobs/import_pipeline.h"
#include "sample/jobs/sample_task.h"
#include "support/device_bench.h"
#include "support/message_pump.h"
#include "support/pad_edit_fixture.h"
#include "support/scoped_home.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <thread>

using namespace mirra;
using namespace mirra::testsupport;

namespace device_cut_repair_test
{
constexpr const char* kProject = "QUORIN/MIRRA-VEX9/PROJECT_01";
constexpr int kPad = 37;                         // C6: BANK3-06.SMP
constexpr int kMarkCode = 9;                     // a command code without a job: a mark in the sample task's ring
constexpr double kBudgetS = kRfsBudget / 1000.0; // one wait of the remote file system, in seconds
using Clock = std::chrono::steady_clock;

double secondsSince (Clock::time_point start)
{
    return std::chrono::duration<double> (Clock::now() - start).count();
}

// Waits for what another thread brings about; false only when it never came (a hang).
bool within60s (const std::function<bool()>& condition)
{
    return pumpUntil (condition, 60000);
}

// Posts a mark behind everything posted to the sample task so far and waits until the task ran it.
bool taskRanThrough()
{
    static int64_t marks = 0;
    const int64_t mark = ++marks;
    if (! SmplTaskPostCommand (kMarkCode, mark))
        return false;
    return within60s (
        [mark]
        {
            for (const auto& msg : SmplTaskTakeRecorded())
                if (msg.code == kMarkCode && (int64_t) msg.argument == mark)
                    return true;
            return false;
        });
}

// The reload ends with the device's refresh event, which lets the notifications through again.
bool reloadEnded()
{
    return taskRanThrough() && within60s ([] { return NotifySuppressFlag.load() == 0; }) && taskRanThrough();
}

std::set<std::string> namesIn (const std::string& folder)
{
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator (folder, ec))
        names.insert (entry.path().filename().string());
    return names;
}

std::string bytesOf (const fixtures::Bytes& b)
{
    return std::string (b.begin(), b.end());
}

// A stereo device sample file of `frames` frames, its samples its own for each seed.
std::string sampleFile (int frames, int seed)
{
    std::vector<int16_t> samples;
    for (int f = 0; f < frames; ++f)
        for (int c = 0; c < 2; ++c)
            samples.push_back ((int16_t) ((f * (3 + seed) + c * 500 + seed * 131) % 20000 - 10000));
    return bytesOf (fixtures::SampleFileOf (2, samples));
}

// What the WAV import leaves while it converts: the header's room still zero, data behind it.
std::string unfinishedImport()
{
    std::string file (512, '\0');
    for (int i = 0; i < 40000; ++i)
        file.push_back ((char) (i * 7 + 1));
    return file;
}

// The project file with pad `pad`'s record giving its sample the data end `dataEnd` (start 512,
// end the data end).
std::string withRecord (std::string padConf, int pad, uint32_t dataEnd)
{
    const auto put = [&padConf, pad] (int w, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            padConf[160 + (size_t) pad * 172 + (size_t) w * 4 + (size_t) i] = (char) (v >> (24 - 8 * i));
    };
    put (PW_DataEnd, dataEnd);
    put (PW_Start, 512);
    put (PW_End, dataEnd);
    return padConf;
}

// The same with the record over all of `sample` (a device sample file).
std::string describing (const std::string& padConf, int pad, const std::string& sample)
{
    return withRecord (padConf, pad, (uint32_t) sample.size());
}

// A 32-bit big-endian word of a project file; word w of pad p's record.
int32_t padWord (const std::string& file, int pad, int w)
{
    const size_t at = 160 + (size_t) pad * 172 + (size_t) w * 4;
    if (at + 4 > file.size())
        return 0;
    const auto b = [&] (size_t i) { return (uint32_t) (uint8_t) file[at + i]; };
    return (int32_t) ((b (0) << 24) | (b (1) << 16) | (b (2) << 8) | b (3));
}

// Device A serves `first`, device B `other` (`second`); `replugged` is device A plugged in again
// (the same storage, another simulator). The port path is a link, in a folder of its own, to the
// simulator plugged in. The bench starts with the port open and no device connected; the sample
// task runs.
class CutBench : public TwoDevicesBench
{
protected:
    void SetUp() override
    {
        TwoDevicesBench::SetUp();
        if (HasFatalFailure())
            return;
        portPath = ports / "ttyACM0";
        pointPortAt (sim);
        ::setenv (kSerialPortOverrideVariable, portPath.c_str(), 1);
        ASSERT_TRUE (SetupLocalFolders());
        WireCoreParts();
        CurrentProjectNumber = 0;
        // A1 and A2 hold samples on both devices; C6 (the pad imported into) as each case says.
        oldSample = sampleFile (6000, 1);
        newSample = sampleFile (8000, 2);
        basePads = { { 0, sampleFile (5000, 3) }, { 1, sampleFile (5000, 4) } };
        withoutPad = projectOf (basePads, 30);
        auto pads = basePads;
        pads[kPad] = oldSample;
        withPad = projectOf (pads, 30);
        putProject (first, withPad, pads);
        ASSERT_TRUE (openLink());
        ASSERT_EQ (SmplTaskStart(), 0);
    }

    void pointPortAt (const SimDeviceProcess& device)
    {
        std::error_code ec;
        std::filesystem::remove (portPath, ec);
        std::filesystem::create_symlink (device.path(), portPath, ec);
        ASSERT_FALSE (ec) << ec.message();
    }

    // A project of the pads given (pad, sample file), saved by the program in the local folders:
    // its project file. Level `level` on each pad.
    std::string projectOf (const std::map<int, std::string>& pads, int level)
    {
        SmplPrm().ResetProject();
        const std::string samples = fixtures::LocalPath (SamplesFolderPath (0));
        juce::File (samples).deleteRecursively();
        EXPECT_TRUE (juce::File (samples).createDirectory());
        for (const auto& [pad, bytes] : pads)
        {
            writeFile (samples + PadSampleFileName (pad, 0), bytes);
            PadInfoReset (pad);
            EXPECT_TRUE (PadInfoProbe (pad)) << pad;
            const PadSampleInfo info = PadSampleInfoCopy (pad);
            SmplPrm().InitPad (pad, info.dataStart, info.dataEnd);
            const ScopedRecordLock locked (SmplPrm());
            SmplPrm().padRecords[pad][PW_Level] = level;
        }
        EXPECT_TRUE (aPrmSaveV2 (SmplPrm()));
        for (const auto& entry : pads)
            PadInfoReset (entry.first);
        return readFile (fixtures::LocalPath (ProjectSettingsFilePath (0)));
    }

    // A device's storage holds this project file and these samples, and nothing else.
    static void putProject (const TempFolder& storage, const std::string& padConf,
                            const std::map<int, std::string>& pads)
    {
        const std::string folder = storage / kProject;
        juce::File (folder).deleteRecursively();
        writeFile (folder + "/PADCONF.BIN", padConf);
        ASSERT_TRUE (juce::File (folder + "/SMPL").createDirectory());
        for (const auto& [pad, bytes] : pads)
            writeFile (folder + "/SMPL/" + PadSampleFileName (pad, 0), bytes);
    }

    static std::string padFile (const TempFolder& storage)
    {
        return storage / (std::string (kProject) + "/SMPL/BANK3-06.SMP");
    }
    static std::string backupFile (const TempFolder& storage)
    {
        return storage / (std::string (kProject) + "/SMPL/BANK3-06.TMP");
    }

    // The device answers a link check and is connected; the window then asks for the device's
    // project (parameter 132 with index -2), and the results shown at the reload's end come back.
    std::vector<int> connect()
    {
        LinkCheckConnection();
        EXPECT_TRUE (IsDeviceMode());
        return reload();
    }
    std::vector<int> reload()
    {
        PrmPadSmpl().SetValue (PrmProject, DevStatusProject(), -2);
        EXPECT_TRUE (reloadEnded());
        return results();
    }
    // The link to the device is given up ("None" in the device list) and the program connects
    // again; `device` is the one plugged in at the port's path by then.
    std::vector<int> plugIn (const SimDeviceProcess& device)
    {
        LinkSetOffline();
        LinkReconnect (0);
        EXPECT_FALSE (IsDeviceMode());
        pointPortAt (device);
        GetLinkFlags().rescanForced = 1; // the same name: the port is opened afresh all the same
        ScanDevicePorts();
        EXPECT_EQ (LinkReconnect (1), 0);
        EXPECT_TRUE (DevicePortIsOpen());
        return connect();
    }

    // The simulator's log since the last look: device commands and, while its journal is on, the
    // file changes of its storage ("RFS ...").
    static std::vector<std::string> logOf (SimDeviceProcess& device)
    {
        std::vector<std::string> lines;
        EXPECT_TRUE (device.query ("cmdlog", lines));
        return lines;
    }
    // The requests a simulator's storage served since the last look, by request code.
    std::map<int, int> servedBy (SimDeviceProcess& device)
    {
        const std::string file = home / "served.txt";
        std::map<int, int> out;
        if (! device.command ("rfs served " + file))
            return out;
        const std::string text = readFile (file);
        const auto at = text.find (' ');
        if (at == std::string::npos)
            return out;
        juce::StringArray pairs;
        pairs.addTokens (juce::String (text.substr (at + 1)).trim(), ",", "");
        for (const auto& p : pairs)
            out[p.upToFirstOccurrenceOf (":", false, false).getIntValue()] =
                p.fromFirstOccurrenceOf (":", false, false).getIntValue();
        return out;
    }

    // A WAV of `seconds` imported into C6 of the device connected (`sim`), which is told `cut` first
    // (and `uncut` once the import ended): the import says it failed.
    void importCutBy (int seconds, const std::string& cut, const char* uncut = nullptr)
    {
        TempFolder source;
        const std::string wav = source / "New.wav";
        const std::string tone = " synth " + std::to_string (seconds) + " sine 440 sine 660";
        ASSERT_EQ (std::system (("sox -V1 -n -r 48000 -b 16 -c 2 '" + wav + "'" + tone).c_str()), 0);
        ImportFileList.Clear();
        ImportFileList.Add (juce::String (wav), 0);
        ASSERT_TRUE (sim.command (cut));
        ASSERT_TRUE (SmplTaskPostCommand (SMPLTASK_CMD_IMPORT_ONE, kPad));
        ASSERT_TRUE (taskRanThrough());
        // A reload of the connect before that the device answered late (each answer ends a reload
        // with its success) may show before the import's result: the import's is the last, and the
        // only failure.
        auto shown = results();
        while (shown.size() > 1 && shown.front() == 0)
            shown.erase (shown.begin());
        EXPECT_EQ (shown, std::vector<int> { kImportMediaError });
        if (uncut != nullptr)
        {
            ASSERT_TRUE (sim.command (uncut));
        }
        ImportFileList.Clear();
    }

    // The pad in the record: the data end of a sample the program probed, else 0.
    static int32_t recordDataEnd (int pad)
    {
        const ScopedRecordLock locked (SmplPrm());
        return PadInfoIsUsable (pad) ? SmplPrm().padRecords[pad][PW_DataEnd] : 0;
    }

    TempFolder ports;
    std::string portPath;
    std::map<int, std::string> basePads; // A1 and A2 of device A
    std::string oldSample, newSample, withPad, withoutPad;
};

// ---- an import cut by the program's own end ----

using CutImportLeftByAnEnd = CutBench;

TEST_F (CutImportLeftByAnEnd, IsPutRightAtTheNextConnect)
{
    std::string cutUnderItsHeader = newSample; // a header over fewer data than it claims
    cutUnderItsHeader.resize (512 + 9000);
    const std::string shortValid = sampleFile (600, 5);
    const std::string withNew = describing (withPad, kPad, newSample); // once the new sample's record landed
    enum Left
    {
        none,
        marker, // the empty backup an import into an empty pad makes
        old
    };
    struct Case
    {
        const char* name;
        const std::string* project;  // the device's PADCONF.BIN
        const std::string* pad;      // the pad's file as the end left it (nullptr: none)
        Left backup;                 // its backup
        const std::string* padAfter; // the pad's file after the connect (nullptr: none)
        bool backupAfter;
    };
    const std::string unfinished = unfinishedImport();
    const Case cases[] = {
        { "occupied pad, the new file unfinished", &withPad, &unfinished, old, &oldSample, false },
        { "occupied pad, cut before the new file", &withPad, nullptr, old, &oldSample, false },
        { "occupied pad, the new file whole, its record never taken", &withPad, &newSample, old, &oldSample, false },
        { "occupied pad, the new file whole, its record taken", &withNew, &newSample, old, &newSample, false },
        { "occupied pad, a header over fewer data, the record the old one's", &withPad, &cutUnderItsHeader, old,
          &oldSample, false },
        { "empty pad, the new file unfinished", &withoutPad, &unfinished, none, nullptr, false },
        { "empty pad, the new file unfinished beside its marker", &withoutPad, &unfinished, marker, nullptr, false },
        { "empty pad, the new file whole beside its marker, its record never taken", &withoutPad, &newSample, marker,
          nullptr, false },
        { "empty pad, the new file whole beside its marker, its record taken", &withNew, &newSample, marker, &newSample,
          false },
        { "empty pad, a short sample of the device's own", &withoutPad, &shortValid, none, &shortValid, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Left as the end left it, while no program was connected.
        LinkReconnect (0);
        ASSERT_FALSE (IsDeviceMode());
        putProject (first, *c.project, basePads);
        if (c.pad != nullptr)
            writeFile (padFile (first), *c.pad);
        const std::string backup = c.backup == old ? oldSample : std::string();
        if (c.backup != none)
            writeFile (backupFile (first), backup);
        ASSERT_EQ (LinkReconnect (1), 0);
        connect();

        EXPECT_EQ (exists (backupFile (first)), c.backupAfter);
        if (c.backupAfter)
        {
            EXPECT_TRUE (readFile (backupFile (first)) == backup) << "the backup left as it was";
        }
        if (c.padAfter == nullptr)
        {
            EXPECT_FALSE (exists (padFile (first)));
        }
        else
        {
            EXPECT_TRUE (readFile (padFile (first)) == *c.padAfter) << "the pad's file, byte for byte";
        }
        // The device's pad record applied over the file it found: the two agree.
        if (c.padAfter == &oldSample || c.padAfter == &newSample)
        {
            EXPECT_EQ (recordDataEnd (kPad), (int32_t) c.padAfter->size());
        }
        EXPECT_EQ (recordDataEnd (0), 512 + 5000 * 4) << "the other pads as they were";
    }
}

// An import that finished on the device (it took the pad's new record) but was cut before its
// backup went, or whose answer to that record was lost: the new sample beside the old one's backup,
// or beside the mark of a pad that had none, while the device's project describes the new sample.
// The next connect removes that backup and changes nothing else on the storage, byte for byte.
// Where the old and the new sample have one size, the project's record describes both files alike,
// and which of them the device took cannot be told: both stay as they are, whichever it was. So do
// a backup that is no sample file and one beside a file cut under its header. Before, every such
// backup stayed until the pad's next import.
using FinishedImportLeftByAnEnd = CutBench;

TEST_F (FinishedImportLeftByAnEnd, LeavesNoBackupAndChangesNothingElse)
{
    const std::string sameSize = sampleFile (6000, 5); // the old sample's frames and channels
    ASSERT_EQ (sameSize.size(), oldSample.size());
    ASSERT_NE (sameSize, oldSample);
    std::string cutUnderItsHeader = newSample; // a header over fewer data than it claims
    cutUnderItsHeader.resize (512 + 9000);
    const std::string unfinished = unfinishedImport();
    const std::string mark;
    // The device's project once it took the record the import sends (start 512, end the data end).
    const std::string takesNew = describing (withPad, kPad, newSample);
    const std::string takesNewIntoEmpty = describing (withoutPad, kPad, newSample);
    const std::string takesSameSize = describing (withoutPad, kPad, sameSize);
    const std::string takesCut = withRecord (withPad, kPad, 512 + 8000 * 4);
    struct Case
    {
        const char* name;
        const std::string* project; // the device's PADCONF.BIN
        const std::string* pad;     // the pad's file
        const std::string* backup;  // its backup
        bool backupGoes;
    };
    const Case cases[] = {
        { "occupied pad: the new sample in the record, the old one's backup beside it", &takesNew, &newSample,
          &oldSample, true },
        { "empty pad: the new sample in the record, the mark beside it", &takesNewIntoEmpty, &newSample, &mark, true },
        { "one size: the old sample's record, its backup beside the new one", &withPad, &sameSize, &oldSample, false },
        { "one size: the record the import sends, the old one's backup beside the new one", &takesSameSize, &sameSize,
          &oldSample, false },
        { "the new sample in the record, beside a backup that is no sample file", &takesNew, &newSample, &unfinished,
          false },
        { "a header over fewer data in the record, the old one's backup beside it", &takesCut, &cutUnderItsHeader,
          &oldSample, false },
    };
    const std::string storage = first.path();
    const auto contents = [&storage]
    {
        std::map<std::string, std::string> files; // path below the storage -> bytes
        for (const auto& entry : std::filesystem::recursive_directory_iterator (storage))
            if (entry.is_regular_file())
                files[std::filesystem::relative (entry.path(), storage).string()] = readFile (entry.path().string());
        return files;
    };
    const std::string backupName = std::filesystem::relative (backupFile (first), storage).string();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LinkReconnect (0);
        ASSERT_FALSE (IsDeviceMode());
        putProject (first, *c.project, basePads);
        writeFile (padFile (first), *c.pad);
        writeFile (backupFile (first), *c.backup);
        auto expected = contents();
        if (c.backupGoes)
            expected.erase (backupName);
        ASSERT_EQ (LinkReconnect (1), 0);
        connect();

        EXPECT_TRUE (contents() == expected)
            << "the storage as it was, byte for byte" << (c.backupGoes ? ", but for the backup" : "");
        EXPECT_EQ (exists (backupFile (first)), ! c.backupGoes);
        EXPECT_TRUE (readFile (padFile (first)) == *c.pad) << "the pad's file kept";
        if (c.pad != &cutUnderItsHeader)
        {
            EXPECT_EQ (recordDataEnd (kPad), (int32_t) c.pad->size()) << "the pad's file and its record agree";
        }
        EXPECT_EQ (recordDataEnd (0), 512 + 5000 * 4) << "the other pads as they were";
    }
}

// Files that this program did not write, as a device's storage may hold them (another tool, an
// older firmware or the user put them there), each under a pad's name, alone or beside a backup's
// name, on pads that the device's project leaves empty and on pads it describes. They are written
// by Python from the header's layout (tests/support has no part of the program in it), among them
// one the storage lists but refuses to open ("rfs refuseopen"). A connect and its reload leave
// every one of them as it was, byte for byte, and send no removal or renaming of any; what this
// program's own cut import left beside them (an unfinished file: its header's room zero) is still
// put right. Before, 19 of these 21 files were removed or replaced.
const char* const kCraftFiles = R"(
import hashlib, struct, sys
out = sys.argv[1]

def header(rate, channels, bits, data, digest_ok=True, length=None):
    fields = struct.pack(">IIII", data + 504 if length is None else length, rate, channels, bits)
    digest = hashlib.md5(fields).digest()
    if not digest_ok:
        digest = bytes(b ^ 0x5A for b in digest)
    return b"KXWV" + fields + bytes(12) + digest + bytes((i * 37 + 11) & 0xFF for i in range(464))

def audio(n, seed):
    return bytes((i * 7 + seed * 31 + i // 256) & 0xFF for i in range(n))

def wav(frames):
    data = audio(frames * 4, 9)
    fmt = struct.pack("<HHIIHH", 1, 2, 48000, 192000, 4, 16)
    return (b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVEfmt " + struct.pack("<I", 16) + fmt
            + b"data" + struct.pack("<I", len(data)) + data)

files = {
    "h44100": header(44100, 2, 16, 40000) + audio(40000, 1),
    "h24bit": header(48000, 2, 24, 36000) + audio(36000, 2),
    "digest": header(48000, 2, 16, 40000, digest_ok=False) + audio(40000, 3),
    "riff": wav(10000),
    "f500": header(48000, 1, 16, 1000) + audio(1000, 4),
    "long": header(48000, 2, 16, 80000) + audio(20000, 5),
    "zero": header(48000, 2, 16, 0),
    "tmp": header(48000, 2, 16, 24000) + audio(24000, 6),
    "refused": header(48000, 2, 16, 8000) + audio(8000, 7),
}
for name, data in files.items():
    with open(out + "/" + name, "wb") as f:
        f.write(data)
)";

using FilesOfOthers = CutBench;

TEST_F (FilesOfOthers, AreNeitherRemovedNorReplacedByAReload)
{
    TempFolder crafted;
    ASSERT_EQ (std::system (("python3 -c '" + std::string (kCraftFiles) + "' '" + crafted.path() + "'").c_str()), 0);
    const auto file = [&crafted] (const char* name) { return readFile (crafted / name); };
    const std::string mark;
    const std::string unfinished = unfinishedImport();
    const uint32_t tmpEnd = (uint32_t) file ("tmp").size();
    struct Case
    {
        const char* name;
        int pad;
        const char* padFile;    // the crafted file under the pad's name
        const std::string* tmp; // beside it under the backup's name (nullptr: none)
        uint32_t recordEnd;     // the data end the project gives the pad (0: the pad is empty)
        bool refusesOpen;       // the storage lists the pad's file but does not open it
    };
    const std::string tmp = file ("tmp");
    const Case cases[] = {
        { "empty pad: a header at 44100 Hz with audio", 16, "h44100", nullptr, 0, false },
        { "empty pad: a header of 24 bits", 17, "h24bit", nullptr, 0, false },
        { "empty pad: a header whose digest is wrong", 18, "digest", nullptr, 0, false },
        { "empty pad: a RIFF WAV", 19, "riff", nullptr, 0, false },
        { "empty pad: a file that does not open", 20, "refused", nullptr, 0, true },
        { "empty pad: a sample of 500 frames", 29, "f500", nullptr, 0, false },
        { "beside a backup: its record's sample of 500 frames", 21, "f500", &tmp, 512 + 1000, false },
        { "beside a backup: its record's sample whose length passes the file", 22, "long", &tmp, 512 + 80000, false },
        { "beside a backup: its record's sample of no frames", 23, "zero", &tmp, 512, false },
        { "beside a mark: its record's sample of no frames", 24, "zero", &mark, 512, false },
        { "beside a backup: its record's sample that does not open", 25, "refused", &tmp, 512 + 8000, true },
        { "beside the backup its record describes: a header at 44100 Hz", 26, "h44100", &tmp, tmpEnd, false },
        { "beside a mark: a RIFF WAV on an empty pad", 27, "riff", &mark, 0, false },
        { "a pad with a record: a header whose digest is wrong", 28, "digest", nullptr, 512 + 40000, false },
    };
    const std::string samples = first / (std::string (kProject) + "/SMPL/");
    const auto nameOf = [] (int pad, bool backup)
    {
        const std::string name = PadSampleFileName (pad, 0);
        return backup ? PadSampleBackupPath (name) : name;
    };

    LinkReconnect (0);
    std::string padConf = withoutPad;
    for (const auto& c : cases)
        padConf = withRecord (padConf, c.pad, c.recordEnd);
    // This program's own cuts beside them: an unfinished file on an empty pad, and one beside the
    // old sample's backup on a pad whose record describes that sample.
    constexpr int ownEmpty = 30, ownOccupied = 31;
    padConf = describing (padConf, ownOccupied, oldSample);
    putProject (first, padConf, basePads);
    std::map<std::string, std::string> before; // the files of others: name -> bytes
    for (const auto& c : cases)
    {
        before[nameOf (c.pad, false)] = file (c.padFile);
        if (c.tmp != nullptr)
            before[nameOf (c.pad, true)] = *c.tmp;
        if (c.refusesOpen)
        {
            ASSERT_TRUE (sim.command ("rfs refuseopen " + std::string (kProject) + "/SMPL/" + nameOf (c.pad, false)));
        }
    }
    for (const auto& [name, bytes] : before)
        writeFile (samples + name, bytes);
    writeFile (samples + nameOf (ownEmpty, false), unfinished);
    writeFile (samples + nameOf (ownOccupied, false), unfinished);
    writeFile (samples + nameOf (ownOccupied, true), oldSample);
    ASSERT_TRUE (sim.command ("rfs journal on"));
    logOf (sim);
    ASSERT_EQ (LinkReconnect (1), 0);
    connect();

    int changed = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        for (const bool backup : { false, true })
        {
            const std::string name = nameOf (c.pad, backup);
            if (before.count (name) == 0)
                continue;
            const bool same = exists (samples + name) && readFile (samples + name) == before[name];
            EXPECT_TRUE (same) << name << " as it was, byte for byte";
            changed += same ? 0 : 1;
        }
    }
    std::printf ("files of others changed by the reload: %d of %d\n", changed, (int) before.size());
    for (const auto& line : logOf (sim))
    {
        const bool change = line.rfind ("RFS remove", 0) == 0 || line.rfind ("RFS rename", 0) == 0;
        for (const auto& [name, bytes] : before)
            EXPECT_FALSE (change && line.find (name) != std::string::npos) << line;
    }
    // This program's own cuts are put right as ever.
    EXPECT_FALSE (exists (samples + nameOf (ownEmpty, false)));
    EXPECT_TRUE (readFile (samples + nameOf (ownOccupied, false)) == oldSample);
    EXPECT_FALSE (exists (samples + nameOf (ownOccupied, true)));
    EXPECT_EQ (recordDataEnd (ownOccupied), (int32_t) oldSample.size());
    ASSERT_TRUE (sim.command ("rfs refuseopen off"));
}

// The device leaves the pad's new record unanswered (it never took it): the import says it failed
// and keeps the old sample's backup beside the new file, and the next connect brings back the
// sample that the device's project still describes, so the pad's file and its record agree.
// Before, the backup went before the record was sent: the new file stayed under the pad while the
// device's project named the old sample with its old start and end.
using RecordNeverTaken = CutBench;

TEST_F (RecordNeverTaken, TheNextConnectBringsBackTheSampleTheProjectDescribes)
{
    connect();
    ASSERT_NO_FATAL_FAILURE (importCutBy (1, "noanswer 30", "noanswer none"));

    plugIn (replugged);
    EXPECT_TRUE (readFile (padFile (first)) == oldSample) << "the old sample, byte for byte";
    EXPECT_FALSE (exists (backupFile (first)));
    EXPECT_EQ (recordDataEnd (kPad), (int32_t) oldSample.size()) << "the pad's file and its record agree";
}

// The device takes the pad's new record but its answer is lost: the import says it failed and
// keeps its backup (the old sample's, or the mark of an empty pad). Once the device's project names
// the new sample (as the device saves what it took), the next connect keeps the new sample and
// removes that backup, and the pad's file and record agree. Before, the backup stayed until the
// pad's next import.
TEST_F (RecordNeverTaken, ButTakenWithItsAnswerLostLeavesNoBackupAtTheNextConnect)
{
    for (const bool occupied : { true, false })
    {
        SCOPED_TRACE (occupied ? "occupied pad" : "empty pad");
        LinkSetOffline();
        LinkReconnect (0);
        putProject (first, occupied ? withPad : withoutPad,
                    occupied
                        ? std::map<int, std::string> { { 0, basePads[0] }, { 1, basePads[1] }, { kPad, oldSample } }
                        : basePads);
        plugIn (sim);
        ASSERT_NO_FATAL_FAILURE (importCutBy (1, "noanswer 30", "noanswer none"));
        ASSERT_TRUE (exists (backupFile (first)));
        EXPECT_EQ (readFile (backupFile (first)).size(), occupied ? oldSample.size() : 0u);
        const std::string imported = readFile (padFile (first));
        writeFile (first / (std::string (kProject) + "/PADCONF.BIN"),
                   describing (occupied ? withPad : withoutPad, kPad, imported));

        plugIn (replugged);
        EXPECT_FALSE (exists (backupFile (first)));
        EXPECT_TRUE (readFile (padFile (first)) == imported) << "the new sample, byte for byte";
        EXPECT_EQ (recordDataEnd (kPad), (int32_t) imported.size()) << "the pad's file and its record agree";
    }
}

// A healthy device's repair asks its storage about no pad one by one: one listing of the samples
// folder tells where a cut import left something (the pads' probes of their records come on top).
TEST_F (CutImportLeftByAnEnd, AHealthyDevicesRepairAsksAboutNoPadOneByOne)
{
    connect();
    servedBy (sim);
    reload();
    auto served = servedBy (sim);
    int repair = 0; // every request but the probes' opens, reads, closes and status requests
    for (const auto& [code, count] : served)
        if (code != 0 && code != 3 && code != 4 && code != 19 && code != 7)
            repair += count;
    EXPECT_LE (repair, 3 + 3 + 4) << "the project file's three, the listing of three files";
    EXPECT_EQ (recordDataEnd (kPad), (int32_t) oldSample.size());
}

// ---- an import of one device cut by an unplug, then another device on the same path ----

// A's C6 held a sample before the import, or none.
class CutImportOfOneDevice : public CutBench, public ::testing::WithParamInterface<bool>
{
};

TEST_P (CutImportOfOneDevice, IsRepairedOnThatDeviceOnly)
{
    const bool occupied = GetParam();
    if (! occupied)
        putProject (first, withoutPad, basePads);
    connect();
    // A WAV dropped on A's C6; the device is unplugged after its second write block.
    ASSERT_NO_FATAL_FAILURE (importCutBy (5, "rfs unplugafter 6 2"));
    ASSERT_TRUE (exists (backupFile (first))) << "the cut left the old sample (or the mark of none) aside";
    ASSERT_TRUE (exists (padFile (first))) << "and the unfinished new file";

    // Device B on the same path, its C6 as each case says: it is connected and reloaded. A stale
    // backup of B's own beside a whole C6 has the size of what A's cut left aside (the same kit on
    // both devices): its storage shows A's backup, but not the unfinished file A's cut left.
    const std::string bShort = sampleFile (600, 6);
    const std::string bLong = sampleFile (48000, 7);
    const std::string bStale = occupied ? sampleFile (6000, 9) : std::string();
    ASSERT_EQ (bStale.size(), occupied ? oldSample.size() : 0u);
    struct Case
    {
        const char* name;
        const std::string* pad;    // B's C6 (nullptr: none)
        const std::string* backup; // B's BANK3-06.TMP (nullptr: none)
        bool described;            // B's project names C6's sample
    };
    const Case cases[] = {
        { "B's C6 a valid sample of 600 frames", &bShort, nullptr, false },
        { "B's C6 a sample of 48000 frames", &bLong, nullptr, false },
        { "B's C6 empty", nullptr, nullptr, false },
        { "B's C6 a whole sample of its project beside a stale backup of A's size", &bLong, &bStale, true },
        { "B's C6 a whole sample beside a stale backup of A's size", &bLong, &bStale, false },
    };
    const std::string bA1 = sampleFile (5000, 8);
    for (const auto& c : cases)
    {
        // Beside an empty backup (A's mark), a whole C6 that B's project leaves empty is the very
        // state this program's own import into an empty pad leaves when cut before the device took
        // its record: the reload empties the pad again (CutImportLeftByAnEnd), whichever device.
        if (! occupied && c.backup != nullptr && ! c.described)
            continue;
        SCOPED_TRACE (c.name);
        std::map<int, std::string> pads { { 0, bA1 } };
        if (c.pad != nullptr)
            pads[kPad] = *c.pad;
        LinkSetOffline();
        LinkReconnect (0);
        putProject (second, c.described ? describing (withoutPad, kPad, *c.pad) : withoutPad, pads);
        if (c.backup != nullptr)
            writeFile (backupFile (second), *c.backup);
        ASSERT_TRUE (other.command ("rfs journal on"));
        logOf (other);
        plugIn (other);

        if (c.pad != nullptr)
        {
            EXPECT_TRUE (readFile (padFile (second)) == *c.pad) << "B's own C6, byte for byte";
        }
        else
        {
            EXPECT_FALSE (exists (padFile (second)));
        }
        // Beside a whole sample that B's project describes, B's stale backup is what a finished import
        // leaves (the device took the new sample's record): it goes, and nothing else of C6 changes.
        const bool leftover = c.backup != nullptr && c.described;
        EXPECT_EQ (exists (backupFile (second)), c.backup != nullptr && ! leftover);
        if (c.backup != nullptr && ! leftover)
        {
            EXPECT_TRUE (readFile (backupFile (second)) == *c.backup) << "B's own backup, byte for byte";
        }
        // Nothing of A's: no close of a file B did not open, no change of C6's files.
        std::set<std::string> opened;
        for (const auto& line : logOf (other))
        {
            if (line.rfind ("RFS open ", 0) == 0)
                opened.insert (line.substr (line.find_last_of (' ') + 1));
            if (line.rfind ("RFS close ", 0) == 0)
            {
                const std::string handle = line.substr (10, line.find (' ', 10) - 10);
                EXPECT_TRUE (opened.count (handle) == 1) << "a close of a file B did not open: " << line;
            }
            const bool changesC6 = (line.rfind ("RFS remove", 0) == 0 || line.rfind ("RFS rename", 0) == 0)
                && line.find ("BANK3-06") != std::string::npos;
            const bool removesLeftover =
                leftover && line.rfind ("RFS remove", 0) == 0 && line.find ("BANK3-06.TMP") != std::string::npos;
            EXPECT_FALSE (changesC6 && ! removesLeftover) << line;
        }
        EXPECT_EQ (recordDataEnd (0), (int32_t) bA1.size()) << "B's own A1";
        if (c.described)
        {
            EXPECT_EQ (recordDataEnd (kPad), (int32_t) c.pad->size()) << "B's C6 and its record agree";
        }
        std::error_code ec;
        std::filesystem::remove (backupFile (second), ec);
    }

    // A plugged in again on the same path: C6 as it was before the import, no backup.
    plugIn (replugged);
    if (occupied)
    {
        EXPECT_TRUE (readFile (padFile (first)) == oldSample) << "A's old C6, byte for byte";
        EXPECT_EQ (recordDataEnd (kPad), (int32_t) oldSample.size());
    }
    else
    {
        EXPECT_FALSE (exists (padFile (first)));
    }
    EXPECT_FALSE (exists (backupFile (first)));
}

INSTANTIATE_TEST_SUITE_P (AsC6Was, CutImportOfOneDevice, ::testing::Bool(),
                          [] (const ::testing::TestParamInfo<bool>& info)
                          { return info.param ? "Occupied" : "Empty"; });

// ---- a save of the project file cut by the program's own end ----

using CutSaveLeftByAnEnd = CutBench;

TEST_F (CutSaveLeftByAnEnd, KeepsTheCompleteNewFileOrShowsItsLoss)
{
    const std::string oldFile = withPad;
    std::string newFile = withPad;
    // The new project: A1's level 55 (word 3 of its record).
    newFile[160 + PW_Level * 4 + 3] = (char) 55;
    ASSERT_EQ (padWord (newFile, 0, PW_Level), 55);
    std::string cutNew = newFile;
    cutNew.resize (30000);
    struct Case
    {
        const char* name;
        const std::string* padConf; // PADCONF.BIN (nullptr: none)
        const std::string* old;     // .PADCONF.BIN.old
        const std::string* temp;    // .PADCONF.BIN.tmp
        const std::string* after;   // PADCONF.BIN after the connect
        bool lossShown;
    };
    const Case cases[] = {
        { "between the renames", nullptr, &oldFile, &newFile, &newFile, false },
        { "between the renames, the new file cut short", nullptr, &oldFile, &cutNew, &oldFile, true },
        { "before the first rename, the new file whole", &oldFile, nullptr, &newFile, &oldFile, true },
        { "after the second rename", &newFile, &oldFile, nullptr, &newFile, false },
    };
    const std::string folder = first / kProject;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LinkReconnect (0);
        ASSERT_FALSE (IsDeviceMode());
        for (const char* name : { "/PADCONF.BIN", "/.PADCONF.BIN.old", "/.PADCONF.BIN.tmp" })
            juce::File (folder + name).deleteFile();
        if (c.padConf != nullptr)
            writeFile (folder + "/PADCONF.BIN", *c.padConf);
        if (c.old != nullptr)
            writeFile (folder + "/.PADCONF.BIN.old", *c.old);
        if (c.temp != nullptr)
            writeFile (folder + "/.PADCONF.BIN.tmp", *c.temp);
        ASSERT_EQ (LinkReconnect (1), 0);
        const std::vector<int> shown = connect();

        EXPECT_EQ (namesIn (folder), (std::set<std::string> { "PADCONF.BIN", "SMPL" }));
        EXPECT_TRUE (readFile (folder + "/PADCONF.BIN") == *c.after);
        EXPECT_EQ (shown, c.lossShown ? std::vector<int> { kSaveFailedResult } : std::vector<int> { 0 });
        const ScopedRecordLock locked (SmplPrm());
        EXPECT_EQ (SmplPrm().padRecords[0][PW_Level], padWord (*c.after, 0, PW_Level)) << "the device read it";
    }
}

// ---- a silent storage ----

using SilentStorage = CutBench;

// The device answers its commands but not its file requests. A reload costs no more than one
// wait's budget more than a reload of the same device answering them (before, each request of the
// reload's repair and each pad's probe waited out its budget), and once the storage answers again
// the next reload finds every pad.
TEST_F (SilentStorage, CostsAReloadNoMoreThanOneWait)
{
    connect();
    auto start = Clock::now();
    reload();
    const double answering = secondsSince (start);
    ASSERT_TRUE (sim.command ("rfs mute on"));
    start = Clock::now();
    reload();
    const double silent = secondsSince (start);
    std::printf ("reload: %.2f s with the storage answering, %.2f s with it silent\n", answering, silent);
    EXPECT_LT (silent, answering + kBudgetS + 4.0);

    ASSERT_TRUE (sim.command ("rfs mute off"));
    reload();
    EXPECT_EQ (recordDataEnd (kPad), (int32_t) oldSample.size());
    EXPECT_EQ (recordDataEnd (0), 512 + 5000 * 4);
}

// The program's end (the services lease's stop, as a release or the last processor's end stops
// them; the end at a host's exit or an unload) 1 s into a reload while the storage is silent, or
// while the device answers nothing at all: the end does not wait for the device. Counted in the
// steps that the waits for the device's commands' answers take during the end, not in seconds
// (bench/silent_device_end.sh times the standalone's end).
enum class End
{
    leaseReleased,
    programEnd,
};

struct EndCase
{
    const char* name;
    End end;
    const char* silence; // the simulator's control line
};

const EndCase kEnds[] = {
    { "LeaseReleasedStorageSilent", End::leaseReleased, "rfs mute on" },
    { "ProgramEndStorageSilent", End::programEnd, "rfs mute on" },
    { "LeaseReleasedDeviceSilent", End::leaseReleased, "silent on" },
    { "ProgramEndDeviceSilent", End::programEnd, "silent on" },
};

void PrintTo (const EndCase& c, std::ostream* os)
{
    *os << c.name;
}

class SilentDeviceEnd : public ::testing::TestWithParam<EndCase>
{
};

TEST_P (SilentDeviceEnd, WaitsForTheDeviceNoLongerThanOneShortBound)
{
    ScopedHome home;
    TempFolder storage;
    ASSERT_TRUE (juce::File (storage / (std::string (kProject) + "/SMPL")).createDirectory());
    ScopedProgram program;
    SimDeviceProcess device ({ "--rfs-root", storage.path(), "--pad-records", "--answer-reload" });
    ASSERT_TRUE (device.started());
    ::setenv (kSerialPortOverrideVariable, device.path().c_str(), 1);
    auto lease = std::make_unique<ServicesLease>();
    ASSERT_TRUE (pumpUntil ([] { return ! DevicePortNames().isEmpty(); }, 20000));
    SmplTaskPost (AppEvent (1024, 0, 1));
    ASSERT_TRUE (pumpUntil ([] { return IsDeviceMode(); }, 20000));
    PrmPadSmpl().SetValue (PrmProject, DevStatusProject(), -2);
    ASSERT_TRUE (reloadEnded());

    ASSERT_TRUE (device.command (GetParam().silence));
    PrmPadSmpl().SetValue (PrmProject, DevStatusProject(), -2);
    pumpMessages (1000);
    const auto start = Clock::now();
    const uint64_t stepsBefore = Replies().stepsWaited.load();
    if (GetParam().end == End::leaseReleased)
        lease.reset();
    else
        EndProgramThreads();
    const uint64_t waited = Replies().stepsWaited.load() - stepsBefore;
    std::printf ("the end took %.2f s; its waits for the device's answers took %llu steps\n", secondsSince (start),
                 (unsigned long long) waited);
    // Each thread that waited for the device's answer as the end began (the one that ends, the
    // connection thread's link check, the sample task's job) or that asks it something on the way
    // (the leave of device mode) waits at most the end's bound, and none once one wait ran out.
    EXPECT_LE (waited, 3u * (kReplyEndSteps + 1));
    EXPECT_FALSE (SmplTaskIsRunning());
    lease.reset();
    ::unsetenv (kSerialPortOverrideVariable);
}

INSTANTIATE_TEST_SUITE_P (Ends, SilentDeviceEnd, ::testing::ValuesIn (kEnds),
                          [] (const ::testing::TestParamInfo<EndCase>& info) { return info.param.name; });

} // namespace device_cut_repair_test
