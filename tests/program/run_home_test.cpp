// The test binaries' own home (tests/support/test_main.cpp), seen from outside: this binary runs
// itself as a child whose one test makes the program's local folders, in a ScopedHome or in the
// run's home, and the parent reads the child's verdict. A write that reaches the run's home fails
// the test that made it and names what was written; the home the parent was started from is never
// touched.
#include "model/files/folders.h"
#include "program/program_objects.h"
#include "support/scoped_home.h"
#include "support/self_child.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <sys/wait.h>

using namespace mirra;

namespace
{
constexpr const char* kRunHomeChildVariable = "MIRRA_RUN_HOME_CHILD";

// Runs this binary with only the child's test, the variable set to the case and HOME to the given
// folder; returns the wait status (-1 when it could not start).
int runChild (const char* caseName, const juce::File& home, const juce::File& output)
{
    const pid_t child = testsupport::StartSelfChild (
        "RunHomeChild.MakesTheLocalFolders",
        { juce::String (kRunHomeChildVariable) + "=" + caseName, "HOME=" + home.getFullPathName() }, output);
    if (child < 0)
        return -1;
    int status = 0;
    waitpid (child, &status, 0);
    return status;
}
} // namespace

// The child's part: the program's local folders made in a ScopedHome ("scoped") or wherever HOME
// points ("unscoped"). Skipped in an ordinary run.
TEST (RunHomeChild, MakesTheLocalFolders)
{
    const char* which = std::getenv (kRunHomeChildVariable);
    if (which == nullptr)
        GTEST_SKIP() << "runs only as the child of RunHome's test";
    std::optional<testsupport::ScopedHome> home;
    if (std::strcmp (which, "scoped") == 0)
        home.emplace();
    ScopedProgram program;
    EXPECT_TRUE (SetupLocalFolders());
}

TEST (RunHome, AWriteOutsideAScopedHomeFailsItsTestAndNeverReachesTheStartingHome)
{
    struct Case
    {
        const char* name;
        bool fails;
    };
    const Case cases[] = { { "scoped", false }, { "unscoped", true } };

    // The parent, like any test, sees the run's home: empty, whatever the home the binary was
    // started from holds.
    const auto runHome = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    ASSERT_EQ (runHome.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);

    testsupport::ScopedHome scratch; // for the children's output only; they get the run's home
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto output = scratch.dir().getChildFile (juce::String (c.name) + ".log");
        // The child starts from the parent's run home, as the parent started from a developer's.
        const int status = runChild (c.name, runHome, output);
        ASSERT_TRUE (WIFEXITED (status)) << status;
        const auto text = output.loadFileAsString();
        EXPECT_EQ (WEXITSTATUS (status), c.fails ? 1 : 0) << text;
        EXPECT_EQ (text.contains ("written into the run's home (HOME outside a ScopedHome): MIRRA User"), c.fails)
            << text;
        EXPECT_EQ (runHome.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0)
            << "the child wrote into the home it was started from";
    }
}
