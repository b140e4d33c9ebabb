#pragma once

// The host output of a 1 kHz test tone, written to a WAV file and measured by sox (an independent
// reader): soxi's rate, and sox stat's rough frequency, RMS and peak of a tone at amplitude 0.5.
#include "support/audio_fixtures.h"
#include "support/unique_temp_folder.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstdlib>
#include <string>

namespace mirra
{
namespace testsupport
{
// A value of `sox <wav> -n stat` by its label; NaN when the report lacks it.
inline double SoxStat (const juce::File& wav, const std::string& label)
{
    const std::string report = fixtures::RunCommand ("sox '" + wav.getFullPathName().toStdString() + "' -n stat 2>&1");
    const auto at = report.find (label);
    if (at == std::string::npos)
        return std::nan ("");
    const auto colon = report.find (':', at);
    return std::strtod (report.c_str() + colon + 1, nullptr);
}

// The first `length` samples of channel 0 of `recorded`, at `rate`, are a 1 kHz tone at 0.5.
inline void ExpectSoxHearsTheTone (const juce::AudioBuffer<float>& recorded, int length, double rate,
                                   const std::string& folderName)
{
    const auto folder = makeUniqueTempFolder (folderName);
    ASSERT_TRUE (folder.isDirectory());
    const auto wav = folder.getChildFile ("host_output.wav");
    {
        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format.createWriterFor (new juce::FileOutputStream (wav), rate, 1, 24, {}, 0));
        ASSERT_NE (writer, nullptr);
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (recorded, 0, length));
    }
    const std::string quoted = "'" + wav.getFullPathName().toStdString() + "'";
    EXPECT_EQ (std::atoi (fixtures::RunCommand ("soxi -r " + quoted).c_str()), (int) rate);
    EXPECT_NEAR (SoxStat (wav, "Rough   frequency"), 1000.0, 5.0);
    EXPECT_NEAR (SoxStat (wav, "RMS     amplitude"), 0.5 / std::sqrt (2.0), 0.005);
    EXPECT_NEAR (SoxStat (wav, "Maximum amplitude"), 0.5, 0.01);
    folder.deleteRecursively();
}
} // namespace testsupport
} // namespace mirra
