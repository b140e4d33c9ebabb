// The crash report of a test binary: on a fatal signal (an abort too: the C library aborts when it
// finds its heap damaged) the crashing thread's name and its stack go to stderr before the default
// action ends the process, so that a rare crash in a test log says in which thread and function it
// happened. Under a sanitizer nothing is installed: the sanitizer reports crashes itself.
//
// The handler may run while the crashing thread holds a lock of the C library (the allocator's,
// when the abort comes from a damaged heap), so it makes only async-signal-safe calls: no
// allocation, no stdio, no fork (a fork takes the allocator's locks, and hung on them). What needs
// allocation is done at install time: the unwinder is loaded by a first backtrace(), and the
// binary's file is mapped, so that the handler names the binary's frames from its symbol table
// (the binaries keep it) by reading memory only. Those names are the linker's (mangled): c++filt
// reads them (scripts/test.sh passes its failure lines through it). Frames in shared libraries
// are named by the C library's backtrace_symbols_fd.

#include "support/crash_report.h"

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <elf.h>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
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
constexpr int kMostFrames = 48;

// Filled at install time, only read by the handler.
uintptr_t executableBase = 0;       // where the binary is loaded (its symbols are offsets from here)
uintptr_t executableEnd = 0;        // the end of its highest loaded segment
const Elf64_Sym* symbols = nullptr; // the binary's symbol table, in its mapped file
size_t symbolCount = 0;
const char* symbolNames = nullptr; // the string table the symbols name into
size_t symbolNamesSize = 0;

void say (const char* text, size_t n)
{
    while (n > 0)
    {
        const auto written = ::write (2, text, n);
        if (written <= 0)
            return;
        text += written;
        n -= (size_t) written;
    }
}

void say (const char* text)
{
    say (text, std::strlen (text));
}

void sayHex (uintptr_t value)
{
    char out[2 + 16];
    int n = 0;
    char digits[16];
    do
    {
        digits[n++] = "0123456789abcdef"[value & 15];
        value >>= 4;
    } while (value != 0 && n < 16);
    out[0] = '0';
    out[1] = 'x';
    for (int i = 0; i < n; ++i)
        out[2 + i] = digits[n - 1 - i];
    say (out, (size_t) (2 + n));
}

void sayNumber (int value)
{
    char out[12];
    int n = 0;
    do
    {
        out[sizeof (out) - 1 - n++] = (char) ('0' + value % 10);
        value /= 10;
    } while (value > 0 && n < (int) sizeof (out));
    say (out + sizeof (out) - n, (size_t) n);
}

// The binary's function that holds the offset, or nullptr; start gets its offset.
const char* functionAt (uintptr_t offset, uintptr_t& start)
{
    for (size_t i = 0; i < symbolCount; ++i)
    {
        const auto& s = symbols[i];
        if (ELF64_ST_TYPE (s.st_info) != STT_FUNC || s.st_value == 0 || s.st_name >= symbolNamesSize)
            continue;
        if (offset >= s.st_value && offset < s.st_value + (s.st_size > 0 ? s.st_size : 1))
        {
            start = s.st_value;
            return symbolNames + s.st_name;
        }
    }
    return nullptr;
}

// One line per frame: its number, its address and, for the binary's frames, the function and the
// offset into it; "??" for a frame in a library.
void sayFrames (void* const* frames, int count)
{
    for (int i = 0; i < count; ++i)
    {
        const auto address = (uintptr_t) frames[i];
        say ("#");
        sayNumber (i);
        say (" ");
        sayHex (address);
        const char* name = nullptr;
        uintptr_t start = 0;
        // A return address can be one past its call, the last instruction of its function: look
        // up the byte before it.
        if (symbols != nullptr && address > executableBase && address <= executableEnd)
            name = functionAt (address - 1 - executableBase, start);
        if (name != nullptr)
        {
            say (" in ");
            say (name, ::strnlen (name, symbolNamesSize - (size_t) (name - symbolNames)));
            say ("+");
            sayHex (address - executableBase - start);
        }
        else
            say (" ??");
        say ("\n");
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
    void* frames[kMostFrames];
    const int count = ::backtrace (frames, kMostFrames);
    sayFrames (frames, count);
    say ("*** the same stack with the libraries' frames:\n");
    ::backtrace_symbols_fd (frames, count, 2);
    // The handler was reset by SA_RESETHAND: the signal now ends the process as it would have.
    ::raise (signal);
}

int findExecutable (dl_phdr_info* info, size_t, void*)
{
    // The first object listed is the binary itself.
    executableBase = (uintptr_t) info->dlpi_addr;
    for (int i = 0; i < info->dlpi_phnum; ++i)
        if (info->dlpi_phdr[i].p_type == PT_LOAD)
            executableEnd = std::max (executableEnd,
                                      executableBase + (uintptr_t) info->dlpi_phdr[i].p_vaddr
                                          + (uintptr_t) info->dlpi_phdr[i].p_memsz);
    return 1;
}

// Maps the binary's file (read only, for the life of the process) and finds its symbol table.
void mapSymbolTable()
{
    const int fd = ::open ("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat st = {};
    void* mapped = MAP_FAILED;
    if (::fstat (fd, &st) == 0 && st.st_size > (off_t) sizeof (Elf64_Ehdr))
        mapped = ::mmap (nullptr, (size_t) st.st_size, PROT_READ, MAP_PRIVATE, fd, 0);
    ::close (fd);
    if (mapped == MAP_FAILED)
        return;
    const auto* file = static_cast<const uint8_t*> (mapped);
    const auto size = (size_t) st.st_size;
    const auto* header = reinterpret_cast<const Elf64_Ehdr*> (file);
    if (std::memcmp (header->e_ident, ELFMAG, SELFMAG) != 0 || header->e_ident[EI_CLASS] != ELFCLASS64
        || header->e_shentsize != sizeof (Elf64_Shdr) || header->e_shoff == 0
        || header->e_shoff + (size_t) header->e_shnum * sizeof (Elf64_Shdr) > size)
        return;
    const auto* sections = reinterpret_cast<const Elf64_Shdr*> (file + header->e_shoff);
    for (int i = 0; i < header->e_shnum; ++i)
    {
        const auto& table = sections[i];
        if (table.sh_type != SHT_SYMTAB || table.sh_link >= header->e_shnum)
            continue;
        const auto& names = sections[table.sh_link];
        if (table.sh_offset + table.sh_size > size || names.sh_offset + names.sh_size > size
            || table.sh_entsize != sizeof (Elf64_Sym))
            return;
        symbolNames = reinterpret_cast<const char*> (file + names.sh_offset);
        symbolNamesSize = names.sh_size;
        symbolCount = table.sh_size / sizeof (Elf64_Sym);
        symbols = reinterpret_cast<const Elf64_Sym*> (file + table.sh_offset);
        return;
    }
}
} // namespace

void InstallCrashReport()
{
#ifndef MIRRA_CRASH_REPORT_UNDER_SANITIZER
    ::dl_iterate_phdr (&findExecutable, nullptr);
    mapSymbolTable();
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
