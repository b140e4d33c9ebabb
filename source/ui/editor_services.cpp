/*
 * Gives the editor its services: the object installed with SetEditorServices when there is one, or
 * else the offline object held in the same seat. The base class's device-link methods forward to
 * the link and device functions. adoptReportedSelection writes the reported bank and pad straight
 * into the project record.
 */
#include "ui/editor_services.h"

#include "link/device/link_flags.h"
#include "link/device/reply_store.h"
#include "model/record/param_ids.h"
#include "model/record/project_record.h"
#include "sample/device/connection_manager.h"
#include "sample/device/device_client.h"

namespace mirra
{
EditorServices& GetEditorServices()
{
    auto& seat = EditorServicesObject();
    // A null installed pointer selects the offline member, so callers always get a usable object
    // and never a null one.
    return seat.installed != nullptr ? *seat.installed : seat.offline;
}

void SetEditorServices (EditorServices* services)
{
    // Passing nullptr clears the installed pointer, so GetEditorServices falls back to the offline
    // object.
    EditorServicesObject().installed = services;
}

juce::StringArray EditorServices::devicePortList()
{
    return DevicePortNames();
}

int EditorServices::deviceWorkingMode()
{
    // One function serves both reading and setting the mode: it gets -1 here and the mode in
    // setDeviceWorkingMode.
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

int EditorServices::deviceReportedBank()
{
    return DevStatusBank();
}

int EditorServices::deviceReportedPad()
{
    return DevStatusPad();
}

void EditorServices::adoptReportedSelection (int bank, int pad)
{
    auto& record = SmplPrm();
    record.SetParam (PrmBank, bank, 0);
    record.SetParam (PrmPad, pad, 0);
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
