// One main for every test binary: GoogleTest with the framework's message manager running on
// this thread, so notifications, timers and components work as in the program.
#include "program/program_objects.h"
#include "support/crash_report.h"
#include "support/free_space.h"
#include "support/x_error_handler.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

using namespace mirra;

namespace
{
// Every test starts on the real volumes: a simulated medium ends with the test that set it up.
class EndSimulatedMedium : public ::testing::EmptyTestEventListener
{
    void OnTestEnd (const ::testing::TestInfo&) override { testsupport::SimulateFreeSpace (nullptr); }
};
} // namespace

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    testsupport::InstallCrashReport();
    ::testing::UnitTest::GetInstance()->listeners().Append (new EndSimulatedMedium);
    testsupport::installTolerantXErrorHandler();
    juce::ScopedJuceInitialiser_GUI juce;
    // The program's objects are built before any test touches them, as the processor builds them
    // before anything else runs: a write through one of the named globals before the first build
    // would be undone by it.
    Program();
    return RUN_ALL_TESTS();
}
