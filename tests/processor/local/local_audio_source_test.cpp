// Local pad playback: the note map, the gains, the pad state machine rendered from small pad
// files, slice previews with their play-state notifications, reloads and the MIDI routing.
#include "processor/engine/audio_engine.h"

#include "link/device/link_flags.h"
#include "model/app/notification_bus.h"
#include "model/record/pad_tables.h"
#include "model/record/param_accessor.h"
#include "support/message_pump.h"
#include "support/pad_edit_fixture.h"
#include "support/recording_listener.h"
#include "support/simulated_audio_device.h"

#include <gtest/gtest.h>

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

    void MakeEngine (double rate = 48000.0)
    {
        engine = std::make_unique<AudioEngine> (lock);
        engine->localContext.preparedRate = rate;
        engine->localContext.hostBlockSize = 512;
        // Rendered as a host renders offline: every voice waits for its frames, so what these
        // blocks (far faster than real time) play is what the pads hold.
        engine->localContext.nonRealtime = true;
        engine->replaceLocalSource (0);
        local().reloadAll();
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
    Render(); // 1512..2023
    Render(); // 2024..2535: reaches the End (the reader is silent past it)
    auto past = Render();
    EXPECT_EQ (past.getMagnitude (0, 512), 0.0f);
    EXPECT_EQ (local().getPadState (0), LocalAudioSource::padFadingOut);
    Render();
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
    // Pad 0 reaches its End 2500 frames after its Start, 2297 host samples: the block after the
    // one that reaches it finds it past the End.
    int blocks = 2;
    while (local().getPadState (0) == LocalAudioSource::padPlaying && blocks < 20)
    {
        Render();
        ++blocks;
    }
    EXPECT_GE (blocks * 512, 2297);
    EXPECT_LE ((blocks - 2) * 512, 2297);
}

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
        Render(); // past 1200 now
        auto loopBlock = Render();
        EXPECT_EQ (loopBlock.getMagnitude (0, 512), 0.0f); // the loop point adds nothing this block
        auto again = Render();
        EXPECT_EQ (FrameOf (again.getSample (0, 0)), useTop ? 600 : 0);
        EXPECT_EQ (local().getPadState (0), LocalAudioSource::padPlaying);
    }
}

// A block that runs more than the 512 silent frames past the End of the pad's sample: the voice's
// transport takes its source for finished there; the loop still plays on from its Loop Start,
// pass after pass, for a pad and for the preview of a looping pad.
TEST_F (LocalSourceTest, LoopsOnInBlocksThatRunFarPastTheSamplesEnd)
{
    GiveRampPad (0, 4000);
    auto& prm = PrmPadSmpl();
    ASSERT_TRUE (prm.SetValue (103, 0, 0));
    ASSERT_TRUE (prm.SetValue (104, 4000, 0));
    ASSERT_TRUE (prm.SetValue (107, 1, 0));
    ASSERT_TRUE (prm.SetValue (113, 600, 0));
    ASSERT_TRUE (prm.SetValue (114, 1, 0));
    for (const bool preview : { false, true })
    {
        SCOPED_TRACE (preview ? "the preview" : "the pad");
        MakeEngine();
        if (preview)
            local().previewFile (juce::String (PadPath (0)), -1);
        else
            Note (0x90, noteOfPad0, 127);
        EXPECT_EQ (FrameOf (Render (2048).getSample (0, 0)), 0);
        EXPECT_EQ (FrameOf (Render (2048).getSample (0, 0)), 2048);
        // Each pass: the loop point (nothing added), 600..2647, then 2648..4000 and silence: that
        // block ends 4696 frames in, past the 4512 the voice's source holds.
        for (int pass = 0; pass < 3; ++pass)
        {
            SCOPED_TRACE (pass);
            EXPECT_EQ (Render (2048).getMagnitude (0, 2048), 0.0f);
            EXPECT_EQ (FrameOf (Render (2048).getSample (0, 0)), 600);
            const auto last = Render (2048);
            EXPECT_EQ (FrameOf (last.getSample (0, 0)), 2648);
            EXPECT_EQ (FrameOf (last.getSample (0, 1351)), 3999);
        }
        Render (2048); // the loop point: the voice's transport plays again
        EXPECT_TRUE (preview ? local().isPreviewPlaying() : local().getPadState (0) == LocalAudioSource::padPlaying);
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
    EXPECT_TRUE (local().isPadLoaded (5));
    GiveRampPad (6, 2000);
    local().handleMessage (CustomMessage (NOTIFY_MIDI_MODE_CHANGED, 0, 0.0, {}, 0, nullptr));
    EXPECT_TRUE (local().isPadLoaded (6));
    // The sample task's word after a resynchronisation or a job (every pad's settings changed):
    // a pad whose sample arrived since is read.
    GiveRampPad (7, 2000);
    EXPECT_FALSE (local().isPadLoaded (7));
    local().handleMessage (CustomMessage (NOTIFY_PARAM_CHANGED, PrmSampleStatus, 0.0, {}, 0, nullptr));
    EXPECT_TRUE (local().isPadLoaded (7));

    // Device mode: the pad paths lie on the device; no pad gets a reader.
    GetLinkFlags().connected = 1;
    GetLinkFlags().remoteMode = 1;
    ASSERT_TRUE (IsDeviceMode());
    local().reloadAll();
    EXPECT_FALSE (local().isAnyPadLoaded());
    GetLinkFlags().connected = 0;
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
    Render(); // 2012..2523
    Render(); // 2524..3035: past the slice's end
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
