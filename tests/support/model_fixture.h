#pragma once

#include "model/app/notification_bus.h"
#include "support/recording_listener.h"

#include <gtest/gtest.h>

#include <vector>

namespace mirra
{

namespace testsupport
{
// One device command as the recording command client saw it.
struct DeviceCommand
{
    int kind; // 1 parameter, 2 project parameter, 3 text, 4 select project, 5 pad flag
    int id;
    int pad;
    int value;
    juce::String text;
};

// The project model in its start state for each test: the global record reset to the project
// defaults with protection off, every pad without sample data, the accessor's start values, the
// offline seams, offline link flags, English texts, and one listener registered.
class ModelFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Gives a pad a probed sample: data start 512, the given channels and frames, region = all of it,
    // and a record as InitPad makes it (word 0 = data end).
    static void givePadSample (int pad, int channels, int frames);

    // Delivers every notification posted so far (a marker message is posted last and awaited).
    void flush();
    // The notifications received since the last call, as (id, intValue) pairs, after a flush.
    std::vector<std::pair<int, int>> takeNotifications();
    // The int values of the notifications with one id (after a flush), in order; clears nothing.
    std::vector<int> valuesOf (int id);

    // Device mode on or off (connected and remote mode).
    static void setDeviceMode (bool on);

    // A command client that records every command instead of sending it (device mode tests).
    static void installRecordingDeviceClient();
    static std::vector<DeviceCommand>& deviceCommands();

    RecordingListener listener;
};
} // namespace testsupport

} // namespace mirra
