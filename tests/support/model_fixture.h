#pragma once

#include "model/app/notification_bus.h"
#include "model/record/model_seams.h"
#include "program/program_objects.h"
#include "support/recording_listener.h"
#include "support/scoped_home.h"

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

// A device command client that records the parameter, text, selection and pad flag commands instead
// of sending them; the refreshes, project names and settings loads answer as offline.
class RecordingDeviceClient : public OfflineDeviceCommandClient
{
public:
    void setParam (int id, int pad, int value) override { commands.push_back ({ 1, id, pad, value, {} }); }
    void setParamRaw (int id, int value) override { commands.push_back ({ 2, id, 0xFFFF, value, {} }); }
    void setText (int pad, const juce::String& text) override { commands.push_back ({ 3, 128, pad, 0, text }); }
    bool selectProject() override;
    void setPadFlag (int pad, int mode) override { commands.push_back ({ 5, 143, pad, mode, {} }); }

    std::vector<DeviceCommand> commands;
};

// The project model in its start state for each test, in a home folder of its own: a fresh set of the program's objects (the
// record at the project defaults with protection off, every pad without sample data, the
// accessor's start values, the offline seams, offline link flags, English texts) and one
// listener registered.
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
    void installRecordingDeviceClient() { InstallModelSeam (&recordingClient); }
    std::vector<DeviceCommand>& deviceCommands() { return recordingClient.commands; }

    RecordingDeviceClient recordingClient; // outlives the program's objects that may call it
    // The test's home: the program, with every thread it runs, ends before it goes, and an editor
    // harness or a derived fixture made in the test shares it.
    ScopedHome fixtureHome;
    mirra::ScopedProgram program; // built before the listener, destroyed after it
    RecordingListener listener;
};
} // namespace testsupport

} // namespace mirra
