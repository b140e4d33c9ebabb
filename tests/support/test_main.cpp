// One main for every test binary: GoogleTest with the framework's message manager running on
// this thread, so notifications, timers and components work as in the program.
#include "support/x_error_handler.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

using namespace mirra;

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    testsupport::installTolerantXErrorHandler();
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
