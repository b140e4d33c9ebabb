/*
 * Checks the remote-file calls ReplacePadFile makes on a fake device and how it undoes a failed
 * rename. The old pad file is moved aside under its name with ~old appended, the temporary file
 * takes the pad's name, and the set-aside file is removed.
 */
#include "sample/jobs/pad_rewrite.h"

#include "support/fake_remote_files.h"

#include <gtest/gtest.h>

using namespace mirra;

namespace
{
// A device whose n-th rename fails (0: none).
class DeviceWithFailingRename : public testsupport::FakeRemoteFiles
{
public:
    int rename (const char* a, const char* b) override
    {
        // The fake carries out and records the rename before the result is decided. Counting
        // starts at 1, so failAt 0 never fails.
        FakeRemoteFiles::rename (a, b);
        return ++renames == failAt ? -1 : 0;
    }
    int failAt = 0;
    int renames = 0;
};

// Flattens the recorded calls to op and path; a rename's path holds both names joined by |.
std::vector<std::string> Steps (const testsupport::FakeRemoteFiles& device)
{
    std::vector<std::string> out;
    for (const auto& c : device.calls)
        out.push_back (c.op + " " + c.path);
    return out;
}

TEST (ReplacePadFile, OnTheDeviceTheOldFileComesBackWhenTheNewOneCannotTakeItsName)
{
    const std::string pad = "/MIRRAREMOTE//QUORIN\\MIRRA-VEX9\\PROJECT_01/SMPL\\BANK1-01.SMP";
    const std::string temporary = "/MIRRAREMOTE///_norm.bin";
    // At failAt 1, setting the old file aside fails, so only the temporary file is removed. At
    // failAt 2, renaming the temporary in fails, so ~old is renamed back to the pad before the
    // temporary is removed.
    const struct
    {
        int failAt;
        bool ok;
        std::vector<std::string> steps;
    } cases[] = {
        { 0,
          true,
          { "remove " + pad + "~old", "rename " + pad + "|" + pad + "~old", "rename " + temporary + "|" + pad,
            "remove " + pad + "~old" } },
        { 1, false, { "remove " + pad + "~old", "rename " + pad + "|" + pad + "~old", "remove " + temporary } },
        { 2,
          false,
          { "remove " + pad + "~old", "rename " + pad + "|" + pad + "~old", "rename " + temporary + "|" + pad,
            "rename " + pad + "~old|" + pad, "remove " + temporary } },
    };
    for (const auto& c : cases)
    {
        DeviceWithFailingRename device;
        device.failAt = c.failAt;
        EXPECT_EQ (ReplacePadFile (temporary, pad), c.ok) << c.failAt;
        EXPECT_EQ (Steps (device), c.steps) << c.failAt;
    }
}
} // namespace
