// Each typed post puts its numbers in the fields the command handler reads (the task is not started,
// so the messages wait in its ring to be read back).
#include "program/program_objects.h"
#include "sample/jobs/app_event_posts.h"
#include "sample/jobs/sample_task.h"

#include <gtest/gtest.h>

#include <functional>

using namespace mirra;

// Each row names a typed post, calls it, and gives the code, argument and value its command
// message must carry; the table shows which field each number lands in. PostChop (3, 11) puts 3 in
// argument and 11 in value, PostReconnect puts its port in value rather than argument, and the
// export and import posts pick a separate code for true instead of passing the flag as a number.
TEST (AppEventPosts, EachCommandCarriesItsNumbersWhereTheHandlerReadsThem)
{
    struct Case
    {
        const char* name;
        std::function<bool()> post;
        uint16_t code;
        int64_t argument, value;
    };
    const Case cases[] = {
        { "nop", [] { return PostNop(); }, SMPLTASK_NOP, 0, 0 },
        { "init", [] { return PostInitProject (7); }, SMPLTASK_CMD_INIT_PROJECT, 7, 0 },
        { "chop", [] { return PostChop (3, 11); }, SMPLTASK_CMD_CHOP, 3, 11 },
        { "export", [] { return PostProjectExport (false); }, SMPLTASK_CMD_PROJECT_EXPORT, 0, 0 },
        { "export dev", [] { return PostProjectExport (true); }, SMPLTASK_CMD_PROJECT_EXPORT_DEV, 0, 0 },
        { "import", [] { return PostProjectImport (false); }, SMPLTASK_CMD_PROJECT_IMPORT, 0, 0 },
        { "import dev", [] { return PostProjectImport (true); }, SMPLTASK_CMD_PROJECT_IMPORT_DEV, 0, 0 },
        { "emphasis", [] { return PostEmphasis (42); }, SMPLTASK_CMD_EMPHASIS, 42, 0 },
        { "connect", [] { return PostReconnect (1); }, SMPLTASK_CMD_RECONNECT, 0, 1 },
        { "port 3", [] { return PostReconnect (3); }, SMPLTASK_CMD_RECONNECT, 0, 3 },
        { "disconnect", [] { return PostReconnect (0); }, SMPLTASK_CMD_RECONNECT, 0, 0 },
        { "flagged", [] { return PostReconnectFlagged(); }, SMPLTASK_CMD_RECONNECT_FLAGGED, 0, 0 },
        { "abort", [] { return PostAbort(); }, SMPLTASK_CMD_ABORT, 0, 0 },
        { "58", [] { return PostDeviceRequest58(); }, SMPLTASK_CMD_DEV_REQUEST_58, 0, 0 },
    };
    ScopedProgram program;
    for (const auto& c : cases)
    {
        SmplTaskResetRings(); // each case alone on the ring (one program for the whole table)
        ASSERT_TRUE (c.post()) << c.name;
        const auto& ring = SmplTaskCommandRing();
        // A count other than 1 means the post queued nothing or more than one message; ASSERT
        // stops the case there, so the slot reads below never look at an empty ring.
        ASSERT_EQ (SmplTaskQueued (ring), 1) << c.name;
        const auto& msg = ring.slots[ring.read];
        EXPECT_EQ (msg.kind, smplKindCommand) << c.name;
        EXPECT_EQ (msg.code, c.code) << c.name;
        EXPECT_EQ (msg.argument, c.argument) << c.name;
        EXPECT_EQ (msg.value, c.value) << c.name;
    }
}
