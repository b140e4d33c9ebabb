/*
 * Stands in for the device's remote file system. The constructor installs it through
 * SetRemoteFiles and raises the link-up flag. Each override appends a Call to calls and answers
 * from the public fields. The destructor uninstalls it and restores the flag. Tests set the fields
 * before the code under test runs, then inspect calls and count afterwards.
 */
#pragma once

#include "link/device/link_flags.h"
#include "link/rfs/remote_files.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace mirra
{

namespace testsupport
{
// A device half that records every request and answers from a small script. Installed for its
// lifetime, with the link-up flag set; both are restored at the end.
class FakeRemoteFiles : public RemoteFiles
{
public:
    // One recorded request; depending on op, arg holds the open flags, the handle, the byte count
    // or the offset.
    struct Call
    {
        std::string op;
        std::string path;
        int64_t arg = 0;
    };

    FakeRemoteFiles()
    {
        previousLinkUp = GetLinkFlags().linkUp.load();
        GetLinkFlags().linkUp = 1;
        SetRemoteFiles (this);
    }
    ~FakeRemoteFiles() override
    {
        SetRemoteFiles (nullptr);
        GetLinkFlags().linkUp = previousLinkUp;
    }

    int open (const char* path, int flags) override
    {
        calls.push_back ({ "open", path, flags });
        // A non-negative openResult hands out handles 0, 1, 2 in turn; a negative one is returned
        // as the error.
        return openResult >= 0 ? nextHandle++ : openResult;
    }
    int close (int h) override
    {
        calls.push_back ({ "close", "", h });
        return 0;
    }
    int read (int h, void* buffer, int count) override
    {
        calls.push_back ({ "read", "", count });
        // The read is recorded before it throws, so count ("read") includes it.
        if (throwOnRead)
            throw std::runtime_error ("device gone");
        if (readScript.empty())
            return readResult;
        const int n = readScript.front();
        readScript.erase (readScript.begin());
        // A positive scripted answer fills that many bytes with 'd', capped at count; a zero or
        // negative answer leaves the buffer untouched.
        if (n > 0)
            std::memset (buffer, 'd', (size_t) std::min (n, count));
        return n;
    }
    int write (int h, const void*, int count) override
    {
        calls.push_back ({ "write", "", count });
        // With writeResult at 0, every write reports all its bytes written.
        return writeResult != 0 ? writeResult : count;
    }
    int remove (const char* path) override
    {
        calls.push_back ({ "remove", path, 0 });
        return 0;
    }
    int64_t seek (int h, int64_t offset, int whence) override
    {
        calls.push_back ({ "seek", "", offset });
        return 0;
    }
    bool statPath (const char* path, FileStatRecord& r) override
    {
        calls.push_back ({ "stat", path, 0 });
        if (! endlessTree)
            return false;
        r.mode = kFileModeFolder;
        r.size = 0;
        return true;
    }
    // With endlessTree, every folder lists one sub-folder "d", without end.
    void* findFirst (const char* path) override
    {
        calls.push_back ({ "findFirst", path, 0 });
        // The entry is a heap counter of names served, freed by findClose; without endlessTree no
        // listing is opened.
        return endlessTree ? new int (0) : nullptr;
    }
    int findNext (void* entry, std::string& name) override
    {
        int& served = *static_cast<int*> (entry);
        // The first call yields "d" and every later one returns 0, which ends the listing;
        // findNext itself is not recorded.
        if (served++ > 0)
            return 0;
        name = "d";
        return 1;
    }
    int findClose (void* entry) override
    {
        delete static_cast<int*> (entry);
        return 0;
    }
    int makeDir (const char* path) override
    {
        calls.push_back ({ "mkdir", path, 0 });
        return 0;
    }
    int rename (const char* a, const char* b) override
    {
        // Both names go into the one path field, joined by '|'.
        calls.push_back ({ "rename", std::string (a) + "|" + b, 0 });
        return 0;
    }
    int64_t freeSpaceKB (const char* path) override
    {
        calls.push_back ({ "free", path, 0 });
        return freeKB;
    }

    int count (const std::string& op) const
    {
        return (int) std::count_if (calls.begin(), calls.end(), [&] (const Call& c) { return c.op == op; });
    }

    std::vector<Call> calls;
    int nextHandle = 0;
    int openResult = 0;
    int readResult = 0;
    std::vector<int> readScript; // answers of the next reads, then readResult
    bool throwOnRead = false;
    int writeResult = 0; // 0: accept every byte; else the answer of every write
    int64_t freeKB = -1;
    bool endlessTree = false;

private:
    // The flag's value before construction, put back by the destructor.
    int previousLinkUp = 0;
};
} // namespace testsupport

} // namespace mirra
