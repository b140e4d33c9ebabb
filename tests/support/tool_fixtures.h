#pragma once

#include "support/scoped_home.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <string>
#include <vector>

namespace mirra
{

namespace testsupport
{
// A fresh folder under the system temp folder, deleted with the object.
class ScratchDir
{
public:
    explicit ScratchDir (const juce::String& prefix = "mirra_test");
    ~ScratchDir();
    const juce::File& dir() const { return folder; }
    juce::File operator/ (const juce::String& name) const { return folder.getChildFile (name); }

private:
    juce::File folder;
};

// Runs a shell command line (the tools the tests use: sox, lame, flac, mpg123, xmllint...);
// returns its exit status. Output goes to the test log.
int runTool (const juce::String& commandLine);

// Runs a command line and returns what it wrote on standard output.
juce::String toolOutput (const juce::String& commandLine);

// Quotes a path for the shell.
juce::String shellQuote (const juce::String& text);

std::vector<uint8_t> readBytes (const juce::File& file);
bool writeBytes (const juce::File& file, const std::vector<uint8_t>& bytes);
} // namespace testsupport

} // namespace mirra
