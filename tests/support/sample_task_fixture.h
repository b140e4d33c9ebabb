#pragma once

// A clean sample task for each test: rings empty, flags clear, no thread running, a link control
// that notes the commands; afterwards every record that was posted must have been freed.

#include "program/program_objects.h"
#include "sample/jobs/job_seams.h"
#include "sample/jobs/sample_task.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace mirra
{

namespace testsupport
{
// What the sample task's drain hands on, observed through its real path. Every command reaches the
// installed link control first (the command handler offers it each one); this link control notes
// each command (after copying its record, if any) and takes it in place of its job, so no job runs
// and the handler frees the record. It can hold the task inside the command with one chosen code.
// The parameter changes are applied to the project record and noted by the drain
// (SmplTaskTakeRecorded), where paramChanges() finds them. Every other link call answers as offline.
struct TaskLog : OfflineLinkControl
{
    std::mutex lock;
    std::condition_variable changed;
    std::vector<SmplTaskMsg> commands;
    std::vector<std::vector<uint8_t>> records; // one per command: the record's bytes or empty

    uint16_t blockCode = 0xFFFF;
    juce::WaitableEvent blockEntered { true };
    juce::WaitableEvent blockRelease { true };
    void (*onCommand) (const SmplTaskMsg&) = nullptr; // runs inside the job, on the task thread

    static size_t recordBytes (uint16_t code)
    {
        switch (code)
        {
            case SMPLTASK_CMD_PAD_RECORD: return smplPadRecordMsgBytes;
            case SMPLTASK_CMD_PROJECT_RECORD: return smplProjectRecordMsgBytes;
            case SMPLTASK_CMD_PAD_RECORD_EX: return smplPadRecordExMsgBytes;
            default: return 0;
        }
    }

    bool runLinkCommand (const SmplTaskMsg& msg) override
    {
        if (msg.code == blockCode)
        {
            blockEntered.signal();
            blockRelease.wait (60000);
        }
        if (onCommand != nullptr)
            onCommand (msg);

        std::vector<uint8_t> bytes;
        if (SmplTaskCarriesRecord (msg))
        {
            auto* rec = reinterpret_cast<const uint8_t*> ((intptr_t) msg.argument);
            bytes.assign (rec, rec + recordBytes (msg.code));
        }
        {
            const std::lock_guard<std::mutex> guard (lock);
            commands.push_back (msg);
            records.push_back (std::move (bytes));
        }
        changed.notify_all();
        return true; // taken: the handler frees the record and runs no job
    }

    // The parameter changes the drain applied so far, in order (value in the argument).
    const std::vector<SmplTaskMsg>& paramChanges()
    {
        for (const auto& msg : SmplTaskTakeRecorded())
            if (msg.kind == smplKindParamChange)
                applied.push_back (msg);
        return applied;
    }

    // Waits until `count` commands and `changes` parameter changes have been seen.
    bool waitFor (size_t count, size_t changes = 0, int milliseconds = 30000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (milliseconds);
        for (;;)
        {
            const bool changesSeen = paramChanges().size() >= changes;
            std::unique_lock<std::mutex> lk (lock);
            if (changesSeen && commands.size() >= count)
                return true;
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            // The changes are polled: the drain notes them without a signal.
            changed.wait_for (lk, std::chrono::milliseconds (2));
        }
    }

    std::vector<uint16_t> codes()
    {
        const std::lock_guard<std::mutex> guard (lock);
        std::vector<uint16_t> out;
        for (auto& c : commands)
            out.push_back (c.code);
        return out;
    }

private:
    std::vector<SmplTaskMsg> applied;
};

class SampleTaskTest : public ::testing::Test
{
protected:
    // The task's rings, flags and records are fresh (the ScopedProgram member); the log is the
    // installed link control.
    void SetUp() override
    {
        InstallJobSeam (&log);
        recordsBefore = SmplTaskLiveRecords();
    }

    void TearDown() override
    {
        log.blockRelease.signal();
        stopTask();
        // What is still queued is freed here, before the count: each record freed exactly once.
        SmplTaskResetRings();
        EXPECT_EQ (SmplTaskLiveRecords(), recordsBefore) << "records not freed exactly once";
    }

    static void stopTask()
    {
        SmplTaskSetFlag (smplFlagStop);
        TaskKillAll();
    }

    static uint32_t raisedFlags()
    {
        const std::lock_guard<std::mutex> guard (SmplTaskFlags().lock);
        return SmplTaskFlags().flags;
    }

    TaskLog log; // declared first: it outlives the program it is installed in
    ScopedProgram program;
    int recordsBefore = 0;
};
} // namespace testsupport

} // namespace mirra
