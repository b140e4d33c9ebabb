#include "model/record/model_seams.h"

#include "link/device/link_flags.h"
#include "model/app/notification_bus.h"
#include "model/record/pad_sample_info.h"
#include "model/record/pad_tables.h"
#include "model/record/param_accessor.h"
#include "model/record/project_record.h"

// The offline classes of the model's seams that work on the record (declared in model_seams.h),
// and the local part of a parameter change that the device command client shares. They sit apart
// from the installed set because the record itself calls through the seams.

namespace mirra
{

// ---- the offline device command client ----
// In device mode without a command client nothing can be sent, which is what the client does while
// the link is down.

bool PrepareParamChange (int id, int& pad, int value)
{
    if (! TemporaryPadMapWrite (pad))
        return false;
    if (! IsDeviceMode())
    {
        SmplPrm().SetParam (id, value, pad);
        return false;
    }
    if (SmplPrm().IsProtected (id, pad))
    {
        PostAlertText ("Protected!");
        return false;
    }
    return true;
}

bool PrepareProjectParamChange (int id, int value)
{
    if (id == PrmPad && value == 16)
        return false;
    if (! IsDeviceMode())
    {
        SmplPrm().SetParam (id, value, 0);
        return false;
    }
    return true;
}

void OfflineDeviceCommandClient::setParam (int id, int pad, int value)
{
    PrepareParamChange (id, pad, value);
}

void OfflineDeviceCommandClient::setParamRaw (int id, int value)
{
    PrepareProjectParamChange (id, value);
}

void OfflineDeviceCommandClient::setText (int pad, const juce::String& text)
{
    if (IsDeviceMode())
        return;
    Seams().sampleTask->postSampleRename (pad, text.substring (0, 23));
}

bool OfflineDeviceCommandClient::selectProject()
{
    return false;
}

void OfflineDeviceCommandClient::setPadFlag (int, int) {}

// ---- the offline project files ----

bool ProjectFileClient::saveProjectIfDue (CSmplPrm& record)
{
    return record.ClaimDueSave() && saveProject (record);
}

bool OfflineProjectFiles::saveProject (CSmplPrm&)
{
    return false;
}

juce::String OfflineProjectFiles::projectName (int project)
{
    if (! IsDeviceMode() && (project == -1 || project == CurrentProjectNumber.load()))
        return SmplPrm().ProjectName();
    return juce::String::repeatedString (" ", 31);
}

void OfflineProjectFiles::clearProjectNames() {}

// ---- the offline pad information ----

bool OfflinePadInfo::reprobe (int pad)
{
    const ScopedPadInfoLock locked;
    if (auto* info = PadSampleInfoEntry (pad))
        info->reset();
    return false;
}

void OfflinePadInfo::setRegion (int pad, int start, int end, int loopTop)
{
    const ScopedPadInfoLock locked;
    if (auto* info = PadSampleInfoEntry (pad))
        info->setRegion (start, end, loopTop);
}

} // namespace mirra
