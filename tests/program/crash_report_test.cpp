// The test binaries' crash report (tests/support/crash_report.cpp), seen from outside: this binary
// runs itself as a child that crashes on purpose (the child's case below, chosen by an environment
// variable), and reads what the child wrote to stderr. A damaged heap, which the C library finds
// while it holds its allocator's lock and answers with an abort, still gives the report, and the
// child ends instead of hanging in its handler.
#include "support/self_child.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define MIRRA_TEST_UNDER_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define MIRRA_TEST_UNDER_SANITIZER 1
#endif

namespace
{
constexpr const char* kChildVariable = "MIRRA_CRASH_REPORT_CHILD";

// Frees a block twice. The blocks are too large for the per-thread cache, so the second free is
// found in the arena, under its lock ("double free or corruption"), and the C library aborts.
[[gnu::noinline]] void damageTheHeap()
{
    char* volatile first = static_cast<char*> (std::malloc (4000));
    char* volatile guard = static_cast<char*> (std::malloc (4000)); // keeps the first from the top chunk
    first[0] = 1;
    guard[0] = 1;
    std::free (first);
    std::free (first);
    std::free (guard);
}

[[gnu::noinline]] void writeThroughNull()
{
    volatile int* volatile nowhere = nullptr;
    *nowhere = 1;
}

struct CrashCase
{
    const char* label;    // of the test
    const char* name;     // of the child's case (the environment variable's value)
    const char* thread;   // the name of the thread that crashes
    const char* signal;   // as the report names it
    int number;           // the signal that ends the child
    const char* function; // the binary's function that the report names
};

const CrashCase kCases[] = {
    { "DoubleFree", "double-free", "HeapDamage", "SIGABRT", SIGABRT, "damageTheHeap" },
    { "NullWrite", "null-write", "NullWriter", "SIGSEGV", SIGSEGV, "writeThroughNull" },
};

void PrintTo (const CrashCase& c, std::ostream* os)
{
    *os << c.name;
}

// Runs this binary with only the child's case and the variable set, its output to a file; waits at
// most timeoutSeconds. Returns the wait status, or -1 when the child was still running (it is
// killed then).
int runChild (const char* caseName, const juce::File& output, int timeoutSeconds)
{
    const pid_t child = mirra::testsupport::StartSelfChild ("CrashReportChild.Crashes",
                                                            { juce::String (kChildVariable) + "=" + caseName }, output);
    if (child < 0)
        return -2;

    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (timeoutSeconds);
    int status = 0;
    while (std::chrono::steady_clock::now() < end)
    {
        if (waitpid (child, &status, WNOHANG) == child)
            return status;
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }
    kill (child, SIGKILL);
    waitpid (child, &status, 0);
    return -1;
}

class CrashReport : public ::testing::TestWithParam<CrashCase>
{
};
} // namespace

// The child's part: crashes as its case says, on a thread of that name. Skipped in an ordinary run.
TEST (CrashReportChild, Crashes)
{
    const char* which = std::getenv (kChildVariable);
    if (which == nullptr)
        GTEST_SKIP() << "runs only as the child of CrashReport's cases";
    for (const auto& c : kCases)
        if (std::strcmp (which, c.name) == 0)
        {
            std::thread crashing (
                [&c]
                {
                    pthread_setname_np (pthread_self(), c.thread);
                    if (c.number == SIGABRT)
                        damageTheHeap();
                    else
                        writeThroughNull();
                });
            crashing.join();
        }
    FAIL() << "the child did not crash in case " << which;
}

// The child ends by its signal within a minute (a handler that waits on a lock the crash holds
// would never end it), and its report names the thread and the function that crashed, then gives
// the same stack with the C library's frames.
TEST_P (CrashReport, NamesTheThreadAndTheStackAndTheProcessEnds)
{
#ifdef MIRRA_TEST_UNDER_SANITIZER
    GTEST_SKIP() << "a sanitizer reports crashes itself";
#endif
    const auto& c = GetParam();
    const auto output = juce::File::createTempFile (".log");
    const int status = runChild (c.name, output, 60);
    const auto report = output.loadFileAsString();
    output.deleteFile();

    ASSERT_NE (status, -2) << "the child did not start";
    ASSERT_NE (status, -1) << "the child still ran after 60 s (killed); its output:\n" << report;
    EXPECT_TRUE (WIFSIGNALED (status) && WTERMSIG (status) == c.number) << "wait status " << status << "; output:\n"
                                                                        << report;
    const auto heading = juce::String ("*** fatal signal ") + c.signal + " in thread \"" + c.thread + "\"";
    ASSERT_TRUE (report.contains (heading)) << report;
    const auto stack = report.fromFirstOccurrenceOf (heading, false, false);
    const auto named = stack.upToFirstOccurrenceOf ("*** the same stack with the libraries' frames:", false, false);
    EXPECT_TRUE (named.contains (c.function)) << report;
    EXPECT_TRUE (stack.fromFirstOccurrenceOf ("*** the same stack with the libraries' frames:", false, false)
                     .contains ("libc.so"))
        << report;
}

INSTANTIATE_TEST_SUITE_P (Cases, CrashReport, ::testing::ValuesIn (kCases),
                          [] (const auto& info) { return std::string (info.param.label); });
