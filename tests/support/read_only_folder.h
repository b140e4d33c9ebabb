#pragma once

// A read-only folder for tests: for its scope the folder's write permission is taken away, so that
// creating, renaming or removing a file in it fails (EACCES) as on a read-only medium. A process
// running as root writes anywhere: the calling thread then also gives up its capability to
// override file permissions for the scope (Linux capabilities are per thread), so the folder is
// read-only for that thread and the threads it starts meanwhile. The program's writes under test
// therefore run on the thread that made the scope (a test's drain of the stopped sample task, a
// link check called by the test).

#include <cstdint>
#include <linux/capability.h>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace mirra::testsupport
{

class ScopedReadOnlyFolder
{
public:
    explicit ScopedReadOnlyFolder (std::string folder) : path (std::move (folder))
    {
        struct stat st
        {
        };
        if (::stat (path.c_str(), &st) == 0)
        {
            savedMode = st.st_mode & 07777;
            ::chmod (path.c_str(), savedMode & ~(mode_t) 0222);
        }
        overrideDropped = setOverride (false);
    }

    ~ScopedReadOnlyFolder()
    {
        if (overrideDropped)
            setOverride (true);
        if (savedMode != 0)
            ::chmod (path.c_str(), savedMode);
    }

    ScopedReadOnlyFolder (const ScopedReadOnlyFolder&) = delete;
    ScopedReadOnlyFolder& operator= (const ScopedReadOnlyFolder&) = delete;

private:
    // Sets or clears the calling thread's effective CAP_DAC_OVERRIDE; true when it was set before
    // and is cleared now (a process without it has nothing to give up).
    static bool setOverride (bool on)
    {
        __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
        __user_cap_data_struct data[2] {};
        if (::syscall (SYS_capget, &header, data) != 0)
            return false;
        const uint32_t bit = 1u << CAP_DAC_OVERRIDE;
        const bool wasOn = (data[0].effective & bit) != 0;
        if (on == wasOn)
            return false;
        if (on)
            data[0].effective |= bit;
        else
            data[0].effective &= ~bit;
        return ::syscall (SYS_capset, &header, data) == 0;
    }

    std::string path;
    mode_t savedMode = 0;
    bool overrideDropped = false;
};

} // namespace mirra::testsupport
