// PADCONF.BIN: the writer and reader against an independent reference written from the layout
// table (tests/support/padconf_reference.py), the three sizes, the per-pad rules, the failure
// outcomes, the safe save and the names of projects.
#include "link/files/file_facade.h"
#include "link/device/link_flags.h"
#include "model/files/folders.h"
#include "model/record/model_seams.h"
#include "model/record/pad_sample_info.h"
#include "model/record/param_accessor.h"
#include "model/files/project_file.h"
#include "model/record/project_record.h"
#include "support/fake_remote_files.h"
#include "support/held_lock.h"
#include "support/message_pump.h"
#include "support/read_only_folder.h"
#include "support/recording_listener.h"
#include "support/scoped_home.h"
#include "support/temp_folder.h"
#include "program/program_objects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <array>
#include <atomic>
#include <functional>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace mirra;

using testsupport::readFile;
using testsupport::TempFolder;

namespace
{
// A project's contents as plain numbers, the way the reference script takes them.
struct RefRecord
{
    uint32_t projectWords[28] {};
    uint8_t name[32] {};
    int32_t pads[160][26] {};
    uint8_t names[160][24] {};
    int32_t tables[160][32] {};
};

juce::var list (const uint32_t* v, int n)
{
    juce::Array<juce::var> a;
    for (int i = 0; i < n; ++i)
        a.add ((juce::int64) v[i]);
    return a;
}
juce::var list (const int32_t* v, int n)
{
    juce::Array<juce::var> a;
    for (int i = 0; i < n; ++i)
        a.add (v[i]);
    return a;
}
juce::var list (const uint8_t* v, int n)
{
    juce::Array<juce::var> a;
    for (int i = 0; i < n; ++i)
        a.add ((int) v[i]);
    return a;
}

void writeJson (const RefRecord& r, const std::string& path)
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("project_words", list (r.projectWords, 28));
    o->setProperty ("name", list (r.name, 32));
    juce::Array<juce::var> pads, names, tables;
    for (int p = 0; p < 160; ++p)
    {
        pads.add (list (r.pads[p], 26));
        names.add (list (r.names[p], 24));
        tables.add (list (r.tables[p], 32));
    }
    o->setProperty ("pads", pads);
    o->setProperty ("names", names);
    o->setProperty ("tables", tables);
    juce::File (path).replaceWithText (juce::JSON::toString (juce::var (o), true));
}

int runReference (const std::string& args)
{
    const std::string cmd =
        std::string ("python3 '") + MIRRA_TEST_SOURCE_DIR + "/tests/support/padconf_reference.py' " + args;
    return std::system (cmd.c_str());
}

void fillName (uint8_t* field, int size, const char* text)
{
    std::memset (field, ' ', (size_t) size);
    std::memcpy (field, text, std::strlen (text));
    field[size - 1] = 0;
}

// A distinctive project: every word differs, high bits set, negative table words.
RefRecord knownRecord()
{
    RefRecord r;
    for (int w = 0; w < 28; ++w)
        r.projectWords[w] = 0x81000000u + (uint32_t) w * 0x00010203u;
    r.projectWords[0] = 12000 | (1u << 16);
    for (int b = 0; b < 10; ++b)
        r.projectWords[12 + b] = (uint32_t) (9000 + b) << 1;
    fillName (r.name, 32, "MY PROJECT");
    for (int p = 0; p < 160; ++p)
    {
        for (int w = 0; w < 26; ++w)
            r.pads[p][w] = p * 100000 + w * 3 + 1;
        r.pads[p][25] = (int32_t) 0x01020304 + p;
        char n[16];
        std::snprintf (n, sizeof (n), "PAD%03d", p);
        fillName (r.names[p], 24, n);
        for (int w = 0; w < 32; ++w)
            r.tables[p][w] = w < 16 ? (w < 3 ? p * 10 + w : -1) : p + w;
    }
    return r;
}

// How a save run in a child process ended.
enum class SaveEnd
{
    killedAtTheReplace, // the system killed it when it renamed a file
    returned,           // it came back without renaming anything
    noFilter,           // the system refused the filter
    other
};

// In the calling process, from now on: the system kills the process at its first rename of a file.
bool KillAtTheFirstRename()
{
#if defined(__x86_64__)
    constexpr uint32_t arch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
    constexpr uint32_t arch = AUDIT_ARCH_AARCH64;
#else
    return false;
#endif
#ifndef SECCOMP_RET_KILL_PROCESS
#define SECCOMP_RET_KILL_PROCESS SECCOMP_RET_KILL
#endif
    const uint32_t renames[] = {
#ifdef __NR_rename
        __NR_rename,
#endif
#ifdef __NR_renameat
        __NR_renameat,
#endif
        __NR_renameat2,
    };
    std::vector<sock_filter> filter {
        BPF_STMT (BPF_LD | BPF_W | BPF_ABS, offsetof (seccomp_data, arch)),
        BPF_JUMP (BPF_JMP | BPF_JEQ | BPF_K, arch, 1, 0),
        BPF_STMT (BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT (BPF_LD | BPF_W | BPF_ABS, offsetof (seccomp_data, nr)),
    };
    for (const uint32_t nr : renames)
    {
        filter.push_back (BPF_JUMP (BPF_JMP | BPF_JEQ | BPF_K, nr, 0, 1));
        filter.push_back (BPF_STMT (BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS));
    }
    filter.push_back (BPF_STMT (BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    const sock_fprog program { (unsigned short) filter.size(), filter.data() };
    return prctl (PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl (PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// Saves the project record in a child process that dies where the save renames its temporary
// file onto the old one: a crash between the complete temporary file and the replace.
SaveEnd SaveInAChildKilledAtTheReplace()
{
    std::fflush (nullptr);
    const pid_t pid = fork();
    if (pid == 0)
    {
        const rlimit noCoreFile { 0, 0 };
        setrlimit (RLIMIT_CORE, &noCoreFile);
        if (! KillAtTheFirstRename())
            _exit (2);
        aPrmSaveV2 (SmplPrm());
        _exit (1);
    }
    int status = 0;
    if (pid < 0 || waitpid (pid, &status, 0) != pid)
        return SaveEnd::other;
    if (WIFSIGNALED (status) && WTERMSIG (status) == SIGSYS)
        return SaveEnd::killedAtTheReplace;
    if (WIFEXITED (status) && WEXITSTATUS (status) == 1)
        return SaveEnd::returned;
    if (WIFEXITED (status) && WEXITSTATUS (status) == 2)
        return SaveEnd::noFilter;
    return SaveEnd::other;
}

class PadConf : public ::testing::Test
{
protected:
    // The program's objects are fresh (the ScopedProgram member): offline, every pad without sample
    // data, the record at the project defaults with its timer stopped.
    void SetUp() override
    {
        SetupLocalFolders();
        CurrentProjectNumber = 2;
        folder = home.path() + "/MIRRA User/QUORIN/MIRRA-VEX9_LOCAL/PROJECT_03/";
        file = folder + "PADCONF.BIN";
    }
    void TearDown() override { SmplPrm().stopTimer(); }

    // Writes a file with the reference writer.
    void referenceFile (const RefRecord& r, const std::string& path, int variant = 3, int version = 3,
                        const char* magic = "KXPD")
    {
        juce::File (path).getParentDirectory().createDirectory();
        writeJson (r, home / "in.json");
        ASSERT_EQ (runReference ("write '" + home / "in.json" + "' '" + path + "' " + std::to_string (variant) + " "
                                 + std::to_string (version) + " " + magic),
                   0);
    }

    // Copies a reference record into the project record.
    static void storeInRecord (const RefRecord& r)
    {
        CSmplPrm& rec = SmplPrm();
        std::memcpy (rec.projectWords.words, r.projectWords, sizeof (r.projectWords));
        std::memcpy (rec.projectName, r.name, 32);
        for (int p = 0; p < 160; ++p)
        {
            for (int w = 0; w < 26; ++w)
                rec.padRecords[p][w] = r.pads[p][w];
            for (int w = 26; w < PW_Count; ++w)
                rec.padRecords[p][w] = 0x5A5A5A5A; // never written: the file holds zeros there
            std::memcpy (rec.sampleNames[p], r.names[p], 24);
            for (int w = 0; w < 32; ++w)
                rec.padTables[p][w] = r.tables[p][w];
        }
    }

    // A mono sample of the given data end on the pad.
    static void sampleOnPad (int pad, int32_t dataEnd, int channels = 1)
    {
        PadSampleInfo& e = PadSampleInfoTable()[(size_t) pad];
        e.type = 0;
        e.channels = channels;
        e.dataStart = 512;
        e.dataEnd = dataEnd;
        e.fileSize = dataEnd;
        e.setRegion (512, dataEnd, 512);
    }

    testsupport::ScopedHome home;
    ScopedProgram program;
    std::string folder, file;
};
} // namespace

TEST_F (PadConf, SaveMatchesTheReferenceByteForByte)
{
    RefRecord r = knownRecord();
    storeInRecord (r);
    for (int p = 0; p < 160; p += 3)
        sampleOnPad (p, 512 + 2000 * (p + 1));
    // The writer stores each pad's current data end as word 0.
    for (int p = 0; p < 160; ++p)
        r.pads[p][0] = PadSampleInfoTable()[(size_t) p].dataEnd;

    SmplPrm().SetUnsaved (1);
    ASSERT_TRUE (aPrmSaveV2 (SmplPrm()));
    EXPECT_EQ (SmplPrm().unsaved, 0);
    EXPECT_EQ (SmplPrm().saveCountdown, -1);
    EXPECT_FALSE (testsupport::exists (folder + kPadConfTempName));

    referenceFile (r, home / "expected.bin");
    const std::string got = readFile (file), expected = readFile (home / "expected.bin");
    ASSERT_EQ (got.size(), 52000u);
    EXPECT_TRUE (got == expected) << "first difference at byte "
                                  << std::mismatch (got.begin(), got.end(), expected.begin()).first - got.begin();

    // The reference reader sees the layout: zero record tails, the name at 128, tables at 31520.
    ASSERT_EQ (runReference ("read '" + file + "' '" + home / "out.json" + "'"), 0);
    const juce::var back = juce::JSON::parse (juce::File (home / "out.json"));
    EXPECT_EQ (back["magic"].toString(), "KXPD");
    EXPECT_EQ ((int) back["block_length"], 31360);
    EXPECT_TRUE ((bool) back["pad_tails_zero"]);
    EXPECT_EQ ((int) back["pads"][7][25], 0x01020304 + 7);
    EXPECT_EQ ((int) back["tables"][159][3], -1);
}

TEST_F (PadConf, AllThreeSizesLoad)
{
    RefRecord r = knownRecord();
    r.projectWords[12] = 0; // bank A: tempo 0, not protected
    sampleOnPad (0, 512 + 96000);
    r.pads[0][0] = 512 + 96000;
    r.pads[0][1] = 600;
    r.pads[0][2] = 90000;
    r.tables[0][0] = 55;

    struct Case
    {
        int variant, version;
        const char* name;
        int32_t stretchInFile, stretch;
    };
    // Version 1 files hold the time stretch in tenths of the current unit.
    for (const Case c : { Case { 1, 3, "PROJECT_03", 12000, 12000 }, Case { 2, 3, "PROJECT_03", 12000, 12000 },
                          Case { 3, 3, "MY PROJECT", 12000, 12000 }, Case { 3, 1, "MY PROJECT", 1000, 10000 } })
    {
        SCOPED_TRACE (std::to_string (c.variant) + "/" + std::to_string (c.version));
        r.pads[0][PW_TimeStretch] = c.stretchInFile;
        referenceFile (r, file, c.variant, c.version);
        SmplPrm().ResetProject();
        EXPECT_TRUE (SmplPrm().LoadPadConf());
        const CSmplPrm& rec = SmplPrm();
        EXPECT_EQ (juce::String (rec.projectName).trimEnd(), c.name);
        if (c.variant != 3)
        {
            for (int i = 10; i < 32; ++i)
                EXPECT_EQ (rec.projectName[i], 0);
        }
        EXPECT_EQ (rec.GetParam (33, 0), 9000) << "a bank tempo of 0 loads as 9000";
        EXPECT_EQ (rec.padRecords[0][PW_Start], 600);
        EXPECT_EQ (rec.padRecords[0][PW_End], 90000);
        EXPECT_EQ (rec.padRecords[0][PW_TimeStretch], c.stretch);
        EXPECT_EQ (PadSampleInfoTable()[0].start, 600);
        EXPECT_EQ (PadSampleInfoTable()[0].end, 90000);
        EXPECT_EQ (juce::String (rec.sampleNames[0]).trimEnd(), "PAD000");
        for (int p : { 0, 1, 159 })
        {
            if (c.variant == 3)
            {
                EXPECT_EQ (rec.padTables[p][0], 0) << "marker 0 is forced to 0";
                EXPECT_EQ (rec.padTables[p][1], p * 10 + 1);
                EXPECT_EQ (rec.padTables[p][16], p + 16);
            }
            else
            {
                EXPECT_EQ (rec.padTables[p][0], -1) << "no tables: empty";
                EXPECT_EQ (rec.padTables[p][16], 0);
            }
        }
        EXPECT_EQ (rec.unsaved, 0);
        EXPECT_EQ (rec.saveCountdown, -1);
        EXPECT_EQ (rec.protectionEnabled, 1);
    }
}

TEST_F (PadConf, EachPadIsCheckedAgainstItsSample)
{
    RefRecord r = knownRecord();
    // Pad 0: consistent (mono, 1000 frames and more).
    sampleOnPad (0, 512 + 50000);
    r.pads[0][0] = 512 + 50000, r.pads[0][1] = 512, r.pads[0][2] = 512 + 50000;
    // Pad 1: the sample became shorter than the saved end.
    sampleOnPad (1, 512 + 40000);
    r.pads[1][0] = 512 + 80000, r.pads[1][1] = 1000, r.pads[1][2] = 512 + 80000;
    // Pad 2: a region shorter than 2000 bytes per channel (stereo: 4000).
    sampleOnPad (2, 512 + 50000, 2);
    r.pads[2][0] = 512 + 50000, r.pads[2][1] = 10000, r.pads[2][2] = 13000;
    // Pad 3: no sample at all.
    r.pads[3][0] = 7777;
    referenceFile (r, file);
    ASSERT_TRUE (SmplPrm().LoadPadConf());
    const CSmplPrm& rec = SmplPrm();

    EXPECT_EQ (rec.padRecords[0][PW_Start], 512);
    EXPECT_EQ (rec.padRecords[0][PW_End], 512 + 50000);

    EXPECT_EQ (rec.padRecords[1][PW_Start], 512) << "whole sample";
    EXPECT_EQ (rec.padRecords[1][PW_End], 512 + 40000);
    EXPECT_EQ (rec.padRecords[1][PW_DataEnd], 512 + 40000);
    EXPECT_EQ (rec.padRecords[1][PW_Level], r.pads[1][PW_Level]) << "the other words stay";

    EXPECT_EQ (rec.padRecords[2][PW_Start], 512);
    EXPECT_EQ (rec.padRecords[2][PW_End], 512 + 50000);

    EXPECT_EQ (rec.padRecords[3][PW_DataEnd], 0) << "reset";
}

TEST_F (PadConf, Word25SurvivesLoadAndSave)
{
    RefRecord r = knownRecord();
    sampleOnPad (7, 512 + 50000);
    r.pads[7][0] = 512 + 50000, r.pads[7][1] = 512, r.pads[7][2] = 512 + 50000;
    r.pads[7][25] = 0x01020304;
    referenceFile (r, file);
    const std::string before = readFile (file);
    ASSERT_TRUE (SmplPrm().LoadPadConf());
    ASSERT_TRUE (aPrmSaveV2 (SmplPrm()));
    const std::string after = readFile (file);
    ASSERT_EQ (after.size(), 52000u);
    const size_t word25 = 160 + 7 * 172 + 100;
    ASSERT_EQ (before.substr (word25, 4), std::string ("\x01\x02\x03\x04", 4));
    EXPECT_EQ (after.substr (word25, 4), before.substr (word25, 4));
    ASSERT_TRUE (SmplPrm().LoadPadConf());
    ASSERT_TRUE (aPrmSaveV2 (SmplPrm()));
    EXPECT_EQ (readFile (file).substr (word25, 4), before.substr (word25, 4)) << "and again";
}

TEST_F (PadConf, FailedLoadsGiveDefaultsAndLeaveTheFileAlone)
{
    InstallProjectFileSeams();
    RefRecord r = knownRecord();
    struct Case
    {
        const char* name;
        std::function<void()> make;
    };
    const Case cases[] = {
        { "missing", [&] { juce::File (file).deleteFile(); } },
        { "wrong size", [&] { testsupport::writeFile (file, std::string (52001, 'x')); } },
        { "bad magic", [&] { referenceFile (r, file, 3, 3, "KXPX"); } },
        { "bad magic, short form", [&] { referenceFile (r, file, 1, 3, "XXPD"); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        c.make();
        const bool existed = testsupport::exists (file);
        const std::string before = existed ? readFile (file) : "";
        SmplPrm().padRecords[5][PW_Level] = 3;
        SmplPrm().SetUnsaved (1);
        EXPECT_FALSE (SmplPrm().LoadPadConf());
        EXPECT_EQ (SmplPrm().unsaved, 0);
        EXPECT_EQ (SmplPrm().saveCountdown, -1);
        EXPECT_EQ (SmplPrm().protectionEnabled, 1);
        EXPECT_EQ (SmplPrm().projectName[0], ' ') << "project defaults";
        EXPECT_NE (SmplPrm().padRecords[5][PW_Level], 3);

        // The record's timer finds nothing to save.
        SmplPrm().startTimer (100);
        testsupport::pumpMessages (900);
        SmplPrm().stopTimer();
        EXPECT_EQ (testsupport::exists (file), existed);
        if (existed)
        {
            EXPECT_TRUE (readFile (file) == before);
        }
    }
}

TEST_F (PadConf, TheRecordSavesItselfAfterAChange)
{
    InstallProjectFileSeams();
    SmplPrm().startTimer (100);
    SmplPrm().SetParam (10, 12345, 0);
    EXPECT_EQ (SmplPrm().unsaved, 1);
    EXPECT_FALSE (testsupport::exists (file)) << "not at once";
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return SmplPrm().unsaved == 0; }, 10000));
    SmplPrm().stopTimer();
    ASSERT_EQ (runReference ("read '" + file + "' '" + home / "out.json" + "'"), 0);
    const juce::var back = juce::JSON::parse (juce::File (home / "out.json"));
    EXPECT_EQ ((int) back["project_words"][0] & 0xFFFF, 12345);
}

TEST_F (PadConf, ACrashBeforeTheReplaceLeavesTheOldFile)
{
    RefRecord r = knownRecord();
    referenceFile (r, file);
    const std::string before = readFile (file);

    CopyNameField (SmplPrm().projectName, 32, "CHANGED", 31, ' ');
    const SaveEnd end = SaveInAChildKilledAtTheReplace(); // the process dies here
    if (end == SaveEnd::noFilter)
        GTEST_SKIP() << "the system refuses a system-call filter";
    EXPECT_EQ (end, SaveEnd::killedAtTheReplace) << "the save came back";
    EXPECT_TRUE (readFile (file) == before);
    EXPECT_EQ (readFile (folder + kPadConfTempName).size(), 52000u) << "the complete temporary file";

    ASSERT_TRUE (SmplPrm().LoadPadConf());
    EXPECT_EQ (juce::String (SmplPrm().projectName).trimEnd(), "MY PROJECT");

    // The next save replaces both.
    ASSERT_TRUE (aPrmSaveV2 (SmplPrm()));
    EXPECT_FALSE (testsupport::exists (folder + kPadConfTempName));
}

TEST_F (PadConf, FailedSavesAndTheirFlags)
{
    // The project folder cannot be made: nothing written, flags kept.
    testsupport::writeFile (home.path() + "/MIRRA User/QUORIN/MIRRA-VEX9_LOCAL/PROJECT_03", "a file in the way");
    SmplPrm().SetUnsaved (1);
    SmplPrm().saveCountdown = 2;
    EXPECT_FALSE (aPrmSaveV2 (SmplPrm()));
    EXPECT_EQ (SmplPrm().unsaved, 1);
    EXPECT_EQ (SmplPrm().saveCountdown, 2);

    // Writes refused (through the device half): unsaved, countdown 5.
    testsupport::FakeRemoteFiles fake;
    fake.writeResult = -1;
    GetLinkFlags().connected = 1;
    GetLinkFlags().remoteMode = 1;
    SmplPrm().SetUnsaved (0);
    EXPECT_FALSE (aPrmSaveV2 (SmplPrm()));
    EXPECT_EQ (SmplPrm().unsaved, 1);
    EXPECT_EQ (SmplPrm().saveCountdown, 5);
    ASSERT_GE (fake.count ("open"), 1);
    EXPECT_EQ (fake.calls[0].path.rfind ("/MIRRAREMOTE///QUORIN\\MIRRA-VEX9\\PROJECT_03/", 0), 0u);
    GetLinkFlags().connected = 0;
}

// A save holds the record only while it copies it. Here the device holds back its answer to the
// save's open: meanwhile a change of the record waits for nothing (a watchdog reports a wait as a
// hang). The file holds the record as it was copied, and the change, not in it, stays unsaved with
// its countdown running, so it is saved next.
TEST_F (PadConf, AChangeMadeWhileASaveWritesWaitsForNothingAndStaysUnsaved)
{
    struct HeldBackDevice : testsupport::FakeRemoteFiles
    {
        juce::WaitableEvent opening, answer;
        std::vector<uint8_t> written;
        int open (const char* path, int flags) override
        {
            opening.signal();
            answer.wait (60000);
            return FakeRemoteFiles::open (path, flags);
        }
        int write (int h, const void* data, int count) override
        {
            written.insert (written.end(), (const uint8_t*) data, (const uint8_t*) data + count);
            return FakeRemoteFiles::write (h, data, count);
        }
        int statHandle (int, FileStatRecord& r) override
        {
            r.size = written.size();
            return 0;
        }
    } device;
    GetLinkFlags().connected = 1;
    GetLinkFlags().remoteMode = 1;
    SmplPrm().SetParam (PrmProjectTempo, 11000, 0);
    ASSERT_EQ (SmplPrm().unsaved, 1);

    bool saved = false;
    std::thread save ([&] { saved = aPrmSaveV2 (SmplPrm()); });
    ASSERT_TRUE (device.opening.wait (10000)) << "the save did not open its file";
    testsupport::WatchedRun change ([] { SmplPrm().SetParam (PrmProjectTempo, 13000, 0); });
    const bool changedAtOnce = change.ended();
    device.answer.signal();
    save.join();
    GetLinkFlags().connected = 0;
    EXPECT_TRUE (changedAtOnce) << "the change waited for the save's file";
    EXPECT_TRUE (saved);
    ASSERT_EQ (device.written.size(), 52000u);
    EXPECT_EQ (((device.written[18] << 8) | device.written[19]), 11000) << "the tempo as copied";
    EXPECT_EQ (SmplPrm().GetParam (PrmProjectTempo, 0), 13000);
    EXPECT_EQ (SmplPrm().unsaved, 1);
    EXPECT_EQ (SmplPrm().saveCountdown, 5);
}

TEST_F (PadConf, CaseOfTheFileNameDoesNotMatter)
{
    RefRecord r = knownRecord();
    referenceFile (r, folder + "padconf.bin");
    ASSERT_TRUE (SmplPrm().LoadPadConf());
    EXPECT_EQ (juce::String (SmplPrm().projectName).trimEnd(), "MY PROJECT");
    ASSERT_TRUE (aPrmSaveV2 (SmplPrm()));
    EXPECT_FALSE (testsupport::exists (file)) << "the existing file is replaced, not joined by a second";
    EXPECT_EQ (readFile (folder + "padconf.bin").size(), 52000u);
}

TEST_F (PadConf, ProjectNames)
{
    RefRecord r = knownRecord();
    CopyNameField (SmplPrm().projectName, 32, "CURRENT", 31, ' ');
    fillName (r.name, 32, "OTHER");
    referenceFile (r, home.path() + "/MIRRA User/QUORIN/MIRRA-VEX9_LOCAL/PROJECT_05/PADCONF.BIN");
    referenceFile (r, home.path() + "/MIRRA User/QUORIN/MIRRA-VEX9_LOCAL/PROJECT_06/PADCONF.BIN", 1);

    auto text = [] (const ProjectNameField& f) { return std::string (f.data(), 32); };
    const std::string blanks = std::string (31, ' ') + '\0';
    EXPECT_EQ (text (PrmGetProjectName (-1)).substr (0, 8), "CURRENT ");
    EXPECT_EQ (text (PrmGetProjectName (2)).substr (0, 8), "CURRENT ");
    EXPECT_EQ (text (PrmGetProjectName (4)).substr (0, 6), "OTHER ");
    EXPECT_EQ (text (PrmGetProjectName (5)), blanks) << "no name in the short form";
    EXPECT_EQ (text (PrmGetProjectName (9)), blanks) << "no file";
    EXPECT_EQ (text (PrmGetProjectName (100)), blanks);

    // Offline, only the current project can be named.
    PrmSetProjectName (4, "NOT ME");
    EXPECT_EQ (text (PrmGetProjectName (-1)).substr (0, 8), "CURRENT ");
    PrmSetProjectName (-1, "RENAMED");
    EXPECT_EQ (juce::String (SmplPrm().projectName), "RENAMED");
    ASSERT_TRUE (testsupport::exists (file));
    EXPECT_EQ (readFile (file).substr (128, 8), std::string ("RENAMED\0", 8));

    // Device mode: the device's reports, for projects 0..15 only.
    GetLinkFlags().connected = 1;
    GetLinkFlags().remoteMode = 1;
    PrmStoreProjectName (3, "ON DEVICE");
    PrmStoreProjectName (16, "OUT OF RANGE");
    EXPECT_EQ (text (PrmGetProjectName (3)).substr (0, 10), std::string ("ON DEVICE\0", 10));
    EXPECT_EQ (text (PrmGetProjectName (16)), blanks);
    PrmClearProjectNames();
    EXPECT_EQ (text (PrmGetProjectName (3)), std::string (32, '\0'));
    GetLinkFlags().connected = 0;
}

TEST_F (PadConf, ProjectNamesOutsideTheTableReadBlank)
{
    // Project numbers outside 0..15 have no name; they must not read another project's file (the
    // folder of any number outside 0..127 is PROJECT_01's).
    RefRecord r = knownRecord();
    fillName (r.name, 32, "FIRST");
    referenceFile (r, home.path() + "/MIRRA User/QUORIN/MIRRA-VEX9_LOCAL/PROJECT_01/PADCONF.BIN");
    referenceFile (r, home.path() + "/MIRRA User/QUORIN/MIRRA-VEX9_LOCAL/PROJECT_17/PADCONF.BIN");
    auto text = [] (const ProjectNameField& f) { return std::string (f.data(), 32); };
    const std::string blanks = std::string (31, ' ') + '\0';
    ASSERT_EQ (text (PrmGetProjectName (0)).substr (0, 6), "FIRST ");
    for (int n : { 16, 128, 200, -2, -5 })
    {
        SCOPED_TRACE (n);
        EXPECT_EQ (text (PrmGetProjectName (n)), blanks);
    }
}

TEST_F (PadConf, NoProjectChosenSavesWhereItLoads)
{
    // Before a project is chosen (-1), and for a number without a folder of its own, the load reads
    // PROJECT_01; the save writes the record back to that same file, never elsewhere.
    const std::string first = home.path() + "/MIRRA User/QUORIN/MIRRA-VEX9_LOCAL/PROJECT_01/PADCONF.BIN";
    for (int project : { -1, 128 })
    {
        SCOPED_TRACE (project);
        RefRecord r = knownRecord();
        referenceFile (r, first);
        CurrentProjectNumber = project;
        ASSERT_TRUE (SmplPrm().LoadPadConf());
        std::memcpy (SmplPrm().projectName, "SAVED HERE", 10);
        EXPECT_TRUE (aPrmSaveV2 (SmplPrm()));
        const std::string saved = readFile (first);
        ASSERT_EQ (saved.size(), 52000u);
        EXPECT_EQ (saved.substr (128, 10), "SAVED HERE");
    }
}

TEST_F (PadConf, SavesFromTwoThreadsDoNotMix)
{
    RefRecord r = knownRecord();
    storeInRecord (r);
    std::atomic<int> failures { 0 };
    auto saver = [&]
    {
        for (int i = 0; i < 10; ++i)
            if (! aPrmSaveV2 (SmplPrm()))
                ++failures;
    };
    std::thread a (saver), b (saver);
    a.join();
    b.join();
    EXPECT_EQ (failures.load(), 0);
    EXPECT_EQ (readFile (file).size(), 52000u);
    EXPECT_FALSE (testsupport::exists (folder + kPadConfTempName));
    ASSERT_TRUE (SmplPrm().LoadPadConf());
    EXPECT_EQ (juce::String (SmplPrm().projectName).trimEnd(), "MY PROJECT");
}

namespace
{
// A project whose pads 0 and 1 hold samples (data ends 20512 and 40512, regions inside them, the
// records saying so) and whose other pads hold none, so a read of it changes nothing of itself.
constexpr int32_t kDataEnd0 = 512 + 20000, kDataEnd1 = 512 + 40000;
RefRecord twoPadRecord()
{
    RefRecord r = knownRecord();
    for (int p = 0; p < 2; ++p)
    {
        r.pads[p][PW_DataEnd] = p == 0 ? kDataEnd0 : kDataEnd1;
        r.pads[p][PW_Start] = 512 + 400 * (p + 1);
        r.pads[p][PW_End] = r.pads[p][PW_DataEnd] - 800 * (p + 1);
        r.pads[p][PW_TimeStretch] = 1000 + p;
        r.tables[p][0] = 0;
    }
    return r;
}

// What a read of the project put into the record.
struct ReadProject
{
    PadRecord pads[160];
    char names[160][kSampleNameBytes];
    PadTable tables[160];
    ProjectWords words;
    char name[kProjectNameBytes];
    bool operator== (const ReadProject& o) const { return std::memcmp (this, &o, sizeof (ReadProject)) == 0; }
};
ReadProject readProject()
{
    ReadProject read {};
    const CSmplPrm& rec = SmplPrm();
    const ScopedRecordLock locked (rec);
    std::memcpy (read.pads, rec.padRecords, sizeof (read.pads));
    std::memcpy (read.names, rec.sampleNames, sizeof (read.names));
    std::memcpy (read.tables, rec.padTables, sizeof (read.tables));
    read.words = rec.projectWords;
    std::memcpy (read.name, rec.projectName, sizeof (read.name));
    return read;
}
} // namespace

// A pad job whose session's content left the record changes the pads in the project's file
// itself: read back, the project is the one the same change of the record and a save give, for
// each size and version of the file and each of copy, move and exchange.
TEST_F (PadConf, PadsChangedInTheFileReadAsTheSameChangeInTheRecord)
{
    struct Op
    {
        const char* name;
        std::function<void()> inRecord;
        std::function<void (PadConfImage&)> inFile;
        std::array<int32_t, 3> dataEnds; // of pads 0, 1 and 5 afterwards
    };
    const Op ops[] = {
        { "copy 0 to 5",
          [] { SmplPrm().CopyPad (0, 5); },
          [] (PadConfImage& f) { f.copyPad (0, 5); },
          { kDataEnd0, kDataEnd1, kDataEnd0 } },
        { "move 0 to 5",
          [] { SmplPrm().MovePad (0, 5); },
          [] (PadConfImage& f) { f.movePad (0, 5); },
          { 0, kDataEnd1, kDataEnd0 } },
        { "exchange 0 and 1",
          [] { SmplPrm().ExchangePads (0, 1); },
          [] (PadConfImage& f) { f.exchangePads (0, 1); },
          { kDataEnd1, kDataEnd0, 0 } },
    };
    const auto samplesOn = [] (const std::array<int32_t, 3>& dataEnds)
    {
        for (int i = 0; i < 3; ++i)
        {
            const int pad = i < 2 ? i : 5;
            PadSampleInfoTable()[(size_t) pad].reset();
            if (dataEnds[(size_t) i] != 0)
                sampleOnPad (pad, dataEnds[(size_t) i], 2);
        }
    };
    const RefRecord r = twoPadRecord();
    for (const auto& [variant, version] : { std::pair { 1, 3 }, { 2, 3 }, { 3, 3 }, { 3, 1 } })
    {
        referenceFile (r, home / "reference.bin", variant, version);
        const std::string reference = readFile (home / "reference.bin");
        for (const Op& op : ops)
        {
            SCOPED_TRACE (std::string (op.name) + ", variant " + std::to_string (variant) + ", version "
                          + std::to_string (version));
            // In the record, then saved and read again.
            samplesOn ({ kDataEnd0, kDataEnd1, 0 });
            testsupport::writeFile (file, reference);
            SmplPrm().ResetProject();
            ASSERT_TRUE (SmplPrm().LoadPadConf());
            op.inRecord();
            samplesOn (op.dataEnds);
            ASSERT_TRUE (aPrmSaveV2 (SmplPrm()));
            ASSERT_TRUE (SmplPrm().LoadPadConf());
            const ReadProject changedInRecord = readProject();

            // In the file.
            samplesOn ({ kDataEnd0, kDataEnd1, 0 });
            testsupport::writeFile (file, reference);
            ASSERT_TRUE (ChangeLocalProjectFile (2,
                                                 [&op] (PadConfImage& f)
                                                 {
                                                     op.inFile (f);
                                                     for (int i = 0; i < 3; ++i)
                                                         f.setDataEnd (i < 2 ? i : 5, op.dataEnds[(size_t) i]);
                                                 }));
            EXPECT_EQ (readFile (file).size(), 52000u);
            samplesOn (op.dataEnds);
            SmplPrm().ResetProject();
            ASSERT_TRUE (SmplPrm().LoadPadConf());
            EXPECT_TRUE (readProject() == changedInRecord);
            EXPECT_EQ (SmplPrm().padRecords[5][PW_End], op.dataEnds[2] == 0 ? 0 : r.pads[0][PW_End]);
        }
    }
}

// Where the project's file cannot be written (a read-only folder), the change of its pads is held
// on top of a change held before, the failure shown, and the next read of the project takes both;
// a project without a readable file takes no change.
TEST_F (PadConf, APadChangeThatCannotBeWrittenIsHeldForTheNextRead)
{
    sampleOnPad (0, kDataEnd0, 2);
    sampleOnPad (1, kDataEnd1, 2);
    referenceFile (twoPadRecord(), file);
    const std::string written = readFile (file);
    ASSERT_TRUE (SmplPrm().LoadPadConf());
    testsupport::RecordingListener listener;
    AddListener (&listener);
    {
        const testsupport::ScopedReadOnlyFolder readOnly (folder);
        // A change of the project's name, held as the content is replaced (a connect).
        CopyNameField (SmplPrm().projectName, kProjectNameBytes, "RENAMED", kProjectNameBytes - 1, 0);
        SmplPrm().MarkChanged();
        EXPECT_FALSE (ReplaceRecordContent (SmplPrm(), [] { SmplPrm().ResetProject(); }));
        // Then a copy of pad 0 to pad 5 in the file.
        EXPECT_TRUE (ChangeLocalProjectFile (2,
                                             [] (PadConfImage& f)
                                             {
                                                 f.copyPad (0, 5);
                                                 f.setDataEnd (5, kDataEnd0);
                                             }));
        EXPECT_TRUE (readFile (file) == written);
        EXPECT_TRUE (ProjectChangeHeld (2));
    }
    testsupport::pumpMessages (50);
    RemoveListener (&listener);
    EXPECT_EQ (std::count_if (listener.received.begin(), listener.received.end(),
                              [] (const auto& n) { return n.id == NOTIFY_RESULT && n.intValue == kSaveFailedResult; }),
               2);

    sampleOnPad (5, kDataEnd0, 2);
    ASSERT_TRUE (SmplPrm().LoadPadConf());
    EXPECT_FALSE (ProjectChangeHeld (2));
    EXPECT_EQ (juce::String (SmplPrm().projectName).trimEnd(), "RENAMED");
    EXPECT_EQ (SmplPrm().SampleName (5), SmplPrm().SampleName (0));
    EXPECT_EQ (SmplPrm().padRecords[5][PW_End], SmplPrm().padRecords[0][PW_End]);
    EXPECT_EQ (SmplPrm().unsaved, 1) << "the held change is still to be saved";

    juce::File (file).deleteFile();
    EXPECT_FALSE (ChangeLocalProjectFile (2, [] (PadConfImage& f) { f.copyPad (0, 5); }));
    EXPECT_FALSE (testsupport::exists (file));
}
