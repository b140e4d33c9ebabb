#pragma once

namespace mirra::testsupport
{
// Makes a fatal signal (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) print the crashing thread's name
// and its stack, with the test binary's own frames named (by their linker names), before the
// process ends as it would have; also when the heap is damaged (the handler allocates nothing and
// takes no lock). Nothing under a sanitizer, which reports crashes itself. Call once, from main.
void InstallCrashReport();
} // namespace mirra::testsupport
