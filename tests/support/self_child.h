#pragma once

// Runs this test binary again as a child process: one test chosen by a filter, the parent's
// environment with some variables set (a variable named again replaces the parent's value), and
// the child's standard output and error both into a file. The child runs its one test whatever
// shard of the binary the parent is: GoogleTest's shard variables are not passed on (with them, the
// child of a parent in shard k of n ran its filtered test only when k was 0, else none at all).
#include <juce_core/juce_core.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/types.h>
#include <vector>

extern char** environ;

namespace mirra
{
namespace testsupport
{
// Starts the child; returns its process id, or -1 when it could not start. variables are
// "NAME=value" entries. processGroup, when given, is the process group the child joins (one that
// ends with something else, such as a test's private desktop).
inline pid_t StartSelfChild (const char* testFilter, const juce::StringArray& variables, const juce::File& output,
                             pid_t processGroup = -1)
{
    auto replaced = [&variables] (const char* entry)
    {
        for (const auto& v : variables)
        {
            const auto name = v.upToFirstOccurrenceOf ("=", true, false);
            if (std::strncmp (entry, name.toRawUTF8(), (size_t) name.getNumBytesAsUTF8()) == 0)
                return true;
        }
        return false;
    };
    std::vector<char*> environment;
    auto shardVariable = [] (const char* entry)
    { return std::strncmp (entry, "GTEST_SHARD_", 12) == 0 || std::strncmp (entry, "GTEST_TOTAL_SHARDS=", 19) == 0; };
    for (char** e = environ; *e != nullptr; ++e)
        if (! replaced (*e) && ! shardVariable (*e))
            environment.push_back (*e);
    for (const auto& v : variables)
        environment.push_back (const_cast<char*> (v.toRawUTF8()));
    environment.push_back (nullptr);
    char program[] = "/proc/self/exe";
    const juce::String filter = juce::String ("--gtest_filter=") + testFilter;
    char* arguments[] = { program, const_cast<char*> (filter.toRawUTF8()), nullptr };

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, 1, output.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC,
                                      0644);
    posix_spawn_file_actions_adddup2 (&actions, 1, 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init (&attributes);
    if (processGroup > 0)
    {
        posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup (&attributes, processGroup);
    }
    pid_t child = -1;
    const int started = posix_spawn (&child, program, &actions, &attributes, arguments, environment.data());
    posix_spawnattr_destroy (&attributes);
    posix_spawn_file_actions_destroy (&actions);
    return started == 0 ? child : -1;
}

// The ThreadSanitizer options for a child that needs suppressions of its own besides the parent's:
// the parent's options (TSAN_OPTIONS), with its suppressions file replaced by `combined`, which is
// written to hold the parent's suppressions followed by `ownLines`. ThreadSanitizer reads one
// suppressions file (a second "suppressions=" replaces the first), so the child's lines go beside
// the parent's, never in place of them. Empty when the parent runs without ThreadSanitizer options.
inline juce::String ChildTsanOptions (const juce::String& ownLines, const juce::File& combined)
{
    const char* parent = std::getenv ("TSAN_OPTIONS");
    if (parent == nullptr)
        return {};
    juce::StringArray options;
    options.addTokens (parent, " :", "\"\'");
    options.removeEmptyStrings();
    juce::String suppressions;
    for (int i = options.size(); --i >= 0;)
        if (options[i].startsWith ("suppressions="))
        {
            const auto path = options[i].fromFirstOccurrenceOf ("=", false, false).unquoted();
            if (suppressions.isEmpty())
                suppressions = juce::File (path).loadFileAsString();
            options.remove (i);
        }
    if (suppressions.isNotEmpty() && ! suppressions.endsWithChar ('\n'))
        suppressions << "\n";
    combined.replaceWithText (suppressions + ownLines);
    options.add ("suppressions=" + combined.getFullPathName());
    return options.joinIntoString (" ");
}
} // namespace testsupport
} // namespace mirra
