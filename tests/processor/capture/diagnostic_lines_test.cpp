// The audio threads' diagnostic lines: queued by any thread without a lock, printed by the
// message thread in each writer's order, every line once; a full queue drops lines and says how
// many.
#include "processor/capture/diagnostic_lines.h"

#include "support/message_pump.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

using namespace mirra;

namespace
{
struct Printed
{
    std::vector<std::string> lines;
    std::vector<std::thread::id> threads;
};

TEST (DiagnosticLines, TheMessageThreadPrintsWhatTheAudioThreadsQueue)
{
    Printed printed;
    DiagnosticLines lines (
        [&] (const char* line)
        {
            printed.lines.push_back (line);
            printed.threads.push_back (std::this_thread::get_id());
        });
    constexpr int perWriter = 30; // two writers stay within the queue
    std::vector<std::thread> writers;
    for (int w = 0; w < 2; ++w)
        writers.emplace_back (
            [&lines, w]
            {
                for (int i = 0; i < perWriter; ++i)
                    lines.add (("\nwriter " + std::to_string (w) + " line " + std::to_string (i)).c_str());
            });
    for (auto& t : writers)
        t.join();
    EXPECT_TRUE (mirra::testsupport::pumpUntil ([&] { return printed.lines.size() >= 2 * perWriter; }));
    ASSERT_EQ (printed.lines.size(), (size_t) (2 * perWriter));
    std::map<int, int> next;
    for (size_t i = 0; i < printed.lines.size(); ++i)
    {
        EXPECT_EQ (printed.threads[i], std::this_thread::get_id()) << "printed by another thread";
        int writer = -1, line = -1;
        ASSERT_EQ (std::sscanf (printed.lines[i].c_str(), "\nwriter %d line %d", &writer, &line), 2);
        EXPECT_EQ (line, next[writer]++) << "writer " << writer << " out of order";
    }
    EXPECT_EQ (lines.dropped(), 0);
}

TEST (DiagnosticLines, AFullQueueDropsLinesAndSaysHowMany)
{
    std::vector<std::string> printed;
    {
        DiagnosticLines lines ([&] (const char* line) { printed.emplace_back (line); });
        std::thread writer (
            [&]
            {
                for (int i = 0; i < DiagnosticLines::kSlots + 36; ++i)
                    lines.add (("\nline " + std::to_string (i)).c_str());
            });
        writer.join();
        EXPECT_EQ (lines.dropped(), 36);
        lines.printQueued();
        ASSERT_EQ (printed.size(), (size_t) DiagnosticLines::kSlots + 1);
        EXPECT_EQ (printed.front(), "\nline 0");
        EXPECT_EQ (printed[DiagnosticLines::kSlots - 1], "\nline " + std::to_string (DiagnosticLines::kSlots - 1));
        EXPECT_EQ (printed.back(), "\n(36 diagnostic lines dropped)");

        // Room again; a long line is cut, not overrun.
        lines.add (std::string (500, 'x').c_str());
    }
    // Going away, it prints what is still queued.
    ASSERT_EQ (printed.size(), (size_t) DiagnosticLines::kSlots + 2);
    EXPECT_EQ (printed.back(), std::string (DiagnosticLines::kLineBytes - 1, 'x'));
}
} // namespace
