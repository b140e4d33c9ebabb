/*
 * Fills a LocalFileIdentity from one stat of the path, stamping it with the real-time clock read
 * just before that stat.
 */
#include "platform/file_identity.h"

#include <sys/stat.h>
#include <time.h>

namespace mirra
{

namespace
{
int64_t Nanoseconds (const struct timespec& t) noexcept
{
    // Casting before multiplying keeps the product in 64 bits; e.g. {2 s, 5 ns} gives 2000000005.
    return (int64_t) t.tv_sec * 1000000000 + t.tv_nsec;
}
} // namespace

bool LocalIdentifyFile (const char* path, LocalFileIdentity& identity)
{
    struct timespec now
    {
    };
    ::clock_gettime (CLOCK_REALTIME, &now);
    struct stat st
    {
    };
    // A null path fails the same way as a missing file.
    if (path == nullptr || ::stat (path, &st) != 0)
        return false;
    identity.device = (uint64_t) st.st_dev;
    identity.inode = (uint64_t) st.st_ino;
    identity.size = (int64_t) st.st_size;
    identity.modifiedNs = Nanoseconds (st.st_mtim);
    identity.changedNs = Nanoseconds (st.st_ctim);
    identity.lookedAtNs = Nanoseconds (now);
    return true;
}

} // namespace mirra
