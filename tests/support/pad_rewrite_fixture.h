#pragma once

// Faults for the jobs that rewrite a pad's sample file: the project's sample folder moved to another
// volume (a rename into it fails as across drives), a folder standing where a temporary file goes,
// and the sox view of a pad file's data.

#include "support/pad_edit_fixture.h"
#include "support/tool_fixtures.h"
#include "support/unique_temp_folder.h"

#include <unistd.h>

namespace mirra
{

namespace fixtures
{
// Moves the sample folder of project 0 to /dev/shm (another file system) behind a symbolic link,
// with its files; undone on destruction.
class SampleFolderOnOtherVolume
{
public:
    SampleFolderOnOtherVolume()
    {
        folder = LocalPath (SamplesFolderPath (0));
        if (! folder.empty() && folder.back() == '/')
            folder.pop_back();
        elsewhere = juce::File ("/dev/shm").getNonexistentChildFile ("mirra-smpl", "");
        available = juce::File ("/dev/shm").isDirectory() && juce::File (folder).copyDirectoryTo (elsewhere)
            && juce::File (folder).deleteRecursively()
            && ::symlink (elsewhere.getFullPathName().toRawUTF8(), folder.c_str()) == 0;
    }
    ~SampleFolderOnOtherVolume()
    {
        ::unlink (folder.c_str());
        elsewhere.copyDirectoryTo (juce::File (folder));
        elsewhere.deleteRecursively();
    }
    bool available = false;

private:
    std::string folder;
    juce::File elsewhere;
};

// A folder (with a file in it) where a temporary file is to be created.
inline void BlockPath (const std::string& path)
{
    juce::File (path).createDirectory();
    juce::File (path).getChildFile ("keep").replaceWithText ("x");
}

inline void UnblockPath (const std::string& path)
{
    juce::File (path).deleteRecursively();
}

// sox's "Pk lev dB" of a pad file's data.
inline double SoxPeakDb (const std::string& padFile, int channels)
{
    const juce::String out = testsupport::toolOutput (
        "tail -c +513 " + testsupport::shellQuote (padFile) + " | sox -t raw -r 48000 -e signed -b 16 -B -c "
        + juce::String (channels) + " - -n stats 2>&1 | grep 'Pk lev dB'");
    return out.fromFirstOccurrenceOf ("Pk lev dB", false, false)
        .trim()
        .upToFirstOccurrenceOf (" ", false, false)
        .getDoubleValue();
}
} // namespace fixtures

} // namespace mirra
