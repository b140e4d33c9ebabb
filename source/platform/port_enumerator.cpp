/*
 * Builds a list of serial ports in two passes. First it scans the kernel's tty class folder under
 * sysRoot for ttyACM and ttyUSB entries, each described by the product file found above its device
 * link. Then it reads a colon-separated override list and keeps the entries that name character
 * devices. The scan is sorted by name before the overrides are appended, so overrides follow in
 * list order, and a path the scan already found is not listed twice. The no-argument form supplies
 * /sys, /dev and the environment variable as the roots and list.
 */
#include "platform/port_enumerator.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

namespace mirra
{

namespace
{
// rfind starting at 0 can match only at position 0, so this is a prefix test.
bool startsWith (const std::string& s, const char* prefix)
{
    return s.rfind (prefix, 0) == 0;
}

bool isFile (const std::string& path)
{
    struct stat st
    {
    };
    // stat follows links, so a link to a regular file counts; folders and missing paths do not.
    return ::stat (path.c_str(), &st) == 0 && S_ISREG (st.st_mode);
}

// The first line of a small attribute file, without its line end. Attribute files are short;
// at most 512 bytes are read.
bool readAttribute (const std::string& path, std::string& out)
{
    std::ifstream in (path, std::ios::binary);
    if (! in)
        return false;
    char buffer[512];
    in.read (buffer, sizeof (buffer));
    // gcount gives the bytes actually read, fewer than 512 for a short file; e.g. "Board\n" gives
    // "Board".
    std::string text (buffer, (size_t) in.gcount());
    const auto end = text.find ('\n');
    if (end != std::string::npos)
        text.resize (end);
    out = text;
    return true;
}

// The product string of the USB device above a tty: its "device" link points at the USB
// interface (ttyACM) or at a port below it (ttyUSB); the device folder holds "product".
std::string productOf (const std::string& ttyFolder)
{
    char resolved[PATH_MAX];
    // realpath follows the device link to its canonical folder; a tty without that link gets no
    // description.
    if (::realpath ((ttyFolder + "/device").c_str(), resolved) == nullptr)
        return {};
    std::string folder = resolved;
    // Checks at most four folders: the resolved one and up to three parents, stopping at the root.
    for (int level = 0; level < 4 && ! folder.empty() && folder != "/"; ++level)
    {
        std::string product;
        if (isFile (folder + "/product") && readAttribute (folder + "/product", product))
            return product;
        const auto slash = folder.find_last_of ('/');
        if (slash == std::string::npos)
            break;
        folder.resize (slash);
    }
    return {};
}
} // namespace

std::vector<EnumeratedPort> EnumerateUsbSerialPorts (const std::string& sysRoot, const std::string& devRoot,
                                                     const std::string& overrideList,
                                                     std::vector<SkippedOverride>* skipped)
{
    std::vector<EnumeratedPort> ports;

    const auto classFolder = sysRoot + "/class/tty";
    if (auto* dir = ::opendir (classFolder.c_str()))
    {
        while (auto* entry = ::readdir (dir))
        {
            const std::string name = entry->d_name;
            if (! startsWith (name, "ttyACM") && ! startsWith (name, "ttyUSB"))
                continue;
            EnumeratedPort port;
            port.name = name;
            port.path = devRoot + "/" + name;
            port.description = productOf (classFolder + "/" + name);
            ports.push_back (port);
        }
        ::closedir (dir);
    }
    std::sort (ports.begin(), ports.end(),
               [] (const EnumeratedPort& a, const EnumeratedPort& b) { return a.name < b.name; });

    size_t start = 0;
    // The test uses <= so the text after the last colon is read too, and an empty list gives one
    // empty entry. Example: "rel::/dev/pts/4" yields "rel" (skipped, not an absolute path), ""
    // (passed over) and "/dev/pts/4".
    while (start <= overrideList.size())
    {
        auto end = overrideList.find (':', start);
        if (end == std::string::npos)
            end = overrideList.size();
        const auto path = overrideList.substr (start, end - start);
        start = end + 1;

        // Only absolute paths of character devices.
        const auto skip = [&] (std::string reason)
        {
            // The skipped list is optional; without it, rejected entries are dropped silently.
            if (skipped != nullptr)
                skipped->push_back ({ path, std::move (reason) });
        };
        if (path.empty())
            continue;
        if (path[0] != '/')
        {
            skip ("not an absolute path");
            continue;
        }
        struct stat st
        {
        };
        if (::stat (path.c_str(), &st) != 0)
        {
            // strerror gives the text for stat's failure, e.g. for a path that does not exist.
            skip (std::strerror (errno));
            continue;
        }
        if (! S_ISCHR (st.st_mode))
        {
            skip ("not a character device");
            continue;
        }
        const bool known =
            std::any_of (ports.begin(), ports.end(), [&] (const EnumeratedPort& p) { return p.path == path; });
        // A device the scan already found keeps its scanned entry, with its name and description.
        if (known)
            continue;
        EnumeratedPort port;
        port.path = path;
        // Example: "/dev/pts/4" is named "pts/4"; "/tmp/port" keeps the whole path. The
        // description stays empty.
        port.name = startsWith (path, "/dev/") ? path.substr (5) : path;
        port.fromOverride = true;
        ports.push_back (port);
    }
    return ports;
}

std::vector<EnumeratedPort> EnumerateUsbSerialPorts()
{
    const char* list = std::getenv (kSerialPortOverrideVariable);
    // Null when the variable is unset, which is read as an empty list.
    return EnumerateUsbSerialPorts ("/sys", "/dev", list != nullptr ? list : "");
}

} // namespace mirra
