/*
 * Helpers for tests that drive external tools. They provide a temporary folder removed with its
 * owner, command runners that return either an exit status or captured standard output, shell
 * quoting, and whole-file byte reads and writes.
 */
#include "support/tool_fixtures.h"
#include "support/unique_temp_folder.h"

#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>

namespace mirra
{

namespace testsupport
{
ScratchDir::ScratchDir (const juce::String& prefix)
{
    folder = makeUniqueTempFolder (prefix.toStdString());
}

ScratchDir::~ScratchDir()
{
    folder.deleteRecursively();
}

int runTool (const juce::String& commandLine)
{
    const int status = std::system (commandLine.toRawUTF8());
    if (status == -1)
        return -1;
    // A command ended by a signal rather than a normal exit reports 128; -1 means no shell could
    // be started.
    return WIFEXITED (status) ? WEXITSTATUS (status) : 128;
}

juce::String toolOutput (const juce::String& commandLine)
{
    juce::String out;
    // When the pipe cannot be opened, the result is empty, the same as for a command that printed
    // nothing.
    if (FILE* p = popen (commandLine.toRawUTF8(), "r"))
    {
        char buf[4096];
        size_t n;
        juce::MemoryOutputStream mo;
        while ((n = fread (buf, 1, sizeof (buf), p)) > 0)
            mo.write (buf, n);
        pclose (p);
        out = mo.toString();
    }
    return out;
}

juce::String shellQuote (const juce::String& text)
{
    // Each single quote becomes a closing quote, an escaped quote and a reopening quote; for
    // example it's becomes 'it'\''s'.
    return "'" + text.replace ("'", "'\\''") + "'";
}

std::vector<uint8_t> readBytes (const juce::File& file)
{
    juce::MemoryBlock mb;
    file.loadFileAsData (mb);
    const auto* p = static_cast<const uint8_t*> (mb.getData());
    return std::vector<uint8_t> (p, p + mb.getSize());
}

bool writeBytes (const juce::File& file, const std::vector<uint8_t>& bytes)
{
    return file.replaceWithData (bytes.data(), bytes.size());
}
} // namespace testsupport

} // namespace mirra
