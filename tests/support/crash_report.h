#pragma once

namespace mirra::testsupport
{
// Makes a fatal signal (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) print the crashing thread's name
// and its stack, with the test binary's own frames named, before the process ends as it would
// have. Nothing under a sanitizer, which reports crashes itself. Call once, from main.
void InstallCrashReport();
} // namespace mirra::testsupport
