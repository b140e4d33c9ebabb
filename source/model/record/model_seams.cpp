#include "model/record/model_seams.h"

#include "link/device/link_flags.h"
#include "model/app/notification_bus.h"
#include "model/record/pad_sample_info.h"
#include "model/record/pad_tables.h"
#include "model/record/param_accessor.h"
#include "model/record/project_record.h"

#include "link/kernel/thread_rules.h"

#include <mutex>

namespace mirra
{

namespace
{
void pointAtOffline (ModelSeamsState& s)
{
    s.installed.device = &s.offlineDevice;
    s.installed.projectFiles = &s.offlineProjectFiles;
    s.installed.padInfo = &s.offlinePadInfo;
    s.installed.sampleTask = &s.offlineSampleTask;
    s.installed.patternNames = &s.offlinePatternNames;
    s.installed.sampleEditor = &s.noSampleEditor;
}
} // namespace

ModelSeamsState::ModelSeamsState()
{
    pointAtOffline (*this);
}

namespace
{
ModelSeamsState& seamsState()
{
    return ModelSeamsObjects();
}
} // namespace

// ---- the offline device command client ----
// In device mode without a command client nothing can be sent, which is what the client does while
// the link is down.

void OfflineDeviceCommandClient::setParam (int id, int pad, int value)
{
    if (! TemporaryPadMapWrite (pad))
        return;
    if (! IsDeviceMode())
    {
        SmplPrm().SetParam (id, value, pad);
        return;
    }
    if (SmplPrm().IsProtected (id, pad))
        PostAlertText ("Protected!");
}

void OfflineDeviceCommandClient::setParamRaw (int id, int value)
{
    if (id == PrmPad && value == 16)
        return;
    if (! IsDeviceMode())
        SmplPrm().SetParam (id, value, 0);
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
    if (auto* info = PadSampleInfoEntry (pad))
        info->reset();
    return false;
}

void OfflinePadInfo::setRegion (int pad, int start, int end, int loopTop)
{
    if (auto* info = PadSampleInfoEntry (pad))
        info->setRegion (start, end, loopTop);
}

// ---- the offline sample task ----

void OfflineSampleTask::postSampleRename (int pad, const juce::String& name)
{
    const std::lock_guard<std::mutex> guard (lock);
    posts.push_back ({ 131, PrmSampleName, pad, name });
}

void OfflineSampleTask::requestResync()
{
    const std::lock_guard<std::mutex> guard (lock);
    posts.push_back ({ 130, 1 /* resynchronise */, 0, {} });
}

std::vector<RecordedSampleTaskPost> OfflineSampleTask::take()
{
    const std::lock_guard<std::mutex> guard (lock);
    std::vector<RecordedSampleTaskPost> out;
    out.swap (posts);
    return out;
}

// ---- installation ----

const ModelSeams& Seams()
{
    return seamsState().installed;
}

void InstallModelSeam (DeviceCommandClient* part)
{
    MIRRA_ASSERT_MESSAGE_THREAD();
    seamsState().installed.device = part != nullptr ? part : &seamsState().offlineDevice;
}
void InstallModelSeam (ProjectFileClient* part)
{
    MIRRA_ASSERT_MESSAGE_THREAD();
    seamsState().installed.projectFiles = part != nullptr ? part : &seamsState().offlineProjectFiles;
}
void InstallModelSeam (PadInfoClient* part)
{
    MIRRA_ASSERT_MESSAGE_THREAD();
    seamsState().installed.padInfo = part != nullptr ? part : &seamsState().offlinePadInfo;
}
void InstallModelSeam (SampleTaskClient* part)
{
    MIRRA_ASSERT_MESSAGE_THREAD();
    seamsState().installed.sampleTask = part != nullptr ? part : &seamsState().offlineSampleTask;
}
void InstallModelSeam (PatternNamesClient* part)
{
    MIRRA_ASSERT_MESSAGE_THREAD();
    seamsState().installed.patternNames = part != nullptr ? part : &seamsState().offlinePatternNames;
}
void InstallModelSeam (SampleEditorClient* part)
{
    MIRRA_ASSERT_MESSAGE_THREAD();
    seamsState().installed.sampleEditor = part != nullptr ? part : &seamsState().noSampleEditor;
}

void ResetModelSeams()
{
    pointAtOffline (seamsState());
}

std::vector<RecordedSampleTaskPost> TakeRecordedSampleTaskPosts()
{
    return seamsState().offlineSampleTask.take();
}

} // namespace mirra
