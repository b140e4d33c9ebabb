// Local pad playback: the note map, the gains, the pad state machine rendered from small pad
// files, slice previews with their play-state notifications, reloads (on the source's loader
// thread: coalesced, and cut between two files) and the MIDI routing.
#include "processor/engine/audio_engine.h"

#include "link/device/link_flags.h"
#include "model/app/notification_bus.h"
#include "model/record/pad_tables.h"
#include "model/record/param_accessor.h"
#include "sample/pads/device_sample_reader.h"
#include "sample/pads/pad_reload.h"
#include "support/message_pump.h"
#include "support/pad_edit_fixture.h"
#include "support/recording_listener.h"
#include "support/simulated_audio_device.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

using namespace mirra;
using namespace fixtures;

namespace
{
juce::MidiMessage Raw (int status, int note, int velocity)
{
    return juce::MidiMessage ((juce::uint8) status, (juce::uint8) note, (juce::uint8) velocity);
}

TEST (LocalPads, PadFromMidiDefaultAndMapMode)
{
    const struct
    {
        int status, note, mode, channel, offset, pad;
    } rows[] = {
        { 0x90, 36, 0, 0, 0, 12 },
        { 0x99, 51, 0, 0, 0, 147 },
        { 0x90, 35, 0, 0, 0, -1 },
        { 0x9A, 36, 0, 0, 0, -1 },
        { 0x80, 40, 0, 0, 0, 8 },
        { 0x90, 52, 0, 0, 0, -1 },
        { 0xF0, 36, 0, 0, 0, -1 },
        // Map mode: 80 notes from offset + 1, banks A..E on channel c + 1, F..J on c + 2.
        { 0x90, 47, 1, 0, 46, 12 },
        { 0x90, 46, 1, 0, 46, -1 },
        { 0x90, 126, 1, 0, 46, 4 * 16 + 3 },
        { 0x90, 127, 1, 0, 46, -1 },
        { 0x91, 47, 1, 0, 46, 5 * 16 + 12 },
        { 0x92, 47, 1, 0, 46, -1 },
        { 0x93, 1, 1, 3, 0, 12 },
        { 0x94, 17, 1, 3, 0, 5 * 16 + 16 + 12 },
        { 0x92, 1, 1, 3, 0, -1 },
        { 0x90, 36, 1, 3, 0, -1 },
    };
    for (const auto& r : rows)
        EXPECT_EQ (PadFromMidi (Raw (r.status, r.note, 100), r.mode, r.channel, r.offset), r.pad)
            << std::hex << r.status << std::dec << " note " << r.note << " mode " << r.mode;
}

TEST (LocalPads, GainLaws)
{
    EXPECT_FLOAT_EQ (LocalGains::start (127, 127, 127), 1.0f);
    EXPECT_FLOAT_EQ (LocalGains::start (64, 127, 127), 516128.0f / 2048383.0f);
    EXPECT_NEAR (LocalGains::start (64, 127, 127), 0.2520, 5e-5);
    EXPECT_NEAR (LocalGains::retrigger (64, 127, 127), 0.2540, 5e-5);
    EXPECT_FLOAT_EQ (LocalGains::onChange (64, 127, 64), 32.0f * 127 * 32 / 2048383.0f);
    EXPECT_FLOAT_EQ (LocalGains::preview (127, 127), 1.0f);
    // Out of range: gain 0, no read past the table.
    for (int bad : { -1, 128, 1000, -100000 })
    {
        EXPECT_EQ (LocalGains::start (bad, 127, 127), 0.0f);
        EXPECT_EQ (LocalGains::retrigger (127, 127, bad), 0.0f);
        EXPECT_EQ (LocalGains::onChange (bad, 127, bad), 0.0f);
        EXPECT_EQ (LocalGains::preview (127, bad), 0.0f);
    }
    // No velocity (released note): gain 0 on a change.
    EXPECT_EQ (LocalGains::onChange (127, 0, 127), 0.0f);
}

class LocalSourceTest : public PadEditTest
{
protected:
    void SetUp() override
    {
        PadEditTest::SetUp();
        auto& prm = PrmPadSmpl();
        prm.SetValue (53, 0, -1); // bank A at full volume
        prm.SetValue (0, 0, -1);
        prm.SetValue (1, 0, -1);
    }

    void TearDown() override
    {
        engine.reset();
        GetLinkFlags().connected = 0;
        PadEditTest::TearDown();
    }

    // A pad file whose channel-0 sample at frame f is (7 f - 15000) / 32768: frames read back.
    void GiveRampPad (int pad, int frames) { GivePad (pad, 2, Ramp (2, frames)); }

    static int FrameOf (float v) { return (int) std::lround ((v * 32768.0f + 15000.0f) / 7.0f); }

    void MakeEngine (double rate = 48000.0, int block = 512)
    {
        engine = std::make_unique<AudioEngine> (lock);
        engine->localContext.preparedRate = rate;
        engine->localContext.hostBlockSize = block;
        // Rendered as a host renders offline: every voice waits for its frames, so what these
        // blocks (far faster than real time) play is what the pads hold.
        engine->localContext.nonRealtime = true;
        engine->replaceLocalSource (0);
        local().reloadAll();
        EXPECT_TRUE (local().waitForLoads());
    }

    LocalAudioSource& local() { return *engine->getLocalSource(); }

    juce::AudioBuffer<float> Render (int n = 512)
    {
        juce::AudioBuffer<float> out (2, n);
        out.clear();
        local().getNextAudioBlock (juce::AudioSourceChannelInfo (&out, 0, n));
        return out;
    }

    void Note (int status, int note, int velocity)
    {
        juce::MidiBuffer midi;
        midi.addEvent (Raw (status, note, velocity), 0);
        RouteMidi (midi, engine->getLocalSource(), nullptr, false, false);
    }

    juce::CriticalSection lock;
    std::unique_ptr<AudioEngine> engine;
};

// Pad 0 answers note 48 (T[12] = 0) on channel 1.
constexpr int noteOfPad0 = 48;

TEST_F (LocalSourceTest, PlaysFromStartToEndThenStops)
{
    GiveRampPad (0, 4000);
    auto& prm = PrmPadSmpl();
    ASSERT_TRUE (prm.SetValue (103, 1000, 0));
    ASSERT_TRUE (prm.SetValue (104, 2500, 0));
    MakeEngine();
    ASSERT_TRUE (local().isPadLoaded (0));
    Note (0x90, noteOfPad0, 127);
    EXPECT_EQ (local().getPadState (0), LocalAudioSource::padPlaying);
    EXPECT_FLOAT_EQ (local().getPadGain (0), 1.0f);
    auto first = Render();
    EXPECT_EQ (FrameOf (first.getSample (0, 0)), 1000);
    EXPECT_EQ (FrameOf (first.getSample (0, 511)), 1511);
    Render();             // 1512..2023
    auto last = Render(); // 2024..2499: the End, then silence
    EXPECT_EQ (FrameOf (last.getSample (0, 475)), 2499);
    EXPECT_EQ (last.getMagnitude (0, 476, 36), 0.0f);
    EXPECT_EQ (local().getPadState (0), LocalAudioSource::padFadingOut);
    EXPECT_EQ (Render().getMagnitude (0, 512), 0.0f);
    EXPECT_EQ (local().getPadState (0), LocalAudioSource::padStopped);
}

// At another host rate the pads still play at their own speed (their mix is resampled to the
// host's rate) and stop at their End.
TEST_F (LocalSourceTest, PlaysAtItsOwnSpeedAtAnotherHostRate)
{
    GiveRampPad (0, 4000);
    GiveRampPad (1, 4000);
    auto& prm = PrmPadSmpl();
    for (int pad : { 0, 1 })
    {
        ASSERT_TRUE (prm.SetValue (103, 1000, pad));
        ASSERT_TRUE (prm.SetValue (104, 3500, pad));
    }
    MakeEngine (44100.0);
    Note (0x90, noteOfPad0, 127);
    auto first = Render();
    // Frames of the pad per host sample: 48000 / 44100. Two pads sounding add up.
    const float slope = (first.getSample (0, 400) - first.getSample (0, 200)) / 200.0f;
    EXPECT_NEAR (slope / (7.0f / 32768.0f), 48000.0 / 44100.0, 0.002);
    Note (0x90, 49, 127); // pad 1 (T[13] = 1)
    auto both = Render();
    const float slopeOfTwo = (both.getSample (0, 400) - both.getSample (0, 200)) / 200.0f;
    EXPECT_NEAR (slopeOfTwo / (7.0f / 32768.0f), 2.0 * 48000.0 / 44100.0, 0.004);
    // Pad 0 reaches its End 2500 frames after its Start, 2297 host samples: in the block that
    // reaches it, its voice stops.
    int blocks = 2;
    while (local().getPadState (0) == LocalAudioSource::padPlaying && blocks < 20)
    {
        Render();
        ++blocks;
    }
    EXPECT_GE (blocks * 512, 2297);
    EXPECT_LT ((blocks - 1) * 512, 2297);
}

// A loop's voice goes on from its Loop Start (Loop Start in use) or its Start in the block that
// reaches its End, at the frame after it.
TEST_F (LocalSourceTest, LoopsBackToLoopTopOrStart)
{
    GiveRampPad (0, 4000);
    auto& prm = PrmPadSmpl();
    ASSERT_TRUE (prm.SetValue (103, 0, 0));
    ASSERT_TRUE (prm.SetValue (104, 1200, 0));
    ASSERT_TRUE (prm.SetValue (107, 1, 0));
    for (int useTop : { 1, 0 })
    {
        SCOPED_TRACE (useTop);
        ASSERT_TRUE (prm.SetValue (113, 600, 0));
        ASSERT_TRUE (prm.SetValue (114, useTop, 0));
        MakeEngine();
        Note (0x90, noteOfPad0, 127);
        Render();
        Render();
        auto wrap = Render(); // 1024..1199, then the loop from its start
        const int loopStart = useTop ? 600 : 0;
        EXPECT_EQ (FrameOf (wrap.getSample (0, 175)), 1199);
        EXPECT_EQ (FrameOf (wrap.getSample (0, 176)), loopStart);
        EXPECT_EQ (FrameOf (wrap.getSample (0, 511)), loopStart + 335);
        EXPECT_EQ (FrameOf (Render().getSample (0, 0)), loopStart + 336);
        EXPECT_EQ (local().getPadState (0), LocalAudioSource::padPlaying);
    }
}

// A loop shorter than a block (400 frames in blocks of 2048) wraps again and again inside each
// block, pass after pass, every frame the one the loop holds there: for a pad and for the preview
// of a looping pad. A loop whose Loop Start lies at or after its End has nothing to play: silent,
// it keeps playing until it is stopped.
TEST_F (LocalSourceTest, ALoopShorterThanABlockWrapsAgainAndAgainInsideIt)
{
    GiveRampPad (0, 4000);
    auto& prm = PrmPadSmpl();
    ASSERT_TRUE (prm.SetValue (103, 0, 0));
    ASSERT_TRUE (prm.SetValue (104, 4000, 0));
    ASSERT_TRUE (prm.SetValue (107, 1, 0));
    ASSERT_TRUE (prm.SetValue (114, 1, 0));
    for (const bool preview : { false, true })
    {
        SCOPED_TRACE (preview ? "the preview" : "the pad");
        ASSERT_TRUE (prm.SetValue (113, 3600, 0));
        MakeEngine();
        if (preview)
            local().previewFile (juce::String (PadPath (0)), -1);
        else
            Note (0x90, noteOfPad0, 127);
        int64_t played = 0; // frames the voice played
        int wrong = 0;
        for (int block = 0; block < 8; ++block)
        {
            const auto out = Render (2048);
            for (int i = 0; i < 2048; ++i, ++played)
            {
                const int64_t want = played < 4000 ? played : 3600 + (played - 4000) % 400;
                wrong += FrameOf (out.getSample (0, i)) != want ? 1 : 0;
            }
        }
        EXPECT_EQ (wrong, 0) << "frames not the loop's of " << played;

        // The Loop Start moved to the End: nothing left to loop over.
        ASSERT_TRUE (prm.SetValue (113, 4000, 0));
        Render (2048);
        EXPECT_EQ (Render (2048).getMagnitude (0, 2048), 0.0f);
        EXPECT_TRUE (preview ? local().isPreviewPlaying() : local().getPadState (0) == LocalAudioSource::padPlaying);
    }
}

// Local playback plays the region the user set, sample-accurately at every host rate and in blocks
// of any size: a loop wraps to its Loop Start (or its Start) inside the block, so it repeats at
// exactly its length however the blocks fall; a one-shot ends at its End, a slice preview at its
// slice's end, in the middle of a block, and nothing after it is heard. The voices play at 48 kHz
// and their mix is resampled to the host's rate once, so at a host rate R a pass of L frames lasts
// L x R / 48000 host samples.
namespace region
{
constexpr int kPassFrames = 4801; // a loop's length, a one-shot's and a slice's
constexpr int kMarkAt = 3000;     // a loop's first frame: 32 frames there mark each pass
constexpr int kMarkFrames = 32;
constexpr int kPadFrames = 12000;
constexpr int16_t kLevel = 16000; // what the one-level pad holds
constexpr int kPasses = 10;

enum class Kind
{
    loopToLoopStart, // pad 0, Start 1000, Loop Start 3000 in use, End 7801
    loopToStart,     // pad 0, Start 3000 (Loop Start 5000 not in use), End 7801
    previewLoop,     // the preview of pad 0 (set as loopToLoopStart), the whole pad
    oneShot,         // pad 1 (one level), Start 1000, End 5801, no loop
    previewSlice     // the preview of pad 1's slice 3 (500..5301, before its End), the pad looping
};

const char* NameOf (Kind k)
{
    switch (k)
    {
        case Kind::loopToLoopStart: return "a loop to its Loop Start";
        case Kind::loopToStart: return "a loop to its Start";
        case Kind::previewLoop: return "a looping preview";
        case Kind::oneShot: return "a one-shot";
        case Kind::previewSlice: return "a slice preview";
    }
    return "";
}

bool Loops (Kind k)
{
    return k == Kind::loopToLoopStart || k == Kind::loopToStart || k == Kind::previewLoop;
}

// Where a pass's mark is (the centre of its 32 frames, in host samples from the note's first sample).
std::vector<double> MarkCentres (const std::vector<float>& x, double hostPerFrame)
{
    const int half = (int) std::ceil (kMarkFrames * hostPerFrame / 2.0) + 6;
    std::vector<double> centres;
    const int size = (int) x.size();
    for (int i = 0; i < size; ++i)
    {
        if (x[(size_t) i] < 0.3f)
            continue;
        int peak = i;
        while (peak + 1 < size && x[(size_t) peak + 1] >= x[(size_t) peak])
            ++peak;
        double sum = 0.0, moment = 0.0;
        for (int j = std::max (0, peak - half); j <= std::min (size - 1, peak + half); ++j)
        {
            sum += x[(size_t) j];
            moment += j * (double) x[(size_t) j];
        }
        centres.push_back (moment / sum);
        i = peak + half;
    }
    return centres;
}
} // namespace region

TEST_F (LocalSourceTest, PlaysTheRegionTheUserSetSampleAccuratelyAtEveryRateAndBlock)
{
    using namespace region;
    // Pad 0: silence but for the mark of 32 frames (a raised cosine, 0.6 high) from kMarkAt on.
    std::vector<int16_t> marked ((size_t) kPadFrames * 2, 0);
    for (int j = 0; j < kMarkFrames; ++j)
    {
        const double w = 0.5 * (1.0 - std::cos (2.0 * M_PI * (j + 0.5) / kMarkFrames));
        marked[(size_t) (kMarkAt + j) * 2] = marked[(size_t) (kMarkAt + j) * 2 + 1] =
            (int16_t) std::lround (0.6 * 32767 * w);
    }
    GivePad (0, 2, marked);
    GivePad (1, 2, std::vector<int16_t> ((size_t) kPadFrames * 2, kLevel));
    ASSERT_FALSE (HasFatalFailure());
    const float level = kLevel / 32767.0f;

    for (const Kind kind :
         { Kind::loopToLoopStart, Kind::loopToStart, Kind::previewLoop, Kind::oneShot, Kind::previewSlice })
        for (const double rate : { 22050.0, 44100.0, 48000.0, 88200.0, 96000.0 })
            for (const int block : { 441, 127 })
            {
                SCOPED_TRACE (testing::Message() << NameOf (kind) << ", " << rate << " Hz, blocks of " << block);
                auto& prm = PrmPadSmpl();
                const bool toStart = kind == Kind::loopToStart;
                ASSERT_TRUE (prm.SetValue (103, toStart ? kMarkAt : 1000, 0));
                ASSERT_TRUE (prm.SetValue (113, toStart ? 5000 : kMarkAt, 0));
                ASSERT_TRUE (prm.SetValue (114, toStart ? 0 : 1, 0));
                ASSERT_TRUE (prm.SetValue (104, kMarkAt + kPassFrames, 0));
                ASSERT_TRUE (prm.SetValue (107, 1, 0));
                ASSERT_TRUE (prm.SetValue (103, 1000, 1));
                ASSERT_TRUE (prm.SetValue (104, 1000 + kPassFrames, 1));
                ASSERT_TRUE (prm.SetValue (107, kind == Kind::previewSlice ? 1 : 0, 1));
                const int current = kind == Kind::previewSlice ? 1 : 0;
                ASSERT_TRUE (prm.SetValue (1, current, -1));
                if (kind == Kind::previewSlice)
                {
                    PadSlotSet (3, 500);
                    PadSlotSet (4, 500 + kPassFrames);
                }
                MakeEngine (rate, block);

                if (kind == Kind::previewLoop || kind == Kind::previewSlice)
                    local().previewFile (juce::String (PadPath (current)), kind == Kind::previewSlice ? 3 : -1);
                else
                    Note (0x90, kind == Kind::oneShot ? 49 : noteOfPad0, 127); // pad 1: T[13]

                const double hostPerFrame = rate / 48000.0;
                const int firstMark = toStart ? 0 : kMarkAt - 1000; // frames from the note to the first mark
                const int frames =
                    Loops (kind) ? firstMark + (kPasses - 1) * kPassFrames + kPassFrames / 2 : kPassFrames + 2000;
                std::vector<float> out;
                while ((double) out.size() < frames * hostPerFrame)
                {
                    const auto b = Render (block);
                    out.insert (out.end(), b.getReadPointer (0), b.getReadPointer (0) + block);
                }

                if (Loops (kind))
                {
                    const auto centres = MarkCentres (out, hostPerFrame);
                    EXPECT_EQ ((int) centres.size(), kPasses);
                    if (centres.size() < 2)
                        continue;
                    EXPECT_NEAR (centres[0], (firstMark + kMarkFrames / 2.0 - 0.5) * hostPerFrame, 3.0);
                    const double period = kPassFrames * hostPerFrame;
                    double worst = 0.0;
                    for (size_t k = 1; k < centres.size(); ++k)
                        worst = std::max (worst, std::abs (centres[k] - centres[0] - (double) k * period));
                    EXPECT_LE (worst, 0.25)
                        << "passes of " << (centres.back() - centres[0]) / (double) (centres.size() - 1)
                        << " host samples, not " << period;
                }
                else
                {
                    // Sound from the first sample to the End, silence after it (but for the
                    // resampling's few samples of delay).
                    const int end = (int) std::floor (kPassFrames * hostPerFrame);
                    float lowest = 1.0f, after = 0.0f;
                    for (int i = 8; i < end - 8; ++i)
                        lowest = std::min (lowest, out[(size_t) i]);
                    for (int i = end + 48; i < (int) out.size(); ++i)
                        after = std::max (after, std::abs (out[(size_t) i]));
                    EXPECT_GT (lowest, 0.9f * level);
                    EXPECT_LE (after, 1e-3f * level) << "heard after the End";
                    if (kind == Kind::oneShot)
                    {
                        EXPECT_NE (local().getPadState (1), LocalAudioSource::padPlaying);
                    }
                }
            }
}

TEST_F (LocalSourceTest, StateMachineByGateLoopAndOneShot)
{
    GiveRampPad (0, 4000);
    auto& prm = PrmPadSmpl();
    ASSERT_TRUE (prm.SetValue (103, 0, 0));
    ASSERT_TRUE (prm.SetValue (104, 3990, 0));
    const struct
    {
        int gate, loop, oneShot;
        int afterSecondHit;   // after note-off and a second note-on while playing
        int afterNoteOffOnly; // note-off alone
    } rows[] = {
        { 0, 0, 0, LocalAudioSource::padPlaying, LocalAudioSource::padPlaying },   // restarts
        { 0, 1, 0, LocalAudioSource::padFadingOut, LocalAudioSource::padPlaying }, // a hit stops it
        { 0, 0, 1, LocalAudioSource::padPlaying, LocalAudioSource::padPlaying },   // one-shot ignores
        { 1, 0, 0, LocalAudioSource::padPlaying, LocalAudioSource::padFadingOut }, // gate: release fades
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (testing::Message() << r.gate << r.loop << r.oneShot);
        ASSERT_TRUE (prm.SetValue (106, r.gate, -1));
        ASSERT_TRUE (prm.SetValue (107, r.loop, -1));
        ASSERT_TRUE (prm.SetValue (171, r.oneShot, -1));
        ASSERT_EQ (prm.GetValue (171, -1), r.oneShot);
        MakeEngine();
        Note (0x90, noteOfPad0, 127);
        Render();
        Note (0x90, noteOfPad0, 127); // held: ignored
        EXPECT_EQ (FrameOf (Render().getSample (0, 0)), 512);
        Note (0x80, noteOfPad0, 0);
        EXPECT_EQ (local().getHeldVelocity (0), 0);
        EXPECT_EQ (local().getPadState (0), r.afterNoteOffOnly);
        if (r.gate == 0)
        {
            Note (0x90, noteOfPad0, 127);
            EXPECT_EQ (local().getPadState (0), r.afterSecondHit);
            if (r.loop == 0 && r.oneShot == 0)
            {
                EXPECT_EQ (FrameOf (Render().getSample (0, 0)), 0); // restarted from Start
            }
        }
    }
}

TEST_F (LocalSourceTest, GatedReleaseFadesOutWithinOneBlock)
{
    GiveRampPad (0, 4000);
    auto& prm = PrmPadSmpl();
    ASSERT_TRUE (prm.SetValue (104, 3990, 0));
    ASSERT_TRUE (prm.SetValue (106, 1, -1));
    MakeEngine();
    Note (0x90, noteOfPad0, 127);
    Render();
    Note (0x90, noteOfPad0, 0); // note-on with velocity 0 is a note-off
    EXPECT_EQ (local().getPadState (0), LocalAudioSource::padFadingOut);
    auto fade = Render();
    // Sample i = ramp value x (1 - i / 512).
    for (int i : { 0, 128, 256, 511 })
    {
        const float ramp = (7.0f * (512 + i) - 15000.0f) / 32768.0f;
        EXPECT_NEAR (fade.getSample (0, i), ramp * (1.0f - (float) i / 512.0f), 2e-3f) << i;
    }
    EXPECT_EQ (local().getPadState (0), LocalAudioSource::padIdle);
    EXPECT_EQ (Render().getMagnitude (0, 512), 0.0f);
}

// A gated note shorter than a block: its note-on and note-off reach the same render. The voice
// plays from Start at the note's own gain and fades over that block, also after an earlier note
// at another gain left the voice elsewhere.
TEST_F (LocalSourceTest, AGatedNoteOnAndOffInOneBlockPlaysFromStartAtItsGain)
{
    GiveRampPad (0, 4000);
    auto& prm = PrmPadSmpl();
    ASSERT_TRUE (prm.SetValue (103, 1000, 0));
    ASSERT_TRUE (prm.SetValue (104, 3990, 0));
    ASSERT_TRUE (prm.SetValue (106, 1, -1));
    const struct
    {
        const char* what;
        int earlierVelocity; // a whole note before (0: none)
        int velocity;
    } rows[] = {
        { "the first note", 0, 100 },
        { "after a longer note at another gain", 127, 60 },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.what);
        MakeEngine();
        if (r.earlierVelocity > 0)
        {
            Note (0x90, noteOfPad0, r.earlierVelocity);
            Render();
            Render();
            Note (0x80, noteOfPad0, 0);
            Render(); // its fade
            ASSERT_EQ (local().getPadState (0), LocalAudioSource::padIdle);
        }
        Note (0x90, noteOfPad0, r.velocity);
        Note (0x80, noteOfPad0, 0);
        const auto block = Render();
        // Sample i = the ramp at Start + i x the note's gain (velocity / 127 here) x (1 - i / 512).
        const float gain = LocalGains::start (127, r.velocity, 127);
        for (int i : { 0, 1, 100, 256, 511 })
        {
            const float ramp = (7.0f * (1000 + i) - 15000.0f) / 32768.0f;
            EXPECT_NEAR (block.getSample (0, i), ramp * gain * (1.0f - (float) i / 512.0f), 1e-4f) << i;
        }
        EXPECT_EQ (local().getPadState (0), LocalAudioSource::padIdle);
        EXPECT_EQ (Render().getMagnitude (0, 512), 0.0f);
    }
}

// A gated loop of one level, shorter than a block, released: it sounds at its level through every
// block and wrap, and its note-off's block is a straight line from its level to silence, the
// block's wraps included.
TEST_F (LocalSourceTest, ANoteOffFadesALoopOverItsWholeBlockAcrossItsWraps)
{
    GivePad (0, 2, std::vector<int16_t> (4000 * 2, 16000));
    auto& prm = PrmPadSmpl();
    ASSERT_TRUE (prm.SetValue (103, 0, 0));
    ASSERT_TRUE (prm.SetValue (113, 1000, 0));
    ASSERT_TRUE (prm.SetValue (114, 1, 0));
    ASSERT_TRUE (prm.SetValue (104, 1300, 0));
    ASSERT_TRUE (prm.SetValue (107, 1, 0));
    ASSERT_TRUE (prm.SetValue (106, 1, -1));
    MakeEngine();
    const float level = 16000.0f / 32767.0f;
    Note (0x90, noteOfPad0, 127);
    int off = 0;
    for (int block = 0; block < 6; ++block) // 3072 frames: six wraps, the first at the End (1300)
    {
        const auto out = Render();
        for (int i = 0; i < 512; ++i)
            off += std::abs (out.getSample (0, i) - level) > 1e-5f ? 1 : 0;
    }
    EXPECT_EQ (off, 0) << "samples off the loop's level";
    Note (0x80, noteOfPad0, 0);
    const auto fade = Render(); // frames 3072..3583 played: wraps at 3100 and 3400
    for (int i = 0; i < 512; ++i)
        off += std::abs (fade.getSample (0, i) - level * (1.0f - (float) i / 512.0f)) > 1e-5f ? 1 : 0;
    EXPECT_EQ (off, 0) << "samples of the note-off's block off the line from the level to silence";
    EXPECT_EQ (local().getPadState (0), LocalAudioSource::padIdle);
}

TEST_F (LocalSourceTest, VolumeChangeAfterNoteOffSilencesThePad)
{
    GiveRampPad (0, 4000);
    auto& prm = PrmPadSmpl();
    ASSERT_TRUE (prm.SetValue (104, 3990, 0));
    MakeEngine();
    Note (0x90, noteOfPad0, 127);
    Note (0x80, noteOfPad0, 0);
    prm.SetValue (53, 10, -1);
    local().handleMessage (CustomMessage (NOTIFY_PARAM_CHANGED, 53, 0.0, {}, 0, nullptr));
    EXPECT_EQ (local().getPadGain (0), 0.0f);
}

TEST_F (LocalSourceTest, ReloadsOnProjectChangeAndLoadsNothingInDeviceMode)
{
    MakeEngine();
    EXPECT_FALSE (local().isAnyPadLoaded());
    GiveRampPad (5, 2000);
    local().handleMessage (CustomMessage (NOTIFY_PARAM_CHANGED, 132, 0.0, {}, 0, nullptr));
    ASSERT_TRUE (local().waitForLoads());
    EXPECT_TRUE (local().isPadLoaded (5));
    GiveRampPad (6, 2000);
    local().handleMessage (CustomMessage (NOTIFY_MIDI_MODE_CHANGED, 0, 0.0, {}, 0, nullptr));
    ASSERT_TRUE (local().waitForLoads());
    EXPECT_TRUE (local().isPadLoaded (6));
    // The sample task's word after a resynchronisation or a job (every pad's settings changed):
    // a pad whose sample arrived since is read.
    GiveRampPad (7, 2000);
    EXPECT_FALSE (local().isPadLoaded (7));
    local().handleMessage (CustomMessage (NOTIFY_PARAM_CHANGED, PrmSampleStatus, 0.0, {}, 0, nullptr));
    ASSERT_TRUE (local().waitForLoads());
    EXPECT_TRUE (local().isPadLoaded (7));

    // Device mode: the pad paths lie on the device; no pad gets a reader.
    GetLinkFlags().connected = 1;
    GetLinkFlags().remoteMode = 1;
    ASSERT_TRUE (IsDeviceMode());
    local().reloadAll();
    ASSERT_TRUE (local().waitForLoads());
    EXPECT_FALSE (local().isAnyPadLoaded());
    GetLinkFlags().connected = 0;
}

namespace
{
// The pad files the loader opens (by pad), each open taking this long.
std::atomic<int> openPauseMs { 0 };
std::mutex opensLock;
std::map<int, int> opensOfPad; // under opensLock
void RecordTheOpen (const juce::File& file)
{
    {
        const std::lock_guard<std::mutex> g (opensLock);
        ++opensOfPad[PadIndexFromSampleFileName (file.getFileNameWithoutExtension())];
    }
    std::this_thread::sleep_for (std::chrono::milliseconds (openPauseMs.load()));
}
std::map<int, int> TakeOpens()
{
    const std::lock_guard<std::mutex> g (opensLock);
    return std::exchange (opensOfPad, {});
}
int OpensSoFar()
{
    const std::lock_guard<std::mutex> g (opensLock);
    int n = 0;
    for (const auto& [pad, count] : opensOfPad)
        n += count;
    return n;
}

class LocalSourceLoads : public LocalSourceTest
{
protected:
    void SetUp() override
    {
        LocalSourceTest::SetUp();
        for (int pad = 0; pad < kPads; ++pad)
            GiveRampPad (pad, 2000);
        SetPadFileOpenPause (&RecordTheOpen);
    }
    void TearDown() override
    {
        SetPadFileOpenPause (nullptr);
        openPauseMs = 0;
        LocalSourceTest::TearDown();
        TakeOpens();
    }
    // Waits until the loader is in its first open.
    static bool LoadReads()
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds (20);
        while (OpensSoFar() == 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        return OpensSoFar() > 0;
    }
    static constexpr int kPads = 4;
};
} // namespace

// Requests made while a load reads (a reload, a project's, the sample task's word) make one more
// load, not one each, which opens only the pad files that are not as their readers read them: a
// file changed within the settling time before its reader was made is opened again (twice in all),
// one left unchanged longer is not (once). No other file is opened.
TEST_F (LocalSourceLoads, RequestsWhileALoadReadsMakeOneMoreLoad)
{
    for (const auto& [settleMs, opensEach] : { std::pair { 0, 1 }, std::pair { 600000, 2 } })
    {
        SCOPED_TRACE (testing::Message() << "settling time " << settleMs << " ms");
        SetPadFileSettleMs (settleMs);
        TakeOpens();
        engine = std::make_unique<AudioEngine> (lock);
        engine->replaceLocalSource (0); // (its restart step, posted, never runs: the source goes first)
        openPauseMs = 100;
        local().reloadAll();
        ASSERT_TRUE (LoadReads());
        local().reloadAll();
        local().handleMessage (CustomMessage (NOTIFY_PARAM_CHANGED, 132, 0.0, {}, 0, nullptr));
        local().handleMessage (CustomMessage (NOTIFY_PARAM_CHANGED, PrmSampleStatus, 0.0, {}, 0, nullptr));
        ASSERT_TRUE (local().waitForLoads());
        openPauseMs = 0;
        const auto opens = TakeOpens();
        EXPECT_EQ ((int) opens.size(), kPads);
        for (const auto& [pad, count] : opens)
        {
            EXPECT_TRUE (pad >= 0 && pad < kPads) << "pad " << pad << " has no file";
            EXPECT_EQ (count, opensEach) << "opens of pad " << pad << "'s file";
        }
        for (int pad = 0; pad < kPads; ++pad)
            EXPECT_TRUE (local().isPadLoaded (pad));
        engine.reset();
        testsupport::pumpMessages (50);
    }
    SetPadFileSettleMs (-1);
}

// A source destroyed while its loader waits in a slow open (a network share) ends once that open
// did: the pads after it are not opened, and nothing of the load is swapped in anywhere.
TEST_F (LocalSourceLoads, ASourceDestroyedWhileItsLoaderOpensAFileWaitsForThatOpenOnly)
{
    openPauseMs = 1000;
    engine = std::make_unique<AudioEngine> (lock);
    engine->replaceLocalSource (0);
    local().reloadAll();
    ASSERT_TRUE (LoadReads());
    const auto began = std::chrono::steady_clock::now();
    engine->deleteLocalSource();
    const auto took = std::chrono::steady_clock::now() - began;
    EXPECT_EQ (OpensSoFar(), 1) << "pad files opened after the source was told to go";
    EXPECT_LT (took, std::chrono::milliseconds (kPads * 1000)) << "the end waited for the whole load";
    testsupport::pumpMessages (50);
}

// A job waiting for the reload of the pads it changed (the sample task) goes on once the source
// goes meanwhile (a release, a host's exit): the load stops between two files and the wait ends
// with it, not with the whole load.
TEST_F (LocalSourceLoads, AJobWaitingForItsReloadGoesOnWhenTheSourceGoes)
{
    MakeEngine();
    TakeOpens();
    openPauseMs = 1000;
    PadSet every;
    every.set();
    std::atomic<bool> returned { false };
    std::thread job (
        [&]
        {
            ReloadChangedPads (PrmPadSmpl().GetValue (PrmProject, -1), every);
            returned = true;
        });
    ASSERT_TRUE (LoadReads());
    EXPECT_FALSE (returned.load()) << "the job did not wait for its pads";
    const auto began = std::chrono::steady_clock::now();
    engine->deleteLocalSource();
    while (! returned.load() && std::chrono::steady_clock::now() - began < std::chrono::seconds (20))
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    const auto took = std::chrono::steady_clock::now() - began;
    job.join();
    EXPECT_LT (took, std::chrono::milliseconds (kPads * 1000)) << "the job waited for the whole load";
    EXPECT_EQ (OpensSoFar(), 1) << "pad files opened after the source was told to go";
    testsupport::pumpMessages (50);
}

TEST_F (LocalSourceTest, SlicePreviewRunsFromItsChopPointToTheNext)
{
    GiveRampPad (0, 4000);
    auto& prm = PrmPadSmpl();
    ASSERT_TRUE (prm.SetValue (104, 3990, 0));
    ASSERT_TRUE (prm.SetValue (107, 1, -1)); // a looping pad: its slice still ends
    PadSlotSet (3, 1500);
    PadSlotSet (4, 2600);
    ASSERT_EQ (prm.GetValue (175, 3), 1500);
    ASSERT_EQ (prm.GetValue (175, 4), 2600);
    MakeEngine();
    testsupport::RecordingListener states;
    AddListener (&states);
    local().previewFile (juce::String (PadPath (0)), 3);
    EXPECT_EQ (local().getPreviewState(), 1);
    EXPECT_EQ (local().getPreviewSlice(), 3);
    EXPECT_FLOAT_EQ (local().getPreviewGain(), 1.0f);
    auto first = Render();
    EXPECT_EQ (FrameOf (first.getSample (0, 0)), 1500);
    testsupport::pumpUntil ([&] { return local().getPreviewState() == 2; });
    EXPECT_EQ (local().getPreviewState(), 2);
    Render();             // 2012..2523
    auto last = Render(); // 2524..2599, then silence: the slice's end
    EXPECT_EQ (FrameOf (last.getSample (0, 75)), 2599);
    EXPECT_EQ (last.getMagnitude (0, 76, 436), 0.0f);
    auto after = Render();
    EXPECT_EQ (after.getMagnitude (0, 512), 0.0f);
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return local().getPreviewState() == 0; }, 5000));
    EXPECT_FALSE (local().isAnyPadLoaded() && local().getPreviewState() != 0);
    std::vector<int> seen;
    testsupport::pumpMessages (50);
    RemoveListener (&states);
    for (const auto& m : states.received)
        if (m.id == NOTIFY_PLAY_STATE)
            seen.push_back (m.intValue);
    EXPECT_EQ (seen, std::vector<int> ({ 1, 2, 0 }));
}

// With no current pad (bank or pad -1, as before any pad is chosen) nothing previews and the
// preview's gain is 0: no pad or bank volume is read at index -1, nor a pad of another bank.
TEST_F (LocalSourceTest, NoCurrentPadGivesNoPreviewAndGainZero)
{
    GiveRampPad (0, 4000);
    auto& prm = PrmPadSmpl();
    ASSERT_TRUE (prm.SetValue (104, 3990, 0));
    // Pad 47 (bank C, position 16) at full level, banks C and D at full volume: what bank 3 with
    // pad -1 would reach as 3 x 16 - 1.
    ASSERT_TRUE (prm.SetValue (105, 127, 47));
    ASSERT_TRUE (prm.SetValue (55, 0, -1));
    ASSERT_TRUE (prm.SetValue (56, 0, -1));
    MakeEngine();
    EXPECT_EQ (local().getBankLevel (-1), 0);
    EXPECT_EQ (local().getBankLevel (10), 0);
    EXPECT_EQ (local().getBankLevel (0), 127);

    const struct
    {
        int bank, pad;
    } rows[] = { { -1, -1 }, { -1, 5 }, { 3, -1 } };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (testing::Message() << "bank " << r.bank << " pad " << r.pad);
        // A preview of pad 0 sounds; then the current pad goes.
        SmplPrm().currentBank = 0;
        SmplPrm().currentPad = 0;
        SmplPrm().PublishPlayback (-1); // the fields written directly: published for playback
        local().previewFile (juce::String (PadPath (0)), -1);
        ASSERT_EQ (local().getPreviewState(), 1);
        EXPECT_FLOAT_EQ (local().getPreviewGain(), 1.0f);
        EXPECT_GT (Render().getMagnitude (0, 512), 0.0f);
        SmplPrm().currentBank = r.bank;
        SmplPrm().currentPad = r.pad;
        SmplPrm().PublishPlayback (-1);
        ASSERT_EQ (prm.GetValue (0, -1), r.bank);
        ASSERT_EQ (prm.GetValue (1, -1), r.pad);
        local().handleMessage (CustomMessage (NOTIFY_PARAM_CHANGED, 105, 0.0, {}, 0, nullptr));
        EXPECT_EQ (local().getPreviewGain(), 0.0f);
        local().handleMessage (CustomMessage (NOTIFY_PARAM_CHANGED, 53 + std::max (r.bank, 0), 0.0, {}, 0, nullptr));
        EXPECT_EQ (local().getPreviewGain(), 0.0f);
        EXPECT_EQ (Render().getMagnitude (0, 512), 0.0f);
        // A second press or a release changes nothing.
        const int state = local().getPreviewState();
        local().previewFile (juce::String (PadPath (0)), -1);
        local().releasePreview();
        EXPECT_EQ (local().getPreviewState(), state);

        // Stopped and released, a preview of the whole pad or of a slice does not start.
        local().setPreviewState (0);
        testsupport::pumpMessages (20);
        testsupport::RecordingListener states;
        AddListener (&states);
        local().previewFile (juce::String (PadPath (0)), -1);
        local().previewFile (juce::String (PadPath (0)), 3);
        EXPECT_EQ (local().getPreviewState(), 0);
        EXPECT_FALSE (local().isPreviewPlaying());
        EXPECT_EQ (Render().getMagnitude (0, 512), 0.0f);
        testsupport::pumpMessages (20);
        RemoveListener (&states);
        for (const auto& m : states.received)
            EXPECT_NE (m.id, NOTIFY_PLAY_STATE) << m.intValue;
    }
}

// The standalone plays its local source through its own output on the processor's device
// manager. Deleted, the source takes its player off the manager first, so the manager never calls
// a player that is gone. (The manager gives the device's own output pointers, here none, to its
// first callback only: a probe added after the player sees whether a callback stands before it.)
TEST_F (LocalSourceTest, DeletedStandaloneSourceLeavesNoPlayerOnTheDeviceManager)
{
    auto control = std::make_shared<testsupport::SimulatedDeviceControl>();
    juce::AudioDeviceManager manager;
    manager.addAudioDeviceType (testsupport::MakeSimulatedDeviceType (control));
    LocalSourceContext context;
    context.standalone = true;
    context.deviceManager = &manager;
    auto standaloneSource = std::make_unique<LocalAudioSource> (context, 0);
    standaloneSource->openLocalOutput();
    // The device runs on the same manager (the processor's device audio input).
    auto setup = manager.getAudioDeviceSetup();
    setup.inputDeviceName = "MIRRA-VEX9 (sim)";
    setup.useDefaultInputChannels = false;
    setup.inputChannels.setRange (0, 2, true);
    ASSERT_EQ (manager.setAudioDeviceSetup (setup, true), juce::String());
    ASSERT_TRUE (control->isRunning());

    struct Probe : juce::AudioIODeviceCallback
    {
        void audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs, int, int,
                                               const juce::AudioIODeviceCallbackContext&) override
        {
            ++(outputs == nullptr ? first : behind);
        }
        void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
        void audioDeviceStopped() override {}
        int first = 0, behind = 0;
    } probe;
    manager.addAudioCallback (&probe);
    ASSERT_TRUE (control->runBlocks (2));
    EXPECT_EQ (probe.behind, 2); // behind the player
    standaloneSource.reset();
    ASSERT_TRUE (control->runBlocks (2));
    EXPECT_EQ (probe.first, 2);
    EXPECT_EQ (probe.behind, 2);
    manager.removeAudioCallback (&probe);
    manager.closeAudioDevice();
}

struct RecordingMidiOut : DeviceMidiOut
{
    void sendMessageNow (const juce::MidiMessage& m) override { sent.push_back (m.getRawData()[0]); }
    std::vector<int> sent;
};

TEST_F (LocalSourceTest, RoutingIsExclusive)
{
    GiveRampPad (0, 4000);
    MakeEngine();
    juce::MidiBuffer midi;
    midi.addEvent (Raw (0x90, noteOfPad0, 100), 0);
    midi.addEvent (Raw (0x80, 50, 0), 1);
    midi.addEvent (Raw (0xB0, 7, 100), 2); // not a note: never forwarded
    RecordingMidiOut out;

    // The device's MIDI output open: every note goes there, nothing plays locally.
    RouteMidi (midi, &local(), &out, false, false);
    EXPECT_EQ (out.sent, std::vector<int> ({ 0x90, 0x80 }));
    EXPECT_EQ (local().getPadState (0), LocalAudioSource::padIdle);
    // Device mode without the output: nowhere.
    RouteMidi (midi, &local(), nullptr, false, true);
    EXPECT_EQ (local().getPadState (0), LocalAudioSource::padIdle);
    // The standalone build: no local MIDI.
    RouteMidi (midi, &local(), nullptr, true, false);
    EXPECT_EQ (local().getPadState (0), LocalAudioSource::padIdle);
    // Offline plug-in: local.
    RouteMidi (midi, &local(), nullptr, false, false);
    EXPECT_EQ (local().getPadState (0), LocalAudioSource::padPlaying);
    EXPECT_EQ (local().getHeldVelocity (0), 100);
}
} // namespace
