#pragma once

// A fixture for the pad sample data: a scratch home folder with the local project folders of
// project 0, device sample files written for chosen pads, and every table reset around a test.

#include "link/files/file_facade.h"
#include "link/device/link_flags.h"
#include "model/files/folders.h"
#include "model/files/pad_sample_data.h"
#include "model/record/pad_sample_info.h"
#include "model/record/param_accessor.h"
#include "model/record/project_record.h"
#include "program/program_objects.h"
#include "sample/format/device_sample_file.h"
#include "support/audio_fixtures.h"
#include "support/message_pump.h"
#include "support/recording_listener.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace mirra
{

namespace fixtures
{
// A path as the local back end opens it ('\' becomes '/').
inline std::string LocalPath (std::string path)
{
    std::replace (path.begin(), path.end(), '\\', '/');
    return path;
}

inline std::string PadPath (int pad)
{
    return LocalPath (PadSampleFilePath (pad, 0, 0));
}

// A device sample file whose data bytes count up; `claimedBytes` (when >= 0) goes in the header
// in place of the real count.
inline Bytes SampleBytes (int channels, uint32_t dataBytes, int64_t claimedBytes = -1, uint8_t seed = 0)
{
    Bytes file (512, 0);
    BuildDeviceSampleHeader (file.data(), channels, claimedBytes >= 0 ? (uint32_t) claimedBytes : dataBytes, true);
    for (uint32_t i = 0; i < dataBytes; ++i)
        file.push_back ((uint8_t) (i * 13 + seed));
    return file;
}

class PadDataTest : public ::testing::Test
{
protected:
    // The program's objects are fresh (the ScopedProgram member); the pads' files and stream slots
    // are reset here.
    void SetUp() override
    {
        CurrentProjectNumber = 0;
        SetupLocalFolders();
        juce::File (LocalPath (SamplesFolderPath (0))).createDirectory();
        PadDataResetAll();
    }

    void TearDown() override
    {
        PadDataResetAll();
        for (int pad = 0; pad < kPadCount; ++pad)
            PadStreamFree (pad);
    }

    void WriteSample (int pad, const Bytes& bytes) { WriteBytes (PadPath (pad), bytes); }

    ScratchFolder scratch; // first: HOME points into it before anything builds a path
    ScopedProgram program;
};
} // namespace fixtures

} // namespace mirra
