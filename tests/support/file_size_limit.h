#pragma once

#include <csignal>
#include <sys/resource.h>

namespace mirra
{

namespace testsupport
{
// Lowers the process's file-size limit for its scope, so that a write past `bytes` fails as it
// does on a full disk (EFBIG, with SIGXFSZ ignored). Only for tests that run no other writers.
class FileSizeLimit
{
public:
    explicit FileSizeLimit (rlim_t bytes)
    {
        getrlimit (RLIMIT_FSIZE, &saved);
        previousHandler = std::signal (SIGXFSZ, SIG_IGN);
        rlimit lowered = saved;
        lowered.rlim_cur = bytes;
        setrlimit (RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit()
    {
        setrlimit (RLIMIT_FSIZE, &saved);
        std::signal (SIGXFSZ, previousHandler);
    }
    FileSizeLimit (const FileSizeLimit&) = delete;
    FileSizeLimit& operator= (const FileSizeLimit&) = delete;

private:
    rlimit saved {};
    void (*previousHandler) (int) = nullptr;
};
} // namespace testsupport

} // namespace mirra
