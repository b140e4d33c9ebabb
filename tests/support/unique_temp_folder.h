#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <string>

namespace mirra
{

namespace testsupport
{
// Creates a new, empty folder with a name no other process can take at the same moment (ctest runs
// test processes in parallel, so a "first free name" probe is not enough).
inline juce::File makeUniqueTempFolder (const std::string& prefix)
{
    const char* base = std::getenv ("TMPDIR");
    std::string pattern = std::string (base != nullptr && *base != 0 ? base : "/tmp") + "/" + prefix + "_XXXXXX";
    if (mkdtemp (pattern.data()) == nullptr)
        return {};
    return juce::File (pattern);
}
} // namespace testsupport

} // namespace mirra
