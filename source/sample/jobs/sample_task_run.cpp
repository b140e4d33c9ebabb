#include "sample/jobs/sample_task.h"

#include "sample/jobs/command_handler.h"
#include "sample/jobs/job_seams.h"

#include "model/record/project_record.h"

// The sample task's drain: each queued command goes to the link control or to its job
// (SmplTaskHandleCommand), each parameter change to the project record. Apart from the rings and
// posts (sample_task.cpp), which the jobs themselves use.

namespace mirra
{

namespace
{
SmplTaskState& state()
{
    return SmplTaskObjects();
}

// The program keeps a record of the commands it ran and the changes it applied. Nobody reads it in
// a running program, so only the newest are kept.
constexpr size_t recordedLimit = 4096;

void record (const SmplTaskMsg& msg)
{
    const std::lock_guard<std::mutex> guard (state().recordedLock);
    if (state().recorded.size() >= recordedLimit)
        state().recorded.erase (state().recorded.begin(),
                                state().recorded.begin() + (std::ptrdiff_t) (recordedLimit / 2));
    state().recorded.push_back (msg);
}

// The command handler: the link's own commands (reconnect, link lost, request 58) run on the
// installed link control (the connection manager; offline none runs); every other command is noted
// (for diagnostics and tests) and run as its job.
void handleCommand (const SmplTaskMsg& msg)
{
    if (Jobs().link->runLinkCommand (msg))
        SmplTaskFreeRecord (msg);
    else
    {
        record (msg);
        SmplTaskHandleCommand (msg);
    }
    // A job or a change of the link may have probed, reset or rewritten pads' sample information
    // (and some jobs write the record's fields directly): local playback reads every pad again.
    SmplPrm().PublishPlaybackAll();
}

// The names of queued renames, per pad. A rename message carries only the pad; the name waits
// here, so a later rename of the same pad replaces both the queued message and the name.

bool takePendingName (int pad, juce::String& name)
{
    if (pad < 0 || pad >= SmplTaskState::padCount)
        return false;
    const std::lock_guard<std::mutex> guard (state().pendingNamesLock);
    if (! state().pendingNameSet[pad])
        return false;
    name = std::move (state().pendingNames[pad]);
    state().pendingNames[pad] = {};
    state().pendingNameSet[pad] = false;
    return true;
}

// Notes the change as applied and applies it to the project record.
void applyParamChange (uint16_t id, int32_t value, int32_t pad)
{
    record (SmplTaskMsg { smplKindParamChange, id, pad, value, 0, {} });

    juce::String name;
    if (id == PrmSampleName && takePendingName (pad, name))
        SmplPrm().SetSampleName (pad, name);
    else if (id == PrmSampleName && value == smplRenameValue)
        return; // a rename typed while the previous change was being applied: that one took its name
    else
        SmplPrm().SetParam (id, value, pad);
}

// Takes the next command under the ring lock; false when the ring is empty.
// A call queued behind the commands, taken out of the table and run (none when a reset dropped it).
void runQueuedCall (int64_t number)
{
    std::function<void()> call;
    {
        const std::lock_guard<std::mutex> guard (state().queuedCallsLock);
        auto it = state().queuedCalls.find (number);
        if (it == state().queuedCalls.end())
            return;
        call = std::move (it->second);
        state().queuedCalls.erase (it);
    }
    if (call)
        call();
}

bool takeCommand (SmplTaskMsg& out)
{
    const std::lock_guard<std::mutex> guard (SmplTaskRingLock());
    if (state().commandRing.read == state().commandRing.write)
        return false;
    out = state().commandRing.slots[state().commandRing.read];
    state().commandRing.read = SmplTaskRing::next (state().commandRing.read);
    return true;
}

} // namespace

void SmplTaskDrain()
{
    // Each message is taken under the ring lock and run outside it; what is posted meanwhile is
    // taken by the same drain.
    SmplTaskMsg msg;
    for (;;)
    {
        // Work posted by other threads goes ahead of the queued commands.
        SmplTaskRunPostedWork();
        if (! takeCommand (msg))
            break;
        if (msg.kind == smplKindCommand && SmplTaskIsImportCommand (msg.code))
        {
            // Cleared before and set after the job, so a drop can tell that the files of
            // ImportFileList are still being read.
            state().importJobIdle = 0;
            handleCommand (msg);
            state().importJobIdle = 1;
        }
        else if (msg.kind == smplKindCommand)
            handleCommand (msg);
        else if (msg.kind == smplKindParamChange)
            applyParamChange (msg.code, (int32_t) (uint32_t) msg.argument, msg.index);
        else if (msg.kind == smplKindQueuedCall)
            runQueuedCall (msg.argument);
    }
}

} // namespace mirra
