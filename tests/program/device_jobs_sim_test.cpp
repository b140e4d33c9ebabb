// The sample task's jobs in device mode, end to end against the simulated device: the program wired
// as at start-up, connected through the connection manager over the pseudo-terminal, each job posted
// to the sample task and run as its job. What the device was sent comes from the simulator's command
// log; what the jobs wrote or read on the device is in the folder that the simulator serves as its
// storage; exported files are read back with sox and Python.
#include "link/device/link_flags.h"
#include "link/files/file_facade.h"
#include "link/files/file_tree.h"
#include "link/rfs/remote_files.h"
#include "link/rfs/rfs_transport.h"
#include "model/app/notification_bus.h"
#include "model/app/progress_state.h"
#include "model/app/server_app.h"
#include "model/app/texts.h"
#include "model/files/file_lists.h"
#include "model/files/folders.h"
#include "model/files/pad_sample_data.h"
#include "model/files/project_file.h"
#include "model/record/name_fields.h"
#include "model/record/pad_sample_info.h"
#include "model/record/pad_tables.h"
#include "model/record/param_accessor.h"
#include "model/record/project_record.h"
#include "program/core_wiring.h"
#include "sample/device/connection_manager.h"
#include "sample/jobs/app_event_posts.h"
#include "sample/jobs/import_pipeline.h"
#include "sample/pads/device_sample_reader.h"
#include "sample/jobs/command_handler.h"
#include "sample/jobs/pad_operations.h"
#include "sample/jobs/pattern_export.h"
#include "sample/jobs/pattern_sample_import.h"
#include "sample/jobs/project_transfer.h"
#include "sample/jobs/sample_task.h"
#include "support/device_bench.h"
#include "support/kick_track.h"
#include "support/message_pump.h"
#include "support/pad_edit_fixture.h"
#include "support/scoped_home.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <future>
#include <map>
#include <thread>

using namespace mirra;
using namespace mirra::testsupport;

namespace
{
constexpr const char* kDeviceProject = "QUORIN/MIRRA-VEX9/PROJECT_01/";

// Built before the bench: the simulator serves `storage` from its start.
struct DeviceStorage
{
    TempFolder storage;
    ScopedHome home;
};

class DeviceJobs : protected DeviceStorage, public DeviceBench
{
protected:
    DeviceJobs() : DeviceJobs (std::vector<std::string> {}) {}
    // The simulator started with more switches after its storage.
    explicit DeviceJobs (std::vector<std::string> switches) : DeviceBench (withStorage (storage, std::move (switches)))
    {
    }
    static std::vector<std::string> withStorage (const TempFolder& storage, std::vector<std::string> switches)
    {
        switches.insert (switches.begin(), { "--rfs-root", storage.path() });
        return switches;
    }

    void SetUp() override
    {
        DeviceBench::SetUp();
        ASSERT_TRUE (SetupLocalFolders());
        WireCoreParts();
        // Connected as the connection thread connects: scan, open the first port, one answered check.
        ScanDevicePorts();
        ASSERT_EQ (LinkReconnect (1), 0);
        LinkCheckConnection();
        ASSERT_TRUE (IsDeviceMode());
        CurrentProjectNumber = 0;
        ASSERT_TRUE (juce::File (onDevice ("SMPL")).createDirectory());
        ASSERT_TRUE (juce::File (onDevice ("PTN")).createDirectory());
        settle();
    }

    void TearDown() override
    {
        SmplTaskDrain();
        DeviceBench::TearDown();
        GetRfsServ().StopWorker(); // a thread: the fresh program after the test resets the rest
    }

    // A path in the device's current project, in the folder the simulator serves.
    std::string onDevice (const std::string& relative) const { return storage / (kDeviceProject + relative); }

    // Runs what was posted (and what its jobs post) as the sample task does, then forgets what the
    // device was sent and what was notified so far.
    void settle()
    {
        SmplTaskDrain();
        sentPayloads();
        takeNotifications();
        SmplTaskTakeRecorded();
    }

    // Posts one command and runs it (and whatever it posts) to its end.
    static void run (uint16_t code, int64_t argument = 0, int64_t value = 0)
    {
        SmplTaskPostCommand (code, argument, value);
        SmplTaskDrain();
    }

    // The simulator's count of requests it left unanswered since it stopped ("RFSUNANSWERED n").
    std::string unanswered()
    {
        std::vector<std::string> lines;
        return sim.query ("rfs unanswered", lines) && lines.size() == 1 ? lines[0] : std::string();
    }

    // How an import that the device holds ends (importUntilHeldThen).
    enum class Then
    {
        cancel,              // the user cancels; the device answers nothing more, its waits run out
        deviceStops,         // nobody cancels; the device answers nothing more, its waits run out
        cancelDeviceAnswers, // the user cancels; the device answers (what it held: "rfs release")
        deviceAnswers,       // nobody cancels; the device answers what it held once `whileHeld` ran
    };

    // Posts the import of the queued file into pad 37 and runs it on a thread of its own. A wait for
    // the device's file replies lasts until a frame arrives, however long that takes, until the
    // device counts as answering nothing more: then the waits run out at once. Once `held` comes
    // true, the user cancels as the progress window's abort button does (the flag, its caption and
    // the abort posted to the sample task), or not, as `then` says. Returns whether `held` came
    // true.
    bool importUntilHeldThen (const std::function<bool()>& held, Then then, const std::function<void()>& whileHeld = {})
    {
        GetProgressState().abortFlag = 0;
        std::atomic<bool> waitsRunOut { false };
        std::atomic<int> pollsSinceCancel { 0 };
        if (then == Then::cancelDeviceAnswers || then == Then::deviceAnswers)
        {
            // A device that answers, however late: each poll of a wait takes its usual step (up to
            // 1 ms), and the budget is given back after it, so no wait runs out on a busy machine.
            GetRfsServ().SetPollStep (
                [&waitsRunOut, &pollsSinceCancel] (CRFS& rfs)
                {
                    if (GetProgressState().abortFlag.load() != 0)
                        ++pollsSinceCancel;
                    rfs.WaitForFrame();
                    if (! waitsRunOut.load())
                    {
                        rfs.SetStatusWait (kRfsBudget);
                        rfs.SetDataWait (kRfsBudget);
                    }
                });
        }
        else
        {
            GetRfsServ().SetPollStep (
                [&waitsRunOut] (CRFS& rfs)
                {
                    while (rfs.RfsRingCount() == 0 && ! waitsRunOut.load() && GetProgressState().abortFlag.load() == 0)
                        rfs.WaitForFrame();
                });
        }
        SmplTaskPostCommand (SMPLTASK_CMD_IMPORT_ONE, 37);
        std::atomic<bool> done { false };
        std::thread job (
            [&done]
            {
                SmplTaskDrain();
                done = true;
            });
        const bool wasHeld = pumpUntil (held, 60000); // a hang guard
        if (then == Then::deviceStops)
        {
            waitsRunOut = true;
        }
        else if (then == Then::deviceAnswers)
        {
            if (wasHeld && whileHeld)
                whileHeld();
            sim.command ("rfs release");
        }
        else
        {
            GetProgressState().abortFlag = 1;
            progressSetCaption ("Aborting...please wait!");
            PostAbort();
            if (then == Then::cancelDeviceAnswers)
            {
                // The device answers once the wait has seen the cancel (a few polls later), or
                // once the job has ended without waiting for the answer.
                pumpUntil ([&] { return pollsSinceCancel.load() >= 3 || done.load(); }, 60000); // a hang guard
                sim.command ("rfs release");
            }
        }
        if (! pumpUntil ([&] { return done.load(); }, 60000)) // a hang guard
            waitsRunOut = true;
        job.join();
        GetProgressState().abortFlag = 0;
        GetRfsServ().SetPollStep (nullptr);
        return wasHeld;
    }

    // Whether the device holds one request ("rfs holdafter").
    bool deviceHoldsARequest()
    {
        std::vector<std::string> lines;
        return sim.query ("rfs held", lines) && lines == std::vector<std::string> { "RFSHELD 1" };
    }

    // The simulator's log since the last call: "CMD <payload hex>" for each device command, and
    // the file changes of its storage while its journal is on ("RFS ...").
    std::vector<std::string> deviceLog()
    {
        std::vector<std::string> lines;
        sim.query ("cmdlog", lines);
        return lines;
    }

    // The files the device holds open ("RFSOPEN n PATH,...").
    std::string deviceOpenFiles()
    {
        std::vector<std::string> lines;
        return sim.query ("rfs openfiles", lines) && lines.size() == 1 ? lines[0] : std::string();
    }

    // The device's storage holds a device sample file for the pad, probed as the device's pad
    // record makes the program probe it, with a record over all of its data.
    void givePadOnDevice (int pad, int channels, const std::vector<int16_t>& samples)
    {
        const auto bytes = fixtures::SampleFileOf (channels, samples);
        writeFile (onDevice ("SMPL/" + PadSampleFileName (pad, 0)), std::string (bytes.begin(), bytes.end()));
        PadInfoReset (pad);
        ASSERT_TRUE (PadInfoProbe (pad)) << pad;
        const PadSampleInfo& info = *PadSampleInfoEntry (pad);
        SmplPrm().InitPad (pad, info.dataStart, info.dataEnd);
    }

    static void setSampleName (int pad, const char* name)
    {
        auto& r = SmplPrm();
        std::memset (r.sampleNames[pad], 0, sizeof r.sampleNames[pad]);
        std::memcpy (r.sampleNames[pad], name, std::strlen (name));
    }

    // The device reports the name of its project 0 (event 53), as it does when it loads a project;
    // the program keeps it as that project's name. Returns once it is kept.
    void deviceNamesProject (const std::string& name)
    {
        std::string payload = "3500"; // event 53, project 0
        for (const unsigned char c : name)
            payload += juce::String::toHexString ((int) c).paddedLeft ('0', 2).toStdString();
        ASSERT_TRUE (sim.command ("event raw " + payload));
        const auto kept = [&] { return NameFieldText (PrmGetProjectName (0).data(), 32).toStdString() == name; };
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds (10);
        while (! kept() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        ASSERT_TRUE (kept());
    }

    // The requests the simulator's storage served since the last call, by request code.
    std::map<int, int> served()
    {
        const std::string file = home / "served.txt";
        std::map<int, int> out;
        if (! sim.command ("rfs served " + file))
            return out;
        auto text = readFile (file);
        juce::File (file).deleteFile();
        const auto at = text.find (' ');
        if (at == std::string::npos)
            return out;
        juce::StringArray pairs;
        pairs.addTokens (juce::String (text.substr (at + 1)).trim(), ",", "");
        for (auto& p : pairs)
            if (p.contains (":"))
                out[p.upToFirstOccurrenceOf (":", false, false).getIntValue()] =
                    p.fromFirstOccurrenceOf (":", false, false).getIntValue();
        return out;
    }
};

std::string hex (std::initializer_list<int> bytes)
{
    std::string s;
    char b[3];
    for (int v : bytes)
    {
        std::snprintf (b, sizeof b, "%02x", v & 0xFF);
        s += b;
    }
    return s;
}

// Payload helpers: a code byte and 16-bit little-endian fields.
std::string cmd (int code, std::initializer_list<int> fields = {})
{
    std::string s = hex ({ code });
    for (int f : fields)
        s += hex ({ f & 0xFF, (f >> 8) & 0xFF });
    return s;
}

const std::string kJobBegin = cmd (251, { 0 });
const std::string kJobEnd = cmd (252, { 0 });

std::string shell (const std::string& command)
{
    std::string out;
    if (FILE* p = ::popen (command.c_str(), "r"))
    {
        char buf[4096];
        size_t n;
        while ((n = std::fread (buf, 1, sizeof buf, p)) > 0)
            out.append (buf, n);
        ::pclose (p);
    }
    while (! out.empty() && (out.back() == '\n' || out.back() == ' '))
        out.pop_back();
    return out;
}

std::string quoted (const std::string& path)
{
    return "'" + path + "'";
}

// The pad operation request as the confirmation dialog leaves it.
void pendingPadOp (int mode, int source, int destination, int last = -1)
{
    auto& s = GetPadOpState();
    s.mode = mode;
    s.source = source;
    s.destination = destination;
    s.padLast = last;
    s.patternLast = last;
}
} // namespace

//==============================================================================
// Jobs that send one device command (with the job bracket where the job has one) and report a
// failure of the device as -115, without any local fallback.

TEST_F (DeviceJobs, EachJobSendsItsCommandAndReportsTheDevicesFailure)
{
    struct Case
    {
        const char* name;
        std::function<void()> prepare; // the request state, parameters, the device's answers
        uint16_t code;
        int argument;
        int value;
        std::vector<std::string> sent;
        std::vector<int> shown;
    };
    auto device = [this] (std::vector<std::string> lines)
    {
        return [this, lines]
        {
            for (auto& l : lines)
                ASSERT_TRUE (sim.command (l)) << l;
        };
    };
    auto chopWith = [] (int method, int divisions, int level, int strength)
    {
        return [=]
        {
            auto& c = ServerAppObject().ChopAssignSettings;
            c.method = method;
            c.divisions = divisions;
            c.level = level;
            c.strength = strength;
        };
    };
    auto padOp = [] (int mode, int source, int destination, int last = -1)
    { return [=] { pendingPadOp (mode, source, destination, last); }; };

    const std::vector<Case> cases {
        { "truncate", {}, SMPLTASK_CMD_TRUNCATE, 37, 0, { cmd (152, { 37 }) }, {} },
        { "truncate unanswered",
          device ({ "noanswer 152" }),
          SMPLTASK_CMD_TRUNCATE,
          37,
          0,
          { cmd (152, { 37 }) },
          { kResultDeviceFailed } },
        { "normalise", {}, SMPLTASK_CMD_NORMALIZE, 37, 0, { kJobBegin, cmd (163, { 37 }), kJobEnd }, {} },
        // A device job that runs longer than the wait but reports its progress meanwhile.
        { "normalise reporting progress",
          device ({ "working 163 2000" }),
          SMPLTASK_CMD_NORMALIZE,
          37,
          0,
          { kJobBegin, cmd (163, { 37 }), kJobEnd },
          {} },
        { "normalise unanswered",
          device ({ "noanswer 163" }),
          SMPLTASK_CMD_NORMALIZE,
          37,
          0,
          { kJobBegin, cmd (163, { 37 }), kJobEnd },
          { kResultDeviceFailed } },
        { "emphasis",
          []
          {
              PrmPadSmpl().SetValue (PrmEmphasisType, 1, -1);
              PrmPadSmpl().SetValue (PrmEmphasisOverwrite, 1, -1);
          },
          SMPLTASK_CMD_EMPHASIS,
          37,
          0,
          { kJobBegin, cmd (169, { 37, 1, 1 }), kJobEnd },
          {} },
        { "emphasis unanswered",
          device ({ "noanswer 169" }),
          SMPLTASK_CMD_EMPHASIS,
          37,
          0,
          { kJobBegin, cmd (169, { 37, 1, 1 }), kJobEnd },
          { kResultDeviceFailed } },
        { "chop by level",
          chopWith (1, 3, 7, 2),
          SMPLTASK_CMD_CHOP,
          2,
          5,
          { kJobBegin, cmd (170, { 37, 1, 7 }), kJobEnd },
          {} },
        { "chop by division",
          chopWith (0, 3, 7, 2),
          SMPLTASK_CMD_CHOP,
          2,
          5,
          { kJobBegin, cmd (170, { 37, 0, 3 }), kJobEnd },
          {} },
        { "chop by transient",
          chopWith (2, 3, 7, 2),
          SMPLTASK_CMD_CHOP,
          2,
          5,
          { kJobBegin, cmd (170, { 37, 2, 2 }), kJobEnd },
          {} },
        // Position 16 is the temporary pad, not the next bank's first pad.
        { "chop the temporary pad",
          chopWith (0, 3, 7, 2),
          SMPLTASK_CMD_CHOP,
          2,
          16,
          { kJobBegin, cmd (170, { 160, 0, 3 }), kJobEnd },
          {} },
        { "chop the temporary pad standing for pad 50",
          [chopWith]
          {
              chopWith (0, 3, 7, 2)();
              TemporaryPad().mode = 2;
              TemporaryPad().realPad = 50;
          },
          SMPLTASK_CMD_CHOP,
          2,
          16,
          { kJobBegin, cmd (170, { 50, 0, 3 }), kJobEnd },
          {} },
        { "chop of no pad",
          [] { TemporaryPadReset(); },
          SMPLTASK_CMD_CHOP,
          10,
          0,
          { kJobBegin, kJobEnd },
          { kResultFailed } },
        { "chop unanswered",
          device ({ "noanswer 170" }),
          SMPLTASK_CMD_CHOP,
          2,
          5,
          { kJobBegin, cmd (170, { 37, 0, 3 }), kJobEnd },
          { kResultDeviceFailed } },
        // Pad operations: the device's acceptance is reported through its refresh event, a refusal
        // or a missing answer at once.
        { "pad move", padOp (PadOpPadMove, 3, 40), SMPLTASK_CMD_PAD_MOVE, 0, 0, { cmd (149, { 3, 40, 0 }) }, {} },
        { "pad exchange",
          padOp (PadOpPadExchange, 3, 40),
          SMPLTASK_CMD_PAD_EXCHANGE,
          3,
          0,
          { cmd (149, { 3, 40, 1 }) },
          {} },
        { "pad copy", padOp (PadOpPadCopy, 3, 40), SMPLTASK_CMD_PAD_COPY, 0, 0, { cmd (150, { 3, 40 }) }, {} },
        { "pad copy refused",
          [device, padOp]
          {
              device ({ "set transferfail 1" })();
              padOp (PadOpPadCopy, 3, 40)();
          },
          SMPLTASK_CMD_PAD_COPY,
          0,
          0,
          { cmd (150, { 3, 40 }) },
          { kResultDeviceFailed } },
        { "pad move refused",
          [device, padOp]
          {
              device ({ "set transferfail 1" })();
              padOp (PadOpPadMove, 3, 40)();
          },
          SMPLTASK_CMD_PAD_MOVE,
          0,
          0,
          { cmd (149, { 3, 40, 0 }) },
          { kResultDeviceFailed } },
        { "pad delete", padOp (PadOpPadDelete, 7, 7), SMPLTASK_CMD_PAD_DELETE, 0, 0, { cmd (145, { 7, 0 }) }, {} },
        { "pad delete unanswered",
          [device, padOp]
          {
              device ({ "noanswer 145" })();
              padOp (PadOpPadDelete, 7, 7)();
          },
          SMPLTASK_CMD_PAD_DELETE,
          0,
          0,
          { cmd (145, { 7, 0 }) },
          { kResultDeviceFailed } },
        // Pattern operations on the device: the outcome is the device's to report.
        { "pattern move", {}, SMPLTASK_CMD_DEV_PATTERN_MOVE, 3, 40, { cmd (173, { 3, 40, 0 }) }, {} },
        { "pattern exchange", {}, SMPLTASK_CMD_DEV_PATTERN_EXCHANGE, 3, 40, { cmd (173, { 3, 40, 1 }) }, {} },
        { "pattern copy", {}, SMPLTASK_CMD_DEV_PATTERN_COPY, 3, 40, { cmd (174, { 3, 40 }) }, {} },
        { "pattern delete", {}, SMPLTASK_CMD_DEV_PATTERN_DELETE, 7, -1, { cmd (175, { 7, 0 }) }, {} },
        // Initialise: the scope and bank of the dialog; the device does the work.
        { "initialise one bank",
          []
          {
              PrmPadSmpl().SetValue (PrmInitBank, 4, -1);
              PrmPadSmpl().SetValue (PrmInitOption, 2, -1);
          },
          SMPLTASK_CMD_INIT_PROJECT,
          0,
          0,
          { cmd (146, { 0, 2, 4 }) },
          {} },
        { "initialise a protected bank",
          [] { PrmPadSmpl().SetValue (PrmBankProtectA + 4, 1, -1); },
          SMPLTASK_CMD_INIT_PROJECT,
          0,
          0,
          {},
          { -92 } },
        // With the link down nothing is sent and the job fails at once.
        { "truncate with the link down",
          [] { setLinkUp (false); },
          SMPLTASK_CMD_TRUNCATE,
          37,
          0,
          {},
          { kResultDeviceFailed } },
        { "abort", {}, SMPLTASK_CMD_ABORT, 0, 0, { hex ({ 164 }), kJobEnd }, {} },
        { "exit request", {}, SMPLTASK_CMD_DEV_REQUEST_58, 0, 0, { hex ({ 58, 0, 0, 0 }) }, {} },
        // Exchanging banks is refused in device mode: nothing is sent.
        { "bank exchange", {}, SMPLTASK_CMD_BANK_EXCHANGE, 0, 0, {}, { 0 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        if (c.prepare)
            c.prepare();
        settle();
        run (c.code, c.argument, c.value);
        EXPECT_EQ (sentPayloads (c.sent.size()), c.sent);
        EXPECT_EQ (results(), c.shown);
        ASSERT_TRUE (sim.command ("noanswer none"));
        ASSERT_TRUE (sim.command ("set transferfail 0"));
        setLinkUp (true);
    }
}

// A range of pads deleted on the device: one command per pad, then the resynchronisation, which
// leaves notifications suppressed until the device's refresh event ends the job.
TEST_F (DeviceJobs, ADeletedRangeResynchronisesUntilTheDeviceSaysItIsDone)
{
    pendingPadOp (PadOpPadDelete, 20, 20, 17);
    run (SMPLTASK_CMD_PAD_DELETE);

    std::vector<std::string> expected;
    for (int pad = 17; pad <= 20; ++pad)
        expected.push_back (cmd (145, { pad, 1 }));
    expected.push_back (cmd (253, { 0 }));
    for (int pad = 0; pad < 160; ++pad)
        expected.push_back (cmd (158, { pad }));
    for (int slot = 0; slot < 160; ++slot)
        expected.push_back (cmd (171, { slot }));
    expected.push_back (hex ({ 179, 0 }));
    EXPECT_EQ (sentPayloads (expected.size()), expected);
    EXPECT_EQ (NotifySuppressFlag.load(), 1);
    EXPECT_TRUE (results().empty());

    ASSERT_TRUE (sim.command ("event refresh"));
    for (int i = 0; i < 2000 && NotifySuppressFlag.load() != 0; ++i)
    {
        SmplTaskDrain();
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    EXPECT_EQ (NotifySuppressFlag.load(), 0);
    EXPECT_EQ (results(), std::vector<int> { 0 });
}

// Pattern requests in device mode go to the sample task as their device jobs.
TEST_F (DeviceJobs, PatternRequestsBecomeDeviceJobs)
{
    ASSERT_EQ (PadOpRequest (0, 3, 0, 40, PadOpPatternMove), kPadOpRequested);
    ASSERT_EQ (PadOpRequest (0, 3, 0, 41, PadOpPatternCopy), kPadOpRequested);
    ASSERT_EQ (PatternOpRequestDelete (9, 11), kPadOpRequested);
    PadOpPost(); // the delete dialog's confirmation
    SmplTaskDrain();

    std::vector<std::string> expected { cmd (173, { 3, 40, 0 }), cmd (174, { 3, 41 }), cmd (176, { 9, 11, 1 }),
                                        cmd (253, { 0 }) };
    const auto sent = sentPayloads (expected.size() + 321);
    ASSERT_GE (sent.size(), expected.size());
    EXPECT_EQ (std::vector<std::string> (sent.begin(), sent.begin() + 4), expected);
    EXPECT_EQ (sent.back(), hex ({ 179, 0 })); // the resynchronisation that follows a deleted range
}

//==============================================================================
// Jobs that read or write files on the device through its remote file system.

namespace
{
std::vector<int16_t> ramp (int channels, int frames, int step)
{
    std::vector<int16_t> s;
    for (int f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            s.push_back ((int16_t) ((f * step + c * 1000) % 30000 - 15000));
    return s;
}

// "rate channels samples" by soxi, and whether the WAV's data (read by Python's wave module) is the
// device sample file's big-endian data.
std::string wavAgainstSample (const std::string& wav, const std::string& smp)
{
    const std::string soxi =
        shell ("soxi -r " + quoted (wav) + " && soxi -c " + quoted (wav) + " && soxi -s " + quoted (wav));
    const std::string same = shell ("python3 -c 'import sys, wave\n"
                                    "w = wave.open(sys.argv[1]); d = w.readframes(w.getnframes())\n"
                                    "s = open(sys.argv[2], \"rb\").read()[512:]\n"
                                    "le = bytes(b for i in range(0, len(s) - 1, 2) for b in (s[i + 1], s[i]))\n"
                                    "print(\"same\" if le == d and w.getsampwidth() == 2 else \"differ\")' "
                                    + quoted (wav) + " " + quoted (smp));
    return juce::String (soxi).replace ("\n", " ").toStdString() + " " + same;
}

// The render of the simulated device: rate, channels, frames by soxi, and whether every sample
// is the simulator's (sim_rfs.render_wav).
std::string renderedWav (const std::string& wav, int seed)
{
    const std::string soxi =
        shell ("soxi -r " + quoted (wav) + " && soxi -c " + quoted (wav) + " && soxi -s " + quoted (wav));
    const std::string same = shell (
        "python3 -c 'import sys, wave, struct\n"
        "w = wave.open(sys.argv[1]); n = w.getnframes(); c = w.getnchannels()\n"
        "d = struct.unpack(\"<%dh\" % (n * c), w.readframes(n)); seed = int(sys.argv[2])\n"
        "ok = all(d[j * c + k] == ((seed + 7 * j + 1000 * k) % 20000) - 10000 for j in range(n) for k in range(c))\n"
        "print(\"rendered\" if ok else \"differ\")' "
        + quoted (wav) + " " + std::to_string (seed));
    return juce::String (soxi).replace ("\n", " ").toStdString() + " " + same;
}

// The project name of the export tests as the device reports it: 31 bytes, blank-filled.
const std::string kProject = "LIVE SET" + std::string (23, ' ');

std::string exportFolder()
{
    return LocalPathFile (ExportSamplesFolder()).getFullPathName().toStdString() + "/";
}

std::vector<std::string> filesIn (const std::string& folder)
{
    std::vector<std::string> names;
    for (auto& f : juce::File (folder).findChildFiles (juce::File::findFiles, false))
        names.push_back (f.getFileName().toStdString());
    std::sort (names.begin(), names.end());
    return names;
}

// The payloads cut to their first `n` hex digits (to leave out a file index the program chose).
std::vector<std::string> heads (const std::vector<std::string>& payloads, size_t n)
{
    std::vector<std::string> out;
    for (auto& p : payloads)
        out.push_back (p.substr (0, n));
    return out;
}
} // namespace

TEST_F (DeviceJobs, SampleExportCopiesThePadsOfTheDeviceIntoWavFiles)
{
    givePadOnDevice (34, 2, ramp (2, 3000, 7));
    givePadOnDevice (35, 1, ramp (1, 70001, 3)); // more than one copy buffer
    setSampleName (34, "KICK");
    setSampleName (35, "SN/ARE");
    settle();

    run (SMPLTASK_CMD_EXPORT_SAMPLES, 34, 36); // 36 has no sample: skipped
    EXPECT_EQ (results(), std::vector<int> { 0 });
    EXPECT_EQ (sentPayloads (2), (std::vector<std::string> { cmd (251, { 1000 }), kJobEnd }));
    const auto names = filesIn (exportFolder());
    ASSERT_EQ (names, (std::vector<std::string> { "Proj1_3-03 KICK.WAV", "Proj1_3-04 SN_ARE.WAV" }));
    EXPECT_EQ (wavAgainstSample (exportFolder() + names[0], onDevice ("SMPL/BANK3-03.SMP")), "48000 2 3000 same");
    EXPECT_EQ (wavAgainstSample (exportFolder() + names[1], onDevice ("SMPL/BANK3-04.SMP")), "48000 1 70001 same");
    {
        auto& listings = GetExportListings();
        const juce::ScopedLock sl (listings.lock);
        EXPECT_EQ (listings.LastWavExportList.size(), 2);
    }

    // One pad without a sample on the device, or with a file that is no device sample file:
    // nothing is written.
    run (SMPLTASK_CMD_EXPORT_SAMPLES, 36, -1);
    EXPECT_EQ (results(), std::vector<int> { -116 });
    writeFile (onDevice ("SMPL/BANK3-05.SMP"), std::string (2000, 'x'));
    run (SMPLTASK_CMD_EXPORT_SAMPLES, 36, -1);
    EXPECT_EQ (results(), std::vector<int> { -114 });
    EXPECT_EQ (filesIn (exportFolder()).size(), 2u);
}

TEST_F (DeviceJobs, MultipadExportWritesWhatTheDeviceRendersForEachPadOfThePattern)
{
    deviceNamesProject (kProject);
    givePadOnDevice (1, 1, ramp (1, 2000, 1));
    givePadOnDevice (3, 1, ramp (1, 2000, 1));
    givePadOnDevice (5, 1, ramp (1, 2000, 1));
    setSampleName (1, "KICK   ");
    setSampleName (3, "SN/ARE");
    setSampleName (5, "KICK");
    ASSERT_TRUE (sim.command ("set usagebits 2a")); // pads 1, 3 and 5
    ASSERT_TRUE (sim.command ("set usagevalue 3"));
    ServerAppObject().PatternExportMode = 1;
    settle();

    run (SMPLTASK_CMD_PATTERN_EXPORT, 0, -1);
    EXPECT_EQ (results(), std::vector<int> { 0 });
    const auto sent = sentPayloads (11);
    EXPECT_EQ (heads (sent, 10),
               (std::vector<std::string> { kJobBegin, cmd (183, { 0 }), cmd (184, { 0, 1000 }), kJobBegin,
                                           cmd (184, { 0, 1 }), kJobBegin, cmd (184, { 0, 3 }), kJobBegin,
                                           cmd (184, { 0, 5 }), cmd (184, { 0, 1001 }), kJobEnd }));
    const auto names = filesIn (exportFolder());
    // The project's name keeps its blanks (only the sample name's trailing ones go); the second
    // pad named KICK does not replace the first one's file.
    ASSERT_EQ (names,
               (std::vector<std::string> { kProject + "_A-1_KICK (2).WAV", kProject + "_A-1_KICK.WAV",
                                           kProject + "_A-1_SN_ARE.WAV" }));
    EXPECT_EQ (renderedWav (exportFolder() + names[1], 1), "48000 2 481 rendered");
    EXPECT_EQ (renderedWav (exportFolder() + names[2], 3), "48000 2 483 rendered");
    EXPECT_EQ (renderedWav (exportFolder() + names[0], 5), "48000 2 485 rendered");
    {
        auto& listings = GetExportListings();
        const juce::ScopedLock sl (listings.lock);
        EXPECT_EQ (listings.LastWavExportList.size(), 3);
    }

    // A render that the device reports as failed leaves no file; the pattern is still ended.
    ASSERT_TRUE (sim.command ("set exportstep 1002"));
    settle();
    juce::File (exportFolder()).deleteRecursively();
    run (SMPLTASK_CMD_PATTERN_EXPORT, 0, -1);
    EXPECT_EQ (results(), std::vector<int> { -126 });
    EXPECT_EQ (heads (sentPayloads (7), 10),
               (std::vector<std::string> { kJobBegin, cmd (183, { 0 }), cmd (184, { 0, 1000 }), kJobBegin,
                                           cmd (184, { 0, 1 }), cmd (184, { 0, 1001 }), kJobEnd }));
    EXPECT_TRUE (filesIn (exportFolder()).empty());

    // No usage map: nothing is begun and nothing is written.
    ASSERT_TRUE (sim.command ("noanswer 183"));
    settle();
    run (SMPLTASK_CMD_PATTERN_EXPORT, 0, -1);
    EXPECT_EQ (results(), std::vector<int> { -126 });
    EXPECT_EQ (heads (sentPayloads (3), 10), (std::vector<std::string> { kJobBegin, cmd (183, { 0 }), kJobEnd }));
    EXPECT_TRUE (filesIn (exportFolder()).empty());
}

TEST_F (DeviceJobs, BounceWritesOneRenderPerPattern)
{
    deviceNamesProject (kProject);
    ServerAppObject().PatternExportMode = 2;
    ASSERT_TRUE (sim.command ("set exportchannels 1"));
    settle();

    run (SMPLTASK_CMD_PATTERN_EXPORT, 17, 16); // B-1 and B-2, upwards
    EXPECT_EQ (results(), std::vector<int> { 0 });
    EXPECT_EQ (heads (sentPayloads (10), 10),
               (std::vector<std::string> { kJobBegin, cmd (184, { 16, 1000 }), kJobBegin, cmd (184, { 16, 1003 }),
                                           cmd (184, { 16, 1001 }), cmd (184, { 17, 1000 }), kJobBegin,
                                           cmd (184, { 17, 1003 }), cmd (184, { 17, 1001 }), kJobEnd }));
    const auto names = filesIn (exportFolder());
    ASSERT_EQ (names, (std::vector<std::string> { kProject + "_B-1_BOUNCE.WAV", kProject + "_B-2_BOUNCE.WAV" }));
    EXPECT_EQ (renderedWav (exportFolder() + names[0], 16 * 1000 + 1003), "48000 1 496 rendered");
    EXPECT_EQ (renderedWav (exportFolder() + names[1], 17 * 1000 + 1003), "48000 1 497 rendered");
    {
        auto& listings = GetExportListings();
        const juce::ScopedLock sl (listings.lock);
        EXPECT_EQ (listings.LastWavExportList.size(), 2);
    }

    // Aborted from the progress window: the begun pattern is still ended, nothing is rendered.
    juce::File (exportFolder()).deleteRecursively();
    settle();
    GetProgressState().abortFlag = 1;
    run (SMPLTASK_CMD_PATTERN_EXPORT, 16, -1);
    EXPECT_EQ (results(), std::vector<int> { -117 });
    EXPECT_EQ (sentPayloads (5),
               (std::vector<std::string> { kJobBegin, cmd (184, { 16, 1000, 0 }), kJobBegin, cmd (184, { 16, 1001, 0 }),
                                           kJobEnd }));
    EXPECT_TRUE (filesIn (exportFolder()).empty());
    GetProgressState().abortFlag = 0;
}

// A render lasts as long as its pattern plays on the device, and the device answers other commands
// meanwhile (the simulator holds the render until told). A parameter changed during the render goes
// to the device at once and its echo comes within the parameter's own reply budget; the render
// ends afterwards and the export finishes as usual.
TEST_F (DeviceJobs, AParameterChangedDuringARenderIsAnsweredWhileTheRenderRuns)
{
    givePadOnDevice (5, 1, ramp (1, 2000, 1));
    ServerAppObject().PatternExportMode = 2;
    ASSERT_TRUE (sim.command ("renderhold on"));
    settle();
    ASSERT_NE (SmplPrm().GetParam (120, 5), 77);

    // The device's log (commands, and where the render ended), kept across queries.
    std::vector<std::string> log;
    auto readLog = [&]
    {
        std::vector<std::string> lines;
        if (sim.query ("cmdlog", lines))
            for (auto& l : lines)
                if (l.rfind ("CMD ", 0) == 0 || l.rfind ("RENDERED ", 0) == 0)
                    log.push_back (l);
    };
    auto at = [&] (const std::string& prefix)
    {
        for (size_t i = 0; i < log.size(); ++i)
            if (log[i].rfind (prefix, 0) == 0)
                return (int) i;
        return -1;
    };
    const std::string render = "CMD " + cmd (184, { 16, 1003 });

    std::thread job ([] { run (SMPLTASK_CMD_PATTERN_EXPORT, 16, -1); });
    for (int i = 0; i < 2000 && at (render) < 0; ++i)
    {
        readLog();
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    EXPECT_GE (at (render), 0);
    // The change, from a thread that stands for the message thread. Its reply budget is 1000 counts
    // of the general wait, two 1-ms delays each.
    auto change = std::async (std::launch::async, [] { PrmPadSmpl().SetValue (120, 77, 5); });
    const bool returned = change.wait_for (std::chrono::milliseconds (2001)) == std::future_status::ready;
    const int during = SmplPrm().GetParam (120, 5);
    EXPECT_TRUE (sim.command ("renderhold off"));
    change.wait();
    job.join();

    EXPECT_TRUE (returned);
    EXPECT_EQ (during, 77); // the device's echo, while the render still ran
    readLog();
    const int changed = at ("CMD " + hex ({ 1, 120, 0, 5, 0 }));
    EXPECT_LT (at (render), changed);
    EXPECT_LT (changed, at ("RENDERED 16 1003"));
    EXPECT_LT (at ("RENDERED 16 1003"), at ("CMD " + cmd (184, { 16, 1001 })));
    EXPECT_EQ (results(), std::vector<int> { 0 });
    EXPECT_EQ (filesIn (exportFolder()).size(), 1u);
}

namespace
{
struct FailedExportCase
{
    const char* name;
    const char* fail; // the simulator's --export-fail: the steps it answers with 0xFFFF
    int mode;         // PatternExportMode: 1 MULTIPAD, 2 BOUNCE
    int pattern;
    std::vector<std::string> sent; // the commands, cut after the step (the file index is the program's)
};

void PrintTo (const FailedExportCase& c, std::ostream* os)
{
    *os << c.name;
}

class DeviceJobsFailedExport : public DeviceJobs, public ::testing::WithParamInterface<FailedExportCase>
{
protected:
    DeviceJobsFailedExport() : DeviceJobs (std::vector<std::string> { "--export-fail", GetParam().fail }) {}
};
} // namespace

// The device answers a step with 0xFFFF, its -1: the step failed, as 1002 fails it. The export
// reports a media error, the begun pattern is still ended, and no file is left, not even an empty
// one, nor a name in the last-export list.
TEST_P (DeviceJobsFailedExport, AStepTheDeviceAnswersWithMinusOneFailsAndLeavesNoFile)
{
    const auto& c = GetParam();
    deviceNamesProject (kProject);
    ASSERT_TRUE (sim.command ("set usagebits 02")); // pad 1
    ASSERT_TRUE (sim.command ("set usagevalue 1"));
    ServerAppObject().PatternExportMode = c.mode;
    settle();

    run (SMPLTASK_CMD_PATTERN_EXPORT, c.pattern, -1);
    EXPECT_EQ (results(), std::vector<int> { -126 });
    EXPECT_EQ (heads (sentPayloads (c.sent.size()), 10), c.sent);
    EXPECT_TRUE (filesIn (exportFolder()).empty());
    auto& listings = GetExportListings();
    const juce::ScopedLock sl (listings.lock);
    EXPECT_EQ (listings.LastWavExportList.size(), 0);
}

INSTANTIATE_TEST_SUITE_P (
    Steps, DeviceJobsFailedExport,
    ::testing::Values (
        FailedExportCase { "MultipadBegin",
                           "begin",
                           1,
                           0,
                           { kJobBegin, cmd (183, { 0 }), cmd (184, { 0, 1000 }), cmd (184, { 0, 1001 }), kJobEnd } },
        FailedExportCase { "MultipadRender",
                           "render",
                           1,
                           0,
                           { kJobBegin, cmd (183, { 0 }), cmd (184, { 0, 1000 }), kJobBegin, cmd (184, { 0, 1 }),
                             cmd (184, { 0, 1001 }), kJobEnd } },
        FailedExportCase {
            "BounceBegin", "begin", 2, 16, { kJobBegin, cmd (184, { 16, 1000 }), cmd (184, { 16, 1001 }), kJobEnd } },
        FailedExportCase { "BounceRender",
                           "render",
                           2,
                           16,
                           { kJobBegin, cmd (184, { 16, 1000 }), kJobBegin, cmd (184, { 16, 1003 }),
                             cmd (184, { 16, 1001 }), kJobEnd } }),
    [] (const ::testing::TestParamInfo<FailedExportCase>& info) { return std::string (info.param.name); });

TEST_F (DeviceJobs, PatternImportsWriteTheDevicesFileNames)
{
    TempFolder source;
    const std::string track = std::string ("MTrk") + std::string ("\0\0\0\x0c", 4)
        + std::string ("\0\x90\x3c\x40\x60\x80\x3c\x40\0\xff\x2f\0", 12);
    const std::string format0 = std::string ("MThd\0\0\0\x06\0\0\0\x01\x01\xe0", 14) + track;
    const std::string format1 = std::string ("MThd\0\0\0\x06\0\x01\0\x01\x01\xe0", 14) + track;
    writeFile (source / "Groove.mid", format0);
    writeFile (source / "Multi.mid", format1);
    writeFile (source / "a.bin", std::string (64, 'p'));
    writeFile (source / "a.txt", "text");

    struct Case
    {
        const char* file;
        int index;
        const char* onDevice; // nullptr: nothing written
        std::vector<int> shown;
    };
    const std::vector<Case> cases {
        { "Groove.mid", 5, "PTN/DCOPTN006.MID", { 0 } },
        { "a.bin", 0, "PTN/PTN00001.BIN", { 0 } },
        { "Multi.mid", 7, nullptr, { -125, -125 } }, // only format 0 goes to the device
        { "a.txt", 8, nullptr, { -116, -116 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        ImportFileList.Clear();
        ImportFileList.Add (juce::String (source / c.file), 0);
        settle();
        const auto before = filesIn (onDevice ("PTN"));
        run (SMPLTASK_CMD_IMPORT_PATTERN, c.index);
        EXPECT_EQ (results(), c.shown);
        const auto sent = sentPayloads (c.onDevice != nullptr ? 1 : 0);
        if (c.onDevice != nullptr)
        {
            EXPECT_EQ (readFile (onDevice (c.onDevice)), readFile (source / c.file));
            EXPECT_EQ (sent, std::vector<std::string> { cmd (172, { 0 }) });
        }
        else
        {
            EXPECT_EQ (filesIn (onDevice ("PTN")), before);
            EXPECT_TRUE (sent.empty());
        }
    }
    // No temporary file is left behind.
    EXPECT_EQ (filesIn (onDevice ("PTN")), (std::vector<std::string> { "DCOPTN006.MID", "PTN00001.BIN" }));
}

TEST_F (DeviceJobs, SampleImportWritesTheDeviceSampleFileAndTellsTheDevice)
{
    TempFolder source;
    const std::string wav = source / "Tone.wav";
    ASSERT_EQ (
        std::system (("sox -V1 -n -r 48000 -b 16 -c 2 " + quoted (wav) + " synth 0.1 sine 440 sine 660").c_str()), 0);
    ImportFileList.Clear();
    ImportFileList.Add (juce::String (wav), 0);
    givePadOnDevice (37, 1, ramp (1, 3000, 9)); // replaced by the import
    settle();

    run (SMPLTASK_CMD_IMPORT_ONE, 37);
    EXPECT_EQ (results(), std::vector<int> { 0 });
    const std::string smp = onDevice ("SMPL/BANK3-06.SMP");
    ASSERT_TRUE (exists (smp));
    EXPECT_EQ (wavAgainstSample (wav, smp), "48000 2 4800 same");
    EXPECT_EQ (filesIn (onDevice ("SMPL")), std::vector<std::string> { "BANK3-06.SMP" }); // nothing left over
    // Announced (clear, 157), then the new record and the reload of the pad, inside the job bracket.
    const auto sent = sentPayloads (6);
    ASSERT_GE (sent.size(), 6u);
    EXPECT_EQ (sent.front(), cmd (251, { 38 }));
    EXPECT_EQ (sent[1], cmd (145, { 37, 1 }));
    EXPECT_EQ (sent[2], hex ({ 157 }));
    EXPECT_EQ (sent[3].substr (0, 6), cmd (30, { 37 }));
    EXPECT_EQ (sent[4], cmd (159, { 37 }));
    EXPECT_EQ (sent.back(), kJobEnd);
    EXPECT_EQ (juce::String (SmplPrm().sampleNames[37]).trim(), "Tone");
}

// Device imports that do not finish, through the sample task and the simulated device with storage:
// the pad's files on the device (read by Python and md5sum), the files the device holds open, the
// device's log of commands and file changes, the record and the result shown. The import is of a
// WAV of 5 s (three full write blocks and a tail) into pad 37 (BANK3-06), which holds a sample or
// none:
//   - the user cancels while the device holds the second block (it answers it once the user has
//     cancelled, as a slow device does), into an occupied and into an empty pad;
//   - the device refuses the second block (answers -1) while it answers everything;
//   - the device stops answering at the second block, is unplugged (the link check finds it
//     silent) and plugged in again: the connect puts the old sample back before the device is
//     asked to load its project.
// Each ends as a local import does: the new file closed on the device and removed, the old sample
// back under its name byte for byte, no backup left, "Media Error." shown; while the device
// answers, the pad keeps its record and the device is given the pad again (its record and the
// reload, as it was told the pad was cleared at the start). Before, a cancel ended the wait for the
// device's answer and the import sent the device nothing more: the unfinished file under the pad's
// name, still open on the device, the old sample left as BANK3-06.TMP and the pad empty in the
// record; and nothing put that right at the next connect.
TEST_F (DeviceJobs, AnImportThatDoesNotFinishLeavesThePadsSampleAsItWas)
{
    TempFolder source;
    const std::string wav = source / "Long.wav";
    ASSERT_EQ (std::system (("sox -V1 -n -r 48000 -b 16 -c 2 " + quoted (wav) + " synth 5 sine 440 sine 660").c_str()),
               0);
    const std::string smp = onDevice ("SMPL/BANK3-06.SMP");
    const std::string old = source / "old.SMP";
    const std::string md5 = "md5sum < ";

    enum class End
    {
        cancelWhileHeld,
        deviceRefuses,
        unplugged
    };
    struct Case
    {
        const char* name;
        End end;
        bool occupied;
    };
    const Case cases[] = {
        { "cancelled, occupied pad", End::cancelWhileHeld, true },
        { "cancelled, empty pad", End::cancelWhileHeld, false },
        { "refused by the device, occupied pad", End::deviceRefuses, true },
        { "refused by the device, empty pad", End::deviceRefuses, false },
        { "unplugged, then connected again", End::unplugged, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ImportFileList.Clear();
        ImportFileList.Add (juce::String (wav), 0);
        juce::File (onDevice ("SMPL")).deleteRecursively();
        ASSERT_TRUE (juce::File (onDevice ("SMPL")).createDirectory());
        int32_t oldEnd = 0;
        if (c.occupied)
        {
            givePadOnDevice (37, 1, ramp (1, 3000, 9));
            setSampleName (37, "Old");
            ASSERT_EQ (std::system (("cp " + quoted (smp) + " " + quoted (old)).c_str()), 0);
            const ScopedRecordLock lock (SmplPrm());
            oldEnd = SmplPrm().padRecords[37][PW_DataEnd];
        }
        else
        {
            PadInfoReset (37);
            SmplPrm().ResetPad (37);
        }
        settle();
        ASSERT_TRUE (sim.command ("rfs journal on"));

        switch (c.end)
        {
            case End::cancelWhileHeld:
                ASSERT_TRUE (sim.command ("rfs holdafter 1"));
                ASSERT_TRUE (importUntilHeldThen ([&] { return deviceHoldsARequest(); }, Then::cancelDeviceAnswers));
                break;
            case End::deviceRefuses:
                ASSERT_TRUE (sim.command ("rfs writefail 1"));
                run (SMPLTASK_CMD_IMPORT_ONE, 37);
                ASSERT_TRUE (sim.command ("rfs writefail off"));
                break;
            case End::unplugged:
            {
                ASSERT_TRUE (sim.command ("rfs stopafter 1"));
                ASSERT_TRUE (
                    importUntilHeldThen ([&] { return unanswered() == "RFSUNANSWERED 1"; }, Then::deviceStops));
                // Cut: the unfinished file under the pad's name, still open, the old one aside.
                EXPECT_EQ (filesIn (onDevice ("SMPL")), (std::vector<std::string> { "BANK3-06.SMP", "BANK3-06.TMP" }));
                EXPECT_EQ (deviceOpenFiles(), "RFSOPEN 1 QUORIN/MIRRA-VEX9/PROJECT_01/SMPL/BANK3-06.SMP");
                {
                    const ScopedRecordLock lock (SmplPrm());
                    EXPECT_EQ (SmplPrm().padRecords[37][PW_DataEnd], 0); // as the device was told
                }
                // Unplugged: the link check finds no device and takes the link down.
                ASSERT_TRUE (sim.command ("silent on"));
                LinkCheckConnection();
                ASSERT_EQ (GetLinkFlags().linkUp.load(), 0);
                ASSERT_TRUE (sim.command ("silent off"));
                ASSERT_TRUE (sim.command ("rfs stopafter off"));
                deviceLog();
                // Plugged in again and connected: Disconnect, Connect, the check the device answers.
                LinkReconnect (0);
                LinkReconnect (1);
                CurrentProjectNumber = -1; // the device's project is chosen again, which it loads
                LinkCheckConnection();
                ASSERT_TRUE (IsDeviceMode());
                break;
            }
        }

        EXPECT_EQ (results(), std::vector<int> { kImportMediaError });
        // The job's end (or the connect's project choice) is the last command; the simulator logs
        // it once the link has carried it, which may be after the job returned.
        const std::string last = c.end == End::unplugged ? cmd (154, { 0 }) : kJobEnd;
        std::vector<std::string> log;
        pumpUntil (
            [&]
            {
                const auto more = deviceLog();
                log.insert (log.end(), more.begin(), more.end());
                return std::find (log.begin(), log.end(), "CMD " + last) != log.end();
            },
            60000); // a hang guard
        const auto at = [&log] (const std::string& line)
        { return std::find (log.begin(), log.end(), line) - log.begin(); };
        const auto logged = [&] (const std::string& line) { return at (line) < (long) log.size(); };
        ASSERT_TRUE (logged ("CMD " + last));

        // The device's storage: the pad's old sample whole under its name, or nothing, and no file
        // held open.
        if (c.occupied)
        {
            EXPECT_EQ (filesIn (onDevice ("SMPL")), std::vector<std::string> { "BANK3-06.SMP" });
            EXPECT_EQ (shell (md5 + quoted (smp)), shell (md5 + quoted (old)));
            EXPECT_TRUE (logged ("RFS rename QUORIN/MIRRA-VEX9/PROJECT_01/SMPL/BANK3-06.TMP "
                                 "QUORIN/MIRRA-VEX9/PROJECT_01/SMPL/BANK3-06.SMP 0"));
        }
        else
        {
            EXPECT_TRUE (filesIn (onDevice ("SMPL")).empty());
        }
        EXPECT_EQ (deviceOpenFiles(), "RFSOPEN 0");

        if (c.end == End::unplugged)
        {
            // Repaired before the device was asked to load its project: the new file closed, the
            // old one back, then the project's choice.
            EXPECT_LT (at ("RFS rename QUORIN/MIRRA-VEX9/PROJECT_01/SMPL/BANK3-06.TMP "
                           "QUORIN/MIRRA-VEX9/PROJECT_01/SMPL/BANK3-06.SMP 0"),
                       at ("CMD " + last));
            EXPECT_LT (std::find_if (log.begin(), log.end(),
                                     [] (const std::string& l) { return l.rfind ("RFS close ", 0) == 0; })
                           - log.begin(),
                       at ("CMD " + last));
            continue; // the record is the device's to fill again
        }
        // The pad as it was in the record, and, when it held a sample, given to the device again.
        {
            const ScopedRecordLock lock (SmplPrm());
            EXPECT_EQ (SmplPrm().padRecords[37][PW_DataEnd], oldEnd);
            EXPECT_EQ (juce::String (SmplPrm().sampleNames[37]).trim(), c.occupied ? "Old" : "");
        }
        EXPECT_EQ (PadInfoIsUsable (37), c.occupied);
        const auto padRecordSent = std::find_if (
            log.begin(), log.end(), [] (const std::string& l) { return l.rfind ("CMD " + cmd (30, { 37 }), 0) == 0; });
        EXPECT_EQ (padRecordSent != log.end(), c.occupied);
        EXPECT_EQ (logged ("CMD " + cmd (159, { 37 })), c.occupied);
    }

    // The device answers as before: the next import takes the pad and leaves only its file.
    ASSERT_TRUE (sim.command ("rfs journal off"));
    settle();
    run (SMPLTASK_CMD_IMPORT_ONE, 37);
    EXPECT_EQ (results(), std::vector<int> { 0 });
    EXPECT_EQ (wavAgainstSample (wav, smp), "48000 2 240000 same");
    EXPECT_EQ (filesIn (onDevice ("SMPL")), std::vector<std::string> { "BANK3-06.SMP" });
}

// Every kind of import writes the 512 bytes of the header's room as zeros first and the header only
// once the data are complete, so wherever a cut stops it, the file it leaves begins with zeros: the
// mark by which the repair at the next connect tells this program's unfinished file from any other.
// The device holds each import after its first and after its second write block (the header's
// room, a block of data: every kind writes at least one more, its header); what its storage holds
// then is read, and the import then finishes, with a header that Python's reader checks
// (magic, length against the size, rate, MD5 of its fields). Before, a device sample file was
// copied header first, and an MP3's file began with a placeholder header.
TEST_F (DeviceJobs, EveryImportWritesItsHeaderLast)
{
    TempFolder source;
    const auto made = [&source] (const std::string& name)
    {
        const std::string path = source / name;
        EXPECT_EQ (std::system (("sox -V1 -n -r 44100 -b 16 -c 2 " + quoted (path) + " synth 1 sine 440").c_str()), 0);
        return path;
    };
    const std::string smp = source / "Copy.SMP";
    const auto bytes = fixtures::SampleFileOf (2, ramp (2, 48000, 3));
    writeFile (smp, std::string (bytes.begin(), bytes.end()));
    const std::string files[] = { smp, made ("Tone.mp3"), made ("Tone.wav"), made ("Tone.aif"), made ("Tone.flac") };
    const std::string pad = onDevice ("SMPL/BANK3-06.SMP");
    const std::string checkHeader = "python3 -c 'import sys, struct, hashlib\n"
                                    "d = open(sys.argv[1], \"rb\").read()\n"
                                    "n, r, c, b = struct.unpack(\">IIII\", d[4:20])\n"
                                    "ok = d[:4] == b\"KXWV\" and n + 8 == len(d) and r == 48000 and b == 16 \\\n"
                                    "    and hashlib.md5(d[4:20]).digest() == d[32:48]\n"
                                    "print(\"header ok\" if ok else \"header wrong\")' ";
    for (const auto& file : files)
        for (int blocks = 1; blocks <= 2; ++blocks)
        {
            SCOPED_TRACE (file + ", held after write block " + std::to_string (blocks));
            ImportFileList.Clear();
            ImportFileList.Add (juce::String (file), 0);
            settle();
            ASSERT_TRUE (sim.command ("rfs holdafter " + std::to_string (blocks)));
            std::string head;
            ASSERT_TRUE (importUntilHeldThen ([&] { return deviceHoldsARequest(); }, Then::deviceAnswers,
                                              [&] { head = readFile (pad).substr (0, 512); }));
            EXPECT_FALSE (head.empty()) << "the held import has written its first block";
            EXPECT_EQ (head.find_first_not_of ('\0'), std::string::npos) << "the header's room is still zero";
            EXPECT_EQ (results(), std::vector<int> { 0 });
            EXPECT_EQ (shell (checkHeader + quoted (pad)), "header ok");
        }
}

// An import into the device that does not finish shows "Media Error." whatever the file's kind, on
// a device with all the room it needs that falls silent after the first write block: the user
// cancels while the import waits for the next block's answer, or nobody does and the waits run out.
// A free-space question that the device left unanswered, or whose wait the cancel ended, says
// nothing about room. Before, an MP3 whose block write the silence or the cancel had failed asked
// for the room, took the unanswered question for none left and showed "Media Full Error.".
TEST_F (DeviceJobs, AnImportThatStoppedIsNeverShownAsAFullMedium)
{
    TempFolder source;
    const std::string mp3 = source / "Long.mp3";
    ASSERT_EQ (std::system (("sox -V1 -n -r 44100 -b 16 -c 2 " + quoted (mp3) + " synth 5 sine 440 sine 660").c_str()),
               0);
    // A device sample file of 2 s of stereo, copied in pieces of 32768 bytes.
    const std::string smp = source / "Long.SMP";
    const auto bytes = fixtures::SampleFileOf (2, ramp (2, 96000, 5));
    writeFile (smp, std::string (bytes.begin(), bytes.end()));
    for (const auto& file : { mp3, smp })
        for (const bool cancel : { true, false })
        {
            SCOPED_TRACE (file + (cancel ? ", cancelled" : ", not cancelled"));
            ASSERT_TRUE (sim.command ("rfs stopafter off"));
            ImportFileList.Clear();
            ImportFileList.Add (juce::String (file), 0);
            settle();
            ASSERT_TRUE (sim.command ("rfs stopafter 1"));
            ASSERT_TRUE (importUntilHeldThen ([&] { return unanswered() == "RFSUNANSWERED 1"; },
                                              cancel ? Then::cancel : Then::deviceStops));
            const auto shown = results();
            EXPECT_EQ (shown, std::vector<int> { kImportMediaError });
            if (shown.size() == 1)
            {
                EXPECT_EQ (ResultText (shown[0]), "Media Error.");
            }
        }
}

// A healthy device that answers every piece late (100 ms each): the user cancels an MP3's import
// once its transfer is under way, while the import waits for the device's answer. The result shown
// is "Media Error.", never "Media Full Error.": the device has all the room it needs; and the new
// file is gone from the empty pad (the device answered the clean-up after the cancel).
TEST_F (DeviceJobs, ACancelledImportToASlowDeviceIsNotAFullMedium)
{
    TempFolder source;
    const std::string mp3 = source / "Long.mp3";
    ASSERT_EQ (std::system (("sox -V1 -n -r 44100 -b 16 -c 2 " + quoted (mp3) + " synth 5 sine 440 sine 660").c_str()),
               0);
    const std::string smp = onDevice ("SMPL/BANK3-06.SMP");
    ImportFileList.Clear();
    ImportFileList.Add (juce::String (mp3), 0);
    ASSERT_TRUE (sim.command ("rfs slow 100"));
    // The pad's file on the device holds the header's room: the data blocks are under way.
    ASSERT_TRUE (importUntilHeldThen ([&] { return juce::File (smp).getSize() >= 512; }, Then::cancelDeviceAnswers));
    const auto shown = results();
    EXPECT_EQ (shown, std::vector<int> { kImportMediaError });
    if (shown.size() == 1)
    {
        EXPECT_EQ (ResultText (shown[0]), "Media Error.");
    }
    EXPECT_TRUE (filesIn (onDevice ("SMPL")).empty());
}

TEST_F (DeviceJobs, TempoOfADevicePadIsSetOnTheDevice)
{
    givePadOnDevice (37, 1, fixtures::KickTrack16 (120.0, 11.0, 1));
    settle();

    run (SMPLTASK_CMD_BPM, 37);
    EXPECT_TRUE (results().empty());
    // The tempo goes to the device as a parameter change, and its echo sets the record.
    const std::string tempo = hex ({ 1, 111, 0, 37, 0 }) + hex ({ 12000 & 0xFF, 12000 >> 8, 0, 0 });
    const auto sent = sentPayloads (3);
    EXPECT_EQ (sent, (std::vector<std::string> { kJobBegin, tempo, kJobEnd }));
    EXPECT_EQ (SmplPrm().GetParam (111, 37), 12000);

    // A pad without a file on the device.
    run (SMPLTASK_CMD_BPM, 38);
    EXPECT_EQ (results(), std::vector<int> { -126 });
}

// The waveform's cached pad readers read the device's file through its windows.
TEST_F (DeviceJobs, PadReadersReadTheDevicesFileThroughTheirWindows)
{
    const auto stereo = ramp (2, 40000, 11);
    givePadOnDevice (37, 2, stereo);
    givePadOnDevice (38, 1, ramp (1, 1000, 3));
    givePadOnDevice (39, 1, ramp (1, 1000, 5));
    served();

    int16_t v = 0;
    ASSERT_TRUE (PadReaderSample (37, 1, 0, v));
    EXPECT_EQ (v, stereo[1]);
    const int opened = served()[4];
    EXPECT_GE (opened, 1);
    ASSERT_TRUE (PadReaderSample (37, 0, 5000, v)); // the same window: no read
    EXPECT_EQ (v, stereo[10000]);
    EXPECT_EQ (served()[4], 0);
    ASSERT_TRUE (PadReaderSample (37, 1, 39999, v)); // another window
    EXPECT_EQ (v, stereo[79999]);
    EXPECT_EQ (served()[4], 1);
    ASSERT_TRUE (PadReaderSample (37, 0, 7, v)); // the first window again: no read
    EXPECT_EQ (v, stereo[14]);
    EXPECT_EQ (served()[4], 0);

    // A third pad takes the place of the older reader, whose file is closed on the device.
    ASSERT_TRUE (PadReaderSample (38, 0, 10, v));
    ASSERT_TRUE (PadReaderSample (39, 0, 10, v));
    const auto requests = served();
    EXPECT_EQ (requests.count (3) ? requests.at (3) : 0, 1); // a close
    EXPECT_FALSE (PadReaderSample (40, 0, 0, v));            // no file
}

TEST_F (DeviceJobs, ImportsOfSeveralFilesTakeTheFreeSlotsTheDeviceReports)
{
    TempFolder source;
    const std::string mid =
        std::string ("MThd\0\0\0\x06\0\0\0\x01\x01\xe0", 14) + "MTrk" + std::string ("\0\0\0\x04\0\xff\x2f\0", 8);
    writeFile (source / "one.bin", std::string (64, '1'));
    writeFile (source / "two.mid", mid);
    // Slot 1 holds a pattern on the device, and the device says so when polled.
    ASSERT_TRUE (sim.command ("pattern 1 1"));
    run (SMPLTASK_CMD_POLL_PATTERNS);
    ASSERT_EQ (PrmPadSmpl().GetValue (PrmPatternUsed, 1), 1);
    ImportFileList.Clear();
    ImportFileList.Add (juce::String (source / "one.bin"), 0);
    ImportFileList.Add (juce::String (source / "two.mid"), 0);
    settle();

    run (SMPLTASK_CMD_IMPORT_PATTERNS, 0);
    EXPECT_EQ (results(), std::vector<int> { 0 });
    EXPECT_EQ (readFile (onDevice ("PTN/PTN00001.BIN")), std::string (64, '1'));
    EXPECT_EQ (readFile (onDevice ("PTN/DCOPTN003.MID")), mid);
    EXPECT_EQ (sentPayloads (1), std::vector<std::string> { cmd (172, { 0 }) });

    // Every slot from 158 on is taken but 159: the second file is refused.
    ASSERT_TRUE (sim.command ("pattern 158 1"));
    run (SMPLTASK_CMD_POLL_PATTERNS);
    settle();
    run (SMPLTASK_CMD_IMPORT_PATTERNS, 158);
    EXPECT_EQ (results(), std::vector<int> { kResultSomeImports });
    EXPECT_EQ (readFile (onDevice ("PTN/PTN00160.BIN")), std::string (64, '1'));
}

TEST_F (DeviceJobs, ImportsOfSeveralSamplesFillFreePadsAndRefreshEachAfterItsTempo)
{
    TempFolder source;
    const std::string low = source / "Low.wav";
    const std::string high = source / "High.wav";
    ASSERT_EQ (std::system (("sox -V1 -n -r 48000 -b 16 -c 1 " + quoted (low) + " synth 0.1 sine 220").c_str()), 0);
    ASSERT_EQ (std::system (("sox -V1 -n -r 48000 -b 16 -c 2 " + quoted (high) + " synth 0.2 sine 880").c_str()), 0);
    givePadOnDevice (10, 1, ramp (1, 2000, 1));
    // The device's status says the detection is on (parameter 168's byte inverted: 0), which sets the
    // application's flag; the simulator's default says off.
    ASSERT_TRUE (sim.command ("set p168 0"));
    ASSERT_TRUE (sim.command ("event status"));
    ASSERT_TRUE (pumpUntil ([] { return ServerAppObject().autoDetectTempo.load() == 1; }, 60000));
    ImportFileList.Clear();
    ImportFileList.Add (juce::String (low), 0);
    ImportFileList.Add (juce::String (high), 0);
    settle();

    run (SMPLTASK_CMD_IMPORT_MANY, 10);
    EXPECT_EQ (results(), std::vector<int> { 0 });
    EXPECT_EQ (wavAgainstSample (low, onDevice ("SMPL/BANK1-12.SMP")), "48000 1 4800 same");
    EXPECT_EQ (wavAgainstSample (high, onDevice ("SMPL/BANK1-13.SMP")), "48000 2 9600 same");
    // After each import the tempo job read the new file back from the device (too short for a
    // tempo: none is set) and the device was asked to refresh the pad.
    const auto sent = sentPayloads (12);
    ASSERT_FALSE (sent.empty());
    EXPECT_EQ (sent.front(), cmd (251, { 11 }));
    EXPECT_EQ (sent.back(), kJobEnd);
    const auto refresh11 = std::find (sent.begin(), sent.end(), cmd (158, { 11 }));
    const auto refresh12 = std::find (sent.begin(), sent.end(), cmd (158, { 12 }));
    EXPECT_NE (refresh11, sent.end());
    EXPECT_NE (refresh12, sent.end());
    EXPECT_LT (refresh11, refresh12);
    EXPECT_EQ (
        std::count_if (sent.begin(), sent.end(), [] (const std::string& p) { return p.rfind ("016f00", 0) == 0; }), 0);
}

TEST_F (DeviceJobs, ProjectExportAndImportThroughTheDevicesStorage)
{
    // The device's project 1 holds a parameter file and a sample.
    writeFile (onDevice ("PADCONF.BIN"), std::string (52000, 'P'));
    writeFile (onDevice ("SMPL/BANK1-01.SMP"), std::string (3000, 's'));
    // The device names its project (the export folder's name comes from the device's names).
    ASSERT_TRUE (sim.command ("event projectname 0 ON STAGE"));
    for (int i = 0; i < 2000 && std::string (PrmGetProjectName (0).data(), 8) != "ON STAGE"; ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    TempFolder chosen;
    ImportFileList.Clear();
    ImportFileList.Add (juce::String (chosen.path()), 1);
    settle();

    run (SMPLTASK_CMD_PROJECT_EXPORT_DEV);
    EXPECT_EQ (results(), std::vector<int> { 0 });
    EXPECT_EQ (sentPayloads (2), (std::vector<std::string> { cmd (251, { 1000 }), kJobEnd }));
    const std::string exported = chosen / "QUORIN/MIRRA-VEX9/PROJECT_ON STAGE";
    EXPECT_TRUE (readFile (exported + "/PADCONF.BIN") == std::string (52000, 'P'));
    EXPECT_TRUE (readFile (exported + "/SMPL/BANK1-01.SMP") == std::string (3000, 's'));

    // Back onto the device as its project 2: the device is told which project to load, and the
    // notifications stay suppressed until its refresh event.
    writeFile (exported + "/SMPL/BANK1-02.SMP", std::string (5000, 't'));
    ASSERT_TRUE (juce::File (storage / "QUORIN/MIRRA-VEX9/PROJECT_02").createDirectory());
    CurrentProjectNumber = 1;
    ImportFileList.Clear();
    ImportFileList.Add (juce::String (exported), 1);
    settle();
    run (SMPLTASK_CMD_PROJECT_IMPORT_DEV);
    EXPECT_TRUE (readFile (storage / "QUORIN/MIRRA-VEX9/PROJECT_02/SMPL/BANK1-02.SMP") == std::string (5000, 't'));
    // The job bracket around the import's initialising command and the project to load.
    const auto sent = sentPayloads (4);
    ASSERT_EQ (sent.size(), 4u);
    EXPECT_EQ (sent[0], kJobBegin);
    EXPECT_EQ (sent[1].substr (0, 6), cmd (146, { 100 }));
    EXPECT_EQ (sent[2], cmd (177, { 1 }));
    EXPECT_EQ (sent[3], kJobEnd);
    EXPECT_EQ (NotifySuppressFlag.load(), 1);
    EXPECT_EQ (valuesOf (NOTIFY_PROJECT_IMPORT_DONE), std::vector<int> { 0 });
    EXPECT_TRUE (results().empty());

    // A failed import shows its result at once.
    NotifySuppressFlag = 0;
    ImportFileList.Clear();
    settle();
    run (SMPLTASK_CMD_PROJECT_IMPORT_DEV);
    EXPECT_EQ (NotifySuppressFlag.load(), 0);
    const auto shown = results();
    ASSERT_EQ (shown.size(), 1u);
    EXPECT_LT (shown[0], 0);
}

TEST_F (DeviceJobs, SmfExportReadsThePatternFromTheDevice)
{
    // One pad hit (code 47, group 0: note 48 on channel 1) with a gate of 320 ticks, then the end.
    const std::string pattern = std::string ("\0\x2f\0\0\x64\x40\x40\x01", 8) + std::string ("\0\x8c\0\0\0\0\0\0", 8)
        + std::string ("\0\0\0\0\0\0\0\x01", 8);
    writeFile (onDevice ("PTN/PTN00001.BIN"), pattern);
    ServerAppObject().PatternExportMode = 0;
    settle();

    run (SMPLTASK_CMD_PATTERN_EXPORT, 0, -1);
    EXPECT_EQ (results(), std::vector<int> { 0 });
    const auto folder = LocalPathFile (ExportPatternsFolder()).getFullPathName().toStdString();
    const auto names = filesIn (folder);
    ASSERT_EQ (names, std::vector<std::string> { "Proj1_PTN_BANK_A-01.MID" });
    const juce::StringArray dump = juce::StringArray::fromLines (shell (
        "/usr/bin/python3 " MIRRA_TEST_SOURCE_DIR "/tests/support/smf_dump.py " + quoted (folder + "/" + names[0])));
    EXPECT_EQ (dump[0], "type 0 tracks 1 tpb 480");
    EXPECT_TRUE (dump.contains ("0 note_on 0 48 100")) << dump.joinIntoString ("|");
    EXPECT_TRUE (dump.contains ("320 note_off 0 48 64")) << dump.joinIntoString ("|");
}

TEST_F (DeviceJobs, TheWaveformOverviewComesFromTheDevice)
{
    PeakPair pairs[40] {};
    EXPECT_EQ (ComputeWaveOverview (37, 1, pairs, 4800, 20, 100), 20);
    EXPECT_EQ (sentPayloads (1),
               std::vector<std::string> { hex ({ 156, 0, 37, 0, 1 })
                                          + hex ({ 0xC0, 0x12, 0, 0, 20, 0, 0, 0, 100, 0, 0, 0 }) });
    for (int i = 0; i < 20; ++i)
    {
        EXPECT_EQ (pairs[i].min, -100 - i);
        EXPECT_EQ (pairs[i].max, 100 + i);
    }
    ASSERT_TRUE (sim.command ("noanswer 156"));
    EXPECT_EQ (ComputeWaveOverview (37, 1, pairs, 4800, 20, 100), -1);
}

// While a pad operation waits for the device it holds the request lock: a request from the
// interface's thread is answered "busy" at once instead of freezing it for the device's answer.
TEST_F (DeviceJobs, ARequestWhileTheDeviceIsBusyWithAPadOperationIsRefusedAtOnce)
{
    ASSERT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());
    ASSERT_TRUE (sim.command ("late 150 1500"));
    pendingPadOp (PadOpPadCopy, 3, 40);
    SmplTaskPostCommand (SMPLTASK_CMD_PAD_COPY);
    std::thread task ([] { SmplTaskDrain(); });

    bool held = false;
    for (int i = 0; i < 4000 && ! held; ++i)
    {
        if (PadOpLock().try_lock())
        {
            PadOpLock().unlock();
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
        else
            held = true;
    }
    EXPECT_TRUE (held);
    EXPECT_EQ (PadOpRequest (0, 5, 0, 6, PadOpPadMove), kPadOpBusy);
    task.join();
    EXPECT_TRUE (results().empty());       // the device accepted, late but within its time
    EXPECT_EQ (GetPadOpState().source, 3); // nothing of the refused request was recorded
}

// A pattern import whose copy onto the device fails keeps the device's old pattern, leaves no
// temporary file, and says why from the device's free space.
TEST_F (DeviceJobs, AFailedPatternImportKeepsTheDevicesPatternAndNamesAFullMedium)
{
    TempFolder source;
    const std::string mid =
        std::string ("MThd\0\0\0\x06\0\0\0\x01\x01\xe0", 14) + "MTrk" + std::string ("\0\0\0\x04\0\xff\x2f\0", 8);
    writeFile (source / "new.mid", mid);
    writeFile (onDevice ("PTN/DCOPTN006.MID"), "old pattern");
    ImportFileList.Clear();
    ImportFileList.Add (juce::String (source / "new.mid"), 0);
    ASSERT_TRUE (sim.command ("rfs accept 0")); // the device stores nothing that is written
    ASSERT_TRUE (sim.command ("rfs free 0"));
    settle();

    run (SMPLTASK_CMD_IMPORT_PATTERN, 5);
    EXPECT_EQ (results(), (std::vector<int> { -128, -128 }));
    EXPECT_EQ (readFile (onDevice ("PTN/DCOPTN006.MID")), "old pattern");
    EXPECT_EQ (filesIn (onDevice ("PTN")), std::vector<std::string> { "DCOPTN006.MID" });
    EXPECT_TRUE (sentPayloads().empty()); // the device is not told of patterns that did not arrive
}

// Pad records pushed by the device reach the record through the sample task; the pad's file is
// probed on the device first, and a pad whose file the device does not hold takes no name.
TEST_F (DeviceJobs, PadRecordsFromTheDeviceAreAppliedAfterProbingItsFile)
{
    givePadOnDevice (37, 1, ramp (1, 2000, 3));
    settle();
    ASSERT_TRUE (sim.command ("event padrecord 37 long"));
    ASSERT_TRUE (sim.command ("event padrecord 38"));
    size_t applied = 0;
    for (int i = 0; i < 2000 && applied < 2; ++i)
    {
        SmplTaskDrain();
        applied += SmplTaskTakeRecorded().size();
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    ASSERT_EQ (applied, 2u);
    EXPECT_EQ (SmplPrm().SampleName (37).trim(), "SIMULATED");
    EXPECT_EQ (SmplPrm().padTables[37][0], -1); // the long record's table
    EXPECT_EQ (SmplPrm().SampleName (38).trim(), "");
    EXPECT_EQ (valuesOf (NOTIFY_PARAM_CHANGED).size(), 2u);
}

// At the device's own line rate (921600 baud, 10 bits a byte) one read piece of 0x55000 bytes holds
// the line for about 3.8 s, and the device answers a keep-alive only after it. With the connection
// threads running as in the program, the read is whole and the link stays up. A device that falls
// silent during a read is still lost: the read fails and the port is closed.
TEST_F (DeviceJobs, AReadAtTheLineRateKeepsTheLinkAndASilentDeviceIsStillLost)
{
    std::string data (0x55000, '\0');
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = (char) (uint8_t) (i * 7 + i / 251);
    writeFile (onDevice ("SMPL/piece.bin"), data);
    const std::string path = std::string (kRemotePrefix) + kDeviceProject + "SMPL/piece.bin";
    ASSERT_TRUE (sim.command ("pace 921600"));
    auto& link = GetDeviceLink();
    link.checkPeriodMs = 500;
    link.watchdogStepMs = 100;
    CreateConnectionThreads();
    StartConnectionThread();
    takeNotifications();

    FileHandle h = FileOpen (path, kFileOpenRead);
    ASSERT_GE (h, 0);
    std::string back (data.size(), '\0');
    EXPECT_EQ (FileRead (h, back.data(), (int) back.size()), (int) data.size());
    EXPECT_TRUE (back == data);
    FileClose (h);
    EXPECT_EQ (GetLinkFlags().linkUp.load(), 1);
    EXPECT_TRUE (IsDeviceMode());
    EXPECT_TRUE (DevicePortIsOpen());
    EXPECT_TRUE (valuesOf (NOTIFY_CONNECTION_LOST).empty());

    h = FileOpen (path, kFileOpenRead);
    ASSERT_GE (h, 0);
    ASSERT_TRUE (sim.command ("silent on"));
    EXPECT_LT (FileRead (h, back.data(), (int) back.size()), 0);
    FileClose (h);
    EXPECT_TRUE (pumpUntil ([] { return ! DevicePortIsOpen(); }, 20000));
    StopConnectionThreads();
}
