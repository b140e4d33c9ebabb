/*
 * Wires up the table of model seams. ModelSeamsState's constructor points every installed slot at
 * its offline object. InstallModelSeam swaps one slot on the message thread, and nullptr restores
 * the offline object. Seams hands out the installed set. The offline sample task records its posts
 * under a lock until TakeRecordedSampleTaskPosts drains them.
 */
#include "model/record/model_seams.h"

#include "model/record/param_ids.h"

#include "link/kernel/thread_rules.h"

#include <mutex>

namespace mirra
{

namespace
{
// Fills all seven slots, so the installed set never holds a null pointer.
void pointAtOffline (ModelSeamsState& s)
{
    s.installed.device = &s.offlineDevice;
    s.installed.projectFiles = &s.offlineProjectFiles;
    s.installed.padInfo = &s.offlinePadInfo;
    s.installed.sampleTask = &s.offlineSampleTask;
    s.installed.patternNames = &s.offlinePatternNames;
    s.installed.sampleEditor = &s.noSampleEditor;
    s.installed.padReaders = &s.noPadReaders;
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

// ---- the offline sample task ----

void OfflineSampleTask::postSampleRename (int pad, const juce::String& name)
{
    const std::lock_guard<std::mutex> guard (lock);
    // Kind 131 marks a parameter change: the code is the sample-name id, and the text carries the
    // new name.
    posts.push_back ({ 131, PrmSampleName, pad, name });
}

void OfflineSampleTask::requestResync()
{
    const std::lock_guard<std::mutex> guard (lock);
    // Kind 130 is a command; code 1 asks for resynchronisation and carries no pad or text.
    posts.push_back ({ 130, 1 /* resynchronise */, 0, {} });
}

std::vector<RecordedSampleTaskPost> OfflineSampleTask::take()
{
    const std::lock_guard<std::mutex> guard (lock);
    std::vector<RecordedSampleTaskPost> out;
    // The swap hands over the whole list and leaves posts empty, so each post is taken exactly
    // once.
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
    // Passing nullptr puts the offline object back, so an uninstall keeps the slot usable.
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
void InstallModelSeam (PadReadersClient* part)
{
    MIRRA_ASSERT_MESSAGE_THREAD();
    seamsState().installed.padReaders = part != nullptr ? part : &seamsState().noPadReaders;
}

std::vector<RecordedSampleTaskPost> TakeRecordedSampleTaskPosts()
{
    // Only posts made while the offline task was installed appear here.
    return seamsState().offlineSampleTask.take();
}

} // namespace mirra
