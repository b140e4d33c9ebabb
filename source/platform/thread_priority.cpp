#include "platform/thread_priority.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace mirra
{

int HighestRealtimePriorityOfOtherThreads()
{
    const auto self = (long) ::syscall (SYS_gettid);
    int highest = 0;
    DIR* tasks = ::opendir ("/proc/self/task");
    if (tasks == nullptr)
        return 0;
    while (const dirent* entry = ::readdir (tasks))
    {
        const long tid = std::strtol (entry->d_name, nullptr, 10);
        if (tid <= 0 || tid == self)
            continue;
        char path[64];
        std::snprintf (path, sizeof path, "/proc/self/task/%ld/stat", tid);
        const int fd = ::open (path, O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        char text[1024];
        const ssize_t got = ::read (fd, text, sizeof text - 1);
        ::close (fd);
        if (got <= 0)
            continue;
        text[got] = 0;
        // Fields from the third on follow the name's closing bracket and a space: rt_priority is
        // the 40th, policy the 41st.
        const char* p = std::strrchr (text, ')');
        if (p == nullptr || p[1] == 0)
            continue;
        p += 2;
        for (int field = 3; field < 40 && p != nullptr; ++field)
        {
            p = std::strchr (p, ' ');
            if (p != nullptr)
                ++p;
        }
        unsigned long priority = 0, policy = 0;
        if (p == nullptr || std::sscanf (p, "%lu %lu", &priority, &policy) != 2)
            continue;
        if (policy == SCHED_FIFO || policy == SCHED_RR)
            highest = std::max (highest, (int) priority);
    }
    ::closedir (tasks);
    return highest;
}

bool RunJustBelowHostRealtime()
{
    const int lowest = std::max (1, sched_get_priority_min (SCHED_RR));
    // Real time only below the host's audio threads: where one runs above the lowest level.
    const bool hostRealtime = HighestRealtimePriorityOfOtherThreads() > lowest;
    sched_param param {};
    param.sched_priority = hostRealtime ? lowest : 0;
    const bool rt = hostRealtime && ::pthread_setschedparam (::pthread_self(), SCHED_RR, &param) == 0;
    if (! rt)
    {
        // Refused (no right to real-time scheduling) or not wanted: the ordinary scheduling.
        param.sched_priority = 0;
        ::pthread_setschedparam (::pthread_self(), SCHED_OTHER, &param);
    }
    return rt;
}

} // namespace mirra
