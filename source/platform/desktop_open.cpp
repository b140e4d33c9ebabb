#include "platform/desktop_open.h"

#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace mirra
{

bool DesktopOpen (const std::string& path, std::function<void (int status)> failed)
{
    // The spawn reads the environment, so it runs on the caller's thread, ordered with whatever
    // that thread does to the environment; only the wait for the child goes to a thread of its own.
    // A program that cannot be run fails the spawn itself (the C library reports the exec's error).
    char* argv[] = { const_cast<char*> ("xdg-open"), const_cast<char*> (path.c_str()), nullptr };
    pid_t pid = 0;
    if (posix_spawnp (&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0)
        return false;
    std::thread (
        [pid, failed = std::move (failed)]
        {
            int status = 0;
            if (waitpid (pid, &status, 0) != pid)
                return;
            const int code = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
            if (code != 0 && failed)
                failed (code);
        })
        .detach();
    return true;
}

} // namespace mirra
