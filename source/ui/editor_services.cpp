#include "ui/editor_services.h"

#include "link/device/link_flags.h"
#include "link/device/reply_store.h"
#include "sample/device/connection_manager.h"
#include "sample/device/device_client.h"

namespace mirra
{
namespace
{
EditorServices* installed = nullptr;
}

EditorServices& GetEditorServices()
{
    static EditorServices offline;
    return installed != nullptr ? *installed : offline;
}

void SetEditorServices (EditorServices* services)
{
    installed = services;
}

juce::StringArray EditorServices::devicePortList()
{
    return DevicePortNames();
}

int EditorServices::deviceWorkingMode()
{
    return LinkSelectedDevice (-1);
}

void EditorServices::setDeviceWorkingMode (int mode)
{
    LinkSelectedDevice (mode);
}

void EditorServices::setPortListForceNotify()
{
    GetLinkFlags().rescanForced = 1;
}

int EditorServices::deviceProjectNumber()
{
    return DevStatusProject();
}

void EditorServices::devSelectPad (int pad, int chop)
{
    DevCmdSelectPad (pad, chop);
}

void EditorServices::devSetPadFlag (int pad, int flag)
{
    DevCmdSetPadFlag (pad, flag);
}
} // namespace mirra
