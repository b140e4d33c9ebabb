/*
 * Runs the simulated device script under Python with pipes on its standard input and output, takes
 * the pseudo-terminal path from its first line, then exchanges control lines: a line is written
 * and the replies are read until one reads "OK " plus the line's first word. readLine keeps unread
 * output in a buffer shared by command and query, so lines left by one call are seen by the next.
 * runCodec uses the same spawn and end helpers for a one-shot child whose whole output is split
 * into lines.
 */
#include "support/sim_device_process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace mirra
{

namespace
{
// Both pipes are close-on-exec, so only the dup2 copies on 0 and 1 reach the child; the parent
// then closes the child's ends, so the child's exit shows as end of file on fromChild. On failure
// pid is -1 and no descriptor stays open.
bool spawnPython (const std::vector<std::string>& args, int& pid, int& toChild, int& fromChild)
{
    int in[2], out[2];
    if (::pipe2 (in, O_CLOEXEC) != 0)
        return false;
    if (::pipe2 (out, O_CLOEXEC) != 0)
    {
        ::close (in[0]);
        ::close (in[1]);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, in[0], 0);
    posix_spawn_file_actions_adddup2 (&actions, out[1], 1);

    // Debian's interpreter (installed by scripts/setup.sh) when present: version-manager shims
    // found first on PATH can take seconds to start.
    const char* interpreter = ::access ("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
    std::vector<char*> argv;
    argv.push_back (const_cast<char*> (interpreter));
    for (auto& a : args)
        argv.push_back (const_cast<char*> (a.c_str()));
    argv.push_back (nullptr);
    // posix_spawnp searches PATH when the interpreter is the bare "python3".
    const int rc = ::posix_spawnp (&pid, interpreter, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy (&actions);
    ::close (in[0]);
    ::close (out[1]);
    if (rc != 0)
    {
        ::close (in[1]);
        ::close (out[0]);
        pid = -1;
        return false;
    }
    toChild = in[1];
    fromChild = out[0];
    return true;
}

// After input is closed, waitpid is polled every 10 ms for up to five seconds; a child still
// running then is killed and reaped. All three values end at -1, so a second call does nothing.
void endChild (int& pid, int& toChild, int& fromChild)
{
    if (toChild >= 0)
        ::close (toChild); // end of input: the child leaves by itself
    toChild = -1;
    if (pid > 0)
    {
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (5);
        while (::waitpid (pid, &status, WNOHANG) == 0)
        {
            if (std::chrono::steady_clock::now() > deadline)
            {
                ::kill (pid, SIGKILL);
                ::waitpid (pid, &status, 0);
                break;
            }
            ::poll (nullptr, 0, 10);
        }
    }
    pid = -1;
    if (fromChild >= 0)
        ::close (fromChild);
    fromChild = -1;
}
} // namespace

std::string SimDeviceProcess::scriptPath (const char* name)
{
    return std::string (MIRRA_TEST_SOURCE_DIR) + "/tests/support/" + name;
}

SimDeviceProcess::SimDeviceProcess (const std::vector<std::string>& switches)
{
    std::vector<std::string> args { scriptPath ("sim_device.py") };
    args.insert (args.end(), switches.begin(), switches.end());
    if (! spawnPython (args, pid, toChild, fromChild))
        return;
    std::string line;
    // The path is kept only when the first line within ten seconds starts with "PTY "; otherwise
    // started() is false, though the child runs on until destruction.
    if (readLine (line, 10000) && line.rfind ("PTY ", 0) == 0)
        ptyPath = line.substr (4);
}

SimDeviceProcess::~SimDeviceProcess()
{
    endChild (pid, toChild, fromChild);
}

bool SimDeviceProcess::readLine (std::string& line, int timeoutMs)
{
    // The deadline covers the whole wait; a line already buffered returns at once, and a poll that
    // times out or is interrupted loops back to the deadline check.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    for (;;)
    {
        const auto eol = buffered.find ('\n');
        if (eol != std::string::npos)
        {
            line = buffered.substr (0, eol);
            buffered.erase (0, eol + 1);
            return true;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds> (deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0 || fromChild < 0)
            return false;
        pollfd p { fromChild, POLLIN, 0 };
        if (::poll (&p, 1, (int) left) <= 0)
            continue;
        char chunk[4096];
        const auto n = ::read (fromChild, chunk, sizeof (chunk));
        // End of file or a read error returns false and leaves any partial line in the buffer.
        if (n <= 0)
            return false;
        buffered.append (chunk, (size_t) n);
    }
}

bool SimDeviceProcess::command (const std::string& line, int timeoutMs)
{
    if (toChild < 0)
        return false;
    const auto text = line + "\n";
    if (::write (toChild, text.data(), text.size()) != (ssize_t) text.size())
        return false;
    // For "rfs stats /x" this waits for "OK rfs"; other lines are dropped. Each readLine gets the
    // full time-out, so a stream of other lines can extend the wait.
    const auto word = line.substr (0, line.find (' '));
    std::string reply;
    while (readLine (reply, timeoutMs))
        if (reply == "OK " + word)
            return true;
    return false;
}

bool SimDeviceProcess::query (const std::string& line, std::vector<std::string>& output, int timeoutMs)
{
    output.clear();
    if (toChild < 0)
        return false;
    const auto text = line + "\n";
    if (::write (toChild, text.data(), text.size()) != (ssize_t) text.size())
        return false;
    const auto word = line.substr (0, line.find (' '));
    std::string reply;
    while (readLine (reply, timeoutMs))
    {
        if (reply == "OK " + word)
            return true;
        // On a time-out the lines gathered so far stay in output and false is returned.
        output.push_back (reply);
    }
    return false;
}

std::vector<std::string> SimDeviceProcess::runCodec (const std::string& mode, const std::vector<std::string>& lines)
{
    int pid = -1, toChild = -1, fromChild = -1;
    std::vector<std::string> result;
    if (! spawnPython ({ scriptPath ("ipc_frames.py"), mode }, pid, toChild, fromChild))
        return result;
    std::string input;
    for (auto& l : lines)
        input += l + "\n";
    // The input is written from a second thread, so a large input cannot block on a full pipe
    // while the codec waits for its output to be read.
    std::thread writer (
        [&input, fd = toChild]
        {
            size_t done = 0;
            while (done < input.size())
            {
                const auto n = ::write (fd, input.data() + done, input.size() - done);
                if (n <= 0)
                    break;
                done += (size_t) n;
            }
            ::close (fd);
        });
    // The writer thread owns and closes this descriptor, so endChild must not close it too.
    toChild = -1;
    std::string out;
    char chunk[4096];
    ssize_t n;
    while ((n = ::read (fromChild, chunk, sizeof (chunk))) > 0)
        out.append (chunk, (size_t) n);
    writer.join();
    endChild (pid, toChild, fromChild);
    // A trailing newline adds no empty entry: "a\nb\n" gives two lines, and so does "a\nb".
    size_t start = 0;
    while (start < out.size())
    {
        auto eol = out.find ('\n', start);
        if (eol == std::string::npos)
            eol = out.size();
        result.push_back (out.substr (start, eol - start));
        start = eol + 1;
    }
    return result;
}

} // namespace mirra
