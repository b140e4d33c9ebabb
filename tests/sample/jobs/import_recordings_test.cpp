// The whole import on real recordings (the sonic-pi-samples package: FLAC at 16 and 24 bits, and
// WAV and AIFF made from them at other rates and depths), each checked through the test's own
// device file reader against sox's conversion of the same input to 48 kHz.
#include "link/files/file_facade.h"
#include "model/files/file_lists.h"
#include "model/files/folders.h"
#include "model/record/model_seams.h"
#include "model/files/pad_sample_data.h"
#include "model/record/pad_sample_info.h"
#include "model/record/param_accessor.h"
#include "program/program_objects.h"
#include "sample/format/device_sample_file.h"
#include "sample/jobs/import_pipeline.h"
#include "support/device_sample_reader.h"
#include "support/tool_fixtures.h"
#include "support/free_space.h"

#include <gtest/gtest.h>

using namespace mirra;

using testsupport::runTool;
using testsupport::shellQuote;

namespace
{
// Without this folder of recordings the test skips itself instead of failing.
const char* const kSamples = "/usr/share/sonic-pi/samples";

} // namespace

TEST (ImportRecordings, RealRecordingsMatchSoxAt48k)
{
    if (! juce::File (kSamples).isDirectory())
        GTEST_SKIP() << "sonic-pi-samples is not installed (scripts/setup.sh --tests installs it)";

    // Same set-up as the pipeline fixture, in this order: a scratch home and work folder, fresh
    // program objects, then the local folders, project 0, plenty of free space and the pad data
    // seams that the import writes through.
    testsupport::ScopedHome home;
    testsupport::ScratchDir work ("recordings");
    ScopedProgram program;
    ASSERT_TRUE (SetupLocalFolders());
    CurrentProjectNumber = 0;
    testsupport::InstallPlentyOfFreeSpace();
    InstallPadSampleDataSeams();

    const struct
    {
        const char* source;
        // A non-empty name means sox first converts the FLAC with soxOptions into this file in the
        // work folder, so WAV and AIFF at other rates and depths are tested too.
        const char* made; // file name of the import; empty: the FLAC itself
        const char* soxOptions;
    } cases[] = {
        { "bass_hit_c.flac", "", "" }, // FLAC 16-bit stereo 44.1 kHz
        { "misc_burp.flac", "", "" },  // FLAC 24-bit mono
        { "perc_swash.flac", "perc_swash_96k24.wav", "-t wavpcm -r 96000 -b 24" },
        { "tabla_ghe3.flac", "tabla_22k.aif", "-r 22050 -b 16" },
        { "glitch_perc1.flac", "glitch_32k32.wav", "-t wavpcm -r 32000 -b 32" },
        { "mehackit_phone2.flac", "phone_88k.aiff", "-r 88200 -b 16" },
        { "ambi_soft_buzz.flac", "buzz_8bit.wav", "-b 8" },
        { "loop_garzul.flac", "garzul_48k.wav", "-r 48000 -b 16" },
    };
    // Each recording goes to its own pad, counting up from 0, so no import replaces an earlier
    // one.
    int pad = 0;
    for (const auto& c : cases)
    {
        const auto original = juce::File (kSamples).getChildFile (c.source);
        ASSERT_TRUE (original.existsAsFile()) << c.source;
        juce::File input = original;
        if (juce::String (c.made).isNotEmpty())
        {
            input = work / c.made;
            ASSERT_EQ (runTool ("sox -D " + shellQuote (original.getFullPathName()) + " " + c.soxOptions + " "
                                + shellQuote (input.getFullPathName())),
                       0)
                << c.made;
        }

        ASSERT_EQ (ImportFileToPad (input.getFullPathName(), pad, {}), 0) << input.getFileName();
        // Reads the pad's sample file for project 0 with the test's own reader, independent of the
        // program's code.
        const auto dev = testsupport::readReferenceDeviceSample (LocalPathFile (PadSampleFilePath (pad, 0, 0)));
        ASSERT_TRUE (dev.valid) << input.getFileName();
        // The expected channel count comes from soxi on the file actually imported, not from the
        // table.
        const int channels =
            juce::String (testsupport::toolOutput ("soxi -c " + shellQuote (input.getFullPathName()))).getIntValue();
        EXPECT_EQ (int (dev.channels), channels) << input.getFileName();

        const auto raw = work / "ref.raw";
        // The reference is the same input converted by sox without dither to 48 kHz signed 16-bit
        // little-endian raw, the layout readRawS16LE reads and the pad's samples are compared in.
        ASSERT_EQ (runTool ("sox -D " + shellQuote (input.getFullPathName()) + " -r 48000 -b 16 -e signed -L -t raw "
                            + shellQuote (raw.getFullPathName())),
                   0);
        const auto ref = testsupport::readRawS16LE (raw);
        const auto m = testsupport::compareSignals (ref, dev.samples, channels, 48);
        // Sample counts are interleaved, so frames are samples divided by channels.
        const double refFrames = double (ref.size()) / channels;
        const double devFrames = double (dev.samples.size()) / channels;
        // The frame counts may differ by 64 frames plus 0.2 %: a 48000-frame reference allows 64 +
        // 96 = 160 frames.
        EXPECT_NEAR (devFrames, refFrames, 64 + refFrames * 0.002) << input.getFileName();
        EXPECT_LE (std::abs (m.lag), 8) << input.getFileName();
        EXPECT_LT (m.relativeRms, 0.025) << input.getFileName();
        // Prints one row per recording for inspection; nothing here is checked.
        std::printf ("%-24s frames %8.0f / %8.0f  lag %6.3f  rel.rms %.5f  max %5d\n", input.getFileName().toRawUTF8(),
                     devFrames, refFrames, m.fractionalLag, m.relativeRms, m.maxAbsDiff);
        ++pad;
    }

    // With no fixture to tear down, the pads' files and stream slots are reset here.
    PadDataResetAll();
}
