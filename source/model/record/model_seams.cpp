#include "model/record/model_seams.h"

#include "link/device/link_flags.h"
#include "model/app/notification_bus.h"
#include "model/record/pad_sample_info.h"
#include "model/record/pad_tables.h"
#include "model/record/param_accessor.h"
#include "model/record/project_record.h"

#include <mutex>

namespace mirra
{

namespace
{
ModelSeamsState& seamsState()
{
    return ModelSeamsObjects();
}

void record (RecordedSampleTaskPost post)
{
    std::lock_guard<std::mutex> guard (seamsState().recordedLock);
    seamsState().recordedPosts.push_back (std::move (post));
}

// Offline branch of the device command client. In device mode without a command client nothing can
// be sent, which is what the client does while the link is down.
void offlineSetParam (int id, int pad, int value)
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

void offlineSetParamRaw (int id, int value)
{
    if (id == PrmPad && value == 16)
        return;
    if (! IsDeviceMode())
        SmplPrm().SetParam (id, value, 0);
}

void offlineSetText (int pad, const juce::String& text)
{
    if (IsDeviceMode())
        return;
    Seams().postSampleRename (pad, text.substring (0, 23));
}

bool offlineSelectProject()
{
    return false;
}

void offlineSetPadFlag (int, int) {}

bool noSave (CSmplPrm&)
{
    return false;
}

juce::String localProjectName (int project)
{
    if (! IsDeviceMode() && (project == -1 || project == CurrentProjectNumber.load()))
        return SmplPrm().ProjectName();
    return juce::String::repeatedString (" ", 31);
}

void noNameCache() {}

bool resetEntryOnly (int pad)
{
    if (auto* info = PadSampleInfoEntry (pad))
        info->reset();
    return false;
}

void setRegion (int pad, int start, int end, int loopTop)
{
    if (auto* info = PadSampleInfoEntry (pad))
        info->setRegion (start, end, loopTop);
}

void recordRename (int pad, const juce::String& name)
{
    record ({ 131, 128, pad, name });
}
void recordResync()
{
    record ({ 130, 1, 0, {} });
}
void noPatternList() {}
bool noPatternUsed (int)
{
    return false;
}

constexpr ModelSeams offlineSeams {
    offlineSetParam, offlineSetParamRaw, offlineSetText, offlineSelectProject, offlineSetPadFlag,
    noSave,          localProjectName,   noNameCache,    resetEntryOnly,       setRegion,
    recordRename,    recordResync,       noPatternList,  noPatternUsed,        nullptr,
};

template <typename Fn>
void takeIfSet (Fn& entry, Fn replacement)
{
    if (replacement != nullptr)
        entry = replacement;
}
} // namespace

const ModelSeams& Seams()
{
    return seamsState().installed;
}

const ModelSeams& OfflineModelSeams()
{
    return offlineSeams;
}

void SetModelSeams (const ModelSeams& seams)
{
    takeIfSet (seamsState().installed.devSetParam, seams.devSetParam);
    takeIfSet (seamsState().installed.devSetParamRaw, seams.devSetParamRaw);
    takeIfSet (seamsState().installed.devSetText, seams.devSetText);
    takeIfSet (seamsState().installed.devSelectProject, seams.devSelectProject);
    takeIfSet (seamsState().installed.devSetPadFlag, seams.devSetPadFlag);
    takeIfSet (seamsState().installed.saveProject, seams.saveProject);
    takeIfSet (seamsState().installed.getProjectName, seams.getProjectName);
    takeIfSet (seamsState().installed.clearProjectNames, seams.clearProjectNames);
    takeIfSet (seamsState().installed.padInfoReprobe, seams.padInfoReprobe);
    takeIfSet (seamsState().installed.padInfoSetRegion, seams.padInfoSetRegion);
    takeIfSet (seamsState().installed.postSampleRename, seams.postSampleRename);
    takeIfSet (seamsState().installed.requestResync, seams.requestResync);
    takeIfSet (seamsState().installed.readPatternXml, seams.readPatternXml);
    takeIfSet (seamsState().installed.isPatternIndexUsed, seams.isPatternIndexUsed);
    takeIfSet (seamsState().installed.refreshDerivedPitchKnobs, seams.refreshDerivedPitchKnobs);
}

void SetDerivedPitchKnobRefresh (void (*refresh)())
{
    seamsState().installed.refreshDerivedPitchKnobs = refresh;
}

void ResetModelSeams()
{
    seamsState().installed = offlineSeams;
}

std::vector<RecordedSampleTaskPost> TakeRecordedSampleTaskPosts()
{
    std::lock_guard<std::mutex> guard (seamsState().recordedLock);
    auto out = std::move (seamsState().recordedPosts);
    seamsState().recordedPosts.clear();
    return out;
}

} // namespace mirra
