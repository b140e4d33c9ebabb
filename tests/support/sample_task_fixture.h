#pragma once

// A clean sample task for each test: rings empty, flags clear, default seams, no thread running;
// afterwards every record that was posted must have been freed.

#include "program/program_objects.h"
#include "sample/jobs/sample_task.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <vector>

namespace mirra
{

namespace testsupport
{
// A command handler for tests: records each command (after copying its record, if any), frees
// the record, and can hold the task inside the job with one chosen code.
struct HandlerLog
{
    std::mutex lock;
    std::condition_variable changed;
    std::vector<SmplTaskMsg> commands;
    std::vector<std::vector<uint8_t>> records; // one per command: the record's bytes or empty
    std::vector<SmplTaskMsg> paramChanges;

    uint16_t blockCode = 0xFFFF;
    juce::WaitableEvent blockEntered { true };
    juce::WaitableEvent blockRelease { true };
    void (*onCommand) (const SmplTaskMsg&) = nullptr; // runs inside the job, on the task thread

    static HandlerLog*& current()
    {
        static HandlerLog* log = nullptr;
        return log;
    }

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

    static void handle (const SmplTaskMsg& msg)
    {
        auto* log = current();
        if (msg.code == log->blockCode)
        {
            log->blockEntered.signal();
            log->blockRelease.wait (60000);
        }
        if (log->onCommand != nullptr)
            log->onCommand (msg);

        std::vector<uint8_t> bytes;
        if (SmplTaskCarriesRecord (msg))
        {
            auto* rec = reinterpret_cast<const uint8_t*> ((intptr_t) msg.argument);
            bytes.assign (rec, rec + recordBytes (msg.code));
        }
        SmplTaskFreeRecord (msg);
        {
            const std::lock_guard<std::mutex> guard (log->lock);
            log->commands.push_back (msg);
            log->records.push_back (std::move (bytes));
        }
        log->changed.notify_all();
    }

    static void applyParam (uint16_t id, int32_t value, int32_t pad)
    {
        auto* log = current();
        SmplTaskMsg m;
        m.kind = smplKindParamChange;
        m.code = id;
        m.index = pad;
        m.argument = value;
        {
            const std::lock_guard<std::mutex> guard (log->lock);
            log->paramChanges.push_back (m);
        }
        log->changed.notify_all();
    }

    // Waits until `count` commands and `changes` parameter changes have been seen.
    bool waitFor (size_t count, size_t changes = 0, int milliseconds = 30000)
    {
        std::unique_lock<std::mutex> lk (lock);
        return changed.wait_for (lk, std::chrono::milliseconds (milliseconds),
                                 [&] { return commands.size() >= count && paramChanges.size() >= changes; });
    }

    std::vector<uint16_t> codes()
    {
        const std::lock_guard<std::mutex> guard (lock);
        std::vector<uint16_t> out;
        for (auto& c : commands)
            out.push_back (c.code);
        return out;
    }
};

class SampleTaskTest : public ::testing::Test
{
protected:
    // The task's rings, flags and handlers are fresh (the ScopedProgram member).
    void SetUp() override
    {
        HandlerLog::current() = &log;
        SmplTaskSetCommandHandler (&HandlerLog::handle);
        SmplTaskSetParamApplier (&HandlerLog::applyParam);
        recordsBefore = SmplTaskLiveRecords();
    }

    void TearDown() override
    {
        log.blockRelease.signal();
        stopTask();
        SmplTaskResetRings();
        HandlerLog::current() = nullptr;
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

    ScopedProgram program;
    HandlerLog log;
    int recordsBefore = 0;
};
} // namespace testsupport

} // namespace mirra
