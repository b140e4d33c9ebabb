// Every choice that a dialog, a tab or a panel offers reaches what reads it: each row of the tables
// below is {the control, the value chosen in the real editor with mouse and keys, the job or save it
// starts, what that writes}, and what is written is read where the program leaves it, by an
// independent reader: PADCONF.BIN by the reference reader, sample files by their layout, exported
// files by soxi and mido, settings.xml by xmllint, the device's commands by the simulated device.
#include "e2e_support.h"
#include "link/device/link_flags.h"
#include "model/app/backgrounds.h"
#include "model/app/settings.h"
#include "model/files/folders.h"
#include "model/files/pattern_names.h"
#include "model/files/project_file.h"
#include "model/record/name_fields.h"
#include "model/record/param_accessor.h"
#include "platform/port_enumerator.h"
#include "program/services_lease.h"
#include "sample/jobs/import_pipeline.h"
#include "sample/jobs/sample_task.h"
#include "support/device_sample_reader.h"
#include "support/ui/window_input.h"
#include "ui/edit/sample_edit_frame.h"
#include "ui/lists/pad_view_items.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

using namespace mirra;
using namespace mirra::testsupport;

namespace
{
constexpr int kRate = 48000;

// A 48 kHz 16-bit stereo WAV file of the given frames, both channels the same signal.
bool writeWav (const juce::File& file, int frames, const std::function<float (int)>& signal)
{
    file.deleteFile();
    auto out = file.createOutputStream();
    if (out == nullptr)
        return false;
    juce::WavAudioFormat format;
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (out.get(), kRate, 2, 16, {}, 0));
    if (writer == nullptr)
        return false;
    out.release();
    juce::AudioBuffer<float> buffer (2, frames);
    for (int f = 0; f < frames; ++f)
        for (int c = 0; c < 2; ++c)
            buffer.setSample (c, f, signal (f));
    return writer->writeFromAudioSampleBuffer (buffer, 0, frames);
}

float sine (int frame, double frequency, float amplitude)
{
    return amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * frequency * frame / kRate);
}

// Three struck notes over a quiet tone, two seconds: 100 ms of a decaying 1 kHz tone from each
// onset. The quiet tone (2950 Hz) crosses zero between samples, never on one: the Transient method
// places its points at the last zero crossing, which a sample of exactly 0 does not count as.
const int kOnsets[] = { 14400, 33600, 76800 };
constexpr int kBurstFrames = 96000;
float bursts (int frame)
{
    const float floor = sine (frame, 2950.0, 0.005f);
    for (int onset : kOnsets)
        if (frame >= onset && frame < onset + 4800)
            return floor + sine (frame - onset, 1000.0, 0.8f) * std::exp (-(float) (frame - onset) / 1500.0f);
    return floor;
}

int peakOf (const ReferenceDeviceSample& sample)
{
    int peak = 0;
    for (int s : sample.samples)
        peak = std::max (peak, std::abs (s));
    return peak;
}

// The RMS level of a sample without its last 100 frames (an emphasis copies the last frames that
// its filter cannot reach).
double levelOf (const ReferenceDeviceSample& sample)
{
    const size_t n = sample.samples.size() > 400 ? sample.samples.size() - 400 : 0;
    double sum = 0.0;
    for (size_t i = 0; i < n; ++i)
        sum += (double) sample.samples[i] * sample.samples[i];
    return n > 0 ? std::sqrt (sum / (double) n) : 0.0;
}

juce::File padFile (int pad)
{
    return localFile (PadSampleFilePath (pad, 0, 0));
}

juce::File settingsFile()
{
    return juce::File (juce::String (UserFolder())).getChildFile (kSettingsFileName);
}

// One row: what the user does, and the condition that holds once the job has written its result
// (with a description of what was found for the failure message).
struct Row
{
    juce::String control;
    std::function<void()> choose;
    std::function<bool()> written;
    std::function<juce::String()> found;
};

class ChoiceFixture : public EditorEndToEnd
{
protected:
    // Runs the rows in order: each choice, then its written condition polled until it holds.
    void runRows (const std::vector<Row>& rows)
    {
        for (const auto& row : rows)
        {
            SCOPED_TRACE (row.control.toStdString());
            row.choose();
            if (HasFatalFailure())
                return;
            EXPECT_TRUE (pumpUntil (row.written, kJobTimeoutMs)) << row.found();
            // A job ends after it wrote what the row checks: its last notifications (a result
            // pop-up, a close of the pop-ups) would take the next row's dialog away.
            ASSERT_TRUE (jobsDone());
            ASSERT_TRUE (idle());
        }
    }

    void choose (juce::ComboBox& combo, const juce::String& text)
    {
        ASSERT_TRUE (chooseInMenu (combo, text)) << text << ", shown: " << combo.getText();
    }

    // Clicks the pad's tile on the "Samples" tab: it becomes the pad under edit.
    void selectPad (int pad)
    {
        if (panel().tabs->getCurrentTabIndex() != 0)
            clickTab (0);
        auto* tile = GetPadTile (pad);
        ASSERT_NE (tile, nullptr);
        ASSERT_TRUE (pumpUntil ([&] { return tile->isShowing(); }));
        clickOn (*tile);
        auto& prm = PrmPadSmpl();
        // A pop-up that came up after the row before was seen idle takes the click: the failure
        // says which one is up.
        ASSERT_TRUE (pumpUntil ([&] { return prm.GetValue (PrmBank, -1) * 16 + prm.GetValue (PrmPad, -1) == pad; }))
            << "the pop-up up now: "
            << (editor().currentPopup() != nullptr ? dumpComponentTree (*editor().currentPopup()) : "none");
    }

    // "Auto Assign" in the waveform's menu with "Edit Chop" on; the dialog it opens.
    ImportExportProjectDialog* openAutoAssign (int pad)
    {
        selectPad (pad);
        auto& frame = *editor().sampleEdit;
        if (! frame.editChopToggle->getToggleState())
            clickOn (*frame.editChopToggle);
        if (! pumpUntil ([] { return PrmPadSmpl().GetValue (PrmChopEdit, -1) == 1; }))
            return nullptr;
        // The last item of the chop menu.
        if (! chooseInContextMenu (*frame.waveEdit, -1))
            return nullptr;
        return waitForPopup<ImportExportProjectDialog> (
            [] (ImportExportProjectDialog& d) { return d.mode == ImportExportProjectDialog::autoAssignChopPoints; });
    }

    // A button of the sample editor on the pad, and the confirmation it opens.
    ImportConfirmationDialog* confirmFor (int pad, juce::TextButton& button)
    {
        selectPad (pad);
        clickOn (button);
        return waitForPopup<ImportConfirmationDialog>();
    }

    juce::File padconf() const { return localFile (ProjectSettingsFilePath (0)); }
    juce::var record() const { return readPadconf (padconf()); }
    std::vector<int> markersOf (int pad) const
    {
        std::vector<int> out;
        const auto r = record();
        if (auto* table = elementOf (r["tables"], pad).getArray())
            for (int i = 0; i < 16 && i < table->size(); ++i)
                out.push_back ((int) (*table)[i]);
        return out;
    }
    uint32_t projectWord (int index) const
    {
        return (uint32_t) (juce::int64) elementOf (record()["project_words"], index);
    }
};

class Choices : public ChoiceFixture
{
protected:
    void SetUp() override
    {
        ChoiceFixture::SetUp();
        if (! hasDisplay())
            GTEST_SKIP() << "no display";
    }
    void TearDown() override
    {
        juce::Desktop::getInstance().setGlobalScaleFactor (1.0f);
        ChoiceFixture::TearDown();
    }
};

juce::String show (const std::vector<int>& values)
{
    juce::StringArray parts;
    for (int v : values)
        parts.add (juce::String (v));
    return parts.joinIntoString (" ");
}

// The markers found by an onset analysis: marker 0 at 0, then one point at each onset (no more
// than one analysis block of 3840 frames before it, two sub-blocks of 240 frames after it), nothing
// else.
bool markersAtOnsets (const std::vector<int>& markers)
{
    if (markers.size() != 16 || markers[0] != 0)
        return false;
    std::vector<int> points;
    for (size_t i = 1; i < markers.size() && markers[i] >= 0; ++i)
        points.push_back (markers[i]);
    if (points.size() != std::size (kOnsets))
        return false;
    for (size_t i = 0; i < points.size(); ++i)
        if (points[i] < kOnsets[i] - 3840 || points[i] > kOnsets[i] + 480)
            return false;
    return true;
}

// The markers of the Transient method: marker 0, then each at the last zero crossing of the quiet
// tone before an onset (within one period of it), nothing else. The Level method's points lie
// blocks earlier, so a row that left them in place does not pass.
bool markersAtCrossingsBeforeOnsets (const std::vector<int>& markers)
{
    if (markers.size() != 16 || markers[0] != 0)
        return false;
    for (size_t i = 0; i < 16; ++i)
    {
        const bool onset = i >= 1 && i <= std::size (kOnsets);
        if (! onset && i >= 1 && markers[i] != -1)
            return false;
        if (onset && (markers[i] < kOnsets[i - 1] - 17 || markers[i] > kOnsets[i - 1]))
            return false;
    }
    return true;
}
} // namespace

TEST_F (Choices, EveryLocalChoiceReachesWhatItsJobWrites)
{
    ASSERT_TRUE (startServices());
    auto& home = harness->home;
    // A1: three struck notes; A2: a 12 kHz tone; A3: one second of 440 Hz; A4: a quiet 440 Hz tone;
    // B1, B2: tones. A5 stays free.
    const auto wav = [&] (const char* name) { return home.dir().getChildFile (name); };
    ASSERT_TRUE (writeWav (wav ("bursts.wav"), kBurstFrames, bursts));
    ASSERT_TRUE (writeWav (wav ("high.wav"), 24000, [] (int f) { return sine (f, 12000.0, 0.25f); }));
    ASSERT_TRUE (writeWav (wav ("second.wav"), 48000, [] (int f) { return sine (f, 440.0, 0.5f); }));
    ASSERT_TRUE (writeWav (wav ("quiet.wav"), 24000, [] (int f) { return sine (f, 440.0, 0.1f); }));
    const std::pair<const char*, int> imports[] = { { "bursts.wav", 0 }, { "high.wav", 1 },    { "second.wav", 2 },
                                                    { "quiet.wav", 3 },  { "second.wav", 16 }, { "quiet.wav", 17 } };
    for (const auto& [name, pad] : imports)
        ASSERT_EQ (importOnTask (wav (name), pad), 0) << name;
    // Pattern A1 with its entry in pattern.xml.
    ASSERT_TRUE (localFile (PatternsFolderPath (0)).createDirectory());
    ASSERT_TRUE (localFile (PatternFilePath (0, 0)).replaceWithData (patternBytes().getData(), 32));
    ASSERT_EQ (SetPatternName ("PTN00001.BIN", 0), 0);
    ASSERT_TRUE (WritePatternXml (0));
    // Two pictures in the backgrounds folder, listed as the program lists them at start.
    const auto pictures = juce::File (juce::String (UserFolder())).getChildFile ("backgrounds");
    for (const char* name : { "dawn.png", "dusk.png" })
    {
        juce::Image picture (juce::Image::RGB, 8, 8, true);
        juce::FileOutputStream out (pictures.getChildFile (name));
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (picture, out));
    }
    BackgroundsObject().ListBackgroundImages();

    // The record's timer has written the imports.
    ASSERT_TRUE (pumpUntil (
        [&]
        {
            const auto r = record();
            return r.isObject() && padRecordOf (r, 17) != padRecordOf (r, 30);
        },
        kJobTimeoutMs));
    const auto first = record();
    const auto emptyPad = padRecordOf (first, 30);
    const auto a2Before = readReferenceDeviceSample (padFile (1));
    const auto a4Before = readReferenceDeviceSample (padFile (3));
    ASSERT_EQ (readReferenceDeviceSample (padFile (0)).dataBytes, (uint32_t) kBurstFrames * 4);
    ASSERT_TRUE (a2Before.valid && a4Before.valid);
    const uint32_t tempoWord = projectWord (0), bankCWord = projectWord (14), volumesAB = projectWord (23);

    ASSERT_TRUE (harness->showOnDesktop());
    auto& e = editor();
    auto& frame = *e.sampleEdit;
    ReferenceDeviceSample a2AfterDe;

    // The chop dialog: its method and the setting of that method, then "Create Chop Points".
    const auto chopRow = [&] (const char* method, const char* setting, std::function<bool (std::vector<int>)> expected)
    {
        return Row { juce::String ("Auto Assign ") + method + " " + setting,
                     [this, method, setting]
                     {
                         auto* d = openAutoAssign (0);
                         ASSERT_NE (d, nullptr) << dumpComponentTree (editor());
                         choose (d->chopMethodCombo, method);
                         auto& settingCombo = d->chopDivisionCombo.isVisible() ? d->chopDivisionCombo
                             : d->chopLevelCombo.isVisible()                   ? d->chopLevelCombo
                                                                               : d->chopStrengthCombo;
                         choose (settingCombo, setting);
                         clickOn (d->createChopButton);
                     },
                     [this, expected] { return expected (markersOf (0)); },
                     [this] { return "markers of A1: " + show (markersOf (0)); } };
    };

    std::vector<Row> rows = {
        // Eight slices of 12000 frames: marker 0, then the end of every slice but the last.
        chopRow ("Time Division", "8",
                 [] (std::vector<int> m)
                 {
                     return m == std::vector<int> { 0,  12000, 24000, 36000, 48000, 60000, 72000, 84000,
                                                    -1, -1,    -1,    -1,    -1,    -1,    -1,    -1 };
                 }),
        chopRow ("Level", "5", markersAtOnsets),
        chopRow ("Transient", "Mid", markersAtCrossingsBeforeOnsets),
        // A sample dropped on the chopped pad (its own again): the chop points of the sample it
        // replaced go with it.
        { "A sample dropped on a chopped pad",
          [&] { GetPadTile (0)->filesDropped ({ wav ("bursts.wav").getFullPathName() }, 10, 10); },
          [this] { return markersOf (0) == std::vector<int> (16, -1); },
          [this] { return "markers of A1: " + show (markersOf (0)); } },

        // Emphasis: "De Emphasis" over the pad's own sample, then "Pre Emphasis" into a new pad (A5,
        // the first free one). A 12 kHz tone comes out quieter and louder.
        { "Emphasis De Emphasis, Overwrite Sample",
          [&]
          {
              auto* d = confirmFor (1, *frame.emphasisButton);
              ASSERT_NE (d, nullptr);
              ASSERT_TRUE (d->emphasisModeCombo.isVisible());
              choose (d->emphasisModeCombo, "De Emphasis");
              choose (d->emphasisTargetCombo, "Overwrite Sample");
              clickOn (d->okButton);
          },
          [&]
          {
              a2AfterDe = readReferenceDeviceSample (padFile (1));
              return a2AfterDe.valid && levelOf (a2AfterDe) < levelOf (a2Before) * 0.8 && ! padFile (4).exists();
          },
          [&]
          {
              return "A2 level " + juce::String (levelOf (readReferenceDeviceSample (padFile (1)))) + " before "
                  + juce::String (levelOf (a2Before)) + ", A5 " + (padFile (4).exists() ? "written" : "free");
          } },
        { "Emphasis Pre Emphasis, New Sample",
          [&]
          {
              auto* d = confirmFor (1, *frame.emphasisButton);
              ASSERT_NE (d, nullptr);
              choose (d->emphasisModeCombo, "Pre Emphasis");
              choose (d->emphasisTargetCombo, "New Sample");
              clickOn (d->okButton);
          },
          [&]
          {
              const auto a5 = readReferenceDeviceSample (padFile (4));
              const auto a2 = readReferenceDeviceSample (padFile (1));
              return a5.valid && levelOf (a5) > levelOf (a2AfterDe) * 1.3 && a2.samples == a2AfterDe.samples
                  && padRecordOf (record(), 4) != emptyPad;
          },
          [&]
          {
              return "A5 level " + juce::String (levelOf (readReferenceDeviceSample (padFile (4)))) + ", A2 level "
                  + juce::String (levelOf (readReferenceDeviceSample (padFile (1))));
          } },

        // Truncate to the region 0.25 s .. 0.75 s (set as the markers would set it).
        { "Truncate",
          [&]
          {
              selectPad (2);
              PrmPadSmpl().SetValue (PrmSampleStart, 12000, -1);
              PrmPadSmpl().SetValue (PrmSampleEnd, 36000, -1);
              auto* d = confirmFor (2, *frame.truncateButton);
              ASSERT_NE (d, nullptr);
              EXPECT_EQ (d->titleLabel.getText(), "Truncate Sample?");
              clickOn (d->okButton);
          },
          [&] { return readReferenceDeviceSample (padFile (2)).dataBytes == 24000 * 4; },
          [&] { return "A3 data bytes " + juce::String (readReferenceDeviceSample (padFile (2)).dataBytes); } },
        { "Normalize",
          [&]
          {
              auto* d = confirmFor (3, *frame.normalizeButton);
              ASSERT_NE (d, nullptr);
              EXPECT_EQ (d->titleLabel.getText(), "Normalize Sample?");
              clickOn (d->okButton);
          },
          [&] { return peakOf (readReferenceDeviceSample (padFile (3))) >= 32000; },
          [&]
          {
              return "A4 peak " + juce::String (peakOf (readReferenceDeviceSample (padFile (3)))) + " before "
                  + juce::String (peakOf (a4Before));
          } },

        // "Init" of the samples of bank B: B1 and B2 go, bank A stays.
        { "Init Samples Bank, Bank B",
          [&]
          {
              clickOn (*panel().initButton);
              auto* d = waitForPopup<ImportExportProjectDialog>();
              ASSERT_NE (d, nullptr);
              choose (d->optionCombo, "Samples Bank");
              ASSERT_TRUE (pumpUntil ([&] { return d->bankCombo.isShowing(); }));
              choose (d->bankCombo, "Bank B");
              clickOn (d->initButton);
          },
          [&]
          {
              const auto r = record();
              return ! padFile (16).exists() && ! padFile (17).exists() && padFile (0).existsAsFile()
                  && padFile (4).existsAsFile() && padRecordOf (r, 16) == emptyPad && padRecordOf (r, 17) == emptyPad;
          },
          [&] { return padRecordOf (record(), 16) + "\n" + emptyPad; } },

        // Pattern A1 dropped on the export list: outside device mode "SMF mode", read by mido.
        { "Pattern export SMF mode",
          [&]
          {
              clickTab (1);
              auto* a1 = GetPatternTile (0);
              ASSERT_NE (a1, nullptr);
              ASSERT_TRUE (pumpUntil ([&] { return a1->isShowing(); }));
              dragInWindow (e, centreInWindow (*a1), centreInWindow (*e.exportList));
              auto* d = waitForPopup<ImportConfirmationDialog>();
              ASSERT_NE (d, nullptr);
              EXPECT_EQ (d->exportModeCombo.getText(), "SMF mode");
              clickOn (d->okButton);
          },
          [&]
          {
              const auto lines = midiLines (localFile (ExportPatternFilePath (0, false)));
              return lines.contains ("0 note_on 0 48 100") && lines.contains ("320 note_off 0 48 64");
          },
          [&] { return midiLines (localFile (ExportPatternFilePath (0, false))).joinIntoString ("\n"); } },

        // The pattern panel's MIDI map: mode "B" and channels "3/4", saved in settings.xml.
        { "MIDI map mode B", [&] { choose (e.patternInfo->modeCombo, "B"); },
          [&] { return xpath (settingsFile(), "string(/scheme/midi_mode/@user1)") == "1"; },
          [&] { return settingsFile().loadFileAsString(); } },
        { "MIDI map channels 3/4", [&] { choose (e.patternInfo->channelCombo, "3/4"); },
          [&] { return xpath (settingsFile(), "string(/scheme/midi_mode/@user2)") == "2"; },
          [&] { return settingsFile().loadFileAsString(); } },

        // The settings tab: PADCONF.BIN's project words (word 0: tempo, bit 16 the tempo used; words
        // 12..21 bank words with the tempo in bits 1..16; word 23 the volumes of banks A and B).
        { "Tempo Select Project",
          [&]
          {
              clickTab (2);
              choose (panel().settingsTab->tempoSelect->combo, "Project");
          },
          [&] { return (projectWord (0) >> 16 & 1) == 1; },
          [&] { return juce::String::toHexString ((int) projectWord (0)); } },
        { "Project Tempo one step up",
          [&]
          {
              auto& slider = *panel().settingsTab->projectTempo;
              ASSERT_TRUE (pumpUntil ([&] { return slider.rightArrow.isEnabled(); }));
              clickOn (slider.rightArrow);
          },
          [&] { return (projectWord (0) & 0xFFFF) == (tempoWord & 0xFFFF) + 10; },
          [&] { return juce::String (projectWord (0) & 0xFFFF) + " before " + juce::String (tempoWord & 0xFFFF); } },
        { "Tempo Select Bank", [&] { choose (panel().settingsTab->tempoSelect->combo, "Bank"); },
          [&] { return (projectWord (0) >> 16 & 1) == 0; },
          [&] { return juce::String::toHexString ((int) projectWord (0)); } },
        { "Bank C Tempo one step down",
          [&]
          {
              auto& slider = *panel().settingsTab->bankTempos[2];
              ASSERT_TRUE (pumpUntil ([&] { return slider.leftArrow.isEnabled(); }));
              clickOn (slider.leftArrow);
          },
          [&] { return (projectWord (14) >> 1 & 0xFFFF) == (bankCWord >> 1 & 0xFFFF) - 10; },
          [&] {
              return juce::String (projectWord (14) >> 1 & 0xFFFF) + " before "
                  + juce::String (bankCWord >> 1 & 0xFFFF);
          } },
        { "Bank B Volume one step down", [&] { clickOn (panel().settingsTab->bankVolumes[1]->leftArrow); },
          // The volume is shown as 127 - the stored value: one step down stores one more.
          [&] {
              return (projectWord (23) >> 16) == (volumesAB >> 16) + 1
                  && (projectWord (23) & 0xFFFF) == (volumesAB & 0xFFFF);
          },
          [&]
          {
              return juce::String::toHexString ((int) projectWord (23)) + " before "
                  + juce::String::toHexString ((int) volumesAB);
          } },
    };
    runRows (rows);
    if (HasFatalFailure())
        return;

    // The application settings panel: what it sets is in settings.xml once the program has closed.
    ASSERT_TRUE (idle());
    clickOn (*panel().appSettingsButton);
    AppSettingsPanel* settings = nullptr;
    ASSERT_TRUE (pumpUntil ([&] { return (settings = dynamic_cast<AppSettingsPanel*> (e.currentPopup())); }));
    struct Setting
    {
        const char* control;
        std::function<void()> choose;
        const char* path;
        const char* written;
    };
    const bool warningsWere = settings->warningsToggle.getToggleState();
    const Setting choices[] = {
        { "Color Mode Redzone", [&] { choose (settings->schemeCombo, "Redzone"); }, "string(/scheme/color/@user)",
          "2" },
        { "Use custom picture", [&] { clickOn (settings->useCustomToggle); }, "string(/scheme/use_back/@user)", "1" },
        { "Background dusk.png", [&] { choose (settings->backgroundCombo, "dusk.png"); },
          "string(/scheme/background/@user)", "dusk.png" },
        { "Slide show", [&] { choose (settings->slideShowCombo, SlideShowIntervalName (2)); },
          "string(/scheme/slide_show/@user)", "2" },
        { "Warnings", [&] { clickOn (settings->warningsToggle); }, "string(/scheme/warning/@user)",
          warningsWere ? "0" : "1" },
        { "Scale 0.75", [&] { choose (settings->scaleCombo, "0.75"); }, "string(/scheme/scale_factor/@user)", "2" },
    };
    for (const auto& c : choices)
    {
        SCOPED_TRACE (c.control);
        c.choose();
        ASSERT_FALSE (HasFatalFailure());
    }
    clickOn (settings->okButton);
    ASSERT_TRUE (idle());

    // The program closes: the services stop and settings.xml is written.
    settingsFile().deleteFile();
    harness->processor->releaseResources();
    ASSERT_TRUE (pumpUntil ([] { return settingsFile().existsAsFile(); }, kJobTimeoutMs));
    for (const auto& c : choices)
        EXPECT_EQ (xpath (settingsFile(), c.path), c.written) << c.control << "\n" << settingsFile().loadFileAsString();
}

namespace
{
// The simulated device with a storage folder, offered as the device's port.
class DeviceChoices : public ChoiceFixture
{
protected:
    void SetUp() override
    {
        ModelFixture::SetUp();
        if (! hasDisplay())
            GTEST_SKIP() << "no display";
        ASSERT_TRUE (storage.createDirectory());
        sim = std::make_unique<SimDeviceProcess> (
            std::vector<std::string> { "--rfs-root", storage.getFullPathName().toStdString() });
        ASSERT_TRUE (sim->started());
        commands = std::make_unique<DeviceCommandLog> (*sim);
        ::setenv (kSerialPortOverrideVariable, sim->path().c_str(), 1);
        // As after a "Disconnect": the editor makes no connection of its own at its first timer
        // tick with a port listed, so the device is connected when the test clicks "Connect". Set
        // before the editor is made: making it runs the message loop, and its timer may tick then.
        GetLinkFlags().userDisconnect = 1;
        makeEditor();
    }
    void TearDown() override
    {
        ChoiceFixture::TearDown();
        commands.reset();
        sim.reset();
        ::unsetenv (kSerialPortOverrideVariable);
        storage.deleteRecursively();
    }

    juce::File storage = juce::File::createTempFile ("storage");
    std::unique_ptr<SimDeviceProcess> sim;
    std::unique_ptr<DeviceCommandLog> commands;
};

juce::Array<juce::File> exportedWavs()
{
    return localFile (ExportSamplesFolder()).findChildFiles (juce::File::findFiles, false, "*.WAV");
}

// The 184 (export step) payload for pattern 0 and a step, without its file handle.
juce::String exportStep (int step)
{
    return "b80000" + juce::String::toHexString (step & 0xFF).paddedLeft ('0', 2)
        + juce::String::toHexString (step >> 8).paddedLeft ('0', 2);
}
} // namespace

TEST_F (DeviceChoices, ExportModesAndTheMidiMapModeReachTheDevice)
{
    // Pattern A1 plays pad A2 on the device.
    ASSERT_TRUE (sim->command ("pattern 0 1"));
    ASSERT_TRUE (sim->command ("set usagebits 02"));
    ASSERT_TRUE (sim->command ("set usagevalue 1"));
    ASSERT_TRUE (harness->showOnDesktop());
    auto& e = editor();
    auto& p = panel();

    // Before the device is connected, the pattern panel's map mode "B": the device hears it with
    // every link check (254).
    clickTab (1);
    choose (e.patternInfo->modeCombo, "B");
    harness->processor->prepareToPlay (48000.0, 512);
    ASSERT_TRUE (pumpUntil ([] { return ServicesLease::held() > 0 && SmplTaskIsRunning(); }, kJobTimeoutMs));
    ASSERT_TRUE (pumpUntil ([&] { return p.connectButton->isShowing(); }, kJobTimeoutMs));
    commands->clear();
    clickOn (*p.connectButton);
    ASSERT_TRUE (pumpUntil ([] { return IsDeviceMode(); }, kJobTimeoutMs)) << dumpComponentTree (p);
    ASSERT_TRUE (commands->answerResync()) << commands->all().joinIntoString (" ");
    ASSERT_TRUE (idle()) << dumpComponentTree (e);
    ASSERT_TRUE (commands->received ("fe"));
    for (const auto& payload : commands->all())
        EXPECT_TRUE (! payload.startsWith ("fe") || payload.substring (4, 6) == "01") << payload;
    // The device names its current project (event 53): the exported files are named after it.
    ASSERT_TRUE (sim->command ("event projectname 0 ON STAGE"));
    ASSERT_TRUE (
        pumpUntil ([] { return NameFieldText (PrmGetProjectName (-1).data(), 32) == "ON STAGE"; }, kJobTimeoutMs));

    const auto dropPattern = [&]
    {
        clickTab (1);
        auto* a1 = GetPatternTile (0);
        EXPECT_NE (a1, nullptr);
        EXPECT_TRUE (pumpUntil ([&] { return a1 != nullptr && a1->isShowing(); }, kJobTimeoutMs));
        if (a1 == nullptr)
            return (ImportConfirmationDialog*) nullptr;
        dragInWindow (e, centreInWindow (*a1), centreInWindow (*e.exportList));
        return waitForPopup<ImportConfirmationDialog>();
    };
    struct Export
    {
        const char* mode;
        int step;         // the render step the device is asked for
        const char* file; // the end of the exported file's name
        int frames;       // what the device renders for that step
    };
    // The dialog opens on the mode the program starts with, "MULTIPAD mode".
    const Export exports[] = {
        { "MULTIPAD mode", 1, ".WAV", 481 },
        { "BOUNCE mode", 1003, "_BOUNCE.WAV", 480 },
    };
    for (const auto& x : exports)
    {
        SCOPED_TRACE (x.mode);
        commands->clear();
        for (const auto& f : exportedWavs())
            f.deleteFile();
        auto* d = dropPattern();
        ASSERT_NE (d, nullptr) << dumpComponentTree (e);
        ASSERT_EQ (d->exportModeCombo.getNumItems(), 3);
        if (d->exportModeCombo.getText() != x.mode)
            choose (d->exportModeCombo, x.mode);
        clickOn (d->okButton);
        // The pattern begun, rendered in the chosen way, ended.
        ASSERT_TRUE (commands->received (exportStep (1001))) << commands->all().joinIntoString (" ");
        juce::StringArray steps;
        for (const auto& payload : commands->all())
            if (payload.startsWith ("b8"))
                steps.add (payload.substring (0, 10));
        EXPECT_EQ (steps.joinIntoString (" "),
                   juce::StringArray (exportStep (1000), exportStep (x.step), exportStep (1001)).joinIntoString (" "));
        ASSERT_TRUE (pumpUntil ([&] { return exportedWavs().size() == 1 && soxiNumber (exportedWavs()[0], "-s") > 0; },
                                kJobTimeoutMs));
        const auto file = exportedWavs()[0];
        EXPECT_TRUE (file.getFileName().startsWith ("ON STAGE_A-1_")) << file.getFileName();
        EXPECT_TRUE (file.getFileName().endsWith (x.file)) << file.getFileName();
        EXPECT_EQ (soxiNumber (file, "-r"), 48000);
        EXPECT_EQ (soxiNumber (file, "-s"), x.frames);
        ASSERT_TRUE (idle());
    }
}
