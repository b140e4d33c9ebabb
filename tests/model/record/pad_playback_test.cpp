// The values published for local playback follow every path that changes them: after each, every
// pad's published Start, End, Loop Start, Level, Gate, Loop, Loop Top, Balance and polyphonic bits,
// its markers, the bank volumes, the current bank and pad and the current pad's one-shot bit are
// what the parameter accessor reads (the audio thread reads the published values, never the
// record). Paths: the accessor's sets, the device's echoes and records on the sample task, a
// project load, the marker operations, jobs on the sample task (truncate, clear), resets and a
// copy of another record's settings.
#include "model/files/project_file.h"
#include "model/record/pad_tables.h"
#include "model/record/param_accessor.h"
#include "model/record/project_record.h"
#include "program/core_wiring.h"
#include "sample/jobs/sample_task.h"
#include "support/pad_edit_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

using namespace mirra;
using namespace fixtures;

namespace
{
// The first difference between the published values and the accessor's, or an empty text.
std::string FirstDifference()
{
    auto& prm = PrmPadSmpl();
    const auto& table = SmplPrm().Playback();
    const auto differs = [] (const char* what, int pad, int32_t published, int32_t accessor)
    {
        return std::string (what) + " of pad " + std::to_string (pad) + ": published " + std::to_string (published)
            + ", the accessor reads " + std::to_string (accessor);
    };
    for (int pad = 0; pad < 160; ++pad)
    {
        const PadPlaybackValues v = table.pad (pad);
        const struct
        {
            const char* name;
            int id;
            int32_t published;
        } values[] = {
            { "Start", PrmSampleStart, v.start },
            { "End", PrmSampleEnd, v.end },
            { "Loop Start", PrmSampleLoopTop, v.loopTop },
            { "Level", PrmSampleLevel, v.level },
            { "Gate", PrmSampleGate, v.gate },
            { "Loop", PrmSampleLoop, v.loop },
            { "Loop Top", PrmSampleLoopTopUse, v.loopTopUse },
            { "Balance", PrmSampleBalance, v.balance },
            { "Polyphonic", PrmSamplePolyphonic, v.polyphonic },
        };
        for (const auto& value : values)
            if (value.published != prm.GetValue (value.id, pad))
                return differs (value.name, pad, value.published, prm.GetValue (value.id, pad));
        for (int n = 0; n < 16; ++n)
        {
            const ScopedRecordLock lock (SmplPrm());
            if (table.marker (pad, n) != SmplPrm().padTables[pad][n])
                return differs ("a marker", pad, table.marker (pad, n), SmplPrm().padTables[pad][n]);
        }
    }
    for (int bank = -1; bank <= 10; ++bank)
        if (table.bankVolume (bank) != PrmBankVolume (bank))
            return differs ("the volume", bank, table.bankVolume (bank), PrmBankVolume (bank));
    if (table.currentBank() != prm.GetValue (PrmBank, -1) || table.currentPad() != prm.GetValue (PrmPad, -1))
        return "the current bank and pad";
    if (table.currentOneShot() != prm.GetValue (PrmOneShot, -1))
        return differs ("the one-shot bit", -1, table.currentOneShot(), prm.GetValue (PrmOneShot, -1));
    // The current pad's markers, as the preview reads them.
    const int current = table.currentBank() * 16 + table.currentPad();
    for (int n = 0; n < 16; ++n)
        if (table.currentPad() <= 15 && table.marker (current, n) != prm.GetValue (PrmMarker, n))
            return differs ("a marker of the current pad", current, table.marker (current, n),
                            prm.GetValue (PrmMarker, n));
    return {};
}

// A device pad record (little-endian words, name, table) for pad `pad` of a file of `frames`
// stereo frames.
std::vector<uint8_t> DevicePadRecord (int frames, int level, int seed)
{
    std::vector<uint8_t> bytes ((size_t) CSmplPrm::kDevicePadRecordLongBytes, 0);
    auto put = [&bytes] (int offset, int32_t v)
    {
        for (int i = 0; i < 4; ++i)
            bytes[(size_t) (offset + i)] = (uint8_t) ((uint32_t) v >> (8 * i));
    };
    const int32_t dataEnd = 512 + frames * 4;
    put (4 * PW_DataEnd, dataEnd);
    put (4 * PW_Start, 512 + 400 * 4);
    put (4 * PW_End, dataEnd - 800 * 4);
    put (4 * PW_Level, level);
    put (4 * PW_Gate, 0);
    put (4 * PW_Loop, 1);
    put (4 * PW_LoopTop, 512 + 900 * 4);
    put (4 * PW_Balance, 30 + seed);
    put (4 * PW_Polyphonic, 0x20);
    std::memcpy (bytes.data() + kPadRecordBytes, "FROM DEVICE", 11);
    for (int n = 0; n < 16; ++n)
        put (196 + 4 * n, n < 3 ? n * 1500 + seed : -1);
    return bytes;
}

class PublishedPlayback : public PadEditTest
{
protected:
    void SetUp() override
    {
        PadEditTest::SetUp();
        WireCoreParts();
        for (int pad : { 0, 1, 2, 17, 40, 159 })
            GivePad (pad, pad % 2 == 0 ? 2 : 1, Ramp (pad % 2 == 0 ? 2 : 1, 6000 + 100 * pad));
        ASSERT_EQ (FirstDifference(), "");
    }
};

TEST_F (PublishedPlayback, FollowsEveryPathThatChangesThem)
{
    auto& prm = PrmPadSmpl();
    auto& record = SmplPrm();
    const struct
    {
        const char* path;
        std::function<void()> change;
    } paths[] = {
        { "the accessor's pad sets",
          [&]
          {
              prm.SetValue (PrmSampleStart, 700, 0);
              prm.SetValue (PrmSampleEnd, 5200, 0);
              prm.SetValue (PrmSampleLevel, 77, 0);
              prm.SetValue (PrmSampleGate, 0, 0);
              prm.SetValue (PrmSampleLoop, 1, 0);
              prm.SetValue (PrmSampleLoopTop, 1800, 0);
              prm.SetValue (PrmSampleBalance, 20, 17);
              prm.SetValue (PrmSampleEnd, 10, 17); // below Start: clamped, and Loop Start follows
          } },
        { "the accessor's selection and the current pad's one-shot",
          [&]
          {
              prm.SetValue (PrmCurrentSample, 17, -1);
              prm.SetValue (PrmOneShot, 1, -1);
          } },
        { "the accessor's bank volumes", [&] { prm.SetValue (PrmBankVolumeA + 2, 40, -1); } },
        { "the device's echoes (raw sets)",
          [&]
          {
              record.SetParamRaw (PrmSampleStart, 512 + 1000 * 4, 0);
              record.SetParamRaw (PrmSampleLoop, 0, 0);
              record.SetParamRaw (PrmBankVolumeA, 9, 0);
              record.SetParamRaw (PrmPad, 2, 0);
          } },
        { "a device pad record applied by the sample task",
          [&]
          {
              const auto rec = DevicePadRecord (6000 + 100 * 40, 33, 5);
              SmplTaskPostPadRecordEx (40, rec.data(), rec.data() + kPadRecordBytes, rec.data() + 196);
              SmplTaskDrain();
          } },
        { "a device project record applied by the sample task",
          [&]
          {
              std::vector<uint8_t> block (smplProjectBlockBytes, 0);
              for (int w = 0; w < 28; ++w)
                  block[(size_t) (4 * w)] = (uint8_t) (w < 12 ? 1 : 0);
              block[4 * 23] = 100;    // bank A's volume
              block[4 * 23 + 2] = 50; // bank B's
              SmplTaskPostProjectRecord (CurrentProjectNumber.load(), block.data());
              SmplTaskDrain();
          } },
        { "the marker operations of the current pad",
          [&]
          {
              prm.SetValue (PrmCurrentSample, 2, -1);
              PadSlotInsert (0);
              PadSlotInsert (2500);
              PadSlotInsert (4000);
              PadSlotRemove (1);
          } },
        { "a truncation on the sample task",
          [&]
          {
              prm.SetValue (PrmSampleStart, 1000, 2);
              prm.SetValue (PrmSampleEnd, 4000, 2);
              SmplTaskRequestTruncate (2);
              SmplTaskDrain();
          } },
        { "a pad cleared on the sample task",
          [&]
          {
              SmplTaskPostCommand (SMPLTASK_CMD_CLEAR_PAD, 1);
              SmplTaskDrain();
          } },
        { "the project saved, changed and loaded again",
          [&]
          {
              ASSERT_TRUE (aPrmSaveV2 (record));
              prm.SetValue (PrmSampleLevel, 5, 159);
              prm.SetValue (PrmBankVolumeA + 9, 100, -1);
              ASSERT_TRUE (record.LoadPadConf());
          } },
        { "a copy of another record's settings",
          [&]
          {
              CSmplPrm other { CSmplPrm::ScratchRecord {} };
              {
                  // The other record takes this one's settings (its lock is not needed: no other
                  // thread knows it).
                  const ScopedRecordLock lock (record);
                  std::memcpy (other.padRecords, record.padRecords, sizeof (other.padRecords));
                  other.projectWords = record.projectWords;
              }
              other.padRecords[0][PW_Level] = 11;
              other.projectWords[23] = 3;
              record.CopySettingsFrom (other);
          } },
        { "a pad reset", [&] { record.ResetPad (0); } },
        { "the project reset", [&] { record.ResetProject(); } },
    };
    for (const auto& p : paths)
    {
        SCOPED_TRACE (p.path);
        p.change();
        EXPECT_EQ (FirstDifference(), "");
    }
}

// A record built as a scratch copy (the readable settings import reads into one) publishes
// nothing: the program's published values stay the program record's.
TEST_F (PublishedPlayback, AScratchRecordPublishesNothing)
{
    PrmPadSmpl().SetValue (PrmSampleLevel, 64, 0);
    CSmplPrm scratch { CSmplPrm::ScratchRecord {} };
    {
        const ScopedRecordLock lock (SmplPrm());
        std::memcpy (scratch.padRecords, SmplPrm().padRecords, sizeof (scratch.padRecords));
    }
    scratch.SetParamRaw (PrmSampleLevel, 3, 0);
    scratch.ResetPad (1);
    EXPECT_EQ (scratch.Playback().pad (0).level, 0);
    EXPECT_EQ (SmplPrm().Playback().pad (0).level, 64);
    EXPECT_EQ (FirstDifference(), "");
}
// Whoever reads frames ahead of the voices is told where a jump point is published, by the
// thread that publishes it (under the record's lock, before any notification reaches the message
// thread): a moved Start, End or Loop Start, a marker, another current pad. A value that moves no
// jump point tells nobody, and a listener removed is told no more.
TEST_F (PublishedPlayback, JumpListenersAreToldWhereAJumpPointIsPublished)
{
    struct Listener : PlaybackJumpListener
    {
        void jumpPointsMoved() noexcept override
        {
            ++told;
            on = std::this_thread::get_id();
        }
        std::atomic<int> told { 0 };
        std::thread::id on;
    } listener;
    const auto& table = SmplPrm().Playback();
    table.addJumpListener (&listener);
    auto& prm = PrmPadSmpl();
    const struct
    {
        const char* change;
        std::function<void()> make;
        bool told;
    } cases[] = {
        { "Start", [&] { prm.SetValue (PrmSampleStart, 900, 0); }, true },
        { "End", [&] { prm.SetValue (PrmSampleEnd, 5000, 0); }, true },
        { "Loop Start", [&] { prm.SetValue (PrmSampleLoopTop, 1900, 0); }, true },
        { "a marker of the current pad",
          [&]
          {
              prm.SetValue (PrmCurrentSample, 0, -1);
              PadSlotSet (1, SmplPrm().Playback().marker (0, 1) + 1000);
          },
          true },
        { "the current pad", [&] { prm.SetValue (PrmCurrentSample, 17, -1); }, true },
        { "the same Start again", [&] { prm.SetValue (PrmSampleStart, 900, 0); }, false },
        { "Level", [&] { prm.SetValue (PrmSampleLevel, 50, 0); }, false },
        { "Balance", [&] { prm.SetValue (PrmSampleBalance, 30, 0); }, false },
        { "a bank's volume", [&] { prm.SetValue (PrmBankVolumeA, 30, -1); }, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.change);
        listener.told = 0;
        c.make();
        EXPECT_EQ (listener.told.load() > 0, c.told);
    }

    // From another thread (as the sample task publishes): told on that thread.
    listener.told = 0;
    std::thread other ([&] { SmplPrm().SetParamRaw (PrmSampleStart, 512 + 1200 * 4, 0); });
    const std::thread::id otherId = other.get_id();
    other.join();
    EXPECT_EQ (listener.told.load(), 1);
    EXPECT_EQ (listener.on, otherId);

    table.removeJumpListener (&listener);
    listener.told = 0;
    prm.SetValue (PrmSampleStart, 1000, 0);
    EXPECT_EQ (listener.told.load(), 0);
}

// The thread that publishes a moved Start waits for no listener: the Start is published at once
// (the table holds the new one as the publisher returns) and every listener is told, whatever it
// does with it (this one reads nothing, ever). That a voice plays a moved place only once its
// frames are read is the reader's business (tests/processor/local/audio_thread_reads_test.cpp: a
// Start dragged while the read-ahead thread stalls in a read).
TEST_F (PublishedPlayback, APublisherWaitsForNoJumpListener)
{
    struct Listener : PlaybackJumpListener
    {
        void jumpPointsMoved() noexcept override { ++told; }
        std::atomic<int> told { 0 };
    } listener;
    auto& prm = PrmPadSmpl();
    const auto& table = SmplPrm().Playback();
    table.addJumpListener (&listener);
    constexpr int kMoves = 20;
    const auto began = std::chrono::steady_clock::now();
    for (int move = 1; move <= kMoves; ++move)
    {
        std::thread publisher ([&] { prm.SetValue (PrmSampleStart, 100 * move, 0); });
        publisher.join();
        EXPECT_EQ (table.pad (0).start, 100 * move);
    }
    const auto took = std::chrono::steady_clock::now() - began;
    EXPECT_LT (took, std::chrono::seconds (2))
        << kMoves << " moves took " << std::chrono::duration<double> (took).count() << " s";
    EXPECT_EQ (listener.told.load(), kMoves);
    table.removeJumpListener (&listener);
}
} // namespace
