// The waveform worker's thread shows a name of its own in the system's tools: its full name is longer
// than the 15 bytes Linux keeps, and a refused name leaves the thread with the process's name.
#include "support/message_pump.h"
#include "support/thread_names.h"
#include "ui/wave/wave_peaks.h"

#include <gtest/gtest.h>

using namespace mirra;

TEST (WaveWorkerThread, ShowsItsShortenedNameInTheSystem)
{
    ThreadWaveChange worker;
    EXPECT_EQ (worker.getThreadName(), "Thread Wave Data Change");
    ASSERT_FALSE (testsupport::OsThreadNamesOfProcess().contains ("Wave Data Chang"));
    ASSERT_TRUE (worker.startThread());
    juce::StringArray shown;
    const bool named = testsupport::pumpUntil (
        [&]
        {
            shown = testsupport::OsThreadNamesOfProcess();
            return shown.contains ("Wave Data Chang");
        },
        10000);
    worker.stop();
    EXPECT_TRUE (named) << shown.joinIntoString (", ");
}
