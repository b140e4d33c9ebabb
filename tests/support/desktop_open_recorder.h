#pragma once

// What the desktop is asked to open, seen through the real path: a stand-in xdg-open first on
// PATH writes each path it is handed as one line of a log, so a test checks the spawn and its
// argument without a file browser opening. The stand-in ends with the status it is given (an
// opener that found no handler ends with 3 or 4). NoDesktopOpener: a PATH without any xdg-open.

#include "platform/desktop_open.h"
#include "support/temp_folder.h"

#include <juce_core/juce_core.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <thread>

namespace mirra
{

namespace testsupport
{
// PATH as given while it lives (the folder first, then the old PATH, unless alone), then as it was.
class ScopedPath
{
public:
    ScopedPath (const std::string& folder, bool alone)
    {
        const char* path = std::getenv ("PATH");
        hadPath = path != nullptr;
        oldPath = hadPath ? path : "";
        ::setenv ("PATH", (folder + (hadPath && ! alone ? ":" + oldPath : std::string())).c_str(), 1);
    }
    ~ScopedPath()
    {
        if (hadPath)
            ::setenv ("PATH", oldPath.c_str(), 1);
        else
            ::unsetenv ("PATH");
    }
    ScopedPath (const ScopedPath&) = delete;
    ScopedPath& operator= (const ScopedPath&) = delete;

private:
    bool hadPath = false;
    std::string oldPath;
};

class DesktopOpenRecorder
{
public:
    explicit DesktopOpenRecorder (int exitStatus = 0)
    {
        const std::string script = folder / "xdg-open";
        writeFile (script,
                   "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + logPath() + "'\nexit " + std::to_string (exitStatus)
                       + "\n");
        ::chmod (script.c_str(), 0755);
        path.emplace (folder.path(), false);
    }
    ~DesktopOpenRecorder()
    {
        openedSoFar(); // every spawn still under way reaches the stand-in
    }
    DesktopOpenRecorder (const DesktopOpenRecorder&) = delete;
    DesktopOpenRecorder& operator= (const DesktopOpenRecorder&) = delete;

    // The paths opened, in order, once there are at least `count` (or after 10 s).
    juce::StringArray opened (int count)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (10);
        juce::StringArray lines = read();
        while (lines.size() < count && std::chrono::steady_clock::now() < end)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
            lines = read();
        }
        return lines;
    }

    // Every path opened before now: a marker is opened through the same path and awaited, so a
    // spawn started earlier has had its turn.
    juce::StringArray openedSoFar()
    {
        const juce::String marker = juce::String (folder / "marker-") + juce::String (++markers);
        DesktopOpen (marker.toStdString());
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (10);
        juce::StringArray lines = read();
        while (! lines.contains (marker) && std::chrono::steady_clock::now() < end)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
            lines = read();
        }
        lines.removeString (marker);
        return lines;
    }

private:
    std::string logPath() const { return folder / "opened.txt"; }
    // The log without the markers of earlier calls.
    juce::StringArray read() const
    {
        juce::StringArray lines;
        juce::File (logPath()).readLines (lines);
        lines.removeEmptyStrings();
        for (int i = lines.size(); --i >= 0;)
            if (lines[i].startsWith (juce::String (folder / "marker-")) && lines[i] != current())
                lines.remove (i);
        return lines;
    }
    juce::String current() const { return juce::String (folder / "marker-") + juce::String (markers); }

    TempFolder folder;
    std::optional<ScopedPath> path; // restored before the folder goes
    int markers = 0;
};

// PATH names only an empty folder while it lives: the desktop's opener cannot be found.
class NoDesktopOpener
{
private:
    TempFolder folder;
    ScopedPath path { folder.path(), true };
};
} // namespace testsupport

} // namespace mirra
