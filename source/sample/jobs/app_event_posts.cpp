/*
 * Wraps SmplTaskPost: each function builds one AppEvent from its command and numbers and returns
 * what the post returned.
 */
#include "sample/jobs/app_event_posts.h"

#include "sample/jobs/sample_task.h"

namespace mirra
{

bool PostNop()
{
    return SmplTaskPost (AppEvent (SMPLTASK_NOP));
}
bool PostInitProject (int project)
{
    return SmplTaskPost (AppEvent (SMPLTASK_CMD_INIT_PROJECT, project));
}
bool PostChop (int bank, int pad)
{
    return SmplTaskPost (AppEvent (SMPLTASK_CMD_CHOP, bank, pad));
}
bool PostProjectExport (bool deviceMode)
{
    // deviceMode only chooses the command; the event carries no numbers.
    return SmplTaskPost (AppEvent (deviceMode ? SMPLTASK_CMD_PROJECT_EXPORT_DEV : SMPLTASK_CMD_PROJECT_EXPORT));
}
bool PostProjectImport (bool deviceMode)
{
    return SmplTaskPost (AppEvent (deviceMode ? SMPLTASK_CMD_PROJECT_IMPORT_DEV : SMPLTASK_CMD_PROJECT_IMPORT));
}
bool PostEmphasis (int pad)
{
    return SmplTaskPost (AppEvent (SMPLTASK_CMD_EMPHASIS, pad));
}
bool PostReconnect (int port)
{
    // The leading 0 fills the first field so that the port lands in the second, where the command
    // handler reads it.
    return SmplTaskPost (AppEvent (SMPLTASK_CMD_RECONNECT, 0, port));
}
bool PostReconnectFlagged()
{
    return SmplTaskPost (AppEvent (SMPLTASK_CMD_RECONNECT_FLAGGED, 0, 0));
}
bool PostAbort()
{
    return SmplTaskPost (AppEvent (SMPLTASK_CMD_ABORT));
}
bool PostDeviceRequest58()
{
    return SmplTaskPost (AppEvent (SMPLTASK_CMD_DEV_REQUEST_58, 0));
}

} // namespace mirra
