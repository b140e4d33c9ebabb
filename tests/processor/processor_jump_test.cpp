// A note right after a pad's Start or region was moved sounds from its first frame in real time:
// the processor, made as the VST3 wrapper makes it (no device: the host's notes play the local
// pads). Again and again, a resting pad's Start (or its Start and End, one edit after the other, as
// the editor makes them) is moved through the accessor to frames nothing read yet, a moment before
// the host's next block, which notes the pad; the note ends a while later, and a silent block
// follows. Offline (an export, whose voices wait for their frames) each note plays the moved
// region. In real time the move returns at once and takes effect for the voices once its frames
// are read: each note plays, sample for sample, a region the pad held (the moved one, read in time,
// or the one before the move, whose frames are in memory), never a frame of silence for want of a
// read, and its first block sounds.
#include "processor_fixture.h"

#include "model/files/folders.h"
#include "model/files/pad_sample_data.h"
#include "model/files/project_file.h"
#include "model/record/param_accessor.h"
#include "support/pad_edit_fixture.h"

#include <chrono>
#include <climits>
#include <iostream>
#include <thread>

using namespace mirra;
using namespace mirra::fixtures;
using namespace mirra::testsupport;
using Wrapper = juce::AudioProcessor::WrapperType;

namespace jump_test
{
constexpr int kPadFrames = 140000;

struct Setting
{
    double rate;
    int block;
    int blocksPerNote; // blocks rendered from each note on (its note-off in the last of them)
    const char* what;
};

// One edit of a pad's settings, as the editor makes it through the accessor.
struct Edit
{
    int id;
    int32_t value;
};

// The note of pad 0..15 of bank A on channel 1 (note 36 + k plays pad T[k] of the bank).
int NoteOf (int pad)
{
    static const int padOrder[16] = { 12, 13, 14, 15, 8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3 };
    return 36 + (int) (std::find (padOrder, padOrder + 16, pad) - padOrder);
}

// Pads 0 .. pads - 1, each noted in turn right after its edits (editsOf), with distinct files.
class ProcessorJump : public LocalPadsProcessorFixture
{
protected:
    explicit ProcessorJump (int pads) : LocalPadsProcessorFixture (pads, kPadFrames) {}

    // The edits made right before the block that notes the pad.
    virtual std::vector<Edit> editsOf (int pad) const = 0;

    // From fresh voices (a new local source) with every pad's settings as setPads makes them and
    // read: for each pad in turn, after a block, the first `editsToMake` of its edits made and the
    // pad noted in the next block, released in the note's last block, then a silent block; the
    // output's blocks from each note on (channel 0, then channel 1).
    std::vector<std::vector<float>> render (const Setting& s, bool offline, int editsToMake = INT_MAX)
    {
        setPads();
        freshVoices();
        EXPECT_TRUE (local().getReadAheadThread().waitUntilSettled());
        processor->setNonRealtime (offline);
        std::vector<std::vector<float>> out;
        juce::AudioBuffer<float> buffer (2, s.block);
        const auto begin = std::chrono::steady_clock::now();
        int b = 0;
        // A block when its time comes; the edits asked for it are made just before it (the
        // editor's change a moment before the host's next callback).
        auto block = [&] (juce::MidiBuffer& midi, int edited)
        {
            if (! offline)
                std::this_thread::sleep_until (begin
                                               + std::chrono::duration_cast<std::chrono::steady_clock::duration> (
                                                   std::chrono::duration<double> (b * s.block / s.rate)));
            ++b;
            if (edited >= 0)
            {
                const auto edits = editsOf (edited);
                for (int e = 0; e < (int) edits.size() && e < editsToMake; ++e)
                    EXPECT_TRUE (PrmPadSmpl().SetValue (edits[(size_t) e].id, edits[(size_t) e].value, edited));
            }
            buffer.clear();
            processor->processBlock (buffer, midi);
        };
        juce::MidiBuffer none;
        block (none, -1);
        for (int pad = 0; pad < pads; ++pad)
        {
            for (int k = 0; k < s.blocksPerNote + 1; ++k)
            {
                juce::MidiBuffer midi;
                if (k == 0)
                    midi.addEvent (juce::MidiMessage::noteOn (1, NoteOf (pad), (juce::uint8) 110), 0);
                if (k == s.blocksPerNote - 1)
                    midi.addEvent (juce::MidiMessage::noteOff (1, NoteOf (pad)), 0);
                block (midi, k == 0 ? pad : -1);
                std::vector<float> samples (buffer.getReadPointer (0), buffer.getReadPointer (0) + s.block);
                samples.insert (samples.end(), buffer.getReadPointer (1), buffer.getReadPointer (1) + s.block);
                out.push_back (std::move (samples));
            }
        }
        missed = local().missedFrames();
        processor->setNonRealtime (false);
        pumpMessages (50);
        return out;
    }

    // Whether blocks [from, to) of `got` are, sample for sample, those of `want`.
    static bool SameBlocks (const std::vector<std::vector<float>>& got, const std::vector<std::vector<float>>& want,
                            size_t from, size_t to)
    {
        for (size_t b = from; b < to; ++b)
            if (FirstDifferenceIn (got[b], want[b]) != -1)
                return false;
        return true;
    }

    static float PeakOf (const std::vector<float>& block)
    {
        const auto range = juce::FloatVectorOperations::findMinAndMax (block.data(), (int) block.size());
        return std::max (-range.getStart(), range.getEnd());
    }

    int64_t missed = 0; // frames the last render's voices found not read ahead
};

//==============================================================================
// A pad's Start moved (its End stays), at 44.1 kHz in blocks of 8192 and at 48 kHz in blocks of
// 64: gated notes.
constexpr int kStartPads = 4;
// The Starts each pad's note follows, one pad after the other: far from the pad's first Start (0)
// and from each other, so nothing read at the old Start or for an earlier note holds them (and
// none a whole number of the pad's periods from 0: what they play differs from what 0 plays).
constexpr int kMovedStarts[kStartPads] = { 100000, 61000, 121000, 35000 };

class ProcessorStartJump : public ProcessorJump, public ::testing::WithParamInterface<Setting>
{
protected:
    ProcessorStartJump() : ProcessorJump (kStartPads) {}

    void setPads() override
    {
        auto& prm = PrmPadSmpl();
        for (int pad = 0; pad < kStartPads; ++pad)
        {
            ASSERT_TRUE (prm.SetValue (PrmSampleStart, 0, pad));
            ASSERT_TRUE (prm.SetValue (PrmSampleEnd, kPadFrames - 100, pad));
            ASSERT_TRUE (prm.SetValue (PrmSampleLoop, 0, pad));
            ASSERT_TRUE (prm.SetValue (PrmSampleGate, 1, pad));
            ASSERT_TRUE (prm.SetValue (PrmSampleLoopTop, 0, pad));
            ASSERT_TRUE (prm.SetValue (PrmSampleLevel, 120 - 5 * pad, pad));
            ASSERT_TRUE (prm.SetValue (PrmSampleBalance, 50 + 5 * pad, pad));
        }
    }

    std::vector<Edit> editsOf (int pad) const override { return { { PrmSampleStart, kMovedStarts[pad] } }; }
};

TEST_P (ProcessorStartJump, ANoteRightAfterAStartMoveSoundsFromItsFirstFrameInRealTime)
{
    const Setting s = GetParam();
    ASSERT_EQ (PadFromMidi (juce::MidiMessage::noteOn (1, NoteOf (3), (juce::uint8) 1), 0, 0, 46), 3);
    start (s.rate, s.block);
    ASSERT_FALSE (HasFatalFailure());
    const size_t section = (size_t) s.blocksPerNote + 1; // a note's blocks and the silent one
    const auto moved = render (s, true);
    const auto unmoved = render (s, true, 0);
    ASSERT_EQ (moved.size(), kStartPads * section);
    ASSERT_EQ (unmoved.size(), moved.size());
    for (int pad = 0; pad < kStartPads; ++pad)
    {
        // The note's first block sounds where the pad's moved Start holds sound, and the moved
        // Start plays other frames than the first one.
        EXPECT_GT (PeakOf (moved[pad * section]), 0.01f) << "pad " << pad;
        EXPECT_NE (FirstDifferenceIn (moved[pad * section], unmoved[pad * section]), -1) << "pad " << pad;
    }
    for (int run = 0; run < 2; ++run)
    {
        SCOPED_TRACE ("real-time run " + std::to_string (run));
        const auto realTime = render (s, false);
        ASSERT_EQ (realTime.size(), moved.size());
        EXPECT_EQ (missed, 0) << "frames played as silence for want of a read";
        int fromMoved = 0;
        for (int pad = 0; pad < kStartPads; ++pad)
        {
            const size_t from = pad * section, to = from + section;
            const bool fromMovedStart = SameBlocks (realTime, moved, from, to);
            fromMoved += fromMovedStart ? 1 : 0;
            EXPECT_TRUE (fromMovedStart || SameBlocks (realTime, unmoved, from, to))
                << "pad " << pad << ": its note plays neither from the moved Start nor from the one before";
        }
        std::cout << "note: " << fromMoved << " of " << kStartPads
                  << " notes right after a move played from the moved Start\n";
    }
}

INSTANTIATE_TEST_SUITE_P (Rates, ProcessorStartJump,
                          ::testing::Values (Setting { 44100.0, 8192, 2, "44.1 kHz, blocks of 8192" },
                                             Setting { 48000.0, 64, 40, "48 kHz, blocks of 64" }),
                          [] (const auto& info) { return info.param.rate == 48000.0 ? "At48k64" : "At44k8192"; });

//==============================================================================
// A pad's region moved, Start and End (and a loop's Loop Start), one edit after the other: to the
// left and to the right, overlapping the region before or clear of it. Pads that do not loop play
// to their End while their note is held; a loop is held over several passes. Every note is gated,
// released in its last block, so what it plays ends there (a region between the edits may be far
// longer).
constexpr int kRegionFrames = 12000;

struct RegionMove
{
    const char* what;
    int start, end, loopTop; // the region before the move
    bool loops;
    std::vector<Edit> edits; // the move
};

const RegionMove kRegionMoves[] = {
    { "left, clear of it",
      100000,
      100000 + kRegionFrames,
      100000,
      false,
      { { PrmSampleStart, 30000 }, { PrmSampleEnd, 30000 + kRegionFrames } } },
    { "left, overlapping it",
      100000,
      100000 + kRegionFrames,
      100000,
      false,
      { { PrmSampleStart, 95000 }, { PrmSampleEnd, 95000 + kRegionFrames } } },
    { "right, clear of it",
      30000,
      30000 + kRegionFrames,
      30000,
      false,
      { { PrmSampleEnd, 100000 + kRegionFrames }, { PrmSampleStart, 100000 } } },
    { "right, overlapping it",
      30000,
      30000 + kRegionFrames,
      30000,
      false,
      { { PrmSampleEnd, 35000 + kRegionFrames }, { PrmSampleStart, 35000 } } },
    { "a loop, left, clear of it",
      100000,
      106000,
      103000,
      true,
      { { PrmSampleStart, 30000 }, { PrmSampleEnd, 36000 }, { PrmSampleLoopTop, 33000 } } },
};
constexpr int kRegionPads = (int) std::size (kRegionMoves);
constexpr int kMostEdits = 3;

class ProcessorRegionJump : public ProcessorJump, public ::testing::WithParamInterface<Setting>
{
protected:
    ProcessorRegionJump() : ProcessorJump (kRegionPads) {}

    void setPads() override
    {
        auto& prm = PrmPadSmpl();
        for (int pad = 0; pad < kRegionPads; ++pad)
        {
            const RegionMove& m = kRegionMoves[pad];
            // Start 0 first, so neither End nor Start is held back by the other's old place.
            ASSERT_TRUE (prm.SetValue (PrmSampleStart, 0, pad));
            ASSERT_TRUE (prm.SetValue (PrmSampleEnd, m.end, pad));
            ASSERT_TRUE (prm.SetValue (PrmSampleStart, m.start, pad));
            ASSERT_TRUE (prm.SetValue (PrmSampleLoopTop, m.loopTop, pad));
            ASSERT_TRUE (prm.SetValue (PrmSampleLoop, m.loops ? 1 : 0, pad));
            ASSERT_TRUE (prm.SetValue (PrmSampleLoopTopUse, m.loops ? 1 : 0, pad));
            ASSERT_TRUE (prm.SetValue (PrmSampleGate, 1, pad));
            ASSERT_TRUE (prm.SetValue (PrmSampleLevel, 120 - 5 * pad, pad));
            ASSERT_TRUE (prm.SetValue (PrmSampleBalance, 50 + 5 * pad, pad));
        }
    }

    std::vector<Edit> editsOf (int pad) const override { return kRegionMoves[pad].edits; }
};

TEST_P (ProcessorRegionJump, ANoteRightAfterItsRegionMovedPlaysARegionThePadHeldInRealTime)
{
    const Setting s = GetParam();
    start (s.rate, s.block);
    ASSERT_FALSE (HasFatalFailure());
    const size_t section = (size_t) s.blocksPerNote + 1;
    // What each note plays offline after the first k edits of its move: k = 0 the region before
    // the move, then the regions between the edits, the moved region last.
    std::vector<std::vector<std::vector<float>>> held;
    for (int k = 0; k <= kMostEdits; ++k)
    {
        held.push_back (render (s, true, k));
        ASSERT_EQ (held.back().size(), kRegionPads * section);
    }
    for (int pad = 0; pad < kRegionPads; ++pad)
    {
        SCOPED_TRACE (kRegionMoves[pad].what);
        EXPECT_GT (PeakOf (held.front()[pad * section]), 0.01f);
        EXPECT_GT (PeakOf (held.back()[pad * section]), 0.01f);
        EXPECT_FALSE (SameBlocks (held.front(), held.back(), pad * section, (pad + 1) * section));
    }
    for (int run = 0; run < 3; ++run)
    {
        SCOPED_TRACE ("real-time run " + std::to_string (run));
        const auto realTime = render (s, false);
        ASSERT_EQ (realTime.size(), held.front().size());
        EXPECT_EQ (missed, 0) << "frames played as silence for want of a read";
        std::string played;
        for (int pad = 0; pad < kRegionPads; ++pad)
        {
            const size_t from = pad * section, to = from + section;
            int which = -1;
            for (int k = kMostEdits; k >= 0 && which < 0; --k)
                if (SameBlocks (realTime, held[(size_t) k], from, to))
                    which = k;
            played += " " + std::to_string (which);
            EXPECT_GT (PeakOf (realTime[from]), 0.01f) << kRegionMoves[pad].what << ": its first block is silent";
            EXPECT_GE (which, 0) << kRegionMoves[pad].what << ": its note plays no region the pad held";
        }
        std::cout << "note: the region each note right after its move played (0 the one before the move, " << kMostEdits
                  << " the moved one, else one between its edits, -1 none):" << played << "\n";
    }
}

// Regions of 12000 frames: 11025 host samples at 44.1 kHz, 12000 at 48 kHz; a block more for the
// resampler's reach, the note-off's after it.
INSTANTIATE_TEST_SUITE_P (Rates, ProcessorRegionJump,
                          ::testing::Values (Setting { 44100.0, 8192, 3, "44.1 kHz, blocks of 8192" },
                                             Setting { 48000.0, 64, kRegionFrames / 64 + 2, "48 kHz, blocks of 64" }),
                          [] (const auto& info) { return info.param.rate == 48000.0 ? "At48k64" : "At44k8192"; });
} // namespace jump_test
