/*
 * Gives each test a fresh project record with one registered listener, and makes notification
 * delivery predictable by posting a marker message and pumping the message queue until the
 * listener has seen it. takeNotifications and valuesOf both flush first, so their results include
 * everything posted before the call. RecordingDeviceClient::selectProject records the selection
 * with the project number current at that moment.
 */
#include "support/model_fixture.h"

#include "link/device/link_flags.h"
#include "model/record/model_seams.h"
#include "model/record/pad_sample_info.h"
#include "model/record/pad_tables.h"
#include "model/record/param_accessor.h"
#include "model/record/project_record.h"
#include "model/app/server_app.h"
#include "support/message_pump.h"

namespace mirra
{

namespace testsupport
{
namespace
{
// The id of the marker that flush posts and then erases; a real notification with this id would be
// erased too.
constexpr int kFlushMarker = -4242;
} // namespace

void ModelFixture::SetUp()
{
    // The program's objects are fresh (the ScopedProgram member); the record holds a new project.
    auto& record = SmplPrm();
    record.ResetProject();
    for (auto& table : record.padTables)
        table.clear();
    record.PublishPlaybackAll();
    AddListener (&listener);
    // Flushing and clearing keeps the notifications caused by the reset and publish above out of
    // the test's results.
    flush();
    listener.received.clear();
}

void ModelFixture::TearDown()
{
    flush();
    ClearListeners();
}

void ModelFixture::givePadSample (int pad, int channels, int frames)
{
    auto& info = *PadSampleInfoEntry (pad);
    info.reset();
    info.type = 0;
    info.channels = channels;
    info.dataStart = 512;
    // Two bytes per sample, so 100 stereo frames give a data end of 512 + 400 = 912.
    info.dataEnd = 512 + frames * 2 * channels;
    info.fileSize = info.dataEnd;
    info.start = info.dataStart;
    info.end = info.dataEnd;
    info.loopTop = info.dataStart;
    CSmplPrm::InitRecord (SmplPrm().padRecords[pad], info.dataStart, info.dataEnd);
}

void ModelFixture::flush()
{
    PostToListener (&listener, kFlushMarker, 0);
    // After 10 s pumpUntil gives up and flush returns anyway, without the marker.
    pumpUntil (
        [this]
        {
            for (auto& r : listener.received)
                if (r.id == kFlushMarker)
                    return true;
            return false;
        },
        10000);
    auto& r = listener.received;
    r.erase (std::remove_if (r.begin(), r.end(), [] (const Received& m) { return m.id == kFlushMarker; }), r.end());
}

std::vector<std::pair<int, int>> ModelFixture::takeNotifications()
{
    flush();
    std::vector<std::pair<int, int>> out;
    for (auto& r : listener.received)
        out.emplace_back (r.id, r.intValue);
    listener.received.clear();
    return out;
}

std::vector<int> ModelFixture::valuesOf (int id)
{
    flush();
    std::vector<int> out;
    for (auto& r : listener.received)
        if (r.id == id)
            out.push_back (r.intValue);
    return out;
}

void ModelFixture::setDeviceMode (bool on)
{
    GetLinkFlags().connected = on ? 1 : 0;
    // Only connected follows `on`; remote mode is set to 1 in both cases.
    GetLinkFlags().remoteMode = 1;
}

bool RecordingDeviceClient::selectProject()
{
    // Kind 4, id 154; the value is the project number at the time of the call.
    commands.push_back ({ 4, 154, 0, CurrentProjectNumber.load(), {} });
    return true;
}
} // namespace testsupport

} // namespace mirra
