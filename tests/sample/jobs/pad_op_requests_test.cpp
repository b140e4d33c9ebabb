/*
 * Checks the pad and pattern operation requests, which keep the pending operation in
 * GetPadOpState. A move or copy onto an occupied destination asks the confirmation seam, one onto
 * an empty destination goes ahead at once, and delete and export requests ask. A chosen operation
 * is either posted to the sample task's command ring or executed. Execution works on the local
 * project files, or, when the link flags report a connected device, through the device-command
 * seam for pads and ring posts for patterns. The recording fakes log every dialog and device call
 * into one shared list, and PadOpLock held by another thread makes the entry points answer busy.
 */
#include "sample/jobs/pad_operations.h"

#include "model/app/notification_bus.h"
#include "model/app/progress_state.h"
#include "model/files/pattern_names.h"
#include "model/record/pad_tables.h"
#include "sample/jobs/job_seams.h"
#include "sample/jobs/sample_task.h"
#include "support/file_size_limit.h"
#include "support/message_pump.h"
#include "support/pad_edit_fixture.h"
#include "support/free_space.h"

#include <condition_variable>
#include <thread>

using namespace mirra;
using namespace fixtures;

namespace
{
// One recorded call: its name and integer arguments. The equality lets whole call lists be
// compared with EXPECT_EQ.
struct Recorded
{
    std::string what;
    std::vector<int> args;
    bool operator== (const Recorded& o) const { return what == o.what && args == o.args; }
};
// Function-local static list shared by both recording fakes; SetUp clears it so each test starts
// with no calls.
std::vector<Recorded>& Calls()
{
    static std::vector<Recorded> calls;
    return calls;
}
// What every device-command fake returns; SetUp restores true, and the device-branch test sets it
// per case.
bool DeviceAnswer = true;

// Recording fakes of the dialog and device-command seams.
class RecordingConfirmation : public PadOpConfirmation
{
public:
    // The text argument is not recorded. Kind, bank, pad and the range end's bank and pad are, the
    // last two being -1 when the request has no range end.
    void confirm (int kind, const juce::String&, int bank, int pad, int lastBank, int lastPad) override
    {
        Calls().push_back ({ "confirm", { kind, bank, pad, lastBank, lastPad } });
    }
};
RecordingConfirmation recordingConfirmation;

// Each command is logged with its arguments and answered with DeviceAnswer.
class RecordingDevice : public OfflineDeviceJobCommands
{
public:
    bool padMove (int s, int d, int variant) override
    {
        Calls().push_back ({ "move", { s, d, variant } });
        return DeviceAnswer;
    }
    bool padCopy (int s, int d) override
    {
        Calls().push_back ({ "copy", { s, d } });
        return DeviceAnswer;
    }
    bool padDelete (int pad, int flag) override
    {
        Calls().push_back ({ "delete", { pad, flag } });
        return DeviceAnswer;
    }
};
RecordingDevice recordingDevice;

class PadOpTest : public PadEditTest
{
protected:
    void SetUp() override
    {
        // The sample task's rings, the operations' state and the link flags are fresh with the
        // fixture's program; the recorders here are this file's own.
        PadEditTest::SetUp();
        Calls().clear();
        DeviceAnswer = true;
        // Installs this file's fakes as the seams the operations call, and the listener that
        // Alerts reads.
        InstallPadOpConfirmation (&recordingConfirmation);
        InstallJobSeam (&recordingDevice);
        AddListener (&listener);
        ReadPatternXml(); // the project opens without pattern.xml: 160 empty entries
    }
    void TearDown() override
    {
        RemoveListener (&listener); // it goes before the program
        PadEditTest::TearDown();
    }

    // What the requests queued for the sample task, taken off its ring without running the jobs.
    static std::vector<std::vector<int64_t>> Posted()
    {
        std::vector<std::vector<int64_t>> out;
        {
            // The ring's lock is held while its slots are copied.
            const std::lock_guard<std::mutex> guard (SmplTaskRingLock());
            const auto& ring = SmplTaskCommandRing();
            // Walks the slots from read up to write, wrapping at ringSize; an empty ring has read
            // equal to write and yields nothing.
            for (int i = ring.read; i != ring.write; i = (i + 1) % SmplTaskRing::ringSize)
                out.push_back ({ ring.slots[i].code, ring.slots[i].argument, ring.slots[i].value });
        }
        SmplTaskResetRings(); // taken: the next call sees only what is posted after this one
        return out;
    }

    static void DeviceMode (bool on)
    {
        // Only connected follows the argument; remoteMode is set to 1 either way.
        GetLinkFlags().connected = on ? 1 : 0;
        GetLinkFlags().remoteMode = 1;
    }

    static void Protect (int bank)
    {
        // Turns protection on globally and sets bit 0 of the bank's word. Nothing here undoes
        // either, so a test that needs the bank free again clears the word itself.
        SmplPrm().protectionEnabled = 1;
        SmplPrm().projectWords[12 + bank] |= 1u;
    }

    std::vector<juce::String> Alerts()
    {
        // Pumps the message loop first so alerts sent through the bus reach the listener before it
        // is read; only alert-text notifications are kept.
        testsupport::pumpMessages (30);
        std::vector<juce::String> out;
        for (const auto& r : listener.received)
            if (r.id == NOTIFY_ALERT_TEXT)
                out.push_back (r.text);
        return out;
    }

    static std::string PatternFolder() { return LocalPath (PatternsFolderPath (0)); }

    void GivePattern (int index, const std::string& name, const std::string& content)
    {
        // Creates the patterns folder if needed, writes the file under the given name and enters
        // that name at index.
        juce::File (PatternFolder()).createDirectory();
        juce::File (PatternFolder() + name).replaceWithText (content);
        ASSERT_EQ (SetPatternName (name, index), 0);
    }

    testsupport::RecordingListener listener;
};

TEST_F (PadOpTest, ProtectedBankRefusesTheDragAndKeepsThePendingOperation)
{
    // Pad 2 lies in protected bank 0, once as source and once as destination. Either way the
    // request is refused, the pending delete from pad 7 stays as it was, and nothing is posted.
    for (auto [source, destination] : { std::pair { 2, 20 }, std::pair { 20, 2 } })
    {
        Protect (0);
        GetPadOpState() = PadOpState { 7, 1, 8, 1, PadOpPadDelete, 9, -1 };
        EXPECT_EQ (PadOpRequest (0, source, 0, destination, PadOpPadMove), kPadOpProtected);
        EXPECT_EQ (GetPadOpState().source, 7);
        EXPECT_EQ (GetPadOpState().mode, PadOpPadDelete);
        EXPECT_TRUE (Posted().empty());
        // Clears bank 0's protection word, leaving the rest of the test unprotected.
        SmplPrm().projectWords[12] = 0;
    }
    // Each refused request raised one alert.
    const auto alerts = Alerts();
    ASSERT_EQ (alerts.size(), 2u);
    EXPECT_EQ (alerts[0], "Protected!");
}

TEST_F (PadOpTest, DragOntoAnOccupiedPadAsksAndOntoAnEmptyPadPostsAtOnce)
{
    // Pad 21 is bank 1 pad 5, so the confirm call carries bank 1 and pad 5 with -1 for the absent
    // range end. The copy (mode value 2) is kept pending instead of posted.
    GivePad (21, 1, Ramp (1, 2000));
    EXPECT_EQ (PadOpRequest (0, 5, 0, 21, PadOpPadCopy), kPadOpRequested);
    EXPECT_EQ (Calls(), (std::vector<Recorded> { { "confirm", { 1, 1, 5, -1, -1 } } }));
    EXPECT_TRUE (Posted().empty());
    const PadOpState& s = GetPadOpState();
    EXPECT_EQ (std::vector<int> ({ s.folderProject, s.source, s.listProject, s.destination, s.mode }),
               std::vector<int> ({ 0, 5, 0, 21, 2 }));

    // Pad 22 is empty, so each request is posted at once. Move becomes command 31 with barsFlag
    // set to 0, and copy becomes 32 with barsFlag set to 1, replacing the 7 set before.
    const struct
    {
        int mode;
        uint16_t code;
        uint8_t bars;
    } cases[] = { { PadOpPadMove, 31, 0 }, { PadOpPadCopy, 32, 1 } };
    for (const auto& c : cases)
    {
        GetProgressState().barsFlag = 7;
        EXPECT_EQ (PadOpRequest (0, 21, 0, 22, c.mode), kPadOpRequested);
        EXPECT_EQ (Posted(), (std::vector<std::vector<int64_t>> { { c.code, 0, 0 } }));
        EXPECT_EQ (GetProgressState().barsFlag, c.bars);
    }
}

TEST_F (PadOpTest, PostHandsEachModeToItsCommand)
{
    // Pad move, copy and delete post no arguments. Sample export posts source and padLast (40,
    // 45), pad exchange posts 1030 with the source, and pattern export posts source and
    // patternLast (40, 47).
    const struct
    {
        int mode;
        std::vector<int64_t> posted;
    } cases[] = {
        { PadOpPadMove, { 31, 0, 0 } },        { PadOpPadCopy, { 32, 0, 0 } },
        { PadOpPadDelete, { 33, 0, 0 } },      { PadOpSampleExport, { 30, 40, 45 } },
        { PadOpPadExchange, { 1030, 40, 0 } }, { PadOpPatternExport, { 104, 40, 47 } },
    };
    for (const auto& c : cases)
    {
        GetPadOpState() = PadOpState { 40, 0, 41, 0, c.mode, 45, 47 };
        PadOpPost();
        EXPECT_EQ (Posted(), (std::vector<std::vector<int64_t>> { c.posted })) << c.mode;
    }
}

TEST_F (PadOpTest, DeleteAndExportRequestsAskWithTheirKind)
{
    // Confirm arguments with 16 pads per bank: 20 and 17 are bank 1 pads 4 and 1, 33 and 34 are
    // bank 2 pads 1 and 2, and 50 is bank 3 pad 2. Pattern 3 is bank 0 index 3; the kinds are 2
    // for both deletes, 3 for sample export and 10 for bounce.
    EXPECT_EQ (PadOpRequestDelete (20, 17), kPadOpRequested);
    EXPECT_EQ (PatternOpRequestDelete (3, -1), kPadOpRequested);
    EXPECT_EQ (PadOpRequestSampleExport (33, 34), kPadOpRequested);
    EXPECT_EQ (PadOpRequestBounce (50, -1), kPadOpRequested);
    EXPECT_EQ (Calls(),
               (std::vector<Recorded> { { "confirm", { 2, 1, 4, 1, 1 } },
                                        { "confirm", { 2, 0, 3, -1, -1 } },
                                        { "confirm", { 3, 2, 1, 2, 2 } },
                                        { "confirm", { 10, 3, 2, -1, -1 } } }));
    // The pending state is the bounce's last, but padLast still holds 34 from the sample-export
    // request, which the bounce request leaves alone.
    EXPECT_EQ (GetPadOpState().mode, PadOpPatternExport);
    EXPECT_EQ (GetPadOpState().patternLast, -1);
    EXPECT_EQ (GetPadOpState().padLast, 34);
    // Pad 170 lies beyond the 160 pads, so the request is refused as invalid.
    EXPECT_EQ (PadOpRequestDelete (170, -1), kPadOpInvalid);
}

TEST_F (PadOpTest, LocalDeletePostsAClearForEachPadOfTheRange)
{
    // A local delete posts clear command 11 for each pad from padLast 17 up to source 20 in rising
    // order; without padLast, only the source is posted.
    GetPadOpState() = PadOpState { 20, 0, 0, 0, PadOpPadDelete, 17, -1 };
    EXPECT_EQ (PadOpExecute(), 0);
    EXPECT_EQ (Posted(),
               (std::vector<std::vector<int64_t>> { { 11, 17, 0 }, { 11, 18, 0 }, { 11, 19, 0 }, { 11, 20, 0 } }));
    GetPadOpState().padLast = -1;
    EXPECT_EQ (PadOpExecute(), 0);
    EXPECT_EQ (Posted(), (std::vector<std::vector<int64_t>> { { 11, 20, 0 } }));
}

TEST_F (PadOpTest, DeviceBranchesSendTheirCommandsAndMapTheAnswers)
{
    // With the link connected, pad operations go to the device seam and pattern operations to the
    // ring.
    DeviceMode (true);
    // A true answer gives 2 for a single move, copy or delete, and false gives 0. Exchange is a
    // move with variant 1. A delete with padLast 2 sends one delete with flag 1 for each of pads
    // 2, 3 and 4 and returns 3, even though each answer is false.
    const struct
    {
        int mode, padLast;
        bool answer;
        int result;
        std::vector<Recorded> calls;
    } cases[] = {
        { PadOpPadMove, -1, true, 2, { { "move", { 4, 9, 0 } } } },
        { PadOpPadExchange, -1, false, 0, { { "move", { 4, 9, 1 } } } },
        { PadOpPadCopy, -1, true, 2, { { "copy", { 4, 9 } } } },
        { PadOpPadCopy, -1, false, 0, { { "copy", { 4, 9 } } } },
        { PadOpPadDelete, -1, false, 0, { { "delete", { 4, 0 } } } },
        { PadOpPadDelete, -1, true, 2, { { "delete", { 4, 0 } } } },
        { PadOpPadDelete, 2, false, 3, { { "delete", { 2, 1 } }, { "delete", { 3, 1 } }, { "delete", { 4, 1 } } } },
    };
    for (const auto& c : cases)
    {
        Calls().clear();
        DeviceAnswer = c.answer;
        GetPadOpState() = PadOpState { 4, 0, 9, 0, c.mode, c.padLast, -1 };
        EXPECT_EQ (PadOpExecute(), c.result) << c.mode;
        EXPECT_EQ (Calls(), c.calls) << c.mode;
    }

    const struct
    {
        int mode;
        std::vector<int64_t> posted;
    } patterns[] = {
        { PadOpPatternMove, { 1018, 4, 9 } },
        { PadOpPatternExchange, { 1031, 4, 9 } },
        { PadOpPatternCopy, { 1019, 4, 9 } },
        { PadOpPatternDelete, { 1020, 4, 6 } },
    };
    // Device-mode pattern operations are posted with source and destination (4, 9), a delete with
    // source and patternLast (4, 6), and each returns 1.
    for (const auto& p : patterns)
    {
        GetPadOpState() = PadOpState { 4, 0, 9, 0, p.mode, -1, 6 };
        EXPECT_EQ (PadOpExecute(), 1);
        EXPECT_EQ (Posted(), (std::vector<std::vector<int64_t>> { p.posted })) << p.mode;
    }
}

TEST_F (PadOpTest, LocalMoveExchangeAndCopyChangeFilesAndSelectTheDestination)
{
    // Pads 3 and 4 hold different data, so the byte comparisons show which file went where.
    GivePad (3, 1, Ramp (1, 2000, 3));
    GivePad (4, 2, Ramp (2, 3000, 5));
    const Bytes a = ReadBytes (PadPath (3)), b = ReadBytes (PadPath (4));

    GetPadOpState() = PadOpState { 3, 0, 4, 0, PadOpPadExchange, -1, -1 };
    EXPECT_EQ (PadOpExecute(), 1);
    EXPECT_EQ (ReadBytes (PadPath (3)), b);
    EXPECT_EQ (ReadBytes (PadPath (4)), a);

    // Pad 3 now holds pad 4's former bytes b. Moving it to empty pad 37 leaves no file at 3 and
    // selects 37.
    GetPadOpState() = PadOpState { 3, 0, 37, 0, PadOpPadMove, -1, -1 };
    EXPECT_EQ (PadOpExecute(), 1);
    EXPECT_EQ (ReadBytes (PadPath (37)), b);
    EXPECT_FALSE (juce::File (PadPath (3)).exists());
    EXPECT_EQ (SmplPrm().CurrentPadIndex(), 37);

    // Copying keeps the source, duplicates its bytes and PW_DataEnd into pad 50, and selects 50.
    GetPadOpState() = PadOpState { 4, 0, 50, 0, PadOpPadCopy, -1, -1 };
    EXPECT_EQ (PadOpExecute(), 1);
    EXPECT_EQ (ReadBytes (PadPath (50)), a);
    EXPECT_EQ (ReadBytes (PadPath (4)), a);
    EXPECT_EQ (SmplPrm().CurrentPadIndex(), 50);
    EXPECT_EQ (SmplPrm().padRecords[50][PW_DataEnd], SmplPrm().padRecords[4][PW_DataEnd]);
}

TEST_F (PadOpTest, LocalCopyWithoutRoomOrWithAFailingCopyReportsAndKeepsTheDestination)
{
    GivePad (6, 2, Ramp (2, 40000, 3)); // 160 KB
    GivePad (7, 1, Ramp (1, 2000, 9));
    const Bytes destination = ReadBytes (PadPath (7));
    // The selection is set to bank 0 pad 1 (index 1), so the checks show that a failed copy does
    // not select the destination.
    SmplPrm().currentBank = 0;
    SmplPrm().currentPad = 1;

    // With free space reported as 100, the copy is refused with kPadOpMediaFull, and pad 7 and the
    // selection are unchanged.
    static testsupport::FixedFreeSpace nearlyFull (100);
    testsupport::SimulateFreeSpace (&nearlyFull);
    GetPadOpState() = PadOpState { 6, 0, 7, 0, PadOpPadCopy, -1, -1 };
    EXPECT_EQ (PadOpExecute(), kPadOpMediaFull);
    EXPECT_EQ (ReadBytes (PadPath (7)), destination);
    EXPECT_EQ (SmplPrm().CurrentPadIndex(), 1);
    testsupport::SimulateFreeSpace (nullptr); // the volume's own free space again

    {
        // With the file size limited to 50000 while this scope lasts, the copy fails with
        // kPadOpMediaError. Pad 7's file, its info and the selection must still be intact
        // afterwards.
        testsupport::FileSizeLimit full (50000);
        EXPECT_EQ (PadOpExecute(), kPadOpMediaError);
    }
    EXPECT_EQ (ReadBytes (PadPath (7)), destination);
    EXPECT_EQ (SmplPrm().CurrentPadIndex(), 1);
    EXPECT_TRUE (PadInfoIsUsable (7));
}

TEST_F (PadOpTest, LocalPatternCopiesGetFilesOfTheirOwn)
{
    // Two copies of pattern 2, into 9 and 10, get distinct names (cpy, then cpy2), each with its
    // own file of the same content. The second name reaches pattern.xml.
    GivePattern (2, "PTN00003.BIN", "three");
    GetPadOpState() = PadOpState { 2, 0, 9, 0, PadOpPatternCopy, -1, -1 };
    EXPECT_EQ (PadOpExecute(), 1);
    GetPadOpState().destination = 10;
    EXPECT_EQ (PadOpExecute(), 1);

    const auto names = PatternNameListSnapshot();
    EXPECT_EQ (names[9], "PTN00003cpy.BIN");
    EXPECT_EQ (names[10], "PTN00003cpy2.BIN");
    EXPECT_EQ (juce::File (PatternFolder() + "PTN00003cpy.BIN").loadFileAsString(), "three");
    EXPECT_EQ (juce::File (PatternFolder() + "PTN00003cpy2.BIN").loadFileAsString(), "three");
    const juce::String xml = juce::File (LocalPath (ProjectFolderPath (0)) + "pattern.xml").loadFileAsString();
    EXPECT_TRUE (xml.contains ("PTN00003cpy2.BIN")) << xml;

    // Deleting one copy leaves the other's file alone.
    GetPadOpState() = PadOpState { 9, 0, 0, 0, PadOpPatternDelete, -1, -1 };
    EXPECT_EQ (PadOpExecute(), 1);
    EXPECT_FALSE (juce::File (PatternFolder() + "PTN00003cpy.BIN").exists());
    EXPECT_TRUE (juce::File (PatternFolder() + "PTN00003cpy2.BIN").exists());
    EXPECT_FALSE (IsPatternIndexUsed (9));
    EXPECT_TRUE (IsPatternIndexUsed (10));
}

TEST_F (PadOpTest, LocalPatternDeleteRangeAndNamesThatAreNoPlainFileNames)
{
    GivePattern (4, "A.BIN", "a");
    GivePattern (5, "B.BIN", "b");
    GivePattern (6, "C.BIN", "c");
    const std::string outside = LocalPath (ProjectFolderPath (0)) + "keep.BIN";
    juce::File (outside).replaceWithText ("precious");
    ASSERT_EQ (SetPatternName ("../keep.BIN", 7), 0);

    // A pattern delete from source 7 down to patternLast 5 covers indices 5, 6 and 7. B and C go
    // and A at 4 stays; index 7's ../keep.BIN entry is cleared from the list, while the file it
    // names outside the folder keeps its text.
    GetPadOpState() = PadOpState { 7, 0, 0, 0, PadOpPatternDelete, -1, 5 };
    EXPECT_EQ (PadOpExecute(), 1);
    EXPECT_TRUE (juce::File (PatternFolder() + "A.BIN").exists());
    EXPECT_FALSE (juce::File (PatternFolder() + "B.BIN").exists());
    EXPECT_FALSE (juce::File (PatternFolder() + "C.BIN").exists());
    EXPECT_EQ (juce::File (outside).loadFileAsString(), "precious");
    EXPECT_FALSE (IsPatternIndexUsed (7));
    EXPECT_TRUE (IsPatternIndexUsed (4));

    // Without a range end, only the source, index 4, is deleted.
    GetPadOpState() = PadOpState { 4, 0, 0, 0, PadOpPatternDelete, -1, -1 };
    EXPECT_EQ (PadOpExecute(), 1);
    EXPECT_FALSE (juce::File (PatternFolder() + "A.BIN").exists());
}

TEST_F (PadOpTest, LocalPatternMoveAndExchangeThroughTheConfirmedPost)
{
    GivePattern (1, "X.BIN", "x");
    GivePattern (2, "Y.BIN", "y");
    EXPECT_EQ (PadOpRequest (0, 1, 0, 3, PadOpPatternMove), kPadOpRequested); // empty: runs at once
    EXPECT_EQ (PatternNameListSnapshot()[3], "X.BIN");
    EXPECT_FALSE (IsPatternIndexUsed (1));

    EXPECT_EQ (PadOpRequest (0, 3, 0, 2, PadOpPatternMove), kPadOpRequested); // occupied: asks
    EXPECT_EQ (Calls().back(), (Recorded { "confirm", { 1, 0, 2, -1, -1 } }));
    GetPadOpState().mode = PadOpPatternExchange; // the dialog's exchange button
    // The post runs the exchange at once, swapping the names at 2 and 3.
    PadOpPost();
    EXPECT_EQ (PatternNameListSnapshot()[2], "X.BIN");
    EXPECT_EQ (PatternNameListSnapshot()[3], "Y.BIN");
}

// The lock is a recursive mutex, so it has to be held from another thread for this thread to find
// it taken; the worker holds it until release is set.
TEST_F (PadOpTest, MessageThreadAnswersBusyWhileAnOperationHoldsTheLock)
{
    std::mutex m;
    std::condition_variable cv;
    bool held = false, release = false;
    std::thread worker (
        [&]
        {
            std::lock_guard<std::recursive_mutex> op (PadOpLock());
            std::unique_lock<std::mutex> lock (m);
            held = true;
            cv.notify_all();
            cv.wait (lock, [&] { return release; });
        });
    {
        std::unique_lock<std::mutex> lock (m);
        // Waits at most 10 seconds for the worker to hold the operation lock.
        ASSERT_TRUE (cv.wait_for (lock, std::chrono::seconds (10), [&] { return held; }));
    }
    GetPadOpState() = PadOpState { 7, 0, 8, 0, PadOpPadDelete, -1, -1 };
    // While the lock is held, requests answer kPadOpBusy and execute answers kPadOpExecuteBusy,
    // and the pending delete from pad 7 is left as it was.
    EXPECT_EQ (PadOpRequest (0, 1, 0, 2, PadOpPadMove), kPadOpBusy);
    EXPECT_EQ (PadOpRequestDelete (3, -1), kPadOpBusy);
    EXPECT_EQ (PadOpExecute(), kPadOpExecuteBusy);
    EXPECT_EQ (GetPadOpState().source, 7);
    {
        std::lock_guard<std::mutex> lock (m);
        release = true;
    }
    cv.notify_all();
    worker.join();
    // Once the worker has let go, the same delete request goes through.
    EXPECT_EQ (PadOpRequestDelete (3, -1), kPadOpRequested);
}

TEST_F (PadOpTest, TemporaryPadQueries)
{
    // With no temporary pad set, the query returns false and leaves pad as it was.
    int pad = -5;
    EXPECT_FALSE (TemporaryPadGetRealPad (pad));
    EXPECT_EQ (pad, -5);
    TemporaryPad().set (12, 1);
    EXPECT_TRUE (TemporaryPadGetRealPad (pad));
    EXPECT_EQ (pad, 12);
    // A temporary pad set with mode 1 reports its real pad but does not count as that real pad.
    // With mode 2 it does, for 12 only, until it is reset.
    EXPECT_FALSE (TemporaryPadIsRealPad (12));
    TemporaryPad().mode = 2;
    EXPECT_TRUE (TemporaryPadIsRealPad (12));
    EXPECT_FALSE (TemporaryPadIsRealPad (13));
    TemporaryPadReset();
    EXPECT_FALSE (TemporaryPadIsRealPad (12));
}
} // namespace
