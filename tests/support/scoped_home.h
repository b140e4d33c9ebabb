#pragma once

#include "support/unique_temp_folder.h"

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <string>

namespace mirra
{

namespace testsupport
{
// HOME points at a fresh temporary folder for the object's life, then back to what it was, so
// nothing a test does can reach the real home folder.
class ScopedHome
{
public:
    ScopedHome() : home (makeUniqueTempFolder ("home"))
    {
        if (const char* h = std::getenv ("HOME"))
        {
            previous = h;
            hadPrevious = true;
        }
        ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    }
    ~ScopedHome()
    {
        if (hadPrevious)
            ::setenv ("HOME", previous.c_str(), 1);
        else
            ::unsetenv ("HOME");
        home.deleteRecursively (false);
    }
    ScopedHome (const ScopedHome&) = delete;
    ScopedHome& operator= (const ScopedHome&) = delete;

    const juce::File& dir() const { return home; }
    std::string path() const { return home.getFullPathName().toStdString(); }
    // path() + "/" + relative
    std::string operator/ (const std::string& relative) const { return path() + "/" + relative; }

private:
    juce::File home;
    std::string previous;
    bool hadPrevious = false;
};
} // namespace testsupport

} // namespace mirra
