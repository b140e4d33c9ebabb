#include "e2e_support.h"

#include "model/app/notification_bus.h"
#include "model/app/texts.h"
#include "model/files/folders.h"
#include "model/files/project_file.h"
#include "program/services_lease.h"
#include "sample/jobs/import_pipeline.h"
#include "sample/jobs/sample_task.h"
#include "support/ui/window_input.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <typeinfo>

namespace mirra
{
namespace testsupport
{
juce::String runTool (const juce::StringArray& args, int* exitCode)
{
    juce::ChildProcess p;
    if (! p.start (args, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return "<could not start " + args[0] + ">";
    const auto out = p.readAllProcessOutput();
    p.waitForProcessToFinish (60000);
    if (exitCode != nullptr)
        *exitCode = (int) p.getExitCode();
    return out;
}

bool makeTone (const juce::File& file, const char* seconds, const char* frequency)
{
    int code = -1;
    runTool ({ "sox", "-n", "-r", "44100", "-b", "16", "-c", "2", file.getFullPathName(), "synth", seconds, "sine",
               frequency },
             &code);
    return code == 0 && file.existsAsFile();
}

juce::File localFile (const std::string& path)
{
    return LocalPathFile (juce::String (path));
}

juce::var readPadconf (const juce::File& file)
{
    const auto json = juce::File::createTempFile (".json");
    int code = -1;
    const auto out = runTool ({ "/usr/bin/python3", MIRRA_TEST_SOURCE_DIR "/tests/support/padconf_reference.py", "read",
                                file.getFullPathName(), json.getFullPathName() },
                              &code);
    if (code != 0)
    {
        ADD_FAILURE() << out;
        return {};
    }
    // The framework reports a reader ended by a signal as exit code 0: its output is then no record.
    const auto parsed = juce::JSON::parse (json);
    if (! parsed.isObject())
        ADD_FAILURE() << "the reference reader left no record for " << file.getFullPathName() << " (" << json.getSize()
                      << " bytes of output); it said: " << out;
    json.deleteFile();
    return parsed.isObject() ? parsed : juce::var();
}

juce::var elementOf (const juce::var& array, int index)
{
    const auto* elements = array.getArray();
    return elements != nullptr && juce::isPositiveAndBelow (index, elements->size()) ? (*elements)[index] : juce::var();
}

juce::String padRecordOf (const juce::var& padconf, int pad)
{
    return juce::JSON::toString (elementOf (padconf["pads"], pad), true) + " "
        + juce::JSON::toString (elementOf (padconf["names"], pad), true);
}

int soxiNumber (const juce::File& file, const char* option)
{
    int code = -1;
    const auto out = runTool ({ "soxi", option, file.getFullPathName() }, &code).trim();
    return code == 0 && out.containsOnly ("0123456789") && out.isNotEmpty() ? out.getIntValue() : -1;
}

juce::String xpath (const juce::File& file, const juce::String& expression)
{
    return runTool ({ "xmllint", "--xpath", expression, file.getFullPathName() }).trim();
}

juce::StringArray midiLines (const juce::File& file)
{
    juce::StringArray lines;
    lines.addLines (
        runTool ({ "/usr/bin/python3", MIRRA_TEST_SOURCE_DIR "/tests/support/smf_dump.py", file.getFullPathName() }));
    lines.removeEmptyStrings();
    return lines;
}

// 8-byte records {delta, code, group, pressure, note-on velocity, note-off velocity, gate (16 bits,
// little-endian)}, then the end record and the second one (signature, write flag).
juce::MemoryBlock patternBytes()
{
    const uint8_t bytes[] = {
        10, 47,   0, 0, 100, 64, 0x40, 0x01, // pad 1 of bank A (note 48), gate 320
        0,  62,   0, 0, 90,  0,  5,    0,    // note 39
        0,  0x8C, 0, 0, 0,   0,  0,    0,    // end
        0,  0,    0, 0, 0,   0,  0,    1,    // 4/4, written
    };
    return juce::MemoryBlock (bytes, sizeof bytes);
}

//==============================================================================
void EditorEndToEnd::SetUp()
{
    ModelFixture::SetUp();
    makeEditor();
}

void EditorEndToEnd::makeEditor()
{
    // The processor is made as the standalone application makes it.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    harness = std::make_unique<EditorHarness>();
    resultsRead = 0;
}

void EditorEndToEnd::TearDown()
{
    juce::ModifierKeys::currentModifiers = {};
    if (harness != nullptr && harness->editor != nullptr)
        harness->editor->closeAllPopups();
    harness.reset(); // the processor goes last: its services stop with it
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    // A drag's picture fades out in a window of its own: gone before the display closes.
    pumpUntil ([] { return ! juce::Desktop::getInstance().getAnimator().isAnimating(); }, 10000);
    ModelFixture::TearDown();
}

int importOnTask (const juce::File& file, int pad)
{
    int result = 0;
    SmplTaskCall ([&] { result = ImportFileToPad (file.getFullPathName(), pad, [] { return false; }); });
    return result;
}

bool EditorEndToEnd::startServices()
{
    harness->processor->prepareToPlay (48000.0, 512);
    const auto step = [] (const char* what, bool done)
    {
        if (! done)
            ADD_FAILURE() << "start-up: " << what;
        return done;
    };
    if (! step ("the services",
                pumpUntil ([] { return ServicesLease::held() > 0 && SmplTaskIsRunning(); }, kJobTimeoutMs))
        || ! step ("project 1", pumpUntil ([] { return CurrentProjectNumber.load() == 0; }, kJobTimeoutMs)))
        return false;
    // The task runs its commands in order: once the parameter file it is asked to write after the
    // selection's resynchronisation exists, that has run, and its result is on its way.
    const auto padconf = localFile (ProjectSettingsFilePath (0));
    padconf.deleteFile();
    SmplTaskPostCommand (SMPLTASK_CMD_SAVE_PARAMS);
    if (! step ("the resynchronisation", pumpUntil ([&] { return padconf.existsAsFile(); }, kJobTimeoutMs)))
        return false;
    pumpMessages (100);
    if (idle())
        return true;
    juce::String heard;
    for (const auto& r : harness->listener.received)
        heard << r.id << "/" << r.intValue << " ";
    ADD_FAILURE() << "start-up: the result stays; notifications: " << heard;
    return false;
}

bool EditorEndToEnd::waitForSuccess()
{
    // The result notification that puts the pop-up up, read from the harness's listener: the
    // pop-up itself shows for half a second only, and one pass of the framework's message queue
    // runs every message posted meanwhile, so in a slow run (ThreadSanitizer) it can come and go
    // between two looks.
    const auto& received = harness->listener.received;
    return pumpUntil (
        [&]
        {
            while (resultsRead < received.size())
            {
                const auto& r = received[resultsRead++];
                if (r.id == NOTIFY_RESULT && ResultText (r.intValue) == "Success!")
                    return true;
            }
            return false;
        },
        kJobTimeoutMs);
}

namespace
{
// The pop-up's type and the texts of its labels and buttons, for a failure's message.
std::string describePopup (juce::Component& popup)
{
    std::string text = typeid (popup).name();
    std::function<void (juce::Component&)> walk = [&] (juce::Component& c)
    {
        if (auto* label = dynamic_cast<juce::Label*> (&c))
            text += " \"" + label->getText().toStdString() + "\"";
        else if (auto* button = dynamic_cast<juce::Button*> (&c))
            text += " [" + button->getButtonText().toStdString() + "]";
        for (auto* child : c.getChildren())
            walk (*child);
    };
    walk (popup);
    return text;
}
} // namespace

bool EditorEndToEnd::idle()
{
    const bool quiet = pumpUntil ([this] { return editor().currentPopup() == nullptr; }, kJobTimeoutMs);
    // The results so far belong to the jobs before: the next wait looks at later ones only.
    if (quiet)
        resultsRead = harness->listener.received.size();
    else
        ADD_FAILURE() << "a pop-up stays up: " << describePopup (*editor().currentPopup());
    return quiet;
}

bool EditorEndToEnd::jobsDone()
{
    // Work posted to the task runs after the command it is running and ahead of the queued ones:
    // posted again until it finds none queued, it has run after the last of them.
    for (;;)
    {
        auto found = std::make_shared<std::atomic<int>> (-1); // the commands queued when it ran
        SmplTaskPostWork ([found] { *found = SmplTaskQueued (SmplTaskCommandRing()); });
        if (! pumpUntil ([&] { return found->load() >= 0; }, kJobTimeoutMs))
            return false;
        if (found->load() == 0)
            break;
    }
    // What the commands posted for the message thread: delivered before a message posted now.
    auto delivered = std::make_shared<std::atomic<bool>> (false);
    juce::MessageManager::callAsync ([delivered] { *delivered = true; });
    return pumpUntil ([&] { return delivered->load(); }, kJobTimeoutMs);
}

void EditorEndToEnd::clickTab (int index)
{
    // The last job's result pop-up goes by itself; until then it takes the clicks.
    ASSERT_TRUE (idle());
    auto* tab = panel().tabs->getTabbedButtonBar().getTabButton (index);
    ASSERT_NE (tab, nullptr);
    clickOn (*tab);
    ASSERT_TRUE (pumpUntil ([&] { return panel().tabs->getCurrentTabIndex() == index; }));
}

//==============================================================================
juce::StringArray DeviceCommandLog::take()
{
    std::vector<std::string> lines;
    EXPECT_TRUE (sim.query ("cmdlog", lines));
    juce::StringArray out;
    for (const auto& l : lines)
        if (l.rfind ("CMD ", 0) == 0)
            out.add (juce::String (l.substr (4)));
    seen.addArray (out);
    return out;
}

void DeviceCommandLog::clear()
{
    take();
    seen.clear();
}

bool DeviceCommandLog::received (const juce::String& prefix)
{
    return pumpUntil (
        [&]
        {
            take();
            for (const auto& s : seen)
                if (s.startsWith (prefix))
                    return true;
            return false;
        },
        kJobTimeoutMs);
}

bool DeviceCommandLog::answerResync()
{
    if (! received ("b3"))
        return false;
    seen.clear();
    return sim.command ("event refresh");
}
} // namespace testsupport
} // namespace mirra
