// A note right after a pad's Start was moved sounds from its first frame in real time, as it does
// offline: the processor, made as the VST3 wrapper makes it (no device: the host's notes play the
// local pads), at 44.1 kHz in blocks of 8192 and at 48 kHz in blocks of 64. Again and again, a
// resting pad's Start is moved through the accessor (as the editor moves it) to frames nothing
// read yet, a moment before the host's next block, which notes the pad. Each real-time render (each block when
// its time comes) is, sample for sample, the offline render of the same script (an export, whose
// voices wait for their frames), and the note's first block sounds.
#include "processor_fixture.h"

#include "model/files/folders.h"
#include "model/files/pad_sample_data.h"
#include "model/files/project_file.h"
#include "model/record/param_accessor.h"
#include "support/pad_edit_fixture.h"

#include <chrono>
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
// and from each other, so nothing read at the old Start or for an earlier note holds them.
constexpr int kMovedStarts[kPads] = { 100000, 60000, 120000, 35000 };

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
            ASSERT_TRUE (prm.SetValue (PrmSampleLoopTop, 0, pad));
            ASSERT_TRUE (prm.SetValue (PrmSampleLevel, 120 - 5 * pad, pad));
            ASSERT_TRUE (prm.SetValue (PrmSampleBalance, 50 + 5 * pad, pad));
        }
    }

    // From fresh voices (a new local source) with every pad's Start back at 0 and read: for each
    // pad in turn, its Start moved after a block and the pad noted in the next; the output's
    // blocks from each note on (channel 0, then channel 1).
    std::vector<std::vector<float>> render (const Setting& s, bool offline)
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
            if (moved >= 0)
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
            for (int k = 0; k < s.blocksPerNote; ++k)
            {
                juce::MidiBuffer midi;
                if (k == 0)
                    midi.addEvent (juce::MidiMessage::noteOn (1, NoteOf (pad), (juce::uint8) 110), 0);
                block (midi, k == 0 ? pad : -1);
                std::vector<float> samples (buffer.getReadPointer (0), buffer.getReadPointer (0) + s.block);
                samples.insert (samples.end(), buffer.getReadPointer (1), buffer.getReadPointer (1) + s.block);
                out.push_back (std::move (samples));
            }
        }
        processor->setNonRealtime (false);
        pumpMessages (50);
        return out;
    }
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
    const auto offline = render (s, true);
    ASSERT_EQ (offline.size(), (size_t) (kPads * s.blocksPerNote));
    for (int pad = 0; pad < kPads; ++pad)
    {
        // The note's first block sounds where the pad's moved Start holds sound.
        const auto& first = offline[(size_t) (pad * s.blocksPerNote)];
        const auto range = juce::FloatVectorOperations::findMinAndMax (first.data(), (int) first.size());
        EXPECT_GT (std::max (-range.getStart(), range.getEnd()), 0.05f) << "pad " << pad;
    }
    for (int run = 0; run < 2; ++run)
    {
        SCOPED_TRACE ("real-time run " + std::to_string (run));
        const auto realTime = render (s, false);
        ASSERT_EQ (realTime.size(), offline.size());
        for (size_t i = 0; i < offline.size(); ++i)
            EXPECT_EQ (FirstDifferenceIn (realTime[i], offline[i]), -1)
                << "pad " << i / (size_t) s.blocksPerNote << ", block " << i % (size_t) s.blocksPerNote
                << " of its note differs from the export";
    }
}

INSTANTIATE_TEST_SUITE_P (Rates, ProcessorJumpAt,
                          ::testing::Values (Setting { 44100.0, 8192, 2, "44.1 kHz, blocks of 8192" },
                                             Setting { 48000.0, 64, 40, "48 kHz, blocks of 64" }),
                          [] (const auto& info) { return info.param.rate == 48000.0 ? "At48k64" : "At44k8192"; });
} // namespace jump_test
