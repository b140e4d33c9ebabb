#pragma once

// A fixture for whole imports: a scratch home with the local folders of project 0, a set of
// source files made once per suite with sox and lame, and the free-space provider at "plenty".

#include "link/files/file_facade.h"
#include "link/device/link_flags.h"
#include "model/files/file_lists.h"
#include "model/files/folders.h"
#include "model/files/pad_sample_data.h"
#include "model/record/model_seams.h"
#include "model/record/param_accessor.h"
#include "model/record/pad_tables.h"
#include "model/record/project_record.h"
#include "program/program_objects.h"
#include "sample/jobs/import_pipeline.h"
#include "support/free_space.h"
#include "support/tool_fixtures.h"

#include <gtest/gtest.h>

namespace mirra::testsupport
{
// The regression inputs kept beside the fuzz targets.
inline juce::File regressionInput (const char* target, const char* name)
{
    return juce::File (MIRRA_TEST_SOURCE_DIR)
        .getChildFile ("fuzz/regressions")
        .getChildFile (target)
        .getChildFile (name);
}

class ImportFixture : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        sources = new ScratchDir ("import_sources");
        const auto dir = shellQuote (sources->dir().getFullPathName());
        for (const char* line :
             { "sox -n -r 48000 -b 16 -c 2 w48.wav synth 1 sine 500 sine 700 vol 0.6",
               "sox -n -r 44100 -b 16 -c 2 w44.wav synth 3 sine 300 sine 900 vol 0.6",
               "sox -n -r 44100 -b 24 -c 2 a44.aif synth 1 sine 330 sine 550 vol 0.5",
               "sox -n -r 48000 -b 16 -c 2 m48.wav synth 2 sine 1000 sine 1500 vol 0.7 && lame --quiet -b 192 m48.wav "
               "m48.mp3",
               "sox -n -r 32000 -b 16 -c 2 m32.wav synth 2 sine 440 vol 0.5 && lame --quiet -b 128 m32.wav m32.mp3",
               "sox -n -r 44100 -b 24 -c 2 t24.flac synth 1 sine 1000 vol 0.5",
               "sox -n -r 8000 -b 16 -c 1 w8k.wav synth 1 sine 440" })
            ASSERT_EQ (runTool ("cd " + dir + " && " + line), 0) << line;
    }
    static void TearDownTestSuite()
    {
        delete sources;
        sources = nullptr;
    }

    // The program's objects (record, seams, link flags, temporary pad, ...) are fresh: the
    // ScopedProgram member.
    void SetUp() override
    {
        ASSERT_TRUE (SetupLocalFolders());
        CurrentProjectNumber = 0;
        InstallPlentyOfFreeSpace();
        InstallPadSampleDataSeams();
    }
    void TearDown() override
    {
        PadDataResetAll(); // the pads' files and stream slots
    }

    static juce::String source (const char* name) { return sources->dir().getChildFile (name).getFullPathName(); }
    static juce::File padFile (int pad) { return LocalPathFile (PadSampleFilePath (pad, 0, 0)); }
    static juce::File backupFile (int pad) { return padFile (pad).withFileExtension ("TMP"); }
    static juce::File tempWav() { return LocalPathFile (LocalRoot() + "/temp.wav"); }
    static int import (const juce::String& path, int pad) { return ImportFileToPad (path, pad, {}); }

    static ScratchDir* sources;
    ScopedHome home;
    ScopedProgram program;
};
inline ScratchDir* ImportFixture::sources = nullptr;
} // namespace mirra::testsupport
