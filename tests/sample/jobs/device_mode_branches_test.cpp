// The device-mode branches of parts built before the command client, against the simulated
// device: the pad data's reload asks the device to refresh the project and each pad, and an audio
// import announces itself (the pad's clear, then command 157) before it converts.
#include "model/files/pad_sample_data.h"
#include "model/record/param_accessor.h"
#include "sample/jobs/import_pipeline.h"
#include "support/device_bench.h"

#include <gtest/gtest.h>

using namespace mirra;
using namespace mirra::testsupport;

namespace
{
class DeviceModeBranches : public DeviceBench
{
protected:
    void SetUp() override
    {
        DeviceBench::SetUp();
        ASSERT_TRUE (openLink());
        setDeviceMode (true);
        sentPayloads();
    }
};

std::string padCommand (int code, int pad)
{
    char s[7];
    std::snprintf (s, sizeof (s), "%02x%02x%02x", code, pad & 0xFF, (pad >> 8) & 0xFF);
    return s;
}
} // namespace

TEST_F (DeviceModeBranches, ReloadRefreshesTheProjectThenEveryPad)
{
    CurrentProjectNumber = 4;
    PadDataReloadFromDevice();
    const auto sent = sentPayloads (161);
    ASSERT_EQ (sent.size(), 161u);
    EXPECT_EQ (sent[0], "fd0400");
    for (int pad = 0; pad < 160; ++pad)
        EXPECT_EQ (sent[(size_t) pad + 1], padCommand (158, pad)) << pad;

    // A pad that is not answered ends the refresh there. Real time: in virtual time the project's
    // own wait could run out before its answer arrives, and that late answer would stand for the pad's.
    ASSERT_TRUE (sim.command ("noanswer 158"));
    PadDataReloadFromDevice();
    EXPECT_EQ (sentPayloads (2), (std::vector<std::string> { "fd0400", padCommand (158, 0) }));
}

TEST_F (DeviceModeBranches, AnImportAnnouncesItselfToTheDevice)
{
    ImportFileToPad ("/nowhere/missing.wav", 37, {});
    EXPECT_EQ (sentPayloads (2),
               (std::vector<std::string> { "912500"
                                           "0100",
                                           "9d" }));
}
