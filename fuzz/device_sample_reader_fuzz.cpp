// Feeds arbitrary bytes as a pad's device sample file to the framework reader, the cached pad
// readers and the jobs' buffered reader. The first input byte picks the pad's claimed frame count,
// so the readers also meet headers and pad information that promise more data than the file holds.
// Oracles besides the sanitizers: every sample the framework reader gives is a finite value within
// full scale, and reading the same frames again gives the same values (frames the file does not
// hold are silence, never what the buffer held before).

#include "model/files/folders.h"
#include "model/files/pad_sample_data.h"
#include "model/record/pad_sample_info.h"
#include "model/record/param_accessor.h"
#include "model/record/project_record.h"
#include "sample/pads/device_sample_reader.h"
#include "sample/pads/pad_sample_buffer.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <unistd.h>

using namespace mirra;

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static const juce::File home = []
    {
        // A folder of this process's own: parallel workers must not rewrite each other's pad file.
        auto dir = juce::File::getSpecialLocation (juce::File::tempDirectory)
                       .getChildFile ("mirra-reader-fuzz-" + juce::String ((int) ::getpid()));
        dir.createDirectory();
        setenv ("HOME", dir.getFullPathName().toRawUTF8(), 1);
        CurrentProjectNumber = 0;
        SetupLocalFolders();
        return dir;
    }();
    if (size < 1)
        return 0;

    std::string folder = SamplesFolderPath (0);
    std::replace (folder.begin(), folder.end(), '\\', '/');
    juce::File (folder).createDirectory();
    const std::string path = folder + "BANK1-01.SMP";
    {
        std::ofstream out (path, std::ios::binary | std::ios::trunc);
        out.write (reinterpret_cast<const char*> (data + 1), (std::streamsize) (size - 1));
    }

    // Pad information as a probe might have left it, with a claimed length from the first byte.
    auto& info = *PadSampleInfoEntry (0);
    info.reset();
    info.type = 0;
    info.channels = (data[0] & 1) + 1;
    info.dataStart = 512;
    info.dataEnd = 512 + (int32_t) data[0] * 64 * info.channels;
    CSmplPrm::InitRecord (SmplPrm().padRecords[0], info.dataStart, info.dataEnd);
    SmplPrm().padRecords[0][PW_Balance] = 13 + data[0] % 103;

    juce::AudioFormatManager manager;
    manager.registerFormat (new mirra::ORGAudioFormat(), false);
    if (std::unique_ptr<juce::AudioFormatReader> reader { manager.createReaderFor (juce::File (path)) })
    {
        juce::AudioBuffer<float> first (2, 700), again (2, 700);
        const int64_t start = data[0] * 7;
        reader->read (&first, 0, 700, start, true, true);
        for (int c = 0; c < 2; ++c) // what the buffer held before must not come through
            juce::FloatVectorOperations::fill (again.getWritePointer (c), 0.75f, 700);
        reader->read (&again, 0, 700, start, true, true);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 700; ++i)
            {
                const float v = first.getSample (c, i);
                if (! std::isfinite (v) || std::abs (v) > 32768.0f / 32767.0f || v != again.getSample (c, i))
                {
                    std::fprintf (stderr, "oracle failed: sample %d of channel %d is %f, then %f\n", i, c, (double) v,
                                  (double) again.getSample (c, i));
                    std::abort();
                }
            }
    }

    for (int64_t frame : { (int64_t) 0, (int64_t) data[0], (int64_t) size / 3, (int64_t) 100000 })
    {
        int16_t v = 0;
        mirra::PadReaderSample (0, 1, frame, v);
    }
    mirra::PadReaderCacheReset();

    // The jobs' buffered reader over the same file.
    static mirra::CSmplBuffBpm jobReader;
    jobReader.ReadFrom (mirra::SamplesFolderPath (0));
    for (int64_t frame : { (int64_t) 0, (int64_t) data[0] * 3, (int64_t) size / 2, (int64_t) 70000 })
    {
        int16_t v = 0;
        jobReader.GetSample (0, frame & 1, frame, v);
    }
    jobReader.CloseFiles();
    return 0;
}
