// The crash report of a test binary: on a fatal signal (an abort too: the C library aborts when it
// finds its heap damaged) the crashing thread's name and its stack go to stderr before the default
// action ends the process, so that a rare crash in a test log says in which thread and function it
// happened. The binary's own frames are named by addr2line (the
// binaries keep their symbol table); frames in shared libraries are named by the C library. Under
// a sanitizer nothing is installed: the sanitizer reports crashes itself.

#include "support/crash_report.h"

#include <csignal>
#include <cstring>
#include <execinfo.h>
#include <link.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define MIRRA_CRASH_REPORT_UNDER_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define MIRRA_CRASH_REPORT_UNDER_SANITIZER 1
#endif

namespace mirra::testsupport
{
namespace
{
uintptr_t executableBase = 0;   // where the binary is loaded (its frames are offsets from here)
char executablePath[4096] = {}; // the binary's file (addr2line runs as a program of its own)

void say (const char* text)
{
    const auto n = std::strlen (text);
    [[maybe_unused]] const auto written = ::write (2, text, n);
}

// Writes value in hex with a 0x prefix into out (at least 19 bytes); returns out.
char* hex (uintptr_t value, char* out)
{
    char digits[16];
    int n = 0;
    do
    {
        digits[n++] = "0123456789abcdef"[value & 15];
        value >>= 4;
    } while (value != 0 && n < 16);
    out[0] = '0';
    out[1] = 'x';
    for (int i = 0; i < n; ++i)
        out[2 + i] = digits[n - 1 - i];
    out[2 + n] = 0;
    return out;
}

// Names the frames with addr2line in a child process (fork and exec are safe in a signal handler).
void nameFrames (void* const* frames, int count)
{
    constexpr int kMost = 48;
    char text[kMost][20];
    const char* args[kMost + 8] = { "addr2line", "-C", "-f", "-p", "-e", executablePath };
    int n = 6;
    for (int i = 0; i < count && i < kMost; ++i)
        args[n++] = hex ((uintptr_t) frames[i] - executableBase, text[i]);
    args[n] = nullptr;
    const pid_t child = ::fork();
    if (child == 0)
    {
        ::dup2 (2, 1);
        ::execvp ("addr2line", const_cast<char* const*> (args));
        ::_exit (127);
    }
    if (child > 0)
    {
        int status = 0;
        ::waitpid (child, &status, 0);
    }
}

void onFatalSignal (int signal)
{
    char name[17] = {};
    ::prctl (PR_GET_NAME, name, 0, 0, 0);
    say ("\n*** fatal signal ");
    say (signal == SIGSEGV      ? "SIGSEGV"
             : signal == SIGBUS ? "SIGBUS"
             : signal == SIGFPE ? "SIGFPE"
             : signal == SIGILL ? "SIGILL"
                                : "SIGABRT");
    say (" in thread \"");
    say (name);
    say ("\"; its stack (the binary's frames named, ?? for a library's):\n");
    void* frames[48];
    const int count = ::backtrace (frames, 48);
    nameFrames (frames, count);
    say ("*** the same stack with the libraries' frames:\n");
    ::backtrace_symbols_fd (frames, count, 2);
    // The handler was reset by SA_RESETHAND: the signal now ends the process as it would have.
    ::raise (signal);
}

int findExecutableBase (dl_phdr_info* info, size_t, void*)
{
    executableBase = (uintptr_t) info->dlpi_addr; // the first object listed is the binary itself
    return 1;
}
} // namespace

void InstallCrashReport()
{
#ifndef MIRRA_CRASH_REPORT_UNDER_SANITIZER
    ::dl_iterate_phdr (&findExecutableBase, nullptr);
    if (::readlink ("/proc/self/exe", executablePath, sizeof (executablePath) - 1) <= 0)
        return;
    void* warmUp[1];
    ::backtrace (warmUp, 1); // loads the unwinder now, not in the handler
    struct sigaction action = {};
    action.sa_handler = &onFatalSignal;
    action.sa_flags = SA_RESETHAND;
    sigemptyset (&action.sa_mask);
    for (const int signal : { SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT })
        ::sigaction (signal, &action, nullptr);
#endif
}
} // namespace mirra::testsupport
