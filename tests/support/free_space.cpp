// The simulated medium of free_space.h: this definition of the C library's statvfs (and of its
// 64-bit name, the same call on this platform) is the test binary's own, so the program's local
// free-space query reaches it first. With a rule installed it answers the rule; without one it
// hands the query to the next definition after the binary's (RTLD_NEXT): the C library's, or a
// shared sanitizer runtime's, which calls the C library's. A sanitizer runtime linked into the
// binary defines these names weakly, so this strong definition is the one linked.

#include "support/free_space.h"

#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <sys/statvfs.h>

namespace mirra::testsupport
{
namespace
{
std::atomic<FreeSpaceRule*> simulatedRule { nullptr };
} // namespace

void SimulateFreeSpace (FreeSpaceRule* rule)
{
    simulatedRule.store (rule);
}
} // namespace mirra::testsupport

namespace
{
// Fills the record of a volume of `kb` free KB in 1 KB blocks; a negative answer fails the call.
template <typename Record>
int answerRule (mirra::testsupport::FreeSpaceRule& rule, const char* path, Record* buffer)
{
    const int64_t kb = rule.freeSpaceKB (path);
    if (kb < 0)
    {
        errno = EIO;
        return -1;
    }
    std::memset (buffer, 0, sizeof (Record));
    buffer->f_bsize = 1024;
    buffer->f_frsize = 1024;
    buffer->f_blocks = (decltype (buffer->f_blocks)) kb;
    buffer->f_bfree = (decltype (buffer->f_bfree)) kb;
    buffer->f_bavail = (decltype (buffer->f_bavail)) kb;
    buffer->f_namemax = 255;
    return 0;
}

// The C library's definition of the call, looked up once.
template <typename Record>
int forward (const char* name, const char* path, Record* buffer)
{
    using Call = int (*) (const char*, Record*);
    static const Call real = reinterpret_cast<Call> (dlsym (RTLD_NEXT, name));
    if (real == nullptr)
    {
        errno = ENOSYS;
        return -1;
    }
    return real (path, buffer);
}

template <typename Record>
int simulatedOrReal (const char* name, const char* path, Record* buffer)
{
    if (auto* rule = mirra::testsupport::simulatedRule.load())
        return answerRule (*rule, path, buffer);
    return forward (name, path, buffer);
}
} // namespace

extern "C" int statvfs (const char* path, struct statvfs* buffer) noexcept
{
    return simulatedOrReal ("statvfs", path, buffer);
}

extern "C" int statvfs64 (const char* path, struct statvfs64* buffer) noexcept
{
    return simulatedOrReal ("statvfs64", path, buffer);
}
