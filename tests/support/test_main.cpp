// One main for every test binary: GoogleTest with the framework's message manager running on
// this thread, so notifications, timers and components work as in the program.
#include "program/program_objects.h"
#include "support/crash_report.h"
#include "support/free_space.h"
#include "support/scoped_home.h"
#include "support/unique_temp_folder.h"
#include "support/x_error_handler.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace mirra;

namespace
{
// Every test starts on the real volumes: a simulated medium ends with the test that set it up.
class EndSimulatedMedium : public ::testing::EmptyTestEventListener
{
    void OnTestEnd (const ::testing::TestInfo&) override { testsupport::SimulateFreeSpace (nullptr); }
};

// The run's own home. The binary never reads or writes the home folder it was started from: HOME
// points at a fresh empty folder for the whole run, so a test without a home of its own, or a
// thread that outlives the ScopedHome of its test, finds this folder, never a developer's settings
// and projects. Nothing may be written into it: whatever appears there fails the test that just
// ended (a late writer's test may be an earlier one; the names say what was written), and is
// cleared so that the next test starts from an empty home again. The configuration and data
// folders follow HOME; the cache folder is one of the run's own beside it, for the desktop
// libraries' flag files (the framework asks gsettings for the desktop theme, and dconf keeps a
// file in the cache folder). A child process that a test started from this binary keeps the
// test's home (ScopedHome names it in its variable), which its parent owns and checks.
class RunHome : public ::testing::EmptyTestEventListener
{
public:
    RunHome()
    {
        const char* home = std::getenv ("HOME");
        const char* testHome = std::getenv (testsupport::kTestHomeVariable);
        if (home != nullptr && testHome != nullptr && *home != 0 && std::strcmp (home, testHome) == 0)
            return;
        base = testsupport::makeUniqueTempFolder ("run");
        folder = base.getChildFile ("home");
        const auto cache = base.getChildFile ("cache");
        if (! base.isDirectory() || ! folder.createDirectory() || ! cache.createDirectory())
        {
            std::fprintf (stderr, "the run's home folder could not be made\n");
            std::exit (1);
        }
        ::setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
        ::setenv ("XDG_CACHE_HOME", cache.getFullPathName().toRawUTF8(), 1);
        ::unsetenv ("XDG_CONFIG_HOME");
        ::unsetenv ("XDG_DATA_HOME");
    }
    ~RunHome() override
    {
        if (base != juce::File())
            base.deleteRecursively (false);
    }

    // What was written into the run's home since the last look (empty when nothing was), cleared.
    juce::String takeWritten()
    {
        if (folder == juce::File())
            return {};
        juce::StringArray written;
        for (const auto& f :
             folder.findChildFiles (juce::File::findFilesAndDirectories, true, "*", juce::File::FollowSymlinks::no))
            written.add (f.getRelativePathFrom (folder));
        for (const auto& f :
             folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no))
            f.deleteRecursively (false);
        written.sort (false);
        return written.joinIntoString (", ");
    }

private:
    // Runs before the result printer's OnTestEnd (gtest calls OnTestEnd in reverse order), so the
    // failure is the test's.
    void OnTestEnd (const ::testing::TestInfo&) override
    {
        const auto written = takeWritten();
        if (written.isNotEmpty())
            ADD_FAILURE() << "written into the run's home (HOME outside a ScopedHome): " << written;
    }

    juce::File base, folder;
};
} // namespace

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    testsupport::InstallCrashReport();
    ::testing::UnitTest::GetInstance()->listeners().Append (new EndSimulatedMedium);
    auto* runHome = new RunHome; // owned by the listener list from here on
    ::testing::UnitTest::GetInstance()->listeners().Append (runHome);
    testsupport::installTolerantXErrorHandler();
    juce::ScopedJuceInitialiser_GUI juce;
    // The program's objects are built before any test touches them, as the processor builds them
    // before anything else runs: a write through one of the named globals before the first build
    // would be undone by it.
    Program();
    int result = RUN_ALL_TESTS();
    // A thread still running after the last test: what it wrote fails the run as well.
    const auto late = runHome->takeWritten();
    if (late.isNotEmpty())
    {
        std::fprintf (stderr, "written into the run's home after the last test: %s\n", late.toRawUTF8());
        result = 1;
    }
    return result;
}
