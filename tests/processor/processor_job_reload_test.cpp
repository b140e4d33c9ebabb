// The local pads after a local job, through the processor made as the VST3 wrapper makes it (no
// device: the host's notes play the pads), its real sample task and its local source:
//  - for each job that changes pad files (a normalise, a truncate, an import onto an occupied and
//    onto an empty pad, a pad copy, move and exchange, a clear, an emphasis, a bank exchange, an
//    initialise, a project import), a host's note on every pad, rendered offline the moment the
//    job's result reaches a listener of the notification bus, at every notification after it and
//    once every load the job caused has settled, is the note a fresh source renders of what the
//    pad's file and record hold once the job is over, sample for sample: the changed pads play
//    their new audio, the other pads as before; and every value the record publishes for local
//    playback from the result on is the one it holds at the end (no pad passes through an emptied
//    state, as a project import's reselection of its project once made them);
//  - a note on every pad, while the project's reselection reads the same project again and the
//    load its notification asks reads the pads meanwhile, and once it is over, plays what the
//    pad's file and record hold;
//  - a note of a pad whose file did not change sounds on, unchanged, across the swap of a load (a
//    job's, the one the sample task's word after a resynchronisation asks for, and the one the
//    project's reselection asks while its reload reads the pads again): it is the note that no load
//    interrupts, sample for sample.
#include "processor_fixture.h"

#include "model/app/notification_bus.h"
#include "model/files/file_lists.h"
#include "model/files/folders.h"
#include "model/files/pad_sample_data.h"
#include "model/record/param_accessor.h"
#include "processor/local/local_audio_source.h"
#include "sample/jobs/app_event_posts.h"
#include "sample/jobs/import_pipeline.h"
#include "sample/jobs/pad_operations.h"
#include "sample/jobs/sample_task.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

using namespace mirra;
using namespace mirra::fixtures;
using namespace mirra::testsupport;

namespace job_reload
{
constexpr double kHostRate = 48000.0;
constexpr int kHostBlock = 512;
constexpr int kNoteBlocks = 10; // a note of a whole pad (4000 frames) and the silence after it
constexpr int kFilledPads = 4;  // pads A1..A4 hold files
constexpr int kFramesEach = 4000;

// The pads a note is played on in every case (A1..A4, the empty A6 and A7, and B1, B2).
const int kCheckedPads[] = { 0, 1, 2, 3, 5, 6, 16, 17 };

// The note and channel of a pad in the default map (notes 36..51 play pads 12, 13, 14, 15, 8, ...).
juce::MidiMessage NoteOf (int pad, bool on)
{
    static const int order[16] = { 12, 13, 14, 15, 8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3 };
    int note = 36;
    while (order[note - 36] != pad % 16)
        ++note;
    return on ? juce::MidiMessage::noteOn (pad / 16 + 1, note, (juce::uint8) 100)
              : juce::MidiMessage::noteOff (pad / 16 + 1, note);
}

// `blocks` blocks under the processor's callback lock, with `midi` in the first; channel 0 then 1.
void RenderBlocks (NewProjectAudioProcessor& p, int blocks, const juce::MidiBuffer& midi, std::vector<float>& out)
{
    juce::AudioBuffer<float> buffer (2, kHostBlock);
    for (int b = 0; b < blocks; ++b)
    {
        juce::MidiBuffer events;
        if (b == 0)
            events = midi;
        buffer.clear();
        {
            const juce::ScopedLock sl (p.getCallbackLock());
            p.processBlock (buffer, events);
        }
        for (int ch = 0; ch < 2; ++ch)
            out.insert (out.end(), buffer.getReadPointer (ch), buffer.getReadPointer (ch) + kHostBlock);
    }
}

// A note of the pad alone: the note-on, the whole pad, its note-off (the pad is not held after it).
std::vector<float> RenderNote (NewProjectAudioProcessor& p, int pad)
{
    std::vector<float> out;
    juce::MidiBuffer on, off;
    on.addEvent (NoteOf (pad, true), 0);
    off.addEvent (NoteOf (pad, false), 0);
    RenderBlocks (p, kNoteBlocks, on, out);
    RenderBlocks (p, 1, off, out);
    return out;
}

float Peak (const std::vector<float>& samples)
{
    float peak = 0.0f;
    for (float s : samples)
        peak = std::max (peak, std::abs (s));
    return peak;
}

// Calls `then` on the message thread as the first notification `id` reaches this listener.
class FirstNotification : public juce::MessageListener
{
public:
    FirstNotification (int idToWatch, std::function<void()> call) : id (idToWatch), then (std::move (call))
    {
        AddListener (this);
    }
    ~FirstNotification() override { RemoveListener (this); }
    bool seen() const noexcept { return fired; }

private:
    void handleMessage (const juce::Message& message) override
    {
        const auto* m = dynamic_cast<const CustomMessage*> (&message);
        if (m == nullptr || m->id != id || fired)
            return;
        fired = true;
        then();
    }

    const int id;
    std::function<void()> then;
    bool fired = false;
};

// From the notification `id` on: the notes of `render` at it and at every notification after it
// (a result shows while the job's last posts still come: each may change what the pads play).
class NotesFromANotificationOn : public juce::MessageListener
{
public:
    NotesFromANotificationOn (int idToWatch, std::function<std::map<int, std::vector<float>>()> renderEveryPad)
        : id (idToWatch), render (std::move (renderEveryPad))
    {
        AddListener (this);
    }
    ~NotesFromANotificationOn() override { RemoveListener (this); }
    bool seen() const noexcept { return ! renders.empty(); }

    struct Render
    {
        int id = 0, value = 0;
        std::map<int, std::vector<float>> notes;
    };
    std::vector<Render> renders;

private:
    void handleMessage (const juce::Message& message) override
    {
        const auto* m = dynamic_cast<const CustomMessage*> (&message);
        if (m == nullptr || (renders.empty() && m->id != id))
            return;
        renders.push_back ({ m->id, m->intValue, render() });
    }

    const int id;
    std::function<std::map<int, std::vector<float>>()> render;
};

// What local playback reads of the checked pads (the record's published values), each time the
// record publishes a moved Start, End or Loop Start while this watches: on the publishing thread.
class PublishedPads : public PlaybackJumpListener
{
public:
    using Values = std::map<int, PadPlaybackValues>;

    PublishedPads() { SmplPrm().Playback().addJumpListener (this); }
    ~PublishedPads() override { SmplPrm().Playback().removeJumpListener (this); }

    static Values now()
    {
        Values values;
        for (int pad : kCheckedPads)
            values[pad] = SmplPrm().Playback().pad (pad);
        return values;
    }
    void jumpPointsMoved() noexcept override
    {
        const std::lock_guard<std::mutex> guard (lock);
        if (watching)
            seen.push_back (now());
    }
    void watch (bool on)
    {
        const std::lock_guard<std::mutex> guard (lock);
        watching = on;
    }
    std::vector<Values> taken()
    {
        const std::lock_guard<std::mutex> guard (lock);
        return seen;
    }

private:
    std::mutex lock;
    bool watching = false;
    std::vector<Values> seen;
};

bool SameValues (const PadPlaybackValues& a, const PadPlaybackValues& b)
{
    return a.start == b.start && a.end == b.end && a.loopTop == b.loopTop && a.level == b.level && a.gate == b.gate
        && a.loop == b.loop && a.loopTopUse == b.loopTopUse && a.balance == b.balance && a.polyphonic == b.polyphonic;
}

enum class Job
{
    normalise,
    truncate,
    importOntoOccupied,
    importOntoEmpty,
    copyOntoEmpty,
    moveOntoEmpty,
    exchange,
    clear,
    emphasis,
    bankExchange,
    initialise,
    projectImport
};

struct JobCase
{
    const char* name;
    Job job;
    int shownBy;              // the notification that shows the job's end (its first)
    std::vector<int> changed; // the pads whose sound the job changes
};

void PrintTo (const JobCase& c, std::ostream* os)
{
    *os << c.name;
}

class LocalPadsAfterAJob : public LocalPadsProcessorFixture
{
protected:
    LocalPadsAfterAJob() : LocalPadsProcessorFixture (kFilledPads, kFramesEach) {}

    void TearDown() override
    {
        SetPadFileSettleMs (-1);
        LocalPadsProcessorFixture::TearDown();
    }

    void setPads() override
    {
        // A2 plays from frame 1000 to 3000: a truncate cuts the rest away.
        ASSERT_TRUE (PrmPadSmpl().SetValue (PrmSampleStart, 1000, 1));
        ASSERT_TRUE (PrmPadSmpl().SetValue (PrmSampleEnd, 3000, 1));
    }

    // A WAV file dropped from outside the projects: a quiet sine of its own.
    std::string droppedWav() const
    {
        const juce::File file = juce::File (home / "drop/NEW.WAV");
        file.getParentDirectory().createDirectory();
        juce::AudioBuffer<float> buffer (2, 6000);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            for (int ch = 0; ch < 2; ++ch)
                buffer.setSample (ch, i, 0.3f * std::sin (0.01f * (float) i * (float) (ch + 1)));
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (file.createOutputStream().release(), kHostRate, 2, 16, {}, 0));
        EXPECT_NE (writer, nullptr);
        if (writer != nullptr)
            writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
        return file.getFullPathName().toStdString();
    }

    // Asks for the job as the window does (its confirmations given).
    void ask (Job job)
    {
        auto& prm = PrmPadSmpl();
        // (Onto an empty pad the request posts the operation itself: no confirmation.)
        const auto padOperation = [] (int source, int destination, int mode)
        { ASSERT_EQ (PadOpRequest (0, source, 0, destination, mode), kPadOpRequested); };
        switch (job)
        {
            case Job::normalise: SmplTaskRequestNormalize (0); break;
            case Job::truncate: SmplTaskRequestTruncate (1); break;
            case Job::importOntoOccupied:
            case Job::importOntoEmpty:
                ASSERT_EQ (GetImportThread().Start (job == Job::importOntoEmpty ? 5 : 2,
                                                    juce::StringArray { juce::String (droppedWav()) }),
                           0);
                break;
            case Job::copyOntoEmpty: padOperation (3, 6, PadOpPadCopy); break;
            case Job::moveOntoEmpty: padOperation (3, 6, PadOpPadMove); break;
            case Job::exchange:
                ASSERT_EQ (PadOpRequest (0, 2, 0, 3, PadOpPadMove), kPadOpRequested);
                {
                    const std::lock_guard<std::recursive_mutex> guard (PadOpLock());
                    GetPadOpState().mode = PadOpPadExchange; // "Exchange" in the confirmation
                }
                PadOpPost();
                break;
            case Job::clear:
                ASSERT_EQ (PadOpRequestDelete (0, -1), kPadOpRequested);
                PadOpPost();
                break;
            case Job::emphasis:
                prm.SetValue (PrmEmphasisType, 0, -1);      // pre-emphasis
                prm.SetValue (PrmEmphasisOverwrite, 1, -1); // in place
                PostNop();
                PostEmphasis (0);
                break;
            case Job::bankExchange:
                prm.SetValue (PrmInitBank, 0, -1);                                        // bank A
                prm.SetValue (PrmValue164, 1, -1);                                        // with bank B
                ASSERT_TRUE (SmplTaskPost (AppEvent (SMPLTASK_CMD_BANK_EXCHANGE, 1, 0))); // the pads
                break;
            case Job::initialise:
                prm.initOption = 1; // "All Samples"
                PostInitProject (CurrentProjectNumber.load());
                break;
            case Job::projectImport:
            {
                // The project as it is, with the files of A1 and A4 exchanged.
                const std::string source = home / "chosen/QUORIN/MIRRA-VEX9/PROJECT_IMPORTED";
                std::filesystem::create_directories (source);
                std::filesystem::copy (LocalPath (ProjectFolderPathNoSlash (0)), source,
                                       std::filesystem::copy_options::recursive);
                const std::string a1 = source + "/SMPL/" + PadSampleFileName (0, 0);
                const std::string a4 = source + "/SMPL/" + PadSampleFileName (3, 0);
                std::filesystem::rename (a1, source + "/A1");
                std::filesystem::rename (a4, a1);
                std::filesystem::rename (source + "/A1", a4);
                ImportFileList.Clear();
                ImportFileList.Add (juce::String (source), 1);
                ASSERT_TRUE (PostProjectImport (false));
                // What the import queues behind itself (its project's reselection) runs once its
                // result has reached the message thread, as it does whenever that thread is quick.
                ASSERT_TRUE (SmplTaskPostAfterQueued (
                    [this]
                    {
                        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds (20);
                        while (! resultShown.load() && std::chrono::steady_clock::now() < until)
                            std::this_thread::sleep_for (std::chrono::milliseconds (1));
                    }));
                break;
            }
        }
    }

    // Set as the job's result reaches the message thread.
    std::atomic<bool> resultShown { false };

    // A new local source with every pad read as the files are now (some may have none).
    void readAfresh()
    {
        processor->getAudioEngine().replaceLocalSource (0);
        EXPECT_TRUE (pumpUntil ([&] { return local().loadsSettled(); }, 20000));
        pumpMessages (100);
    }

    std::map<int, std::vector<float>> renderEveryPad()
    {
        std::map<int, std::vector<float>> notes;
        for (int pad : kCheckedPads)
            notes[pad] = RenderNote (*processor, pad);
        return notes;
    }
};

class LocalPadsAfterEachJob : public LocalPadsAfterAJob, public ::testing::WithParamInterface<JobCase>
{
};
} // namespace job_reload

using namespace job_reload;

TEST_P (LocalPadsAfterEachJob, EveryPadPlaysWhatItsFileHoldsOnceTheResultShows)
{
    const auto& c = GetParam();
    start (kHostRate, kHostBlock);
    ASSERT_FALSE (HasFatalFailure());
    processor->setNonRealtime (true);
    const auto before = renderEveryPad();
    ASSERT_GT (Peak (before.at (0)), 0.05f);

    // The notes at the job's result and at every notification after it, and the values local
    // playback reads as the record publishes them from the result on: once the result shows, the
    // pads play what their files now hold, and nothing the job still does takes it away again.
    PublishedPads published;
    std::vector<NotesFromANotificationOn::Render> renders;
    std::map<int, std::vector<float>> settled;
    {
        NotesFromANotificationOn watch (c.shownBy,
                                        [&]
                                        {
                                            published.watch (true);
                                            resultShown = true;
                                            return renderEveryPad();
                                        });
        ask (c.job);
        ASSERT_FALSE (HasFatalFailure());
        ASSERT_TRUE (pumpUntil ([&] { return watch.seen(); }, 20000)) << "the job's end was not shown";
        pumpUntil ([] { return false; }, 300); // the rest of what the job posted
        ASSERT_TRUE (pumpUntil ([&] { return local().loadsSettled(); }, 20000));
        pumpMessages (100);
        published.watch (false);
        settled = renderEveryPad();
        renders = std::move (watch.renders);
    }
    const auto publishedAtTheEnd = PublishedPads::now();

    // What the pads hold once the job is over, as a source made now reads it.
    readAfresh();
    const auto now = renderEveryPad();
    for (int pad : kCheckedPads)
    {
        const bool changed = std::find (c.changed.begin(), c.changed.end(), pad) != c.changed.end();
        if (changed)
            EXPECT_NE (FirstDifferenceIn (before.at (pad), now.at (pad)), -1)
                << "the job did not change the sound of pad " << pad;
        else
            EXPECT_EQ (FirstDifferenceIn (before.at (pad), now.at (pad)), -1) << "the job changed pad " << pad;
        for (size_t r = 0; r < renders.size(); ++r)
        {
            const auto& shown = renders[r].notes.at (pad);
            const int first = FirstDifferenceIn (shown, now.at (pad));
            EXPECT_EQ (first, -1) << "pad " << pad << " (" << (changed ? "changed" : "unchanged") << ") at "
                                  << (r == 0 ? "the job's end" : "a later notification") << " (" << renders[r].id
                                  << " with " << renders[r].value << ", " << r
                                  << " after the end) differs from its file from sample " << first << " (peak "
                                  << Peak (shown) << ", its file's " << Peak (now.at (pad)) << ")";
        }
        const int first = FirstDifferenceIn (settled.at (pad), now.at (pad));
        EXPECT_EQ (first, -1) << "pad " << pad << " once every load settled differs from its file from sample " << first
                              << " (peak " << Peak (settled.at (pad)) << ", its file's " << Peak (now.at (pad)) << ")";
    }
    const auto publications = published.taken();
    for (size_t n = 0; n < publications.size(); ++n)
        for (int pad : kCheckedPads)
        {
            const auto& got = publications[n].at (pad);
            const auto& want = publishedAtTheEnd.at (pad);
            EXPECT_TRUE (SameValues (got, want))
                << "publication " << n << " after the job's end gave pad " << pad << " Start " << got.start << ", End "
                << got.end << ", Level " << got.level << " (at the end: " << want.start << ", " << want.end << ", "
                << want.level << ")";
        }
    processor->setNonRealtime (false);
}

INSTANTIATE_TEST_SUITE_P (
    Jobs, LocalPadsAfterEachJob,
    ::testing::Values (JobCase { "Normalise", Job::normalise, NOTIFY_LOOK_CHANGED, { 0 } },
                       JobCase { "Truncate", Job::truncate, NOTIFY_LOOK_CHANGED, {} },
                       JobCase { "ImportOntoAnOccupiedPad", Job::importOntoOccupied, NOTIFY_RESULT, { 2 } },
                       JobCase { "ImportOntoAnEmptyPad", Job::importOntoEmpty, NOTIFY_RESULT, { 5 } },
                       JobCase { "CopyOntoAnEmptyPad", Job::copyOntoEmpty, NOTIFY_RESULT, { 6 } },
                       JobCase { "MoveOntoAnEmptyPad", Job::moveOntoEmpty, NOTIFY_RESULT, { 3, 6 } },
                       JobCase { "Exchange", Job::exchange, NOTIFY_RESULT, { 2, 3 } },
                       JobCase { "Clear", Job::clear, NOTIFY_LOOK_CHANGED, { 0 } },
                       JobCase { "Emphasis", Job::emphasis, NOTIFY_LOOK_CHANGED, { 0 } },
                       JobCase { "BankExchange", Job::bankExchange, NOTIFY_RESULT, { 0, 1, 2, 3, 16, 17 } },
                       JobCase { "Initialise", Job::initialise, NOTIFY_LOOK_CHANGED, { 0, 1, 2, 3 } },
                       JobCase { "ProjectImport", Job::projectImport, NOTIFY_RESULT, { 0, 3 } }),
    [] (const auto& info) { return std::string (info.param.name); });

namespace job_reload
{
// The reload of a project's reselection, held as it comes to its first pad until the test lets it
// go on (at most 5 s): the pads' load that the reselection's notification asks reads the pads
// meanwhile, as it does whenever the disk is slower than the message thread.
std::atomic<bool> reloadHeld { false }, reloadGoesOn { false };

void HoldTheReloadAtItsFirstPad (int pad)
{
    if (pad != 0)
        return;
    reloadHeld = true;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds (5);
    while (! reloadGoesOn.load() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
}

// Seen once notification `id` with `value` has reached this listener.
class SeenNotification : public juce::MessageListener
{
public:
    SeenNotification (int idToWatch, int valueToWatch) : id (idToWatch), value (valueToWatch) { AddListener (this); }
    ~SeenNotification() override { RemoveListener (this); }
    bool seen() const noexcept { return fired; }

private:
    void handleMessage (const juce::Message& message) override
    {
        const auto* m = dynamic_cast<const CustomMessage*> (&message);
        if (m != nullptr && m->id == id && m->intValue == value)
            fired = true;
    }

    const int id, value;
    bool fired = false;
};

class PadsWhileTheProjectIsReadAgain : public LocalPadsAfterAJob
{
protected:
    PadsWhileTheProjectIsReadAgain()
    {
        reloadHeld = false;
        reloadGoesOn = false;
    }
    void TearDown() override
    {
        letTheReloadGoOn();
        LocalPadsAfterAJob::TearDown();
    }

    // The project chosen again as the window does, its reload held at its first pad until the load
    // its notification asked (the source heard it before this listener: it registered first) is
    // swapped in.
    void chooseTheProjectAgainAndHoldItsReload()
    {
        SetPadReloadPause (HoldTheReloadAtItsFirstPad);
        const SeenNotification chosen (NOTIFY_PARAM_CHANGED, PrmProject);
        ASSERT_TRUE (PrmPadSmpl().SetValue (PrmProject, CurrentProjectNumber.load(), -2));
        ASSERT_TRUE (pumpUntil ([&] { return reloadHeld.load() && chosen.seen() && local().loadsSettled(); }, 20000))
            << "the reselection's reload or its load did not come";
    }
    static void letTheReloadGoOn()
    {
        reloadGoesOn = true;
        SetPadReloadPause (nullptr);
    }
};
} // namespace job_reload

namespace job_reload
{
enum class Swap
{
    jobReload,        // a normalise of another pad
    importReload,     // two files dropped from A1 on: they go to the free pads after A4
    resyncReload,     // the sample task's word that every pad's settings changed
    reselectionReload // the project chosen again: the load its notification asks runs during its reload
};

struct SwapCase
{
    const char* name;
    Swap swap;
};

void PrintTo (const SwapCase& c, std::ostream* os)
{
    *os << c.name;
}

class ANoteAcrossASwap : public PadsWhileTheProjectIsReadAgain, public ::testing::WithParamInterface<SwapCase>
{
protected:
    void setPads() override
    {
        LocalPadsAfterAJob::setPads();
        ASSERT_TRUE (PrmPadSmpl().SetValue (PrmSampleLoop, 1, 0)); // A1 loops: its note sounds on
    }
    static constexpr int kBlocksEach = 4;
};
} // namespace job_reload

// A1's note sounds while a load is swapped in; A1's file is as its reader read it (written before
// the start, and nothing writes it since): the note goes on as if no load had come, with no block
// of silence.
TEST_P (ANoteAcrossASwap, SoundsOnUnchanged)
{
    SetPadFileSettleMs (0); // the fixture's files were written just before the start
    const auto& c = GetParam();
    start (kHostRate, kHostBlock);
    ASSERT_FALSE (HasFatalFailure());
    processor->setNonRealtime (true);
    juce::MidiBuffer on, none;
    on.addEvent (NoteOf (0, true), 0);

    std::vector<float> got;
    RenderBlocks (*processor, kBlocksEach, on, got);
    if (c.swap == Swap::reselectionReload)
    {
        chooseTheProjectAgainAndHoldItsReload();
        ASSERT_FALSE (HasFatalFailure());
        RenderBlocks (*processor, kBlocksEach, none, got);
        letTheReloadGoOn();
    }
    else
    {
        const int shownBy = c.swap == Swap::jobReload ? NOTIFY_LOOK_CHANGED
            : c.swap == Swap::importReload            ? NOTIFY_RESULT
                                                      : NOTIFY_PARAM_CHANGED;
        const FirstNotification watch (shownBy, [&] { RenderBlocks (*processor, kBlocksEach, none, got); });
        if (c.swap == Swap::jobReload)
            SmplTaskRequestNormalize (1);
        else if (c.swap == Swap::importReload)
            ASSERT_EQ (GetImportThread().Start (
                           0, juce::StringArray { juce::String (droppedWav()), juce::String (droppedWav()) }),
                       0);
        else
            NotifyListeners (NOTIFY_PARAM_CHANGED, PrmSampleStatus, 0.0f);
        ASSERT_TRUE (pumpUntil ([&] { return watch.seen(); }, 20000));
    }
    ASSERT_TRUE (pumpUntil ([&] { return local().loadsSettled(); }, 20000));
    pumpMessages (300);
    RenderBlocks (*processor, kBlocksEach, none, got);
    EXPECT_EQ (local().getPadState (0), LocalAudioSource::padPlaying);

    // The same note that no load interrupts.
    readAfresh();
    std::vector<float> want;
    RenderBlocks (*processor, 3 * kBlocksEach, on, want);
    ASSERT_EQ (got.size(), want.size());
    for (size_t b = 0; b < got.size() / (2 * kHostBlock); ++b)
        EXPECT_GT (Peak (std::vector<float> (got.begin() + (long) (b * 2 * kHostBlock),
                                             got.begin() + (long) ((b + 1) * 2 * kHostBlock))),
                   0.0f)
            << "block " << b << " is silent";
    const int first = FirstDifferenceIn (got, want);
    EXPECT_EQ (first, -1) << "the note differs from the uninterrupted one from sample " << first << " (block "
                          << first / (2 * kHostBlock) << ")";
    processor->setNonRealtime (false);
}

INSTANTIATE_TEST_SUITE_P (Swaps, ANoteAcrossASwap,
                          ::testing::Values (SwapCase { "AJobsReload", Swap::jobReload },
                                             SwapCase { "AnImportOfSeveralFilesReload", Swap::importReload },
                                             SwapCase { "AResynchronisationsReload", Swap::resyncReload },
                                             SwapCase { "AReselectionsReload", Swap::reselectionReload }),
                          [] (const auto& info) { return std::string (info.param.name); });

// The project chosen again (as a local project import does once its result shows): its reload
// reads the same files and records again, and the pads' load its notification asks reads the pads
// while that reload runs. A note on every pad, then and once all is over, plays what the pad's file
// and record hold, as before: no pad is emptied by the reload.
TEST_F (PadsWhileTheProjectIsReadAgain, PlayAsTheirFilesHold)
{
    SetPadFileSettleMs (0); // the fixture's files were written just before the start
    start (kHostRate, kHostBlock);
    ASSERT_FALSE (HasFatalFailure());
    processor->setNonRealtime (true);
    const auto before = renderEveryPad();

    chooseTheProjectAgainAndHoldItsReload();
    ASSERT_FALSE (HasFatalFailure());
    const auto during = renderEveryPad();
    letTheReloadGoOn();
    pumpUntil ([] { return false; }, 300); // the rest of what the reload posts
    ASSERT_TRUE (pumpUntil ([&] { return local().loadsSettled(); }, 20000));
    const auto after = renderEveryPad();

    readAfresh();
    const auto now = renderEveryPad();
    for (int pad : kCheckedPads)
    {
        EXPECT_EQ (FirstDifferenceIn (before.at (pad), now.at (pad)), -1) << "pad " << pad << " changed";
        const std::pair<const char*, const std::map<int, std::vector<float>>*> renders[] = {
            { "while the reload ran", &during }, { "once over", &after }
        };
        for (const auto& [when, notes] : renders)
        {
            const int first = FirstDifferenceIn (notes->at (pad), now.at (pad));
            EXPECT_EQ (first, -1) << "pad " << pad << " " << when << " differs from its file from sample " << first
                                  << " (peak " << Peak (notes->at (pad)) << ", its file's " << Peak (now.at (pad))
                                  << ")";
        }
    }
    processor->setNonRealtime (false);
}
