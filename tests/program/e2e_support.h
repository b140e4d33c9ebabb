#pragma once

// What the end-to-end interface tests share: the real editor over the program's running services
// (started as the standalone application starts them), waits for its pop-ups and job results, the
// independent readers of what the jobs write (the reference PADCONF.BIN reader, sox, mido, xmllint)
// and the simulated device's command log.
#include "support/message_pump.h"
#include "support/model_fixture.h"
#include "support/sim_device_process.h"
#include "support/ui/ui_harness.h"
#include "ui/popups/timed_popups.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <string>

namespace mirra
{
namespace testsupport
{
constexpr int kJobTimeoutMs = 60000; // a loaded machine: generous, never a measure

// Runs a tool and returns what it printed (its exit code through exitCode).
juce::String runTool (const juce::StringArray& args, int* exitCode = nullptr);
// A 44.1 kHz 16-bit stereo sine made by sox; false when sox is missing.
bool makeTone (const juce::File& file, const char* seconds, const char* frequency);
// The local file of a path built by the program (its '\' separators turned into '/').
juce::File localFile (const std::string& path);
// The record of PADCONF.BIN as the reference reader reads it (an empty var, and a failure, when it
// cannot read it).
juce::var readPadconf (const juce::File& file);
// Element index of an array in such a record; void when the value is no array (a record that could
// not be read) or has no such element. Indexing a var that is no array dereferences null.
juce::var elementOf (const juce::var& array, int index);
// The 26 words of pad p's record and its 24 name bytes, as the reference reader gives them.
juce::String padRecordOf (const juce::var& padconf, int pad);
// soxi's answer for one of its options (-s frames, -c channels, -r rate), or -1.
int soxiNumber (const juce::File& file, const char* option);
// xmllint's answer for an XPath expression, trimmed.
juce::String xpath (const juce::File& file, const juce::String& expression);
// The lines smf_dump.py (mido) prints for a MIDI file, empty lines left out.
juce::StringArray midiLines (const juce::File& file);
// A pattern file of two notes: pad 1 of bank A (note 48, velocity 100, gate 320) and note 39.
juce::MemoryBlock patternBytes();
// Imports a file into a pad as an import job does, on the sample task (the owner of the pads' stream
// slots and file cache while the services run), and returns ImportFileToPad's answer.
int importOnTask (const juce::File& file, int pad);

// The real editor of a standalone-type processor in its own window, over the program's services.
class EditorEndToEnd : public ModelFixture
{
protected:
    void SetUp() override;
    void TearDown() override;
    // The standalone-type processor and its editor (SetUp makes them after the model's fixture).
    void makeEditor();

    // Prepares the processor, whose posted start-up takes the services lease and announces the
    // project; waits until project 1 is selected, its resynchronisation has run and its result
    // pop-up has gone.
    bool startServices();

    NewProjectAudioProcessorEditor& editor() { return *harness->editor; }
    ProjectBankComponent& panel() { return *harness->editor->projectBank; }

    template <class T>
    T* waitForPopup (const std::function<bool (T&)>& match = nullptr, int timeoutMs = kJobTimeoutMs)
    {
        T* found = nullptr;
        const auto matches = [&]
        {
            found = dynamic_cast<T*> (editor().currentPopup());
            return found != nullptr && (match == nullptr || match (*found));
        };
        return pumpUntil (matches, timeoutMs) ? found : nullptr;
    }
    // The job's end: its result, the one whose pop-up says "Success!", came after the last wait.
    bool waitForSuccess();
    // Waits until no pop-up is shown.
    bool idle();
    // Waits until the sample task has run every command queued now and the one it is running, and
    // until the messages they posted have been delivered.
    bool jobsDone();
    // Clicks a tab of the project panel once the last result pop-up has gone.
    void clickTab (int index);

    std::unique_ptr<EditorHarness> harness;
    // How many of the harness listener's notifications the result waits have looked at.
    size_t resultsRead = 0;
};

// The simulated device's channel-5 command log, as payloads in hex (code byte first).
class DeviceCommandLog
{
public:
    explicit DeviceCommandLog (SimDeviceProcess& device) : sim (device) {}

    // The payloads received since the last call.
    juce::StringArray take();
    // Forgets what was received so far.
    void clear();
    // Waits until the device received a payload that starts with the hex prefix.
    bool received (const juce::String& prefix);
    // Everything taken since the last clear.
    const juce::StringArray& all() const { return seen; }
    // The device's part after a resynchronisation request (179): its refresh event, which ends the
    // program's wait (the simulator leaves that event to the test).
    bool answerResync();

private:
    SimDeviceProcess& sim;
    juce::StringArray seen;
};
} // namespace testsupport
} // namespace mirra
