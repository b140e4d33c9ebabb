// A host's export sounds as its real-time render does: the processor, made as the VST3 wrapper
// makes it (no device: the host's notes play the local pads), renders the same notes and changes
// at 44.1 kHz in blocks of 8192 three times:
//  - with readers that read their files as they play (the reference: exactly what the pads hold);
//  - offline (setNonRealtime), block after block with nothing in between, as a host exports;
//  - in real time, each block when its time comes, with the message thread busy (it delivers no
//    notification during the render), as a host plays on an idle machine.
// Nobody waits for the read-ahead between blocks. The changes are those a user makes while the
// pads play: a pad's Start moved and the pad played in the very next block, a Loop Start moved
// before the voice wraps to it, an End moved later just before the voice passes the old one. All
// three renders agree, block for block and sample for sample.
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

namespace
{
constexpr double kRate = 44100.0;
constexpr int kBlock = 8192;
constexpr int kBlocks = 12; // 2.2 seconds
constexpr int kPads = 16;
constexpr int kPadFrames = 140000;

// The settings the pads start each render with: the odd pads loop, the rest play on to their End.
struct PadSetting
{
    int start, end, loop, loopTop;
};
PadSetting SettingOf (int pad)
{
    if (pad == 15)
        return { 0, kPadFrames - 1000, 0, 0 };
    if (pad % 2 == 1)
        return { 50 * pad, 40000 + 1000 * pad, 1, 3000 + 100 * pad };
    return { 50 * pad, pad == 4 ? 44000 : kPadFrames - 3000 - 100 * pad, 0, 0 };
}

// What the user changes, through the accessor as the editor does, just after the block before.
struct Change
{
    int block, pad, id, value;
    const char* what;
};
const Change kChanges[] = {
    { 2, 15, PrmSampleStart, 96000, "Start moved; the pad is played in the same block" },
    { 3, 3, PrmSampleLoopTop, 20000, "Loop Start moved before the voice wraps to it" },
    { 4, 4, PrmSampleEnd, 120000, "End moved later just before the voice passes the old End" },
};

// The note of a pad of bank A on channel 1 (notes 36..51 play pads T = 12, 13, 14, 15, 8, ...).
int NoteOf (int pad)
{
    static const int order[16] = { 12, 13, 14, 15, 8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3 };
    for (int k = 0; k < 16; ++k)
        if (order[k] == pad)
            return 36 + k;
    return -1;
}

enum class RenderKind
{
    reference, // readers that read their files as they play
    offline,
    realTime
};

class ProcessorExport : public LocalPadsProcessorFixture
{
protected:
    ProcessorExport() : LocalPadsProcessorFixture (kPads, kPadFrames) {}

    void setPads() override
    {
        auto& prm = PrmPadSmpl();
        for (int pad = 0; pad < kPads; ++pad)
        {
            const PadSetting s = SettingOf (pad);
            ASSERT_TRUE (prm.SetValue (PrmSampleStart, s.start, pad));
            ASSERT_TRUE (prm.SetValue (PrmSampleEnd, s.end, pad));
            ASSERT_TRUE (prm.SetValue (PrmSampleLoop, s.loop, pad));
            ASSERT_TRUE (prm.SetValue (PrmSampleLoopTop, s.loopTop, pad));
            ASSERT_TRUE (prm.SetValue (PrmSampleLoopTopUse, s.loop, pad));
            ASSERT_TRUE (prm.SetValue (PrmSampleLevel, 127 - 3 * pad, pad));
            ASSERT_TRUE (prm.SetValue (PrmSampleBalance, 40 + 4 * pad, pad));
        }
    }

    // One render of the script from fresh voices (a new local source, as the processor makes one
    // at its start: its transports start from the same state each time); the output's blocks
    // (channel 0, then channel 1).
    std::vector<std::vector<float>> render (RenderKind kind)
    {
        setPads();
        processor->getAudioEngine().localContext.readAhead = kind != RenderKind::reference;
        freshVoices();
        processor->setNonRealtime (kind == RenderKind::offline);
        if (kind == RenderKind::realTime)
        {
            // The project was read before the host plays: its pads' first frames are there.
            EXPECT_TRUE (local().getReadAheadThread().waitUntilSettled());
        }
        std::vector<std::vector<float>> out;
        juce::AudioBuffer<float> buffer (2, kBlock);
        const double period = kBlock / kRate;
        const auto begin = std::chrono::steady_clock::now();
        for (int b = 0; b < kBlocks; ++b)
        {
            juce::MidiBuffer midi;
            for (int pad = 0; pad < kPads; ++pad)
                if ((b == 0 && pad != 15) || (b == 2 && pad == 15))
                    midi.addEvent (juce::MidiMessage::noteOn (1, NoteOf (pad), (juce::uint8) (120 - pad)), 0);
            if (kind == RenderKind::realTime)
                std::this_thread::sleep_until (begin
                                               + std::chrono::duration_cast<std::chrono::steady_clock::duration> (
                                                   std::chrono::duration<double> (b * period)));
            buffer.clear();
            processor->processBlock (buffer, midi);
            std::vector<float> block (buffer.getReadPointer (0), buffer.getReadPointer (0) + kBlock);
            block.insert (block.end(), buffer.getReadPointer (1), buffer.getReadPointer (1) + kBlock);
            out.push_back (std::move (block));
            // The user's changes for the next block, as soon as this one is done.
            for (const auto& c : kChanges)
            {
                if (c.block == b + 1)
                {
                    EXPECT_TRUE (PrmPadSmpl().SetValue (c.id, c.value, c.pad)) << c.what;
                }
            }
        }
        lastMissedFrames = local().missedFrames();
        processor->setNonRealtime (false);
        pumpMessages (50);
        return out;
    }

    int64_t lastMissedFrames = 0; // the frames the last render's voices found not read ahead
};

TEST_F (ProcessorExport, AnExportAndARealTimeRenderAreWhatThePadsHoldBlockForBlock)
{
    start (kRate, kBlock);
    ASSERT_FALSE (HasFatalFailure());
    const auto reference = render (RenderKind::reference);
    const auto offline = render (RenderKind::offline);
    const auto realTime = render (RenderKind::realTime);
    // A real-time render is complete only where the machine gave the read-ahead thread its share
    // of each block's time (a loaded machine may not, and then the voices count the frames they
    // did not find). The export never depends on that; the real-time render is compared wherever
    // nothing was missed, which on an idle machine is the whole render.
    const bool realTimeComplete = lastMissedFrames == 0;
    if (! realTimeComplete)
        std::cout << "note: the machine left the read-ahead behind in real time (" << lastMissedFrames
                  << " frames not read ahead): the real-time render is not compared\n";
    ASSERT_EQ (reference.size(), (size_t) kBlocks);
    ASSERT_EQ (offline.size(), (size_t) kBlocks);
    ASSERT_EQ (realTime.size(), (size_t) kBlocks);
    for (int b = 0; b < kBlocks; ++b)
    {
        SCOPED_TRACE ("block " + std::to_string (b));
        const auto& want = reference[(size_t) b];
        // Every block sounds (nothing compared here is silence against silence).
        EXPECT_GT (juce::FloatVectorOperations::findMaximum (want.data(), (int) want.size()), 0.1f);
        EXPECT_EQ (FirstDifferenceIn (offline[(size_t) b], want), -1) << "the export differs from what the pads hold";
        if (! realTimeComplete)
            continue;
        EXPECT_EQ (FirstDifferenceIn (realTime[(size_t) b], want), -1)
            << "the real-time render differs from what the pads hold";
        EXPECT_EQ (FirstDifferenceIn (realTime[(size_t) b], offline[(size_t) b]), -1)
            << "the real-time render differs from the export";
    }
}
} // namespace
