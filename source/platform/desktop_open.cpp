#include "platform/desktop_open.h"

#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace mirra
{

void DesktopOpen (const std::string& path)
{
    // The spawn reads the environment, so it runs on the caller's thread, ordered with whatever
    // that thread does to the environment; only the wait for the child goes to a thread of its own.
    char* argv[] = { const_cast<char*> ("xdg-open"), const_cast<char*> (path.c_str()), nullptr };
    pid_t pid = 0;
    if (posix_spawnp (&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0)
        return;
    std::thread ([pid] { waitpid (pid, nullptr, 0); }).detach();
}

} // namespace mirra
