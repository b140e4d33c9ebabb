// A note right after a pad's Start was moved sounds from its first frame in real time: the
// processor, made as the VST3 wrapper makes it (no device: the host's notes play the local pads),
// at 44.1 kHz in blocks of 8192 and at 48 kHz in blocks of 64. Again and again, a resting pad's
// Start is moved through the accessor (as the editor moves it) to frames nothing read yet, a
// moment before the host's next block, which notes the pad; the (gated) note ends a while later,
// and a silent block follows. Offline (an export, whose voices wait for their frames) each note
// plays from the moved Start. In real time the move returns at once and takes effect for the
// voices once its frames are read: each note plays, sample for sample, either from the moved Start
// (read in time) or from the Start before the move (whose frames are in memory), never a frame of
// silence for want of a read, and its first block sounds.
#include "processor_fixture.h"

#include "model/files/folders.h"
#include "model/files/pad_sample_data.h"
#include "model/files/project_file.h"
#include "model/record/param_accessor.h"
#include "support/pad_edit_fixture.h"

#include <chrono>
#include <iostream>
#include <thread>

using namespace mirra;
using namespace mirra::fixtures;
using namespace mirra::testsupport;
using Wrapper = juce::AudioProcessor::WrapperType;

namespace jump_test
{
constexpr int kPads = 4;
constexpr int kPadFrames = 140000;
// The Starts each pad's note follows, one pad after the other: far from the pad's first Start (0)
// and from each other, so nothing read at the old Start or for an earlier note holds them (and
// none a whole number of the pad's periods from 0: what they play differs from what 0 plays).
constexpr int kMovedStarts[kPads] = { 100000, 61000, 121000, 35000 };

struct Setting
{
    double rate;
    int block;
    int blocksPerNote; // blocks rendered from each note on
    const char* what;
};

// The note of pad 0..3 of bank A on channel 1 (notes 48..51 play pads 0..3).
int NoteOf (int pad)
{
    return 48 + pad;
}

class ProcessorJump : public LocalPadsProcessorFixture
{
protected:
    ProcessorJump() : LocalPadsProcessorFixture (kPads, kPadFrames) {}

    void setPads() override
    {
        auto& prm = PrmPadSmpl();
        for (int pad = 0; pad < kPads; ++pad)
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

    // From fresh voices (a new local source) with every pad's Start back at 0 and read: for each
    // pad in turn, its Start moved (unless `moves` is false) after a block and the pad noted in
    // the next, released in the note's last block, then a silent block; the output's blocks from
    // each note on (channel 0, then channel 1).
    std::vector<std::vector<float>> render (const Setting& s, bool offline, bool moves = true)
    {
        setPads();
        freshVoices();
        EXPECT_TRUE (local().getReadAheadThread().waitUntilSettled());
        processor->setNonRealtime (offline);
        std::vector<std::vector<float>> out;
        juce::AudioBuffer<float> buffer (2, s.block);
        const auto begin = std::chrono::steady_clock::now();
        int b = 0;
        // A block when its time comes; a move asked for it is made just before it (the editor's
        // change a moment before the host's next callback).
        auto block = [&] (juce::MidiBuffer& midi, int moved)
        {
            if (! offline)
                std::this_thread::sleep_until (begin
                                               + std::chrono::duration_cast<std::chrono::steady_clock::duration> (
                                                   std::chrono::duration<double> (b * s.block / s.rate)));
            ++b;
            if (moved >= 0 && moves)
            {
                EXPECT_TRUE (PrmPadSmpl().SetValue (PrmSampleStart, kMovedStarts[moved], moved));
            }
            buffer.clear();
            processor->processBlock (buffer, midi);
        };
        juce::MidiBuffer none;
        block (none, -1);
        for (int pad = 0; pad < kPads; ++pad)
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

    int64_t missed = 0; // frames the last render's voices found not read ahead
};

class ProcessorJumpAt : public ProcessorJump, public ::testing::WithParamInterface<Setting>
{
};

TEST_P (ProcessorJumpAt, ANoteRightAfterAStartMoveSoundsFromItsFirstFrameInRealTime)
{
    const Setting s = GetParam();
    ASSERT_EQ (PadFromMidi (juce::MidiMessage::noteOn (1, NoteOf (3), (juce::uint8) 1), 0, 0, 46), 3);
    start (s.rate, s.block);
    ASSERT_FALSE (HasFatalFailure());
    const size_t section = (size_t) s.blocksPerNote + 1; // a note's blocks and the silent one
    const auto moved = render (s, true);
    const auto unmoved = render (s, true, false);
    ASSERT_EQ (moved.size(), kPads * section);
    ASSERT_EQ (unmoved.size(), moved.size());
    for (int pad = 0; pad < kPads; ++pad)
    {
        // The note's first block sounds where the pad's moved Start holds sound, and the moved
        // Start plays other frames than the first one.
        const auto& first = moved[pad * section];
        const auto range = juce::FloatVectorOperations::findMinAndMax (first.data(), (int) first.size());
        EXPECT_GT (std::max (-range.getStart(), range.getEnd()), 0.01f) << "pad " << pad;
        EXPECT_NE (FirstDifferenceIn (first, unmoved[pad * section]), -1) << "pad " << pad;
    }
    for (int run = 0; run < 2; ++run)
    {
        SCOPED_TRACE ("real-time run " + std::to_string (run));
        const auto realTime = render (s, false);
        ASSERT_EQ (realTime.size(), moved.size());
        EXPECT_EQ (missed, 0) << "frames played as silence for want of a read";
        int fromMoved = 0;
        for (int pad = 0; pad < kPads; ++pad)
        {
            auto sameAs = [&] (const std::vector<std::vector<float>>& offline)
            {
                for (size_t b = pad * section; b < (pad + 1) * section; ++b)
                    if (FirstDifferenceIn (realTime[b], offline[b]) != -1)
                        return false;
                return true;
            };
            const bool fromMovedStart = sameAs (moved);
            fromMoved += fromMovedStart ? 1 : 0;
            EXPECT_TRUE (fromMovedStart || sameAs (unmoved))
                << "pad " << pad << ": its note plays neither from the moved Start nor from the one before";
        }
        std::cout << "note: " << fromMoved << " of " << kPads
                  << " notes right after a move played from the moved Start\n";
    }
}

INSTANTIATE_TEST_SUITE_P (Rates, ProcessorJumpAt,
                          ::testing::Values (Setting { 44100.0, 8192, 2, "44.1 kHz, blocks of 8192" },
                                             Setting { 48000.0, 64, 40, "48 kHz, blocks of 64" }),
                          [] (const auto& info) { return info.param.rate == 48000.0 ? "At48k64" : "At44k8192"; });
} // namespace jump_test
